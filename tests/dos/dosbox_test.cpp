// The DOS programs in DOSBox, headless, against picdl-camera on a pty that
// DOSBox puts on COM3: in real time, as a person with a DOS PC would run
// them. Each run goes through RUNCAP.COM, which puts the program's standard
// output and standard error in files and writes its exit status. What the
// Linux build prints for the same run (on the in-process camera, virtual
// time) is the expected output, with each line end as CR LF.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/dos_runs.h"
#include "tests/support/harness.h"
#include "tests/support/messages.h"

namespace fs = std::filesystem;

namespace {

using e2e::CameraProcess;
using e2e::kPrograms;
using e2e::ReadFile;
using e2e::WriteFile;


using dosruns::Crlf;
using dosruns::Upper;

// A folder of its own under the build tree for each test, made afresh.
fs::path WorkDir(const std::string& name) {
    fs::path dir = fs::path(PICDL_DOS_WORK_DIR) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A card of random pictures (the camera does not look inside them), with a
// thumbnail for each where thumbnail sizes are given.
struct Card {
    fs::path dir;
    std::vector<std::string> pictures, thumbnails;
};

Card MakeCard(const fs::path& dir, const std::vector<size_t>& pictureSizes, const std::vector<size_t>& thumbSizes) {
    Card card{dir, {}, {}};
    fs::create_directories(dir / "thumbs");
    std::mt19937 random(static_cast<unsigned>(pictureSizes.size() * 7919 + pictureSizes[0]));
    for (size_t i = 0; i < pictureSizes.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%02zu.jpg", i + 1);
        std::string picture(pictureSizes[i], '\0');
        for (char& c : picture) c = static_cast<char>(random());
        WriteFile(dir / name, picture);
        card.pictures.push_back(picture);
        if (i < thumbSizes.size()) {
            std::string thumb(thumbSizes[i], '\0');
            for (char& c : thumb) c = static_cast<char>(random());
            WriteFile(dir / "thumbs" / name, thumb);
            card.thumbnails.push_back(thumb);
        }
    }
    return card;
}

// What one run in DOSBox left.
struct DosResult {
    std::string out, err;
    int status = -1;
    bool vectorKept = false;  // every vector and the free XMS memory as before the run
    std::string uart;         // "kept": every UART's registers as before, else the first that changed
};

// DOSBox's CPU settings, as the README gives them: none, DOSBox's defaults
// keep up at 115200 bit/s now that the driver runs the 16550A's FIFO.
const std::string kReadmeCpu = "";
// A slow PC: about a 386SX's instructions a second, on DOSBox's plain core.
const std::string kSlowCpu = "core=normal\ncycles=fixed 3000\n";

struct Machine {
    std::string pty;          // COM3's pty; empty: no third serial port
    std::string dosSection;   // extra lines for [dos]
    std::string memsize = "16";
    std::string cpuSection = kReadmeCpu;  // lines for [cpu]
    int ptyPort = 3;          // the COM port the pty is on instead
};

// The receive overruns DOSBox's serial port counted ("Overrun RX:n" in the
// error line it logs when the port had any), summed over the log.
int DosboxOverruns(const std::string& log) {
    int overruns = 0;
    for (size_t at = log.find("Overrun RX:"); at != std::string::npos; at = log.find("Overrun RX:", at + 1))
        overruns += std::atoi(log.c_str() + at + std::strlen("Overrun RX:"));
    return overruns;
}

// How far a run got: what each program wrote so far and the files present.
std::string Progress(const fs::path& dir, size_t commands) {
    std::ostringstream text;
    for (size_t i = 0; i < commands; ++i) {
        const std::string n = std::to_string(i);
        for (const char* stream : {"O", "E", "S"}) {
            const fs::path file = dir / (stream + n + ".TXT");
            if (fs::exists(file)) text << "--- " << file.filename().string() << ":\n" << ReadFile(file) << "\n";
        }
    }
    text << "--- files:";
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) text << " " << entry.path().filename().string() << " (" << entry.file_size() << ")";
    return text.str();
}

// Starts DOSBox with the programs in dir as drive C, runs each command line
// through RUNCAP.COM, and reads back what each run left.
std::vector<DosResult> RunDosbox(const fs::path& dir, const Machine& machine, const std::vector<std::string>& commands,
                                 int limitSeconds, const std::string& runcapOptions = "") {
    for (const char* program : kPrograms) {
        fs::copy_file(fs::path(PICDL_DOS_DIR) / (Upper(program) + ".COM"), dir / (Upper(program) + ".COM"),
                      fs::copy_options::overwrite_existing);
    }
    fs::copy_file(PICDL_RUNCAP, dir / "RUNCAP.COM", fs::copy_options::overwrite_existing);

    std::string serial[5] = {"", "disabled", "disabled", "disabled", "disabled"};
    if (!machine.pty.empty()) serial[machine.ptyPort] = "directserial realport:" + machine.pty.substr(std::string("/dev/").size());
    std::ostringstream conf;
    conf << "[sdl]\nfullscreen=false\noutput=surface\n"
         << "[dosbox]\nmemsize=" << machine.memsize << "\n"
         << "[cpu]\n" << machine.cpuSection
         << "[mixer]\nnosound=true\n"
         << "[speaker]\npcspeaker=false\n"
         << "[midi]\nmpu401=none\nmididevice=none\n"
         << "[serial]\nserial1=" << serial[1] << "\nserial2=" << serial[2] << "\nserial3=" << serial[3]
         << "\nserial4=" << serial[4] << "\n"
         << "[dos]\n" << machine.dosSection
         << "[autoexec]\nmount c \"" << dir.string() << "\"\nc:\n";
    // A SET line goes in as it is, with no result of its own.
    size_t runs = 0;
    for (const std::string& command : commands) {
        if (command.rfind("SET ", 0) == 0) {
            conf << command << "\n";
            continue;
        }
        const size_t i = runs++;
        conf << "RUNCAP.COM " << runcapOptions << (runcapOptions.empty() ? "" : " ") << "O" << i << ".TXT E" << i << ".TXT S" << i << ".TXT " << command << "\n";
    }
    conf << "exit\n";
    WriteFile(dir / "dosbox.conf", conf.str());

    const std::string home = "HOME=" + dir.string();
    int status = dosruns::RunMachine({PICDL_DOSBOX, "-conf", (dir / "dosbox.conf").string(), "-noconsole", "-exit"},
                                     dir.string(), {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", home},
                                     (dir / "dosbox.log").string(), (dir / "dosbox.err").string(), limitSeconds);
    EXPECT_EQ(status, 0) << "DOSBox " << (status < 0 ? "timed out after " + std::to_string(limitSeconds) + " s" : "failed")
                         << ": " << ReadFile(dir / "dosbox.err") << "\n"
                         << Progress(dir, runs);
    const std::string log = ReadFile(dir / "dosbox.log");
    EXPECT_EQ(DosboxOverruns(log), 0) << "DOSBox's serial port lost bytes:\n" << log;

    std::vector<DosResult> results;
    for (size_t i = 0; i < runs; ++i) {
        DosResult r;
        const std::string n = std::to_string(i);
        r.out = ReadFile(dir / ("O" + n + ".TXT"));
        r.err = ReadFile(dir / ("E" + n + ".TXT"));
        unsigned code = 0, type = 0;
        char vector[16] = "", uart[32] = "";
        if (std::sscanf(ReadFile(dir / ("S" + n + ".TXT")).c_str(), "status %u type %u vector %15s uart %31s", &code,
                        &type, vector, uart) == 4 &&
            type == 0) {
            r.status = static_cast<int>(code);
            r.vectorKept = std::string(vector) == "kept";
            r.uart = uart;
        }
        fs::remove(dir / ("O" + n + ".TXT"));
        fs::remove(dir / ("E" + n + ".TXT"));
        fs::remove(dir / ("S" + n + ".TXT"));
        results.push_back(r);
    }
    for (const char* name : {"dosbox.conf", "dosbox.log", "dosbox.err", "RUNCAP.COM"}) fs::remove(dir / name);
    for (const char* program : kPrograms) fs::remove(dir / (Upper(program) + ".COM"));
    fs::remove_all(dir / ".dosbox");
    return results;
}

// The Linux program's run of the same command line, on the in-process
// camera in virtual time, with DOS's argv[0].
DosResult LinuxRun(const std::string& program, const std::vector<std::string>& args, const fs::path& card,
                   const std::string& options = "") {
    const dosruns::Expected linux = dosruns::LinuxRun(program, args, card.string(), options);
    DosResult r;
    r.status = linux.status;
    r.out = linux.out;
    r.err = linux.err;
    return r;
}

std::string Join(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += " " + a;
    return text;
}

// The files a run left in dir, by name as DOS wrote it (upper case).
std::map<std::string, std::string> Files(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadFile(entry.path());
    return files;
}

// The names as DOS writes them.
std::string PictureName(size_t page) { return Upper(e2e::PictureName(static_cast<int>(page))); }
std::string ThumbName(size_t page) { return Upper(e2e::ThumbName(static_cast<int>(page))); }

// The folder holds the card's pictures, each whole under its page's name, and nothing else.
void ExpectEveryPicture(const fs::path& dir, const Card& card) {
    std::map<std::string, std::string> files = Files(dir);
    EXPECT_EQ(files.size(), card.pictures.size());
    for (size_t page = 1; page <= card.pictures.size(); ++page)
        EXPECT_TRUE(files[PictureName(page)] == card.pictures[page - 1])
            << PictureName(page) << ": " << files[PictureName(page)].size() << " of " << card.pictures[page - 1].size()
            << " bytes, or different";
}

void ExpectSameAsLinux(const DosResult& dos, const DosResult& linux, const std::string& what) {
    EXPECT_TRUE(dos.vectorKept) << what << ": the interrupt vectors or the XMS block were not put back";
    EXPECT_EQ(dos.uart, "kept") << what << ": a UART's register (base:register:before:after)";
    EXPECT_EQ(dos.status, linux.status) << what;
    EXPECT_EQ(dos.out, Crlf(linux.out)) << what;
    EXPECT_EQ(dos.err, Crlf(linux.err)) << what;
}

// For each program: a page range and a thumbnail run on a small card whose
// second picture is above 64 KB, with an earlier file under the second
// picture's name, which the new one replaces (DOS's rename does not replace:
// the earlier file is removed first). Each run has a DOSBox of its own: the
// camera starts afresh when a program opens the pty, and DOSBox opens it
// once.
void RunRangeAndThumbnails(const std::string& program) {
    const fs::path dir = WorkDir(program);
    const Card card = MakeCard(dir.parent_path() / (program + "-card"), {2500, 70000, 1200}, {900, 1500, 700});
    CameraProcess camera(card.dir);
    ASSERT_FALSE(camera.path().empty()) << "picdl-camera gave no pty";

    const std::vector<std::string> range = {"-f", "2", "-t", "3"}, thumbs = {"-T"};
    const std::string com = Upper(program) + ".COM";
    WriteFile(dir / PictureName(2), "an earlier picture under the same name");
    for (const auto& args : {range, thumbs}) {
        std::vector<DosResult> dos = RunDosbox(dir, {camera.path(), "", "16"}, {com + Join(args)}, 150);
        ASSERT_EQ(dos.size(), 1u);
        ExpectSameAsLinux(dos[0], LinuxRun(program, args, card.dir), program + Join(args));
    }

    std::map<std::string, std::string> expected = {{PictureName(2), card.pictures[1]},
                                                   {PictureName(3), card.pictures[2]}};
    for (size_t page = 1; page <= card.thumbnails.size(); ++page) expected[ThumbName(page)] = card.thumbnails[page - 1];
    std::map<std::string, std::string> files = Files(dir);
    EXPECT_EQ(files.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
        ASSERT_TRUE(files.count(name)) << name << " missing";
        EXPECT_TRUE(files[name] == bytes) << name << " differs from the card (" << files[name].size() << " of "
                                          << bytes.size() << " bytes)";
    }
    fs::remove_all(dir);
    fs::remove_all(card.dir);
}

TEST(DosPrograms, Picdl115RangeAndThumbnails) { RunRangeAndThumbnails("picdl115"); }
TEST(DosPrograms, Picdl57RangeAndThumbnails) { RunRangeAndThumbnails("picdl57"); }
TEST(DosPrograms, Picdl38RangeAndThumbnails) { RunRangeAndThumbnails("picdl38"); }
TEST(DosPrograms, Picdl19RangeAndThumbnails) { RunRangeAndThumbnails("picdl19"); }

// PICDL115.COM takes the whole sample card at 115200 bit/s, each page at its
// first attempt (the output is the Linux build's, which has no retry) and
// with no byte lost on DOSBox's side (RunDosbox checks its log): as the
// README runs DOSBox, and on a slow PC, where the FIFO's slack is what lets
// the program keep up.
void RunSampleCard(const std::string& cpuSection, const std::string& name) {
    const fs::path dir = WorkDir(name);
    CameraProcess camera(PICDL_SAMPLE_CARD);
    ASSERT_FALSE(camera.path().empty());
    std::vector<DosResult> dos = RunDosbox(dir, {camera.path(), "", "16", cpuSection}, {"PICDL115.COM"}, 200);
    ASSERT_EQ(dos.size(), 1u);
    ExpectSameAsLinux(dos[0], LinuxRun("picdl115", {}, PICDL_SAMPLE_CARD), "picdl115 on the sample card, " + name);
    // The card's pictures in name order are its pages.
    std::vector<fs::path> pages;
    for (const auto& entry : fs::directory_iterator(PICDL_SAMPLE_CARD))
        if (entry.path().extension() == ".jpg") pages.push_back(entry.path());
    std::sort(pages.begin(), pages.end());
    std::map<std::string, std::string> files = Files(dir);
    EXPECT_EQ(files.size(), pages.size());
    for (size_t page = 1; page <= pages.size(); ++page)
        EXPECT_TRUE(files[PictureName(page)] == ReadFile(pages[page - 1])) << PictureName(page) << " differs from the card";
    fs::remove_all(dir);
}

TEST(DosPrograms, SampleCardTheReadmeWay) { RunSampleCard(kReadmeCpu, "readme"); }
TEST(DosPrograms, SampleCardOnASlowPc) { RunSampleCard(kSlowCpu, "slow"); }

// Two downloads in a row in one DOSBox session, the camera left on between
// them as a person with a DOS PC would: the first leaves the camera at the
// fast speed, and the second must find it there.
TEST(DosPrograms, TwoDownloadsInOneSession) {
    const fs::path dir = WorkDir("twice");
    const Card card = MakeCard(dir.parent_path() / "twice-card", {2500, 70000}, {});
    CameraProcess camera(card.dir);
    ASSERT_FALSE(camera.path().empty());
    const std::vector<std::string> first = {"-f", "1", "-t", "1"}, second = {"-f", "2", "-t", "2"};
    std::vector<DosResult> dos =
        RunDosbox(dir, {camera.path(), "", "16"}, {"PICDL115.COM" + Join(first), "PICDL115.COM" + Join(second)}, 60);
    ASSERT_EQ(dos.size(), 2u);
    // The second as the Linux build's run against a camera found at the fast rate.
    ExpectSameAsLinux(dos[0], LinuxRun("picdl115", first, card.dir), "the first download");
    ExpectSameAsLinux(dos[1], LinuxRun("picdl115", second, card.dir, "rate=115200"), "the second download");
    ExpectEveryPicture(dir, card);
    fs::remove_all(dir);
    fs::remove_all(card.dir);
}

// Pictures of 1 MB and 4 MB come whole through extended memory. The ideal
// time of this exchange is about 522 s; the limit is twice that, for a
// loaded machine.
TEST(DosPrograms, LargePicturesWhole) {
    const fs::path dir = WorkDir("large");
    const Card card = MakeCard(dir.parent_path() / "large-card", {1 << 20, 4 << 20}, {});
    CameraProcess camera(card.dir);
    ASSERT_FALSE(camera.path().empty());
    std::vector<DosResult> dos = RunDosbox(dir, {camera.path(), "", "16"}, {"PICDL115.COM"}, 1045);
    ASSERT_EQ(dos.size(), 1u);
    ExpectSameAsLinux(dos[0], LinuxRun("picdl115", {}, card.dir), "picdl115 on the large card");
    ExpectEveryPicture(dir, card);
    fs::remove_all(dir);
    fs::remove_all(card.dir);
}

// The camera misbehaving: a short size reply (the read time-out, by the
// BIOS tick), a packet longer than the picture (refused and drained), empty
// packets for ever (each attempt fails, the ten end the run) and a picture
// of size 0 (abnormal termination, status 3). Each ends as the Linux
// build's run does, with the same files.
TEST(DosPrograms, CameraFaultsEndAsOnLinux) {
    struct Case {
        const char* options;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"cut=size:4", {"-f", "1", "-t", "1"}},
        {"packet-length=1:1:3000", {"-f", "1", "-t", "1"}},
        {"packet=0", {"-f", "1", "-t", "1"}},
        {"", {"-f", "2", "-t", "2"}},
    };
    const fs::path dir = WorkDir("faults");
    const Card card = MakeCard(dir.parent_path() / "faults-card", {2500, 0}, {});
    for (const Case& c : cases) {
        CameraProcess camera(card.dir, c.options);
        ASSERT_FALSE(camera.path().empty());
        std::vector<DosResult> dos = RunDosbox(dir, {camera.path(), "", "16"}, {"PICDL115.COM" + Join(c.args)}, 120);
        ASSERT_EQ(dos.size(), 1u);
        const std::string what = std::string(c.options) + Join(c.args);
        ExpectSameAsLinux(dos[0], LinuxRun("picdl115", c.args, card.dir, c.options), what);
        std::map<std::string, std::string> files = Files(dir);
        if (c.args[1] == "1" && std::string(c.options) != "packet=0") {
            EXPECT_EQ(files.size(), 1u) << what;
            EXPECT_TRUE(files[PictureName(1)] == card.pictures[0]) << what;
        } else {
            EXPECT_TRUE(files.empty()) << what;
        }
        for (const auto& [name, bytes] : files) fs::remove(dir / name);
    }
    fs::remove_all(dir);
    fs::remove_all(card.dir);
}

// A picture that cannot be put under its name (a folder there): the name
// line and the failure, no mark, status 1, the folder left as it was; as
// on Linux, a mark is printed only once a picture is in place.
TEST(DosPrograms, FailedWriteShowsNoMarks) {
    const fs::path dir = WorkDir("nomarks");
    const Card card = MakeCard(dir.parent_path() / "nomarks-card", {2500, 0}, {});
    fs::create_directory(dir / "PIC00001.JPG");
    WriteFile((dir / "PIC00001.JPG" / "KEEP.TXT").string(), "kept");
    CameraProcess camera(card.dir);
    ASSERT_FALSE(camera.path().empty());
    std::vector<DosResult> dos = RunDosbox(dir, {camera.path(), "", "16"}, {"PICDL115.COM -f 1 -t 1"}, 30);
    ASSERT_EQ(dos.size(), 1u);
    EXPECT_EQ(dos[0].status, 1);
    EXPECT_EQ(dos[0].out, Crlf(e2e::InitLines() + "This Camedia has 2 pages \n" + e2e::PageStart(1, 2, 2500) +
                               e2e::Format(" -> %20s\n", "pic00001.jpg")));
    const std::string last = Crlf("Cannot write to pic00001.jpg \n");
    ASSERT_GE(dos[0].err.size(), last.size()) << dos[0].err;
    EXPECT_EQ(dos[0].err.substr(dos[0].err.size() - last.size()), last) << dos[0].err;
    EXPECT_EQ(ReadFile((dir / "PIC00001.JPG" / "KEEP.TXT").string()), "kept");
    EXPECT_TRUE(Files(dir).empty());
    fs::remove_all(dir);
    fs::remove_all(card.dir);
}

// The runtime's own services in DOS: a picture's block of megabytes,
// and the file calls the system writes a picture with (exclusive create,
// commit, a rename that does not replace, removal), with errno on failure.
TEST(DosPrograms, RuntimeFilesAndMemory) {
    const fs::path dir = WorkDir("rtcheck");
    fs::copy_file(PICDL_RTCHECK, dir / "RTCHECK.COM");
    fs::create_directory(dir / "FOLDER.T00");
    std::vector<DosResult> dos = RunDosbox(dir, {"", "", "16"}, {"RTCHECK.COM"}, 30);
    ASSERT_EQ(dos.size(), 1u);
    EXPECT_EQ(dos[0].status, 0);
    EXPECT_EQ(dos[0].out.find("FAILED"), std::string::npos) << dos[0].out;
    EXPECT_NE(dos[0].out.find("done\r\n"), std::string::npos) << dos[0].out;
    fs::remove(dir / "RTCHECK.COM");
    EXPECT_TRUE(fs::is_directory(dir / "FOLDER.T00"));
    fs::remove(dir / "FOLDER.T00");
    std::map<std::string, std::string> files = Files(dir);
    ASSERT_EQ(files.size(), 2u);
    ASSERT_EQ(files.count("KEPT.BIN"), 1u);
    // DOSBox takes function 5701h and keeps the time of writing: the date
    // itself shows only on a DOS that keeps it.
    std::string dated(5000, '\0');
    for (size_t i = 0; i < dated.size(); ++i) dated[i] = static_cast<char>(i * 7 + 1);
    EXPECT_TRUE(files["DATED.BIN"] == dated) << "DATED.BIN: " << files["DATED.BIN"].size() << " bytes, or different";
    const std::string& kept = files["KEPT.BIN"];
    ASSERT_EQ(kept.size(), size_t{4} << 20);
    bool same = true;
    for (size_t i = 0; i < kept.size() && same; ++i) same = static_cast<uint8_t>(kept[i]) == static_cast<uint8_t>(i * 13 + 5);
    EXPECT_TRUE(same) << "the 4 MB file differs from the block it was written from";
    fs::remove_all(dir);
}

// A key typed in the middle of a download, put into the keyboard buffer by
// RUNCAP's timer hook: Ctrl-C ends the run with status 2, Ctrl-Z with the
// abnormal termination and status 3. Neither leaves a partial picture; the
// earlier file of the same name is untouched, and the serial port's
// interrupt vector is back.
TEST(DosPrograms, KeysEndTheRunCleanly) {
    struct Case {
        const char* key;  // BIOS scan code and character
        int status;
        const char* errEnd;
    };
    const Case cases[] = {
        {"2E03", 2, ""},
        {"2C1A", 3, "Abnormal program termination\r\n"},
    };
    const fs::path dir = WorkDir("keys");
    const Card card = MakeCard(dir.parent_path() / "keys-card", {120000}, {});
    const std::string earlier = "an earlier picture under the same name";
    for (const Case& c : cases) {
        WriteFile(dir / PictureName(1), earlier);
        CameraProcess camera(card.dir);
        ASSERT_FALSE(camera.path().empty());
        // About five seconds in: the camera is awake and the picture under way.
        std::vector<DosResult> dos =
            RunDosbox(dir, {camera.path(), "", "16"}, {"PICDL115.COM -f 1 -t 1"}, 40, std::string("/K ") + c.key + ":91");
        ASSERT_EQ(dos.size(), 1u);
        EXPECT_EQ(dos[0].status, c.status) << c.key << "\n" << dos[0].out << dos[0].err;
        EXPECT_TRUE(dos[0].vectorKept) << c.key;
        EXPECT_EQ(dos[0].uart, "kept") << c.key;
        EXPECT_NE(dos[0].out.find("size = 00120000"), std::string::npos) << c.key << ": ended before the transfer";
        const std::string& err = dos[0].err;
        EXPECT_TRUE(err.size() >= std::strlen(c.errEnd) && err.compare(err.size() - std::strlen(c.errEnd),
                                                                        std::string::npos, c.errEnd) == 0)
            << c.key << ": " << err;
        std::map<std::string, std::string> files = Files(dir);
        EXPECT_EQ(files.size(), 1u) << c.key;
        EXPECT_EQ(files[PictureName(1)], earlier) << c.key;
    }
    fs::remove_all(dir);
    fs::remove_all(card.dir);
}

// SET PICDL_PORT=COM1 to COM4 picks that entry of the BIOS table, on the
// port's standard line: the camera on COM1 (IRQ 4) and on COM2 (IRQ 3) gives
// the pictures and the Linux build's text, every UART put back as found. A
// value that is no port, or a port the BIOS does not list, gives one line
// naming it and the open failure's message, status 1.
TEST(DosPrograms, PicdlPortPicksTheBiosPort) {
    const std::string kOpenFailed = Crlf(testmsg::kOpenFailed);
    const fs::path dir = WorkDir("comport");
    const Card card = MakeCard(dir.parent_path() / "comport-card", {3000, 2000}, {});
    const std::vector<std::string> args = {"-f", "1", "-t", "2"};
    const std::string run = "PICDL115.COM" + Join(args);
    const DosResult linux = LinuxRun("picdl115", args, card.dir);
    struct Refused {
        const char* value;
        const char* line;
    };
    const Refused refused[] = {
        {"COM4", "picdl: PICDL_PORT=COM4: the BIOS lists no COM4\r\n"},
        {"COM1", "picdl: PICDL_PORT=COM1: the BIOS lists no COM1\r\n"},
        {"LPT1", "picdl: PICDL_PORT=LPT1: expected COM1, COM2, COM3 or COM4\r\n"},
        {"COM10", "picdl: PICDL_PORT=COM10: expected COM1, COM2, COM3 or COM4\r\n"},
    };
    for (int com : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "the camera on COM" << com);
        CameraProcess camera(card.dir);
        ASSERT_FALSE(camera.path().empty());
        Machine machine{camera.path(), "", "16"};
        machine.ptyPort = com;
        std::vector<std::string> commands = {"SET PICDL_PORT=com" + std::to_string(com), run};
        // With the camera on COM2, COM1 is the port the BIOS does not list.
        if (com == 2)
            for (const Refused& r : refused) commands.insert(commands.end(), {std::string("SET PICDL_PORT=") + r.value, run});
        std::vector<DosResult> dos = RunDosbox(dir, machine, commands, 40);
        ASSERT_EQ(dos.size(), com == 2 ? 1 + std::size(refused) : 1u);
        ExpectSameAsLinux(dos[0], linux, commands[0]);
        ExpectEveryPicture(dir, card);
        for (size_t page = 1; page <= card.pictures.size(); ++page) fs::remove(dir / PictureName(page));
        for (size_t i = 1; i < dos.size(); ++i) {
            const Refused& r = refused[i - 1];
            EXPECT_EQ(dos[i].status, 1) << r.value;
            EXPECT_EQ(dos[i].out, "") << r.value;
            EXPECT_EQ(dos[i].err, r.line + kOpenFailed) << r.value;
            EXPECT_EQ(dos[i].uart, "kept") << r.value;
        }
        if (HasFailure()) break;  // a port on the wrong line waits for ever: once is enough
    }
    EXPECT_TRUE(Files(dir).empty());
    fs::remove_all(dir);
    fs::remove_all(card.dir);
}

// Without a third serial port (BIOS entry 0) every program names the port
// and what to set, then gives the open failure's message, byte for byte
// with a CR LF, and status 1; a bad command
// line gives its message and status 1 before anything else. None writes a
// file.
TEST(DosPrograms, NoSerialPortAndBadCommandLines) {
    const std::string kOpenFailed = Crlf(testmsg::kOpenFailed);
    const std::vector<std::vector<std::string>> badLines = {
        {"-x"}, {"-t"}, {"-s", "1234"}, {"-f", "5", "-t", "2"}};
    const fs::path dir = WorkDir("noport");
    std::vector<std::string> commands;
    for (const char* program : kPrograms) {
        commands.push_back(Upper(program) + ".COM");
        for (const auto& args : badLines) commands.push_back(Upper(program) + ".COM" + Join(args));
    }
    std::vector<DosResult> dos = RunDosbox(dir, {"", "", "16"}, commands, 30);
    ASSERT_EQ(dos.size(), commands.size());
    size_t i = 0;
    for (const char* program : kPrograms) {
        EXPECT_EQ(dos[i].status, 1) << program;
        EXPECT_EQ(dos[i].out, "") << program;
        EXPECT_EQ(dos[i].err, "picdl: COM3: the BIOS lists no COM3 (SET PICDL_PORT=COM1 to COM4)\r\n" + kOpenFailed)
            << program;
        ++i;
        for (const auto& args : badLines) {
            DosResult linux = LinuxRun(program, args, PICDL_SAMPLE_CARD);
            EXPECT_EQ(linux.status, 1);
            ExpectSameAsLinux(dos[i++], linux, program + Join(args));
        }
    }
    EXPECT_TRUE(Files(dir).empty());
    fs::remove_all(dir);
}

// With no XMS driver, or one with no extended memory to give, the pictures
// go to DOS's conventional memory: a small one comes whole; one larger than
// all of it ends the run as a buffer that cannot be had does, with its
// cause first and the picture before it kept.
TEST(DosPrograms, NoExtendedMemory) {
    const fs::path dir = WorkDir("noxms");
    const Card card = MakeCard(dir.parent_path() / "noxms-card", {3000, 700000}, {300, 300});
    CameraProcess camera(card.dir);
    ASSERT_FALSE(camera.path().empty());
    const Machine machines[] = {{camera.path(), "xms=false\nems=false\numb=false\n", "16"},
                                {camera.path(), "ems=false\numb=false\n", "1"}};
    const std::string ending = "Cannot alloc packet buffer for file write\r\nAbnormal program termination\r\n";
    for (const Machine& machine : machines) {
        SCOPED_TRACE(machine.dosSection);
        std::vector<DosResult> dos = RunDosbox(dir, machine, {"PICDL115.COM -f 1 -t 2"}, 60);
        ASSERT_EQ(dos.size(), 1u);
        EXPECT_EQ(dos[0].status, 3) << dos[0].out << dos[0].err;
        ASSERT_GE(dos[0].err.size(), ending.size()) << dos[0].err;
        EXPECT_EQ(dos[0].err.substr(dos[0].err.size() - ending.size()), ending);
        EXPECT_NE(dos[0].err.find("picdl: a picture of 700000 bytes; "), std::string::npos) << dos[0].err;
        const std::map<std::string, std::string> expected = {{PictureName(1), card.pictures[0]}};
        EXPECT_TRUE(Files(dir) == expected) << "page 1 is not there whole, alone";
        fs::remove(dir / PictureName(1));
    }
    fs::remove_all(dir);
    fs::remove_all(card.dir);
}

}  // namespace
