// The running program's own path, from which it finds its card.
#ifndef PICDL_LINUX_PROGRAM_PATH_H
#define PICDL_LINUX_PROGRAM_PATH_H

#include <filesystem>
#include <string>
#include <system_error>

namespace linuxhost {

// Empty where /proc is not mounted.
inline std::string ProgramPath() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

}  // namespace linuxhost

#endif
