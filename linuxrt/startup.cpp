// The C runtime startup of the stand-in PC on Linux: routes the host's
// signals to the machine, builds the machine from the environment, runs the
// program and ends it the DOS way.
#include "linux/endings.h"
#include "linux/host.h"
#include "linuxrt/program_path.h"
#include "linuxrt/standard_fds.h"
#include "sim/card.h"
#include "seam/dos.h"
#include "wiring/wiring.h"

int main(int argc, char** argv) {
    linuxrt::EnsureStandardDescriptors();
    linuxhost::InstallEndings();
    const wiring::Platform platform{linuxhost::LinuxHost(), "/dev/ttyS2", "device",
                                    sim::CardDirFor(linuxrt::ProgramPath(), sim::kInstalledCard)};
    return wiring::Run(platform, dos_main, argc, argv);
}
