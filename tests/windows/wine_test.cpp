// The Windows programs under wine, in real time against picdl-camera on a
// pty that the wine prefix links as COM3, and once against the simulated
// camera in their own process. What a user sees must be what the Linux
// program shows (each line ending in CR LF), with the same files and exit
// statuses. One wine prefix serves the whole process: it is made in a
// temporary folder at the start and removed at the end.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/dos_runs.h"
#include "tests/support/harness.h"
#include "tests/support/messages.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kPacket = 1024;
const int32_t kPictureSizes[] = {1500, 2600};
const int32_t kThumbSizes[] = {300, 700};

struct SmallCard {
    TempDir dir;
    Card card{dir / "card"};
    SmallCard() {
        for (int i = 0; i < 2; ++i) card.add(Pattern(kPictureSizes[i], i + 1), Pattern(kThumbSizes[i], i + 11));
    }
};

using dosruns::Crlf;

// The wine prefix of this test process, with its server kept running for
// the whole of it so that each run starts fast.
class WinePrefix : public ::testing::Environment {
public:
    static std::string path;
    static std::vector<std::pair<std::string, std::string>> environment() {
        return {{"WINEPREFIX", path},
                {"WINEDEBUG", "-all"},
                {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"},
                {"WINELOADER", loader()}};
    }
    // The loader that runs a 64-bit program in the process the test starts,
    // so that the signals the test sends reach it (wine_loader.sh).
    static const std::string& loader() {
        static const std::string chosen = [] {
            std::string out;
            if (FILE* pipe = popen("sh '" PICDL_WINE_LOADER_SH "'", "r")) {
                char line[4096];
                if (std::fgets(line, sizeof line, pipe)) out = line;
                pclose(pipe);
            }
            while (!out.empty() && out.back() == '\n') out.pop_back();
            return out.empty() ? std::string("wine") : out;
        }();
        return chosen;
    }
    void SetUp() override {
        char name[] = "/tmp/picdl-wine-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        path = name;
        const std::string log = path + "-boot.log";
        for (const std::string& step : {std::string(PICDL_WINESERVER) + " -p", std::string("wineboot -i")}) {
            const int result = Run(step + " >'" + log + "' 2>&1");
            if (result == 0) continue;
            const int status = WIFEXITED(result) ? WEXITSTATUS(result) : 128 + WTERMSIG(result);
            // Every case would be skipped at once, which reads like a fault
            // caught: say what failed and end here.
            std::fprintf(stderr, "The wine prefix could not be made: \"%s\" ended with status %d; no Windows program ran.\n%s",
                         step.c_str(), status, ReadFile(log).c_str());
            std::remove(log.c_str());
            TearDown();
            std::exit(1);
        }
        std::remove(log.c_str());
    }
    void TearDown() override {
        if (path.empty()) return;
        Run(std::string(PICDL_WINESERVER) + " -k");
        Run(std::string(PICDL_WINESERVER) + " -w");
        Run("rm -rf '" + path + "'");
    }
    static int Run(const std::string& command) {
        std::string line = "WINEPREFIX='" + path + "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d' " + command;
        return std::system(line.c_str());
    }
    // COMn of the prefix leads to device (a pty's slave side).
    static void LinkPort(const std::string& port, const std::string& device) {
        std::string link = path + "/dosdevices/" + port;
        unlink(link.c_str());
        ASSERT_EQ(symlink(device.c_str(), link.c_str()), 0);
    }
};
std::string WinePrefix::path;

const ::testing::Environment* const kPrefix = ::testing::AddGlobalTestEnvironment(new WinePrefix);

RunOptions UnderWine(const std::string& program, std::vector<std::string> args, const std::string& port = "COM3") {
    RunOptions options;
    options.launcher = {WinePrefix::loader()};
    options.programPath = std::string(PICDL_WINDOWS_DIR) + "/" + program + ".exe";
    options.environment = WinePrefix::environment();
    options.port = port;
    options.clock = "";
    options.args = std::move(args);
    options.timeLimitSeconds = 60;
    return options;
}

RunOptions OnLinux(const std::string& port, std::vector<std::string> args) {
    RunOptions options;
    options.port = port;
    options.clock = "real";
    options.args = std::move(args);
    return options;
}

// The run of the Windows program and of the Linux one, each against a
// picdl-camera of its own serving the same card.
struct Pair {
    RunResult windows, linux;
};
// The Windows program's port: "" leaves PICDL_PORT unset, which means COM3.
Pair RunBoth(const std::string& program, const std::string& card, const std::vector<std::string>& args,
             const std::string& port) {
    Pair pair;
    {
        CameraProcess camera(card, Format("packet=%d", kPacket));
        EXPECT_FALSE(camera.path().empty());
        WinePrefix::LinkPort("com3", camera.path());
        pair.windows = RunProgram(program, UnderWine(program, args, port));
    }
    CameraProcess camera(card, Format("packet=%d", kPacket));
    pair.linux = RunProgram(program, OnLinux(camera.path(), args));
    return pair;
}

void ExpectSameAsLinux(const Pair& pair) {
    ASSERT_FALSE(pair.windows.timedOut);
    EXPECT_EQ(pair.windows.status, pair.linux.status);
    EXPECT_EQ(pair.windows.out, Crlf(pair.linux.out));
    EXPECT_EQ(pair.windows.err, Crlf(pair.linux.err));
    EXPECT_EQ(pair.windows.files, pair.linux.files);
    EXPECT_EQ(pair.windows.wire(), pair.linux.wire());
}

class EachProgram : public ::testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(All, EachProgram, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(EachProgram, FetchesAPageRangeOverCom3AsTheLinuxProgramDoes) {
    SmallCard small;
    Pair pair = RunBoth(GetParam(), small.card.dir(), {"-f", "2", "-t", "2"}, "");
    ExpectSameAsLinux(pair);
    EXPECT_EQ(pair.windows.status, 0);
    EXPECT_EQ(pair.windows.files, (std::map<std::string, std::string>{{"pic00002.jpg", small.card.picture(2)}}));
}

TEST_P(EachProgram, FetchesTheThumbnailsOverCom3AsTheLinuxProgramDoes) {
    SmallCard small;
    Pair pair = RunBoth(GetParam(), small.card.dir(), {"-T"}, "com3");
    ExpectSameAsLinux(pair);
    EXPECT_EQ(pair.windows.status, 0);
    EXPECT_EQ(pair.windows.files, (std::map<std::string, std::string>{{ThumbName(1), small.card.thumbnail(1)},
                                                                      {ThumbName(2), small.card.thumbnail(2)}}));
}

TEST(CommandLine, ABadOneIsRefusedAsOnLinuxWithoutTouchingThePort) {
    const std::vector<std::string> lines[] = {{"-f"}, {"-f", "1", "-t"}, {"-s", "1234"}};
    for (const std::vector<std::string>& args : lines) {
        SCOPED_TRACE(args.back());
        RunResult run = RunProgram("picdl115", UnderWine("picdl115", args, "COM7"));
        RunResult linux = RunProgram("picdl115", OnLinux("/nonexistent/port", args));
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(linux.status, 1);
        EXPECT_EQ(run.status, linux.status);
        EXPECT_EQ(run.out, Crlf(linux.out));
        EXPECT_EQ(run.err, Crlf(linux.err));
        EXPECT_EQ(run.err.find("COM7"), std::string::npos) << "the port is not opened";
        EXPECT_TRUE(run.files.empty());
    }
}

TEST(ComPort, OneThatDoesNotExistIsNamedWithThePortsThatDo) {
    SmallCard small;
    CameraProcess camera(small.card.dir());
    WinePrefix::LinkPort("com3", camera.path());
    RunResult run = RunProgram("picdl115", UnderWine("picdl115", {}, "COM7"));
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string first = run.err.substr(0, run.err.find('\n') + 1);
    EXPECT_EQ(first.rfind("picdl: cannot open COM7: no such port (COM ports here:", 0), 0u) << run.err;
    EXPECT_NE(first.find(" COM3"), std::string::npos) << first;
    EXPECT_EQ(run.err.substr(first.size()), Crlf(testmsg::kOpenFailed));
    EXPECT_TRUE(run.tokens.empty());
}

// While one program waits for a picture, a second one on the same port is
// refused before it sends anything; the first then ends with Ctrl-C. The
// camera is stopped once the first has asked for the picture, so the first
// holds the port however long wine takes to start the second.
TEST(ComPort, OneHeldByAnotherProgramIsRefused) {
    SmallCard small;
    CameraProcess camera(small.card.dir());
    WinePrefix::LinkPort("com3", camera.path());
    RunResult second;
    RunOptions first = UnderWine("picdl115", {"-f", "1", "-t", "1"});
    first.interruptWhen = [&](const std::string& scratchDir) {
        for (const Token& t : ParseTrace(ReadFile(scratchDir + "/trace.txt"), nullptr)) {
            if (t.text != "F0E") continue;
            camera.signal(SIGSTOP);
            second = RunProgram("picdl19", UnderWine("picdl19", {"-f", "1", "-t", "1"}, "\\\\.\\COM3"));
            camera.signal(SIGCONT);
            return true;
        }
        return false;
    };
    RunResult run = RunProgram("picdl115", first);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 2) << "the first ended by the Ctrl-C, still holding the port";
    ASSERT_FALSE(second.timedOut);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, Crlf("picdl: cannot open COM3: in use by another program\n" + testmsg::kOpenFailed));
    EXPECT_TRUE(second.tokens.empty());
    EXPECT_TRUE(second.files.empty());
}

// Ctrl-C in the middle of a picture: wine turns the SIGINT into the
// console's Ctrl-C event. The run ends as on Linux, status 2, the earlier
// picture left as it was, and COM3's settings put back.
TEST(CtrlC, MidPictureEndsTheRunAndPutsThePortBack) {
    OneCard one(Pattern(20000, 7));
    CameraProcess camera(one.card.dir(), Format("packet=%d", kPacket));
    WinePrefix::LinkPort("com3", camera.path());
    int device = open(camera.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(device, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(device, &before), 0);
    cfsetispeed(&before, B4800);
    cfsetospeed(&before, B4800);
    ASSERT_EQ(tcsetattr(device, TCSANOW, &before), 0);
    TempDir work;
    WriteFile(work / "pic00001.jpg", "an earlier picture");

    RunOptions options = UnderWine("picdl115", {"-f", "1", "-t", "1"});
    options.workDir = work.path();
    options.interruptWhen = [&](const std::string&) {
        return AcksAfterFetch(ParseTrace(ReadFile(camera.tracePath()), nullptr)) >= 3;
    };
    RunResult run = RunProgram("picdl115", options);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", "an earlier picture"}}));
    termios after{};
    ASSERT_EQ(tcgetattr(device, &after), 0);
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B4800));
    close(device);
    int acks = AcksAfterFetch(run.tokens);
    EXPECT_GE(acks, 3);
    EXPECT_LT(acks, Packets(20000, kPacket)) << "ended inside the picture";
}

// The camera goes away in the middle of a picture: the run ends naming the
// port in the words Linux uses for a device that hung up, and the earlier
// picture stays.
TEST(ComPort, ACameraThatGoesAwayIsNamedAsOnLinux) {
    OneCard one(Pattern(20000, 7));
    CameraProcess camera(one.card.dir(), Format("packet=%d", kPacket));
    WinePrefix::LinkPort("com3", camera.path());
    TempDir work;
    WriteFile(work / "pic00001.jpg", "an earlier picture");
    RunOptions options = UnderWine("picdl115", {"-f", "1", "-t", "1"});
    options.workDir = work.path();
    options.interruptSignals = {};
    options.interruptWhen = [&](const std::string&) {
        if (AcksAfterFetch(ParseTrace(ReadFile(camera.tracePath()), nullptr)) < 3) return false;
        camera.vanish();
        return true;
    };
    RunResult run = RunProgram("picdl115", options);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    const std::string line = Crlf("\npicdl: COM3: the device hung up\n");
    ASSERT_GE(run.err.size(), line.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - line.size()), line) << run.err;
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", "an earlier picture"}}));
}

// The simulated camera in the program's own process, on the virtual clock:
// the whole sample card, as the Linux program fetches it, each picture
// dated when it was taken.
TEST(SimulatedCamera, TheSampleCardComesOffWholeAsOnLinux) {
    RunOptions windows = UnderWine("picdl115", {}, "sim");
    windows.clock = "virtual";
    TempDir dir;
    windows.workDir = dir.path();
    RunResult run = RunProgram("picdl115", windows);
    RunOptions linuxOptions;
    RunResult linux = RunProgram("picdl115", linuxOptions);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, Crlf(linux.out));
    EXPECT_EQ(run.err, Crlf(linux.err));
    EXPECT_EQ(run.wire(), linux.wire());
    SampleCard sample = LoadSampleCard();
    ASSERT_EQ(run.files.size(), sample.pictures.size());
    for (size_t i = 0; i < sample.pictures.size(); ++i) {
        const std::string name = PictureName(static_cast<int>(i) + 1);
        EXPECT_EQ(run.files[name], sample.pictures[i]) << name;
        EXPECT_EQ(ShowTime(Modified(dir / name)), ShowTime(sample.taken[i])) << name;
    }
}

// In a zone with summer time (Central European, spelt out for the C
// library and wine alike), the sample card's July pictures are dated in
// the zone's local time of that day, as on Linux, not an hour off and not
// as if the Exif time were universal time.
TEST(SimulatedCamera, PicturesAreDatedInLocalSummerTime) {
    const char* before = std::getenv("TZ");
    const std::string kept = before ? before : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    RunOptions windows = UnderWine("picdl115", {"-t", "2"}, "sim");
    windows.clock = "virtual";
    TempDir dir;
    windows.workDir = dir.path();
    RunResult run = RunProgram("picdl115", windows);
    const SampleCard sample = LoadSampleCard();
    EXPECT_EQ(run.status, 0);
    for (int page = 1; page <= 2; ++page)
        EXPECT_EQ(ShowTime(Modified(dir / PictureName(page))), ShowTime(sample.taken[page - 1])) << page;
    if (before) setenv("TZ", kept.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// A program copied away from the folder it was built or unpacked in serves
// the card beside it or none: it names the folder it looked for, as the
// Linux program does away from its tree, and never reaches back into the
// source tree.
TEST(SimulatedCamera, AProgramCopiedAwayHasNoCard) {
    TempDir away;
    const std::string exe = away / "picdl115.exe";
    WriteFile(exe, ReadFile(std::string(PICDL_WINDOWS_DIR) + "/picdl115.exe"));
    RunOptions windows = UnderWine("picdl115", {}, "sim");
    windows.clock = "virtual";
    windows.programPath = exe;
    RunResult run = RunProgram("picdl115", windows);
    const std::string linuxExe = away / "picdl115";
    WriteFile(linuxExe, ReadFile(std::string(PICDL_BIN_DIR) + "/picdl115"));
    ASSERT_EQ(chmod(linuxExe.c_str(), 0755), 0);
    RunOptions linuxOptions;
    linuxOptions.programPath = linuxExe;
    RunResult linux = RunProgram("picdl115", linuxOptions);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(linux.status, 1);
    EXPECT_EQ(run.status, linux.status);
    std::string folder = "Z:" + away.path() + "/card";
    for (char& c : folder)
        if (c == '/') c = '\\';
    const std::string linuxFolder = fs::path(away.path()).parent_path().string() + "/share/picdl/card";
    std::string expected = linux.err;
    for (size_t at; (at = expected.find(linuxFolder)) != std::string::npos;) expected.replace(at, linuxFolder.size(), folder);
    EXPECT_NE(linux.err.find("(" + linuxFolder + ")"), std::string::npos) << linux.err;
    EXPECT_EQ(run.err, Crlf(expected));
    EXPECT_TRUE(run.files.empty());
}

// What the machine cannot be wired to is refused in one line before any
// port is touched, as on Linux; an empty PICDL_PORT is unset.
TEST(Wiring, TheVirtualClockOnAPortIsRefusedAnEmptyOneToo) {
    struct Case {
        const char* what;
        std::string port, clock, line;
    } cases[] = {
        {"empty port", "", "virtual", "picdl: PICDL_CLOCK=virtual needs PICDL_PORT=sim, not the port COM3\n"},
        {"virtual clock on COM3", "COM3", "virtual",
         "picdl: PICDL_CLOCK=virtual needs PICDL_PORT=sim, not the port COM3\n"},
    };
    for (const Case& c : cases) {
        RunOptions windows = UnderWine("picdl115", {});
        windows.clock = c.clock;
        windows.environment.push_back({"PICDL_PORT", c.port});
        RunResult run = RunProgram("picdl115", windows);
        ASSERT_FALSE(run.timedOut) << c.what;
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_EQ(run.err, Crlf(c.line)) << c.what;
        EXPECT_TRUE(run.tokens.empty()) << c.what;
    }
}

// Keys from standard input (a file here: wine gives no console): Ctrl-Z
// ends the run as it does on Linux.
TEST(Keys, CtrlZOnStandardInputEndsTheRunAsOnLinux) {
    RunOptions windows = UnderWine("picdl115", {}, "sim");
    windows.clock = "virtual";
    windows.input = "\x1a";
    RunResult run = RunProgram("picdl115", windows);
    RunOptions linuxOptions;
    linuxOptions.input = "\x1a";
    RunResult linux = RunProgram("picdl115", linuxOptions);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(linux.status, 3);
    EXPECT_EQ(run.status, linux.status);
    EXPECT_EQ(run.out, Crlf(linux.out));
    EXPECT_EQ(run.err, Crlf(linux.err));
    EXPECT_EQ(run.files, linux.files);
}

// The temporary file a picture is written into is created only where
// nothing is under its name: a user's file there is left as it is, and a
// folder there moves the program on to the next name, as on Linux and DOS.
TEST(Files, WhatIsUnderTheTemporaryNameIsLeftAndTheNextNameTaken) {
    const std::string picture = Pattern(300, 5);
    OneCard one(picture);
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder" : "a user's file");
        TempDir work;
        const std::string taken = work / "pic00001.t00";
        if (folder) {
            ASSERT_EQ(mkdir(taken.c_str(), 0755), 0);
        } else {
            WriteFile(taken, "MINE");
        }
        RunOptions windows = UnderWine("picdl115", {"-f", "1", "-t", "1"}, "sim");
        windows.clock = "virtual";
        windows.card = one.card.dir();
        windows.workDir = work.path();
        RunResult run = RunProgram("picdl115", windows);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 0) << run.err;
        std::map<std::string, std::string> files{{"pic00001.jpg", picture}};
        if (!folder) files["pic00001.t00"] = "MINE";
        EXPECT_EQ(run.files, files);
        struct stat found {};
        EXPECT_EQ(stat(taken.c_str(), &found), 0);
        EXPECT_EQ(S_ISDIR(found.st_mode), folder);
    }
}

// A small filesystem of its own, mounted for the test (which needs root).
class SmallDrive {
public:
    explicit SmallDrive(const std::string& size) {
        const std::string options = "size=" + size;
        if (mount("picdl-test", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0) mounted_ = true;
        else error_ = std::strerror(errno);
    }
    ~SmallDrive() {
        if (mounted_) umount(dir_.path().c_str());
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return dir_.path(); }

private:
    TempDir dir_;
    bool mounted_ = false;
    std::string error_;
};

// A drive that fills up while a picture is written: the cause is named as
// on Linux, the earlier picture is kept and no temporary file is left.
TEST(Files, AFullDriveIsNamedAsOnLinux) {
    const struct {
        const char* what;
        const char* size;
        int32_t picture;
    } cases[] = {
        {"full in the first chunk", "8k", 15000},
        {"full in the second chunk", "24k", 28000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OneCard one(Pattern(c.picture, 3));
        RunResult runs[2];
        for (int windows = 0; windows < 2; ++windows) {
            SmallDrive drive(c.size);
            if (!drive.mounted()) GTEST_SKIP() << "no small filesystem to fill: mount: " << drive.error();
            WriteFile(drive.path() + "/pic00001.jpg", "an earlier picture");
            RunOptions options = windows ? UnderWine("picdl115", {"-f", "1", "-t", "1"}, "sim") : RunOptions{};
            if (windows) options.clock = "virtual";
            options.args = {"-f", "1", "-t", "1"};
            options.card = one.card.dir();
            options.workDir = drive.path();
            runs[windows] = RunProgram("picdl115", options);
            ASSERT_FALSE(runs[windows].timedOut);
        }
        const RunResult& linux = runs[0];
        const RunResult& run = runs[1];
        EXPECT_EQ(linux.status, 1);
        EXPECT_NE(linux.err.find("picdl: pic00001.jpg: No space left on device\n"), std::string::npos) << linux.err;
        EXPECT_EQ(run.status, linux.status);
        EXPECT_EQ(run.err, Crlf(linux.err));
        for (const RunResult* each : {&linux, &run}) {
            EXPECT_EQ(each->files.size(), 1u) << "no temporary file left";
            EXPECT_EQ(each->files.count("pic00001.jpg") ? each->files.at("pic00001.jpg") : "", "an earlier picture");
        }
    }
}

}  // namespace
}  // namespace e2e
