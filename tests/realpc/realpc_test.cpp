// The DOS programs on an emulated PC under FreeDOS: a 486 ISA PC in QEMU
// (and the same disk in Bochs), booted from the FreeDOS floppy with its
// CONFIG.SYS and AUTOEXEC.BAT replaced, the programs on a FAT16 hard disk
// that the test makes, fills and reads back with mtools, COM3 on a pty to
// picdl-camera. One boot runs a batch of runs: each through RUNCAP.COM in a
// folder of its own (its output, error and status in files, and whether
// the vectors, the free XMS memory and the 8259's mask are as before), each
// followed by PCPROBE's x87 check; PCPROBE then ends the emulator.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/dos_runs.h"
#include "tests/support/freedos_pc.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

using e2e::ReadFile;
using e2e::WriteFile;
using dosruns::Crlf;
using dosruns::Upper;

using freedospc::Memory;
using freedospc::Run;

// A failure of the rig's own tools fails the case.
void Fail(const std::string& what) { ADD_FAILURE() << what; }

// ---- The machine ----

enum class Emulator { Qemu, Bochs };

// One run in a boot: a DOS command line run in a folder of its own
// (C:\R1, C:\R2, ...), with the files given put there first, and with
// PICDL_PORT set to port (unset when empty).
struct DosRun {
    std::string command;
    std::map<std::string, std::string> earlier;
    std::string port;
};

struct Boot {
    Emulator emulator = Emulator::Qemu;
    Memory memory = Memory::Himem;
    int com = 3;                 // the serial port the camera's line is on
    std::vector<DosRun> runs;
    int limitSeconds = 150;
    // Called every 50 ms while the emulator runs, with QEMU's monitor: a
    // command sent there as typed.
    std::function<void(const std::function<void(const std::string&)>& monitor)> watch;
};

// What a run left.
struct RunResult {
    std::string out, err;
    int status = -1;
    std::string machine;  // RUNCAP's verdict on the vectors and the UARTs: "kept", or what changed
    std::string x87;      // PCPROBE's line after the run
    std::map<std::string, std::string> files;
};

struct BootResult {
    int emulatorStatus = -1;  // 1: ended by PCPROBE on both emulators
    std::string x87AtBoot;    // PCPROBE's line before the first run
    std::vector<RunResult> runs;
    std::string log;
};

fs::path WorkDir(const std::string& name) {
    fs::path dir = fs::path(PICDL_REALPC_WORK_DIR) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string FromCrlf(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

std::string AutoexecBat(const Boot& boot) {
    std::ostringstream bat;
    bat << "@ECHO OFF\r\nC:\r\nCD \\\r\nC:\\PCPROBE.COM X87 > C:\\X0.TXT\r\n";
    for (size_t i = 0; i < boot.runs.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        bat << "SET PICDL_PORT=" << boot.runs[i].port << "\r\n"
            << "CD \\R" << n << "\r\n"
            << "C:\\RUNCAP.COM C:\\O" << n << ".TXT C:\\E" << n << ".TXT C:\\S" << n << ".TXT C:\\"
            << boot.runs[i].command << "\r\n"
            << "C:\\PCPROBE.COM X87 > C:\\X" << n << ".TXT\r\n";
    }
    bat << "CD \\\r\nC:\\PCPROBE.COM OFF\r\n";
    return bat.str();
}

// A pty the test holds both sides of: the emulator opens the slave by name.
struct Pty {
    int master = -1, slave = -1;
    std::string path;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        path = ptsname(master);
        // Held open so that the master never reads as hung up while the
        // emulator has not opened the slave yet; raw, so that no byte is
        // changed on the way.
        slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        if (slave >= 0 && tcgetattr(slave, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
        }
    }
    ~Pty() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
};

// Bochs's serial port in term mode never sets its line's speed, so the
// camera cannot serve Bochs's pty with the rate check it makes on a pty of
// its own. It serves a device instead, which it sets to its own rate and
// whose peer it does not check: the slave of a second pty. This relay
// copies bytes between the two masters as they come; the rates the
// programs set are checked on QEMU, which carries them to its pty.
class Relay {
public:
    Relay() : thread_([this] { run(); }) {}
    ~Relay() {
        stop_ = true;
        thread_.join();
    }
    const std::string& emulatorSide() const { return emulator_.path; }
    const std::string& cameraSide() const { return camera_.path; }

private:
    void run() {
        while (!stop_) {
            pollfd fds[2] = {{emulator_.master, POLLIN, 0}, {camera_.master, POLLIN, 0}};
            if (poll(fds, 2, 20) <= 0) continue;
            copy(emulator_.master, camera_.master, fds[0].revents);
            copy(camera_.master, emulator_.master, fds[1].revents);
        }
    }
    static void copy(int from, int to, short revents) {
        if (!(revents & POLLIN)) return;
        char buffer[4096];
        ssize_t count = read(from, buffer, sizeof buffer);
        for (ssize_t done = 0; count > 0 && done < count;) {
            ssize_t written = write(to, buffer + done, static_cast<size_t>(count - done));
            if (written > 0) done += written;
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    Pty emulator_, camera_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Sends one command line to QEMU's monitor on its unix socket.
void MonitorCommand(const std::string& socketPath, const std::string& command) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string line = command + "\n";
        EXPECT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        // The monitor's answer, so that the command is done before the close.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } else {
        ADD_FAILURE() << "QEMU's monitor at " << socketPath << ": " << std::strerror(errno);
    }
    if (fd >= 0) close(fd);
}

// Boots the machine with the camera's line on linePty (empty: none), runs
// the batch and reads back what each run left.
BootResult BootAndRun(const std::string& name, const Boot& boot, const std::string& linePty) {
    const fs::path dir = WorkDir(name);
    const fs::path floppy = dir / "floppy.img", image = dir / "disk.img";
    freedospc::MakeFloppy(floppy, dir, PICDL_FREEDOS_DIR, boot.memory, Fail);
    freedospc::Disk disk(image, Fail);
    // PICDL_REALPC_DOS_DIR runs the cases against the programs of another
    // build (an older one, to find where a fault came in).
    const char* programs = std::getenv("PICDL_REALPC_DOS_DIR");
    for (const char* program : e2e::kPrograms)
        disk.put(fs::path(programs ? programs : PICDL_DOS_DIR) / (Upper(program) + ".COM"), "/" + Upper(program) + ".COM");
    disk.put(PICDL_RUNCAP, "/RUNCAP.COM");
    disk.put(PICDL_PCPROBE, "/PCPROBE.COM");
    for (size_t i = 0; i < boot.runs.size(); ++i) {
        const std::string folder = "/R" + std::to_string(i + 1);
        disk.mkdir(folder);
        for (const auto& [file, bytes] : boot.runs[i].earlier) disk.putText(bytes, folder + "/" + file);
    }
    freedospc::PutAutoexec(floppy, dir, AutoexecBat(boot), Fail);

    // Serial ports in order, so that the line's port is the BIOS table's
    // entry for it: COM1 and COM2 present, COM3 at 0x3E8.
    std::vector<std::string> serial(std::max(boot.com, 3), "null");
    if (!linePty.empty()) serial[boot.com - 1] = linePty;
    BootResult result;
    const fs::path log = dir / "emulator.log";
    // The monitor's socket in a short folder of its own: a socket's path is
    // limited to about a hundred characters.
    e2e::TempDir socketDir;
    const std::string monitor = socketDir / "monitor";
    const auto watch = [&] {
        if (boot.watch) boot.watch([&](const std::string& command) { MonitorCommand(monitor, command); });
    };
    if (boot.emulator == Emulator::Qemu) {
        const std::vector<std::string> argv = freedospc::QemuArgv(PICDL_QEMU, floppy, image, serial, monitor);
        result.emulatorStatus = Run(argv, {}, log, boot.limitSeconds, watch);
    } else {
        std::ostringstream rc;
        rc << "megs: 16\n"
           << "romimage: file=/usr/share/bochs/BIOS-bochs-latest\n"
           << "vgaromimage: file=/usr/share/vgabios/vgabios.bin\n"
           << "floppya: 1_44=" << floppy.string() << ", status=inserted\n"
           << "ata0-master: type=disk, path=" << image.string() << ", mode=flat\n"
           << "boot: floppy\n"
           << "clock: sync=realtime, time0=local\n"
           << "display_library: sdl2\n"
           << "mouse: enabled=0\n"
           << "log: " << (dir / "bochs.log").string() << "\n"
           // Errors not logged: a guest that faults in a loop would write a
           // line a fault, a gigabyte in a couple of minutes.
           << "panic: action=fatal\nerror: action=ignore\ninfo: action=report\ndebug: action=ignore\n";
        for (size_t i = 0; i < serial.size(); ++i) {
            rc << "com" << i + 1 << ": enabled=1, ";
            rc << (serial[i] == "null" ? std::string("mode=null") : "mode=term, dev=" + serial[i]) << "\n";
        }
        WriteFile((dir / "bochsrc").string(), rc.str());
        WriteFile((dir / "commands").string(), "c\n");
        result.emulatorStatus = Run({PICDL_BOCHS, "-q", "-f", (dir / "bochsrc").string(), "-rc", (dir / "commands").string()},
                                    {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, log, boot.limitSeconds, watch);
    }
    result.log = ReadFile(log);

    result.x87AtBoot = FromCrlf(disk.file("/X0.TXT"));
    for (size_t i = 0; i < boot.runs.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        RunResult r;
        r.out = disk.file("/O" + n + ".TXT");
        r.err = disk.file("/E" + n + ".TXT");
        r.x87 = FromCrlf(disk.file("/X" + n + ".TXT"));
        unsigned code = 0, type = 0;
        char vectors[16] = "", uarts[32] = "";
        if (std::sscanf(disk.file("/S" + n + ".TXT").c_str(), "status %u type %u vector %15s uart %31s", &code, &type,
                        vectors, uarts) == 4 &&
            type == 0) {
            r.status = static_cast<int>(code);
            r.machine = std::string(vectors) == "kept" ? std::string(uarts) == "kept" ? "kept" : uarts : vectors;
        }
        r.files = disk.files("/R" + n);
        result.runs.push_back(r);
    }
    // The logs and the batch stay for a look after a failure.
    fs::remove(floppy);
    fs::remove(image);
    fs::remove(image.string() + ".lock");  // left by a Bochs that was stopped
    return result;
}

// ---- Expectations ----

// The x87 line of a machine whose CR0 is as the BIOS left it and whose x87
// sum ran without a fault.
void ExpectX87Sound(const std::string& line, const std::string& atBoot, const std::string& what) {
    EXPECT_EQ(line, atBoot) << what << ": CR0 or the x87 differ from the boot's";
    unsigned cr0 = 0, faults = 0;
    int sum = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "cr0 %x nm %u x87 %d", &cr0, &faults, &sum), 3) << what << ": " << line;
    EXPECT_EQ(cr0 & 0xC, 0u) << what << ": CR0 has TS or EM set: " << line;
    EXPECT_EQ(faults, 0u) << what << ": the x87 raised #NM: " << line;
    EXPECT_EQ(sum, 2) << what << ": " << line;
}

void ExpectBootEnded(const BootResult& boot, const std::string& what) {
    EXPECT_EQ(boot.emulatorStatus, 1) << what << ": the emulator "
                                      << (boot.emulatorStatus < 0 ? "ran out of time" : "did not end by PCPROBE") << "\n"
                                      << boot.log;
    EXPECT_NE(boot.x87AtBoot, "") << what << ": no x87 line at boot";
}

// The Linux build's run of the same command line on the in-process camera,
// with a camera found at rate (0: as switched on).
dosruns::Expected Linux(const std::string& program, const std::vector<std::string>& args, const std::string& card,
                        uint32_t rate = 0) {
    return dosruns::LinuxRun(program, args, card, rate ? "rate=" + std::to_string(rate) : "");
}

void ExpectAsOnLinux(const RunResult& run, const dosruns::Expected& linux, const std::string& atBoot,
                     const std::string& what) {
    EXPECT_EQ(run.machine, "kept") << what << ": the vectors, the free XMS memory, the 8259's mask or a UART changed";
    EXPECT_EQ(run.status, linux.status) << what;
    EXPECT_EQ(run.out, Crlf(linux.out)) << what;
    EXPECT_EQ(run.err, Crlf(linux.err)) << what;
    ExpectX87Sound(run.x87, atBoot, what);
}

std::string Command(const std::string& program, const std::vector<std::string>& args) {
    std::string line = Upper(program) + ".COM";
    for (const std::string& a : args) line += " " + a;
    return line;
}

std::string PictureName(int page) { return Upper(e2e::PictureName(page)); }
std::string ThumbName(int page) { return Upper(e2e::ThumbName(page)); }

// A small card of three pictures, each with a thumbnail.
struct SmallCard {
    e2e::TempDir dir;
    e2e::Card card{dir / "card"};
    SmallCard() {
        const size_t sizes[] = {2500, 9000, 1200};
        for (size_t i = 0; i < 3; ++i)
            card.add(e2e::Pattern(sizes[i], static_cast<unsigned>(i + 1)), e2e::Pattern(300 + 200 * i, static_cast<unsigned>(i + 11)));
    }
};

// ---- The cases ----

// Each program: a page range, the second page over an earlier file of its
// name, which it replaces.
class RealPcRange : public ::testing::TestWithParam<const char*> {};

TEST_P(RealPcRange, OnQemu) {
    const std::string program = GetParam();
    SmallCard small;
    e2e::CameraProcess camera(small.card.dir());
    ASSERT_FALSE(camera.path().empty());
    const std::vector<std::string> range = {"-f", "2", "-t", "3"};
    Boot boot;
    boot.runs = {{Command(program, range), {{PictureName(2), "an earlier picture under the same name"}}, ""}};
    const BootResult result = BootAndRun(program + "-range", boot, camera.path());
    ExpectBootEnded(result, program);
    ASSERT_EQ(result.runs.size(), 1u);
    ExpectAsOnLinux(result.runs[0], Linux(program, range, small.card.dir()), result.x87AtBoot, program);
    const std::map<std::string, std::string> expected = {{PictureName(2), small.card.picture(2)},
                                                         {PictureName(3), small.card.picture(3)}};
    EXPECT_TRUE(result.runs[0].files == expected) << program << ": the folder does not hold pages 2 and 3 whole";
}

// The camera on COM1, the port most DOS PCs have, picked with one SET line.
TEST(RealPc, PortComOneOnQemu) {
    SmallCard small;
    e2e::CameraProcess camera(small.card.dir());
    ASSERT_FALSE(camera.path().empty());
    const std::vector<std::string> range = {"-f", "1", "-t", "2"};
    Boot boot;
    boot.com = 1;
    boot.runs = {{Command("picdl115", range), {}, "COM1"}};
    const BootResult result = BootAndRun("com1", boot, camera.path());
    ExpectBootEnded(result, "COM1");
    ASSERT_EQ(result.runs.size(), 1u);
    ExpectAsOnLinux(result.runs[0], Linux("picdl115", range, small.card.dir()), result.x87AtBoot, "COM1");
    const std::map<std::string, std::string> expected = {{PictureName(1), small.card.picture(1)},
                                                         {PictureName(2), small.card.picture(2)}};
    EXPECT_TRUE(result.runs[0].files == expected) << "COM1: the folder does not hold pages 1 and 2 whole";
}

INSTANTIATE_TEST_SUITE_P(Programs, RealPcRange, ::testing::ValuesIn(e2e::kPrograms),
                         [](const auto& info) { return std::string(info.param); });

// The sample card whole, then its thumbnails in the same boot, which finds
// the camera at the fast rate the first run left it at: under Jemm386
// without EMS, as FreeDOS boots by default (DOS in virtual-8086 mode, the
// pictures in extended memory through the XMS driver's move).
TEST(RealPc, SampleCardAndThumbnailsInOneBootUnderJemmOnQemu) {
    const e2e::SampleCard sample = e2e::LoadSampleCard();
    e2e::CameraProcess camera(PICDL_SAMPLE_CARD);
    ASSERT_FALSE(camera.path().empty());
    Boot boot;
    boot.memory = Memory::JemmNoEms;
    boot.runs = {{Command("picdl115", {}), {}, ""}, {Command("picdl115", {"-T"}), {}, ""}};
    const BootResult result = BootAndRun("sample", boot, camera.path());
    ExpectBootEnded(result, "sample card");
    ASSERT_EQ(result.runs.size(), 2u);
    ExpectAsOnLinux(result.runs[0], Linux("picdl115", {}, PICDL_SAMPLE_CARD), result.x87AtBoot, "the whole card");
    ExpectAsOnLinux(result.runs[1], Linux("picdl115", {"-T"}, PICDL_SAMPLE_CARD, 115200), result.x87AtBoot,
                    "the thumbnails after it");
    std::map<std::string, std::string> pictures, thumbnails;
    for (size_t page = 1; page <= sample.pictures.size(); ++page) {
        pictures[PictureName(static_cast<int>(page))] = sample.pictures[page - 1];
        thumbnails[ThumbName(static_cast<int>(page))] = sample.thumbnails[page - 1];
    }
    EXPECT_TRUE(result.runs[0].files == pictures) << "the pictures differ from the card";
    EXPECT_TRUE(result.runs[1].files == thumbnails) << "the thumbnails differ from the card";
}

// Ctrl-C typed on the PC's keyboard (QEMU's monitor sends the key) while a
// picture of 120 KB comes in, under Jemm386: status 2, the earlier file of
// its name untouched, no part of the picture left, the machine (the XMS
// block freed) as before.
TEST(RealPc, CtrlCMidPictureUnderJemmOnQemu) {
    e2e::OneCard one(e2e::Pattern(120000, 7));
    e2e::CameraProcess camera(one.card.dir());
    ASSERT_FALSE(camera.path().empty());
    const std::string earlier = "an earlier picture under the same name";
    Boot boot;
    boot.memory = Memory::JemmNoEms;
    boot.runs = {{Command("picdl115", {"-f", "1", "-t", "1"}), {{PictureName(1), earlier}}, ""}};
    bool sent = false;
    // Once the camera has sent 20000 bytes at the fast rate: the picture is
    // under way (its trace is written out at each packet's end).
    boot.watch = [&](const auto& monitor) {
        if (sent) return;
        const std::string trace = ReadFile(camera.tracePath());
        size_t fast = 0;
        for (size_t at = trace.find("cam>pc 115200"); at != std::string::npos; at = trace.find("cam>pc 115200", at + 1)) ++fast;
        if (fast < 20000) return;
        sent = true;
        monitor("sendkey ctrl-c");
    };
    const BootResult result = BootAndRun("ctrl-c", boot, camera.path());
    ExpectBootEnded(result, "Ctrl-C");
    EXPECT_TRUE(sent) << "the picture never got under way";
    ASSERT_EQ(result.runs.size(), 1u);
    const RunResult& run = result.runs[0];
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_EQ(run.machine, "kept");
    EXPECT_NE(run.out.find("size = 00120000"), std::string::npos) << "ended before the transfer: " << run.out;
    ExpectX87Sound(run.x87, result.x87AtBoot, "after Ctrl-C");
    const std::map<std::string, std::string> expected = {{PictureName(1), earlier}};
    EXPECT_TRUE(run.files == expected) << run.files.size() << " files; the earlier one "
                                       << (run.files.count(PictureName(1)) ? "changed" : "gone");
}

// Jemm386 with EMS, which takes a page frame out of the upper memory and
// some extended memory for itself: a page range as on Linux.
TEST(RealPc, RangeUnderJemmWithEmsOnQemu) {
    SmallCard small;
    e2e::CameraProcess camera(small.card.dir());
    ASSERT_FALSE(camera.path().empty());
    const std::vector<std::string> range = {"-f", "1", "-t", "3"};
    Boot boot;
    boot.memory = Memory::JemmEms;
    boot.runs = {{Command("picdl57", range), {}, ""}};
    const BootResult result = BootAndRun("jemm-ems", boot, camera.path());
    ExpectBootEnded(result, "Jemm386 with EMS");
    ASSERT_EQ(result.runs.size(), 1u);
    ExpectAsOnLinux(result.runs[0], Linux("picdl57", range, small.card.dir()), result.x87AtBoot, "Jemm386 with EMS");
    std::map<std::string, std::string> expected;
    for (int page = 1; page <= 3; ++page) expected[PictureName(page)] = small.card.picture(page);
    EXPECT_TRUE(result.runs[0].files == expected) << "the folder does not hold pages 1 to 3 whole";
}

// No XMS driver at all: the pictures go to DOS's conventional memory. The
// sample card's pictures fit and come whole; a last page larger than all
// of conventional memory ends the run as a buffer that cannot be had does,
// with its cause first, the earlier pictures kept and the line closed.
TEST(RealPc, NoXmsDriverOnQemu) {
    const e2e::SampleCard sample = e2e::LoadSampleCard();
    e2e::TempDir dir;
    e2e::Card card(dir / "card");
    for (size_t i = 0; i < sample.pictures.size(); ++i) card.add(sample.pictures[i], sample.thumbnails[i]);
    const int large = card.add(e2e::Pattern(700000, 9), e2e::Pattern(300, 19));
    e2e::CameraProcess camera(card.dir());
    ASSERT_FALSE(camera.path().empty());
    Boot boot;
    boot.memory = Memory::NoXms;
    boot.runs = {{Command("picdl115", {}), {}, ""}};
    const BootResult result = BootAndRun("noxms", boot, camera.path());
    ExpectBootEnded(result, "no XMS driver");
    ASSERT_EQ(result.runs.size(), 1u);
    const RunResult& run = result.runs[0];
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_EQ(run.machine, "kept");
    ExpectX87Sound(run.x87, result.x87AtBoot, "no XMS driver");
    EXPECT_NE(run.out.find("size = 00700000"), std::string::npos) << run.out;
    const std::string ending =
        "Cannot alloc packet buffer for file write\r\nAbnormal program termination\r\n";
    ASSERT_GE(run.err.size(), ending.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - ending.size()), ending) << run.err;
    unsigned kb = 0;
    const size_t cause = run.err.find("picdl: a picture of 700000 bytes; ");
    ASSERT_NE(cause, std::string::npos) << run.err;
    ASSERT_EQ(std::sscanf(run.err.c_str() + cause, "picdl: a picture of 700000 bytes; %u KB of memory free\r\n", &kb), 1)
        << run.err;
    EXPECT_GT(kb, 300u) << "conventional memory: " << run.err;
    EXPECT_LT(kb, 640u) << run.err;
    std::map<std::string, std::string> expected;
    for (int page = 1; page < large; ++page) expected[PictureName(page)] = card.picture(page);
    EXPECT_TRUE(run.files == expected) << run.files.size() << " files: the earlier pictures are not all whole";
}

// The sample card whole on Bochs under Jemm386, through the relay. Bochs
// checks the stack segment's 64 KB limit, which QEMU and DOSBox do not: a
// build that lets the compiler form an offset beyond the segment faults
// there for ever (#SS comes in through the serial line's vector) and never
// ends.
TEST(RealPc, SampleCardUnderJemmOnBochs) {
    const e2e::SampleCard sample = e2e::LoadSampleCard();
    Relay relay;
    ASSERT_FALSE(relay.emulatorSide().empty());
    e2e::CameraProcess camera(PICDL_SAMPLE_CARD, "", {relay.cameraSide()});
    ASSERT_FALSE(camera.path().empty());
    Boot boot;
    boot.emulator = Emulator::Bochs;
    boot.memory = Memory::JemmNoEms;
    boot.runs = {{Command("picdl115", {}), {}, ""}};
    const BootResult result = BootAndRun("bochs-sample", boot, relay.emulatorSide());
    ExpectBootEnded(result, "Bochs");
    ASSERT_EQ(result.runs.size(), 1u);
    ExpectAsOnLinux(result.runs[0], Linux("picdl115", {}, PICDL_SAMPLE_CARD), result.x87AtBoot, "the whole card");
    std::map<std::string, std::string> pictures;
    for (size_t page = 1; page <= sample.pictures.size(); ++page)
        pictures[PictureName(static_cast<int>(page))] = sample.pictures[page - 1];
    EXPECT_TRUE(result.runs[0].files == pictures) << "the pictures differ from the card";
}

}  // namespace
