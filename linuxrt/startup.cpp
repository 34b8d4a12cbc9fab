// The C runtime startup of the stand-in PC: routes the host's signals to
// the machine, builds the machine, runs the program and ends it the DOS way.
#include <cstdio>
#include <exception>
#include <memory>

#include "linux/endings.h"
#include "linuxrt/standard_fds.h"
#include "linuxrt/wiring.h"
#include "pc/machine.h"
#include "seam/dos.h"

int main(int argc, char** argv) {
    linuxrt::EnsureStandardDescriptors();
    linuxhost::InstallEndings();
    std::unique_ptr<pc::Machine> machine;
    try {
        machine = linuxrt::MachineFromEnvironment();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "picdl: %s\n", e.what());
        return 1;
    }
    int status = dos_main(argc, argv);
    dos_exit(status);
}
