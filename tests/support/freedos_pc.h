// A 486 ISA PC in QEMU booting FreeDOS from its floppy, with the programs
// on a FAT16 hard disk made and read with mtools: the pieces the emulated-PC
// tests and the benchmark's row on it both use. Failures are handed to the
// caller's report function, so that a test can fail on them and the
// benchmark can print them.
#ifndef PICDL_TESTS_SUPPORT_FREEDOS_PC_H
#define PICDL_TESTS_SUPPORT_FREEDOS_PC_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace freedospc {

using Report = std::function<void(const std::string&)>;

// What CONFIG.SYS loads: HimemX alone; HimemX and Jemm386 without EMS
// (FreeDOS's default, which JEMMEX gives in one) or with it; no memory
// driver at all.
enum class Memory { Himem, JemmNoEms, JemmEms, NoXms };

// mtools with no configuration of its own, taking an image as it is.
extern const std::vector<std::string> kMtoolsEnvironment;

// Runs argv with its output and errors in log, in log's folder; -1 when it
// ran out of time.
int Run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::filesystem::path& log,
        int limitSeconds, const std::function<void()>& poll = nullptr);

// One FAT16 partition from sector 63 on a 16 MB disk: the partition table
// is written here, the file system by mformat, at the partition's offset.
class Disk {
public:
    static constexpr uint32_t kSectors = 32768, kFirstSector = 63;

    Disk(const std::filesystem::path& image, Report report);

    void put(const std::filesystem::path& file, const std::string& dosPath);
    void putText(const std::string& text, const std::string& dosPath);
    void mkdir(const std::string& dosPath);
    // The files of a folder (the root with ""), by name as DOS wrote them.
    std::map<std::string, std::string> files(const std::string& dosPath);
    // One file's bytes; empty when it is not there.
    std::string file(const std::string& dosPath);

private:
    std::string drive() const;
    void mtools(const std::vector<std::string>& argv, bool mayFail = false);
    std::filesystem::path image_;
    Report report_;
};

// The FreeDOS floppy of freedosDir with a CONFIG.SYS for memory and the
// drivers it loads; dir holds the files made on the way.
void MakeFloppy(const std::filesystem::path& floppy, const std::filesystem::path& dir, const std::string& freedosDir,
                Memory memory, const Report& report);

// Replaces the floppy's AUTOEXEC.BAT with text.
void PutAutoexec(const std::filesystem::path& floppy, const std::filesystem::path& dir, const std::string& text,
                 const Report& report);

// QEMU's command line for the machine: a 486 with a time-stamp counter (the
// BIOS times its disk commands by it, and without one it sometimes takes a
// command as timed out after 32 s; the programs never read it), the serial
// ports in order (COM1 first; "null" for one with nothing on it), the
// monitor on a unix socket (empty: none), and the port PCPROBE ends the
// emulator by.
std::vector<std::string> QemuArgv(const std::string& qemu, const std::filesystem::path& floppy,
                                  const std::filesystem::path& image, const std::vector<std::string>& serial,
                                  const std::string& monitor);

}  // namespace freedospc

#endif
