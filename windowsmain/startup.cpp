// The C runtime startup of the Windows programs: routes the console's
// control events to the machine, builds the machine from the environment,
// runs the program and ends it the DOS way.
#include <windows.h>

#include <string>

#include "windows/endings.h"
#include "windows/host.h"
#include "seam/dos.h"
#include "sim/card.h"
#include "wiring/wiring.h"

namespace {

// The program's own path, from which it finds its card beside it, where the
// ZIP puts it and the build lays it out for the programs it builds.
std::string ProgramPath() {
    char path[MAX_PATH * 4];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length < sizeof path ? length : 0);
}

}  // namespace

int main(int argc, char** argv) {
    windowshost::InstallEndings();
    const wiring::Platform platform{windowshost::WindowsHost(), "COM3", "port",
                                    sim::CardDirFor(ProgramPath(), sim::kCardBesideProgram)};
    return wiring::Run(platform, dos_main, argc, argv);
}
