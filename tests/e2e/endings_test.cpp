// What the environment the programs start in can do to a run: a trace that
// cannot be written stops it before anything is touched; closed standard
// descriptors send nothing where they should not.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>

#include "tests/support/harness.h"

namespace e2e {
namespace {

TEST(UnwritableTrace, EndsTheProgramBeforeItStarts) {
    TempDir dir;
    const std::string trace = dir / "missing/trace.txt";
    RunOptions options;
    options.trace = false;
    options.environment = {{"PICDL_TRACE", trace}};
    RunResult run = RunProgram("picdl115", options);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "picdl: cannot write the trace to " + trace + ": No such file or directory\n");
    EXPECT_TRUE(run.files.empty());
}

TEST(UnwritableTrace, EndsTheCameraBeforeItServes) {
    TempDir dir;
    const std::string trace = dir / "missing/trace.txt";
    RunOptions options;
    options.trace = false;
    options.args = {"--trace", trace};
    RunResult run = RunProgram("picdl-camera", options);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "") << "no pty to serve";
    EXPECT_EQ(run.err, "picdl-camera: cannot write the trace to " + trace + ": No such file or directory\n");
}

// A bad command line is named in one line with the usage, before any pty.
TEST(CameraCommandLine, ABadArgumentIsNamedInOneLine) {
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--card"}, "--card wants an operand"},
        {{"/dev/null", "/dev/zero"}, "one device only, not also /dev/zero"},
    };
    for (const auto& c : cases) {
        RunOptions options;
        options.trace = false;
        options.args = c.args;
        RunResult run = RunProgram("picdl-camera", options);
        ASSERT_FALSE(run.timedOut) << c.said;
        EXPECT_EQ(run.status, 1) << c.said;
        EXPECT_EQ(run.out, "") << c.said;
        const std::string line = "picdl-camera: " + c.said + "; usage: picdl-camera [--card DIR] ";
        EXPECT_EQ(run.err.substr(0, line.size()), line);
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
}

// A FIFO with no reader cannot hold a trace: refused at once in one line,
// not waited on before the program or the camera starts.
TEST(UnwritableTrace, AFifoWithNoReaderIsRefusedAtOnce) {
    TempDir dir;
    const std::string fifo = dir / "trace.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    RunOptions options;
    options.trace = false;
    options.timeLimitSeconds = 10;
    options.environment = {{"PICDL_TRACE", fifo}};
    RunResult run = RunProgram("picdl115", options);
    ASSERT_FALSE(run.timedOut) << "waited for a reader";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "picdl: cannot write the trace to " + fifo + ": No such device or address\n");
    EXPECT_TRUE(run.files.empty());

    RunOptions camera;
    camera.trace = false;
    camera.timeLimitSeconds = 10;
    camera.args = {"--trace", fifo};
    RunResult served = RunProgram("picdl-camera", camera);
    ASSERT_FALSE(served.timedOut) << "waited for a reader";
    EXPECT_EQ(served.status, 1);
    EXPECT_EQ(served.out, "");
}

// A trace on a FIFO whose reader goes away, or takes nothing: the run goes
// on without it, says so once, and ends as it would have (never by SIGPIPE).
TEST(FailingTrace, IsSaidOnceAndTheRunGoesOn) {
    for (const bool readerLeaves : {true, false}) {
        OneCard one(Pattern(20000, 3));
        TempDir dir;
        const std::string fifo = dir / "trace.fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        size_t taken = 0;
        RunOptions options;
        options.card = one.card.dir();
        options.args = {"-t", "1"};
        options.trace = false;
        options.environment = {{"PICDL_TRACE", fifo}};
        options.interruptWhen = [&](const std::string&) {
            char piece[4096];
            if (readerLeaves && reader >= 0) {
                for (ssize_t got; (got = read(reader, piece, sizeof piece)) > 0;) taken += static_cast<size_t>(got);
                if (taken > 0) {
                    close(reader);
                    reader = -1;
                }
            }
            return false;
        };
        RunResult run = RunProgram("picdl115", options);
        if (reader >= 0) close(reader);

        const std::string reason = readerLeaves ? "Broken pipe" : "its reader takes nothing";
        ASSERT_FALSE(run.timedOut) << reason;
        EXPECT_EQ(run.status, 0) << reason;
        EXPECT_EQ(run.out, InitLines() + "This Camedia has 1 pages \n" + PageOut(1, 1, 20000, "pic00001.jpg"))
            << reason;
        const std::string line = "picdl: the trace to " + fifo + " stopped: " + reason + "; the run goes on without it\n";
        std::string err = run.err;
        const size_t at = err.find(line);
        ASSERT_NE(at, std::string::npos) << err;
        err.erase(at, line.size());
        EXPECT_EQ(err, Dots(20000, 2048) + "\n") << reason;
        EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", one.card.picture(1)}})) << reason;
    }
}

// The lines of a trace that are not what a trace writes: a byte each way or
// a note. The console's text in the file shows up here.
std::string ForeignLines(const std::string& trace) {
    static const std::regex kLine(R"(\d+\.\d{6} (pc>cam \d+ [0-9a-f]{2}( garbled)?|cam>pc \d+ [0-9a-f]{2}( garbled)?|# .*))");
    std::istringstream lines(trace);
    std::string foreign;
    for (std::string line; std::getline(lines, line);)
        if (!std::regex_match(line, kLine)) foreign += line + "\n";
    return foreign;
}

// Started with standard output or error closed, a program must not let the
// next file it opens (here the trace) take that number: the page lines, the
// marks or the dots would go into it, or down the line to the camera.
class ClosedStream : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Fd, ClosedStream, ::testing::Values(0, 1, 2));

TEST_P(ClosedStream, SendsNothingIntoTheTrace) {
    OneCard one(Pattern(20000, 3));
    RunOptions options;
    options.card = one.card.dir();
    options.args = {"-t", "1"};
    options.closedStreams = {GetParam()};
    RunResult run = RunProgram("picdl115", options);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ForeignLines(run.trace), "");
    EXPECT_EQ(run.refusals(), "");
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", one.card.picture(1)}}));
}

// picdl-camera prints its pty's path first; with standard output closed
// that text must not land in its trace.
TEST(ClosedCameraStream, WritesNothingIntoItsTrace) {
    TempDir dir;
    const std::string trace = dir / "camera.txt";
    RunOptions options;
    options.trace = false;
    options.args = {"--trace", trace};
    options.closedStreams = {1};
    const auto start = std::chrono::steady_clock::now();
    options.interruptWhen = [start](const std::string&) {
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500);
    };
    options.interruptSignals = {SIGTERM};
    RunResult run = RunProgram("picdl-camera", options);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(ReadFile(trace).find("/dev/"), std::string::npos) << ReadFile(trace);
}

}  // namespace
}  // namespace e2e
