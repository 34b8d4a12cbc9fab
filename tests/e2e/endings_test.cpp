// Endings the stand-in PC itself decides: a trace that cannot be written
// stops a run before anything is touched.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace e2e
