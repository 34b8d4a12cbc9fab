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

// The card folder beside the .exe, as the ZIP and the install lay it out;
// for a program in the build tree, the source tree's sample card.
std::string DefaultCard() {
    char path[MAX_PATH * 4];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::error_code error;
    std::filesystem::path beside = std::filesystem::path(std::string(path, length)).parent_path() / "card";
    if (length > 0 && length < sizeof path && std::filesystem::is_directory(beside, error)) return beside.string();
    if (std::filesystem::is_directory(PICDL_SOURCE_CARD_DIR, error)) return PICDL_SOURCE_CARD_DIR;
    return beside.string();
}

}  // namespace

int main(int argc, char** argv) {
    windowshost::InstallEndings();
    const wiring::Platform platform{windowshost::WindowsHost(), "COM3", "a COM port", "port", DefaultCard};
    return wiring::Run(platform, dos_main, argc, argv);
}
