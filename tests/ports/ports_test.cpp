// The four programs on a host serial device, in real time: picdl-camera
// serves a pty, and each program runs with PICDL_PORT naming its slave side.
// What a user sees must be what the in-process camera gives, and the device
// itself must carry the programmed speeds and get its settings back.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "tests/support/harness.h"
#include "tests/support/messages.h"

namespace e2e {
namespace {

constexpr int32_t kPacket = 1024;
const int32_t kPictureSizes[] = {1500, 2600};
const int32_t kThumbSizes[] = {300, 700};

// SerialOpen's message when the port cannot be opened: yellow Shift-JIS text.
const std::string& kOpenFailure = testmsg::kOpenFailed;

// A card of two small pictures, so that each run takes a few seconds.
struct SmallCard {
    TempDir dir;
    Card card{dir / "card"};
    SmallCard() {
        for (int i = 0; i < 2; ++i) card.add(Pattern(kPictureSizes[i], i + 1), Pattern(kThumbSizes[i], i + 11));
    }
};

RunOptions OnPort(const std::string& port, std::vector<std::string> args) {
    RunOptions options;
    options.port = port;
    options.clock = "real";
    options.args = std::move(args);
    return options;
}

std::string ThumbOut(int page, int32_t count, int32_t size) {
    return Format("%d/%ld \n", page, static_cast<long>(count)) + Format("size = %08ld ", static_cast<long>(size)) +
           FileLine(size, ThumbName(page));
}

// The device carried the wire at 19200 bit/s up to the link change and at the
// program's own rate after it, as the camera read the speed off the pty.
void ExpectDeviceRates(const RunResult& camera, const ProgramInfo& p) {
    ASSERT_FALSE(camera.tokens.empty());
    EXPECT_EQ(camera.tokens.front().rate, 19200u) << camera.wire();
    EXPECT_EQ(camera.tokens.back().rate, p.fastRate ? p.fastRate : 19200u) << camera.wire();
}

class EachProgram : public ::testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(All, EachProgram, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(EachProgram, FetchesAPageRangeOverThePty) {
    const ProgramInfo& p = Info(GetParam());
    SmallCard small;
    CameraProcess camera(small.card.dir(), Format("packet=%d", kPacket));
    ASSERT_FALSE(camera.path().empty());
    RunResult run = RunProgram(p.name, OnPort(camera.path(), {"-f", "1", "-t", "2"}));

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, InitLines() + "This Camedia has 2 pages \n" +
                           PageOut(1, 2, kPictureSizes[0], "pic00001.jpg") +
                           PageOut(2, 2, kPictureSizes[1], "pic00002.jpg"));
    EXPECT_EQ(run.err, Dots(kPictureSizes[0], kPacket) + "\n" + Dots(kPictureSizes[1], kPacket) + "\n");
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", small.card.picture(1)},
                                                              {"pic00002.jpg", small.card.picture(2)}}));
    std::string attempt = p.attemptFrame < 0 ? "" : Format("S%d", p.attemptFrame);
    EXPECT_EQ(run.wire(), Join({LinkWire(p), "Q0A A", attempt, PictureWire(p, 1, Packets(kPictureSizes[0], kPacket)),
                                PictureWire(p, 2, Packets(kPictureSizes[1], kPacket))}));

    RunResult device = camera.stopAndTrace();
    EXPECT_EQ(device.wire(), run.wire());
    ExpectDeviceRates(device, p);
}

TEST_P(EachProgram, FetchesTheThumbnailsOverThePty) {
    const ProgramInfo& p = Info(GetParam());
    SmallCard small;
    CameraProcess camera(small.card.dir(), Format("packet=%d", kPacket));
    ASSERT_FALSE(camera.path().empty());
    RunResult run = RunProgram(p.name, OnPort(camera.path(), {"-T"}));

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    std::string out = InitLines() + "2 pages \n", err;
    std::map<std::string, std::string> files;
    std::vector<std::string> wire{ThumbOpeningWire(p)};
    for (int page = 1; page <= 2; ++page) {
        out += ThumbOut(page, 2, kThumbSizes[page - 1]);
        err += Dots(kThumbSizes[page - 1], kPacket) + "\n";
        files[ThumbName(page)] = small.card.thumbnail(page);
        wire.push_back(ThumbWire(page, Packets(kThumbSizes[page - 1], kPacket)));
    }
    wire.push_back("S0");
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.files, files);
    EXPECT_EQ(run.wire(), Join(wire));

    RunResult device = camera.stopAndTrace();
    EXPECT_EQ(device.wire(), run.wire());
    ASSERT_FALSE(device.tokens.empty());
    EXPECT_EQ(device.tokens.front().rate, 19200u);
}

// A device that cannot be opened: one line naming it and the reason, then
// SerialOpen's own failure, status 1, and nothing on the line or on disk.
// A missing one is answered with the serial devices this machine has (or
// that it has none) in the same line.
struct OpenFailure {
    const char* name;
    bool unprivileged;
    const char* reason;
    bool listsDevices = false;
};
void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.name; }

class UnopenableDevice : public ::testing::TestWithParam<OpenFailure> {};
INSTANTIATE_TEST_SUITE_P(Cases, UnopenableDevice,
                         ::testing::Values(OpenFailure{"Missing", false, "No such file or directory", true},
                                           OpenFailure{"NoPermission", true,
                                                       "Permission denied (add yourself to the group that "
                                                       "owns it, often dialout)"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(UnopenableDevice, EndsWithStatusOneAndNamesTheDevice) {
    const OpenFailure& c = GetParam();
    // The pty's slave belongs to root and is not open to others.
    SmallCard small;
    std::optional<CameraProcess> camera;
    std::string path = "/dev/picdl-no-such-port";
    if (c.unprivileged) {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
        camera.emplace(small.card.dir(), "");
        path = camera->path();
    }
    RunOptions options = OnPort(path, {"-f", "1", "-t", "1"});
    options.asUnprivileged = c.unprivileged;
    RunResult run = RunProgram("picdl115", options);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string line = run.err.substr(0, run.err.find('\n'));
    EXPECT_EQ(run.err, line + "\n" + kOpenFailure);
    const std::string reason = "picdl: cannot open " + path + ": " + c.reason;
    if (c.listsDevices) {
        EXPECT_EQ(line.rfind(reason + " (", 0), 0u) << line;
        const std::string listed = line.substr(std::min(line.size(), reason.size() + 2));
        EXPECT_TRUE(listed.rfind("serial devices here: /dev/", 0) == 0 || listed == "this machine has no serial device)")
            << line;
        EXPECT_EQ(line.back(), ')') << line;
    } else {
        EXPECT_EQ(line, reason);
    }
    EXPECT_TRUE(run.files.empty());
    EXPECT_TRUE(run.tokens.empty());
}

bool TraceShows(const std::string& scratchDir, const std::string& token) {
    for (const Token& t : ParseTrace(ReadFile(scratchDir + "/trace.txt"), nullptr))
        if (t.text == token) return true;
    return false;
}

// While one program waits for a picture, a second one on the same device is
// refused before it sends anything; the first then ends with Ctrl-C. The
// second starts once the camera has taken the fetch (its own trace, which
// it writes at once; the program's is buffered), and the camera holds the
// picture's first packet for most of the read time-out: the window for the
// second program's whole run, which under the sanitizers takes seconds.
TEST(SharedDevice, SecondProgramIsRefused) {
    SmallCard small;
    CameraProcess camera(small.card.dir(), "delay=4000");
    ASSERT_FALSE(camera.path().empty());
    RunResult second;
    RunOptions first = OnPort(camera.path(), {"-f", "1", "-t", "1"});
    first.interruptWhen = [&](const std::string&) {
        if (ReadFile(camera.tracePath()).find("# camera: fetch pic 1") == std::string::npos) return false;
        second = RunProgram("picdl19", OnPort(camera.path(), {"-f", "1", "-t", "1"}));
        return true;
    };
    RunResult run = RunProgram("picdl115", first);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "picdl: cannot open " + camera.path() + ": in use by another program\n" + kOpenFailure);
    EXPECT_TRUE(second.tokens.empty());
    EXPECT_TRUE(second.files.empty());
}

// ---- The device's settings after the run ----

// Settings nobody would leave on a line to the camera, so that a run that
// forgets to put them back is seen.
termios Distinctive(termios t) {
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= CS7 | PARENB | PARODD | CSTOPB | CLOCAL | CREAD;
    t.c_iflag |= IXON;
    cfsetispeed(&t, B4800);
    cfsetospeed(&t, B4800);
    return t;
}

void ExpectSameSettings(const termios& want, const termios& got) {
    EXPECT_EQ(got.c_iflag, want.c_iflag);
    EXPECT_EQ(got.c_oflag, want.c_oflag);
    EXPECT_EQ(got.c_cflag, want.c_cflag);
    EXPECT_EQ(got.c_lflag, want.c_lflag);
    EXPECT_EQ(cfgetispeed(&got), cfgetispeed(&want));
    EXPECT_EQ(cfgetospeed(&got), cfgetospeed(&want));
    EXPECT_EQ(std::memcmp(got.c_cc, want.c_cc, sizeof got.c_cc), 0);
}

struct Ending {
    const char* name;
    int status;
    const char* input;     // standard input of the run: Ctrl-Z as a key
    const char* options;   // the camera's options
    bool ctrlC;            // SIGINT once the picture was asked for
    bool sends;            // bytes reach the line before the end
};
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class DeviceSettings : public ::testing::TestWithParam<Ending> {};
INSTANTIATE_TEST_SUITE_P(Endings, DeviceSettings,
                         ::testing::Values(Ending{"Completed", 0, "", "", false, true},
                                           Ending{"CtrlC", 2, "", "delay=2000", true, true},
                                           // Ctrl-Z is seen before the first byte.
                                           Ending{"CtrlZ", 3, "\x1a", "", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(DeviceSettings, AreRestoredAfterTheRun) {
    const Ending& e = GetParam();
    SmallCard small;
    CameraProcess camera(small.card.dir(), e.options);
    ASSERT_FALSE(camera.path().empty());
    int fd = open(camera.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(fd, &before), 0);
    before = Distinctive(before);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(fd, &before), 0);

    RunOptions options = OnPort(camera.path(), {"-f", "1", "-t", "1"});
    options.input = e.input;
    if (e.ctrlC) options.interruptWhen = [](const std::string& dir) { return TraceShows(dir, "F0E"); };
    RunResult run = RunProgram("picdl115", options);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, e.status);
    EXPECT_EQ(!run.tokens.empty(), e.sends);
    termios after{};
    ASSERT_EQ(tcgetattr(fd, &after), 0);
    ExpectSameSettings(before, after);
    close(fd);
}

// One picdl-camera serves one program after another, as in two terminals:
// the second finds the camera at its power-on speed, not at the 115200 bit/s
// the first one left it at.
TEST(OneCameraManyRuns, EachProgramFindsTheCameraSwitchedOn) {
    SmallCard small;
    CameraProcess camera(small.card.dir(), Format("packet=%d", kPacket));
    ASSERT_FALSE(camera.path().empty());
    RunResult first = RunProgram("picdl115", OnPort(camera.path(), {"-f", "1", "-t", "1"}));
    RunResult second = RunProgram("picdl19", OnPort(camera.path(), {"-f", "2", "-t", "2"}));

    ASSERT_FALSE(first.timedOut || second.timedOut);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.files, (std::map<std::string, std::string>{{"pic00001.jpg", small.card.picture(1)}}));
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.files, (std::map<std::string, std::string>{{"pic00002.jpg", small.card.picture(2)}}));
}

// A camera at the fast rate, as a picture run leaves it: picdl-camera starts
// there and stays there after each run. Two runs in a row each find it
// after one unanswered wake byte at 19200 bit/s, bring it back to 19200
// bit/s and fetch their picture whole.
TEST(OneCameraManyRuns, EachRunFindsTheCameraLeftAtTheFastRate) {
    SmallCard small;
    CameraProcess camera(small.card.dir(), Format("packet=%d rate=115200", kPacket));
    ASSERT_FALSE(camera.path().empty());
    // A run takes about 6 s: a camera never found fails it within a few
    // times that, not at the harness's minute.
    RunOptions options = OnPort(camera.path(), {"-f", "1", "-t", "1"});
    options.timeLimitSeconds = 30;
    RunResult first = RunProgram("picdl115", options);
    ASSERT_FALSE(first.timedOut) << first.out << first.err;
    options.args = {"-f", "2", "-t", "2"};
    RunResult second = RunProgram("picdl115", options);

    ASSERT_FALSE(second.timedOut) << second.out << second.err;
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.files, (std::map<std::string, std::string>{{"pic00001.jpg", small.card.picture(1)}}));
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.files, (std::map<std::string, std::string>{{"pic00002.jpg", small.card.picture(2)}}));
    for (const RunResult* run : {&first, &second}) {
        ASSERT_GE(run->tokens.size(), 3u);
        EXPECT_EQ(run->tokens[0].text + "@" + std::to_string(run->tokens[0].rate), "W@19200");
        EXPECT_EQ(run->tokens[1].text + "@" + std::to_string(run->tokens[1].rate), "W@115200");
        EXPECT_EQ(run->tokens[2].text + "@" + std::to_string(run->tokens[2].rate), "S2@115200");
    }
}

// The camera falls silent in the middle of a picture: the program times out,
// asks again, and gets the picture whole, over the real line as in process.
TEST(SilentCamera, PictureIsFetchedWholeAfterARetry) {
    TempDir dir;
    Card card(dir / "card");
    card.add(Pattern(3000, 5), Pattern(64, 9));
    CameraProcess camera(card.dir(), "packet=1000 cut-packet=1:2:300 silence=2000");
    ASSERT_FALSE(camera.path().empty());
    RunResult run = RunProgram("picdl115", OnPort(camera.path(), {"-f", "1", "-t", "1"}));

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, InitLines() + "This Camedia has 1 pages \n" + PageStart(1, 1, 3000) +
                           PageOut(1, 1, 3000, "pic00001.jpg"));
    EXPECT_EQ(run.err, Dots(3000, 1000, 2) + "Retry GetAPicture\n" + Dots(3000, 1000) + "\n");
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", card.picture(1)}}));
}

// Started with standard output or error closed and no trace, the program's
// next open (the device) would take that number, and the page lines or the
// dots would reach the camera mid-protocol.
TEST(ClosedStream, SendsNothingToTheCamera) {
    for (int fd : {1, 2}) {
        SmallCard small;
        CameraProcess camera(small.card.dir(), Format("packet=%d", kPacket));
        ASSERT_FALSE(camera.path().empty());
        RunOptions options = OnPort(camera.path(), {"-f", "1", "-t", "1"});
        options.trace = false;
        options.closedStreams = {fd};
        RunResult run = RunProgram("picdl115", options);

        ASSERT_FALSE(run.timedOut) << fd;
        EXPECT_EQ(run.status, 0) << fd;
        EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", small.card.picture(1)}})) << fd;
        RunResult device = camera.stopAndTrace();
        EXPECT_EQ(device.refusals(), "") << fd;
        EXPECT_EQ(device.wire(), Join({LinkWire(Info("picdl115")), "Q0A A",
                                       PictureWire(Info("picdl115"), 1, Packets(kPictureSizes[0], kPacket))}))
            << fd;
    }
}

// ---- Endings in the middle of a picture ----

// A terminal for the program's standard input: the keyboard switches it to
// single keys without echo, and must switch it back.
struct Terminal {
    int master = -1;
    int slave = -1;
    Terminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("pty");
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        if (slave < 0) throw std::runtime_error("pty slave");
    }
    ~Terminal() {
        close(slave);
        close(master);
    }
    termios settings() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
};

// A picture of twenty packets, so that an ending after the third one falls
// well inside it, and an earlier picture under the same name.
constexpr int32_t kLongPicture = 20000;
constexpr int32_t kLongPacket = 1024;
const std::string kEarlierPicture = "an earlier picture";
const std::map<std::string, std::string> kOnlyTheEarlierFile{{"pic00001.jpg", kEarlierPicture}};

// The camera has taken this many packets' acknowledgements, by its own
// trace, which it writes out while the line is quiet between packets.
bool CameraAcknowledged(const CameraProcess& camera, int packets) {
    return AcksAfterFetch(ParseTrace(ReadFile(camera.tracePath()), nullptr)) >= packets;
}

struct MidPicture {
    const char* name;
    std::vector<int> signals;  // sent once the picture is under way
    bool closeReader;    // instead, the reader of the program's output goes away
    long fileSizeLimit;  // -1: none
    int status;
    const char* lastNote;  // the trace's last line, the machine's record of the ending
};
void PrintTo(const MidPicture& c, std::ostream* os) { *os << c.name; }

class EndingMidPicture : public ::testing::TestWithParam<MidPicture> {};
INSTANTIATE_TEST_SUITE_P(
    Endings, EndingMidPicture,
    ::testing::Values(MidPicture{"CtrlC", {SIGINT}, false, -1, 2, nullptr},
                      MidPicture{"Sigterm", {SIGTERM}, false, -1, 128 + SIGTERM, "ended by SIGTERM"},
                      MidPicture{"Sighup", {SIGHUP}, false, -1, 128 + SIGHUP, "ended by SIGHUP"},
                      MidPicture{"Sigquit", {SIGQUIT}, false, -1, 128 + SIGQUIT, "ended by SIGQUIT"},
                      MidPicture{"Sigusr1", {SIGUSR1}, false, -1, 128 + SIGUSR1, "ended by SIGUSR1"},
                      // A second signal hard on the first belongs to the same
                      // ending: the run still ends cleanly, of the first.
                      MidPicture{"SighupThenSigterm", {SIGHUP, SIGTERM}, false, -1, 128 + SIGHUP,
                                 "ended by SIGHUP"},
                      // The next progress dot finds no reader: the run ends as
                      // SIGPIPE ends a process.
                      MidPicture{"ClosedReader", {}, true, -1, 128 + SIGPIPE, "ended by SIGPIPE"},
                      // The file system takes less than the picture: the write
                      // fails (SIGXFSZ does not kill), and the run says so.
                      MidPicture{"FileSizeLimit", {}, false, 10000, 1, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(EndingMidPicture, LeavesFilesDeviceAndTerminalAsTheyWere) {
    const MidPicture& c = GetParam();
    OneCard one(Pattern(kLongPicture, 7));
    CameraProcess camera(one.card.dir(), Format("packet=%d", kLongPacket));
    ASSERT_FALSE(camera.path().empty());
    int device = open(camera.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(device, 0);
    termios deviceBefore{};
    ASSERT_EQ(tcgetattr(device, &deviceBefore), 0);
    deviceBefore = Distinctive(deviceBefore);
    ASSERT_EQ(tcsetattr(device, TCSANOW, &deviceBefore), 0);
    ASSERT_EQ(tcgetattr(device, &deviceBefore), 0);
    Terminal keyboard;
    const termios keysBefore = keyboard.settings();
    TempDir work;
    WriteFile(work / "pic00001.jpg", kEarlierPicture);

    RunOptions options = OnPort(camera.path(), {"-f", "1", "-t", "1"});
    options.workDir = work.path();
    options.inputFd = keyboard.slave;
    options.fileSizeLimit = c.fileSizeLimit;
    options.trace = c.fileSizeLimit < 0;  // a trace would meet the limit first
    options.outputToPipe = c.closeReader;
    options.interruptSignals = c.signals;
    if (!c.signals.empty() || c.closeReader)
        options.interruptWhen = [&](const std::string&) { return CameraAcknowledged(camera, 3); };
    RunResult run = RunProgram("picdl115", options);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    // Nothing partial and nothing temporary beside the earlier picture.
    EXPECT_EQ(run.files, kOnlyTheEarlierFile);
    termios deviceAfter{};
    ASSERT_EQ(tcgetattr(device, &deviceAfter), 0);
    {
        SCOPED_TRACE("device");
        ExpectSameSettings(deviceBefore, deviceAfter);
    }
    {
        SCOPED_TRACE("keyboard");
        ExpectSameSettings(keysBefore, keyboard.settings());
    }
    close(device);
    if (!options.trace) return;
    // The trace holds every byte the camera got and the ending itself, the
    // last line whole.
    ASSERT_FALSE(run.trace.empty());
    EXPECT_EQ(run.trace.back(), '\n');
    if (c.lastNote) {
        std::string last = run.trace.substr(run.trace.rfind('\n', run.trace.size() - 2) + 1);
        EXPECT_NE(last.find(std::string(" # machine: ") + c.lastNote + "\n"), std::string::npos) << last;
    }
    int acks = AcksAfterFetch(run.tokens);
    EXPECT_GE(acks, 3);
    EXPECT_LT(acks, Packets(kLongPicture, kLongPacket)) << "ended inside the picture";
    RunResult received = camera.stopAndTrace();
    EXPECT_EQ(run.wire(), received.wire());
}

// The terminal the program runs in, named as its port by any of its names,
// is refused in one line before anything is opened: the terminal keeps its
// settings, and the run ends at once with status 1.
struct OwnTerminalCase {
    const char* name;
    bool link;          // the port is a link to the terminal's device
    bool controlling;   // the port is /dev/tty, the terminal the program's session has
    const char* which;  // how the message names it
};
void PrintTo(const OwnTerminalCase& c, std::ostream* os) { *os << c.name; }

class OwnTerminal : public ::testing::TestWithParam<OwnTerminalCase> {};
INSTANTIATE_TEST_SUITE_P(Names, OwnTerminal,
                         ::testing::Values(OwnTerminalCase{"ItsPath", false, false, "standard input"},
                                           OwnTerminalCase{"ALinkToIt", true, false, "standard input"},
                                           OwnTerminalCase{"DevTty", false, true, "the controlling terminal"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(OwnTerminal, IsRefusedAsThePort) {
    const OwnTerminalCase& c = GetParam();
    Terminal keyboard;
    const termios before = keyboard.settings();
    TempDir dir;
    std::string port = ptsname(keyboard.master);
    if (c.link) {
        ASSERT_EQ(symlink(port.c_str(), (dir / "camera").c_str()), 0);
        port = dir / "camera";
    }
    if (c.controlling) port = "/dev/tty";
    RunOptions options = OnPort(port, {"-f", "1", "-t", "1"});
    options.inputFd = keyboard.slave;
    options.timeLimitSeconds = 5;
    if (c.controlling) options.launcher = {PICDL_AS_JOB, "foreground"};
    RunResult run = RunProgram("picdl115", options);

    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "picdl: cannot open " + port + ": it is the terminal this program runs in (" + c.which +
                           "), not a serial device\n" + kOpenFailure);
    EXPECT_EQ(run.wire(), "");
    ExpectSameSettings(before, keyboard.settings());
}

// A device on standard input that is no terminal (/dev/null, as the
// harness gives) is no serial device either, and named so.
TEST(OwnTerminal, AStandardStreamThatIsNoTerminalIsNotTakenForOne) {
    RunOptions options = OnPort("/dev/null", {"-f", "1", "-t", "1"});
    options.timeLimitSeconds = 5;
    RunResult run = RunProgram("picdl115", options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "picdl: cannot open /dev/null: not a serial device\n" + kOpenFailure);
}

// A program started as a shell's background job (picdl115 ... &) on its
// terminal runs to the end without touching the terminal, which job control
// would stop it for, as one in the foreground does with its keys.
class Job : public ::testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Kinds, Job, ::testing::Values("foreground", "background"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(Job, RunsToTheEndAndLeavesTheTerminalAsItWas) {
    Terminal keyboard;
    const termios before = keyboard.settings();
    RunOptions options;
    options.args = {"-f", "1", "-t", "1"};
    options.inputFd = keyboard.slave;
    options.launcher = {PICDL_AS_JOB, GetParam()};
    options.timeLimitSeconds = 20;
    RunResult run = RunProgram("picdl115", options);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.files.count(PictureName(1)), 1u);
    ExpectSameSettings(before, keyboard.settings());
}

// The camera goes away in the middle of a picture: the run ends at once,
// not after read time-outs and retries, with one line that names the device.
// picdl-camera stopped (SIGSTOP) for twelve seconds in the middle of a
// picture, well past the read time-out, then continued: it sends the rest
// of its packet and answers the wake bytes it slept through. The stall costs
// one retry; both pictures come whole.
TEST(StalledCamera, CostsOneRetryOverThePty) {
    TempDir dir;
    Card card(dir / "card");
    card.add(Pattern(kLongPicture, 5), Pattern(64, 9));
    card.add(Pattern(3000, 6), Pattern(64, 8));
    CameraProcess camera(card.dir(), Format("packet=%d", kLongPacket));
    ASSERT_FALSE(camera.path().empty());
    RunOptions options = OnPort(camera.path(), {"-t", "2"});
    std::optional<std::chrono::steady_clock::time_point> stoppedAt;
    bool continued = false;
    options.interruptWhen = [&](const std::string&) {
        if (!stoppedAt && CameraAcknowledged(camera, 3)) {
            camera.signal(SIGSTOP);
            stoppedAt = std::chrono::steady_clock::now();
        } else if (stoppedAt && !continued && std::chrono::steady_clock::now() - *stoppedAt > std::chrono::seconds(12)) {
            camera.signal(SIGCONT);
            continued = true;
        }
        return false;
    };
    options.timeLimitSeconds = 90;
    RunResult run = RunProgram("picdl115", options);
    camera.signal(SIGCONT);

    ASSERT_FALSE(run.timedOut);
    EXPECT_TRUE(continued);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("Error reading"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Retry GetAPicture\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Retry GetAPicture\n"), run.err.rfind("Retry GetAPicture\n")) << run.err;
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", card.picture(1)},
                                                              {"pic00002.jpg", card.picture(2)}}));
}

TEST(VanishingCamera, EndsTheRunAtOnceNamingTheDevice) {
    OneCard one(Pattern(kLongPicture, 7));
    CameraProcess camera(one.card.dir(), Format("packet=%d", kLongPacket));
    ASSERT_FALSE(camera.path().empty());
    TempDir work;
    WriteFile(work / "pic00001.jpg", kEarlierPicture);
    RunOptions options = OnPort(camera.path(), {"-f", "1", "-t", "1"});
    options.workDir = work.path();
    options.interruptSignals = {};
    std::chrono::steady_clock::time_point gone;
    options.interruptWhen = [&](const std::string&) {
        if (!CameraAcknowledged(camera, 3)) return false;
        camera.vanish();
        gone = std::chrono::steady_clock::now();
        return true;
    };
    RunResult run = RunProgram("picdl115", options);
    auto ended = std::chrono::steady_clock::now() - gone;

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    const std::string line = "picdl: " + camera.path() + ": the device hung up\n";
    ASSERT_GE(run.err.size(), line.size() + 1);
    EXPECT_EQ(run.err.substr(run.err.size() - line.size() - 1), "\n" + line) << run.err;
    EXPECT_EQ(run.err.find("picdl:"), run.err.size() - line.size()) << "one line";
    EXPECT_EQ(run.files, kOnlyTheEarlierFile);
    ASSERT_FALSE(run.notes.empty());
    EXPECT_EQ(run.notes.back(), "machine: " + camera.path() + ": the device hung up");
    // Well inside the 5-second read time-out the run would otherwise wait for.
    EXPECT_LT(ended, std::chrono::seconds(3));
}

// A client of its own on the pty, as serial programs commonly are: it
// flushes its input whenever it changes speed. Only an open of the line is
// a new program to the camera; a flush is not, and neither is a run that
// keeps the line open (the camera stays as the last exchange left it).
class RawClient {
public:
    explicit RawClient(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~RawClient() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    void speed(speed_t rate) {
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        cfsetispeed(&t, rate);
        cfsetospeed(&t, rate);
        tcsetattr(fd_, TCSAFLUSH, &t);
        tcflush(fd_, TCIOFLUSH);
    }
    // Writes the bytes, 2 ms before each, then reads count bytes within a
    // second.
    std::vector<uint8_t> ask(const std::vector<uint8_t>& bytes, size_t count) {
        for (uint8_t b : bytes) {
            usleep(2000);
            if (write(fd_, &b, 1) != 1) return {};
        }
        const auto written = std::chrono::steady_clock::now();
        std::vector<uint8_t> got;
        auto end = written + std::chrono::seconds(1);
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            uint8_t buffer[64];
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n > 0) got.insert(got.end(), buffer, buffer + n);
        }
        answeredAfter_ = std::chrono::steady_clock::now() - written;
        return got;
    }
    // From the last byte the last ask wrote to the last byte it read.
    std::chrono::nanoseconds answeredAfter() const { return answeredAfter_; }
    // Reads count bytes within the time limit, as they come: the size of
    // each read.
    std::vector<size_t> pieces(size_t count, std::chrono::seconds limit) {
        std::vector<size_t> sizes;
        size_t got = 0;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (got < count && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            uint8_t buffer[4096];
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) continue;
            sizes.push_back(static_cast<size_t>(n));
            got += static_cast<size_t>(n);
        }
        return sizes;
    }

private:
    int fd_;
    std::chrono::nanoseconds answeredAfter_{};
};

const std::vector<uint8_t> kSpeed115200 = {0x1B, 0x53, 0x06, 0x00, 0x00, 0x11, 0x05, 0x00, 0x00, 0x00, 0x16, 0x00};
const std::vector<uint8_t> kPageCount = {0x1B, 0x43, 0x02, 0x00, 0x01, 0x0A, 0x0B, 0x00};
const std::vector<uint8_t> kTwoPages = {0x03, 0x00, 0x04, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00};

// The camera is no faster than a line, whether it hands the host its
// characters in batches or one at a time: an answer comes no sooner than
// the camera's latency and the answer's own time on the line after the
// question.
class CameraPace : public ::testing::TestWithParam<std::vector<std::string>> {};
INSTANTIATE_TEST_SUITE_P(Modes, CameraPace,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--each-byte"}));

TEST_P(CameraPace, NoCharacterComesBeforeTheLineWouldCarryIt) {
    using std::chrono::microseconds;
    SmallCard small;
    CameraProcess camera(small.card.dir(), "", GetParam());
    RawClient client(camera.path());
    ASSERT_TRUE(client.ok());
    client.speed(B19200);
    // Nor later than a batch's stretch, and the time a loaded host takes,
    // after it: a batch does not wait for the camera's next event.
    const auto soon = std::chrono::milliseconds(250);
    EXPECT_EQ(client.ask({0x00}, 1), std::vector<uint8_t>{0x15});
    EXPECT_GE(client.answeredAfter(), microseconds(1000 + 10 * 1000000 / 19200)) << "NAK after 1 ms and its own time";
    EXPECT_LT(client.answeredAfter(), soon);
    EXPECT_EQ(client.ask(kSpeed115200, 1), std::vector<uint8_t>{0x06});
    usleep(20000);
    client.speed(B115200);
    EXPECT_EQ(client.ask(kPageCount, 10), kTwoPages);
    EXPECT_GE(client.answeredAfter(), microseconds(2000 + 10 * 10 * 1000000 / 115200))
        << "a reply of 10 characters after 2 ms and its own time";
    EXPECT_LT(client.answeredAfter(), soon);
}

// Nor does it hand over much of the line at once: a packet of two seconds
// at 19200 bit/s comes to the host in pieces of a few hundredths of a
// second each, as a receiver without flow control (DOSBox's serial port)
// can take it, and with --each-byte a character or two at a time. The
// median piece, so that a reader held up now and then under load does not
// count.
struct Pieces {
    const char* name;
    std::vector<std::string> flags;
    size_t fewest, most;  // the median piece's bounds
};
void PrintTo(const Pieces& c, std::ostream* os) { *os << c.name; }

class LongPacket : public ::testing::TestWithParam<Pieces> {};
// 10 ms of line at 19200 bit/s is 19 characters, 50 ms 96.
INSTANTIATE_TEST_SUITE_P(Modes, LongPacket,
                         ::testing::Values(Pieces{"Batches", {}, 10, 96}, Pieces{"EachByte", {"--each-byte"}, 1, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(LongPacket, ComesInPiecesAsALineCarriesThem) {
    const Pieces& c = GetParam();
    SmallCard small;
    CameraProcess camera(small.card.dir(), "packet=4000", c.flags);
    RawClient client(camera.path());
    ASSERT_TRUE(client.ok());
    client.speed(B19200);
    EXPECT_EQ(client.ask({0x00}, 1), std::vector<uint8_t>{0x15});
    EXPECT_EQ(client.ask({0x1B, 0x43, 0x06, 0x00, 0x00, 0x04, 0x02, 0x00, 0x00, 0x00, 0x06, 0x00}, 1),
              std::vector<uint8_t>{0x06});  // page 2
    client.ask({0x1B, 0x43, 0x02, 0x00, 0x04, 0x0E, 0x12, 0x00}, 0);
    std::vector<size_t> pieces = client.pieces(4 + 2600 + 2, std::chrono::seconds(5));
    size_t total = 0;
    for (size_t n : pieces) total += n;
    ASSERT_EQ(total, 4u + 2600u + 2u);
    std::sort(pieces.begin(), pieces.end());
    EXPECT_LE(pieces[pieces.size() / 2], c.most) << pieces.size() << " pieces";
    EXPECT_GE(pieces[pieces.size() / 2], c.fewest) << pieces.size() << " pieces";
}

TEST(PicdlCamera, AFlushOnASpeedChangeIsNoNewProgram) {
    SmallCard small;
    CameraProcess camera(small.card.dir(), "");
    ASSERT_FALSE(camera.path().empty());
    {
        RawClient client(camera.path());
        ASSERT_TRUE(client.ok());
        client.speed(B19200);
        EXPECT_EQ(client.ask({0x00}, 1), std::vector<uint8_t>{0x15});
        EXPECT_EQ(client.ask(kSpeed115200, 1), std::vector<uint8_t>{0x06});
        usleep(20000);
        client.speed(B115200);
        EXPECT_EQ(client.ask(kPageCount, 10), kTwoPages) << "the camera stays at 115200 bit/s";
        client.ask({0x06}, 0);
        // The same client again later, as a program that keeps the line
        // open across runs: the camera is as it left it.
        usleep(100000);
        client.speed(B115200);
        EXPECT_EQ(client.ask(kPageCount, 10), kTwoPages);
        client.ask({0x06}, 0);
    }
    // A client that opens the line anew finds the camera switched on.
    usleep(50000);
    RawClient next(camera.path());
    ASSERT_TRUE(next.ok());
    next.speed(B19200);
    EXPECT_EQ(next.ask({0x00}, 1), std::vector<uint8_t>{0x15});
}

}  // namespace
}  // namespace e2e
