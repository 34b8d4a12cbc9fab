// The C runtime startup of the Windows programs: routes the console's
// control events to the machine, builds the machine from the environment,
// runs the program and ends it the DOS way.
#include <windows.h>

#include <filesystem>
#include <string>

#include "windows/endings.h"
#include "windows/host.h"
#include "seam/dos.h"
#include "wiring/wiring.h"

namespace {

// The card folder beside the .exe, where the ZIP puts it and the build lays
// it out for the programs it builds. A program copied elsewhere has none
// and says so, naming the folder it looked for.
std::string DefaultCard() {
    char path[MAX_PATH * 4];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return (std::filesystem::path(std::string(path, length < sizeof path ? length : 0)).parent_path() / "card").string();
}

}  // namespace

int main(int argc, char** argv) {
    windowshost::InstallEndings();
    const wiring::Platform platform{windowshost::WindowsHost(), "COM3", "a COM port", "port", DefaultCard};
    return wiring::Run(platform, dos_main, argc, argv);
}
