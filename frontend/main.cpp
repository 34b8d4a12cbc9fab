// Program entry: read the command line, then run.
#include "frontend/frontend.h"
#include "seam/dos.h"

int dos_main(int argc, char** argv) {
    RunSettings settings;
    if (ReadCommandLine(argc, argv, &settings) != 0) return 1;
    return RunSequence(&settings);
}
