/*
 * Builds the disks for an emulated FreeDOS PC and the command line that starts it. The hard disk
 * image gets its partition table by direct writing, and from then on mtools commands put files in
 * and take them out at the partition's offset. The boot floppy is unpacked and given its
 * CONFIG.SYS first, and an AUTOEXEC.BAT is added to that floppy afterwards. External commands go
 * through Run, which keeps their output in a log, and the log's text goes to the report function
 * when a failure matters.
 */
#include "tests/support/freedos_pc.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/dos_runs.h"

namespace fs = std::filesystem;

namespace freedospc {

namespace {

// A missing file gives an empty string, so a report about a command that left no log still works.
std::string ReadAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

const std::vector<std::string> kMtoolsEnvironment = {"MTOOLS_SKIP_CHECK=1", "MTOOLSRC=/dev/null"};

int Run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log,
        int limitSeconds, const std::function<void()>& poll) {
    return dosruns::RunMachine(argv, log.parent_path().string(), env, log.string(), log.string(), limitSeconds, poll);
}

Disk::Disk(const fs::path& image, Report report) : image_(image), report_(std::move(report)) {
    std::string mbr(512, '\0');
    const uint32_t count = kSectors - kFirstSector;
    // The last eight bytes are two 32-bit numbers, low byte first: the first sector, 63, which
    // fits in one byte, and the sector count. 32768 - 63 = 32705, or 0x7FC1, is stored as C1 7F 00
    // 00.
    const unsigned char entry[16] = {0x80, 1, 1, 0, 0x06, 0xFE, 0xFF, 0xFF,
                                     kFirstSector, 0, 0, 0,
                                     static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
                                     static_cast<unsigned char>(count >> 16), static_cast<unsigned char>(count >> 24)};
    std::memcpy(&mbr[446], entry, sizeof entry);
    mbr[510] = 0x55;
    mbr[511] = static_cast<char>(0xAA);
    WriteAll(image_, mbr);
    // The file must exist before it can be resized. It grows from one sector to 16 MB, and the
    // added bytes read as zero.
    fs::resize_file(image_, uint64_t{kSectors} * 512);
    // mformat gets the same sector count and start as the partition entry, so that the file system
    // and the partition table agree.
    mtools({"mformat", "-T", std::to_string(count), "-h", "16", "-s", "63", "-H", std::to_string(kFirstSector),
            "-i", drive(), "::"});
}

void Disk::put(const fs::path& file, const std::string& dosPath) {
    mtools({"mcopy", "-o", "-i", drive(), file.string(), "::" + dosPath});
}

void Disk::putText(const std::string& text, const std::string& dosPath) {
    // mcopy copies files, so the text passes through a temporary one beside the image.
    const fs::path file = image_.string() + ".put";
    WriteAll(file, text);
    put(file, dosPath);
    fs::remove(file);
}

void Disk::mkdir(const std::string& dosPath) { mtools({"mmd", "-i", drive(), "::" + dosPath}); }

std::map<std::string, std::string> Disk::files(const std::string& dosPath) {
    const fs::path out = image_.string() + ".get";
    // Leftovers are cleared first, or files of an earlier call would show up in the map.
    fs::remove_all(out);
    fs::create_directories(out);
    // Failure is allowed, since the pattern matches nothing in an empty folder; the map is then
    // empty.
    mtools({"mcopy", "-n", "-i", drive(), "::" + dosPath + "/*", out.string() + "/"}, true);
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(out))
        if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadAll(entry.path());
    fs::remove_all(out);
    return files;
}

std::string Disk::file(const std::string& dosPath) {
    const fs::path out = image_.string() + ".get";
    fs::remove(out);
    mtools({"mcopy", "-n", "-i", drive(), "::" + dosPath, out.string()}, true);
    std::string bytes = fs::exists(out) ? ReadAll(out) : "";
    fs::remove(out);
    return bytes;
}

// mtools takes the byte offset of the file system after the @@: 63 * 512 = 32256.
std::string Disk::drive() const { return image_.string() + "@@" + std::to_string(kFirstSector * 512); }

void Disk::mtools(const std::vector<std::string>& argv, bool mayFail) {
    const fs::path log = image_.string() + ".mtools";
    fs::remove(log);
    const int status = Run(argv, kMtoolsEnvironment, log, 30);
    if (!mayFail && status != 0) report_(argv[0] + " ended with " + std::to_string(status) + ": " + ReadAll(log));
}

void MakeFloppy(const fs::path& floppy, const fs::path& dir, const std::string& freedosDir, Memory memory,
                const Report& report) {
    const fs::path gz = fs::path(freedosDir) / "freedos-boot-1440k.img.gz";
    // The paths reach the shell as $0 and $1, so spaces or quotes in them are not taken as shell
    // syntax.
    if (Run({"sh", "-c", "gzip -dc \"$0\" > \"$1\"", gz.string(), floppy.string()}, {}, dir / "gzip.log", 30) != 0) {
        report("cannot unpack " + gz.string() + ": " + ReadAll(dir / "gzip.log"));
        return;
    }
    // /F: no pause for F5 and F8 at the start.
    const bool memoryManager = memory == Memory::JemmNoEms || memory == Memory::JemmEms;
    std::string config = "SWITCHES=/F /N\r\nFILES=20\r\nBUFFERS=20\r\n";
    // HimemX comes before Jemm386, which needs an extended memory manager to be loaded already.
    if (memory != Memory::NoXms) config += "DEVICE=A:\\HIMEMX.EXE\r\n";
    if (memory == Memory::JemmNoEms) config += "DEVICE=A:\\JEMM386.EXE NOEMS\r\n";
    if (memory == Memory::JemmEms) config += "DEVICE=A:\\JEMM386.EXE\r\n";
    config += "SHELL=A:\\COMMAND.COM /E:1024 /P\r\n";
    WriteAll(dir / "CONFIG.SYS", config);
    // HIMEMX.EXE is copied even for NoXms, where CONFIG.SYS does not name it; JEMM386.EXE goes
    // along only when it is loaded.
    std::vector<std::string> args = {"mcopy", "-o", "-i", floppy.string(), (dir / "CONFIG.SYS").string(),
                                      (fs::path(freedosDir) / "HIMEMX.EXE").string()};
    if (memoryManager) args.push_back((fs::path(freedosDir) / "JEMM386.EXE").string());
    args.push_back("::");
    if (Run(args, kMtoolsEnvironment, dir / "mcopy.log", 30) != 0) report("mcopy: " + ReadAll(dir / "mcopy.log"));
}

void PutAutoexec(const fs::path& floppy, const fs::path& dir, const std::string& text, const Report& report) {
    WriteAll(dir / "AUTOEXEC.BAT", text);
    if (Run({"mcopy", "-o", "-i", floppy.string(), (dir / "AUTOEXEC.BAT").string(), "::"}, kMtoolsEnvironment,
            dir / "mcopy.log", 30) != 0)
        report("mcopy: " + ReadAll(dir / "mcopy.log"));
}

std::vector<std::string> QemuArgv(const std::string& qemu, const fs::path& floppy, const fs::path& image,
                                  const std::vector<std::string>& serial, const std::string& monitor) {
    // With -no-reboot a reset inside the machine ends QEMU instead of booting again.
    std::vector<std::string> argv = {qemu, "-M", "isapc", "-cpu", "486,+tsc", "-m", "16", "-display", "none",
                                     "-no-reboot"};
    if (!monitor.empty()) argv.insert(argv.end(), {"-monitor", "unix:" + monitor + ",server=on,wait=off"});
    argv.insert(argv.end(), {"-drive", "file=" + floppy.string() + ",format=raw,if=floppy",
                             "-drive", "file=" + image.string() + ",format=raw,if=ide", "-boot", "a",
                             "-device", "isa-debug-exit,iobase=0xf4"});
    for (const std::string& port : serial) {
        argv.push_back("-serial");
        argv.push_back(port);
    }
    return argv;
}

}  // namespace freedospc
