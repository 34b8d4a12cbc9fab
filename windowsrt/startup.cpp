// The C runtime startup of the Windows programs: routes the console's
// control events to the machine, builds the machine, runs the program and
// ends it the DOS way.
#include <cstdio>
#include <exception>
#include <memory>

#include "pc/machine.h"
#include "seam/dos.h"
#include "windows/endings.h"
#include "windowsrt/wiring.h"

int main(int argc, char** argv) {
    windowshost::InstallEndings();
    std::unique_ptr<pc::Machine> machine;
    try {
        machine = windowsrt::MachineFromEnvironment();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "picdl: %s\n", e.what());
        return 1;
    }
    int status = dos_main(argc, argv);
    dos_exit(status);
}
