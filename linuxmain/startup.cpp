// The C runtime startup of the stand-in PC on Linux: routes the host's
// signals to the machine, builds the machine from the environment, runs the
// program and ends it the DOS way.
#include "linux/endings.h"
#include "linux/host.h"
#include "linux/program_path.h"
#include "linux/standard_fds.h"
#include "sim/card.h"
#include "seam/dos.h"
#include "wiring/wiring.h"

int main(int argc, char** argv) {
    linuxhost::EnsureStandardDescriptors();
    linuxhost::InstallEndings();
    const wiring::Platform platform{linuxhost::LinuxHost(), "/dev/ttyS2", "device",
                                    sim::CardDirFor(linuxhost::ProgramPath(), sim::kInstalledCard)};
    return wiring::Run(platform, dos_main, argc, argv);
}
