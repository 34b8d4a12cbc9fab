// What the environment the programs start in can do to a run: a trace that
// cannot be written stops it before anything is touched; closed standard
// descriptors send nothing where they should not.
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
