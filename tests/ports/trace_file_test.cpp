// The trace file on Linux: a trace whose reader has gone never ends the
// run by SIGPIPE, whether or not the caller holds signals around the write.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "linux/host.h"
#include "tests/support/harness.h"

namespace {

volatile std::sig_atomic_t g_pipeSignals = 0;
void CountPipe(int) { g_pipeSignals = g_pipeSignals + 1; }

TEST(TraceFile, AReaderThatLeftRaisesNoSignalAndIsSaidOnce) {
    e2e::TempDir dir;
    const std::string fifo = dir / "trace.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    auto trace = linuxhost::TraceFileAt(fifo);
    close(reader);

    struct sigaction count {}, before {};
    count.sa_handler = CountPipe;
    sigemptyset(&count.sa_mask);
    sigaction(SIGPIPE, &count, &before);
    g_pipeSignals = 0;
    testing::internal::CaptureStderr();
    trace->write("0.000000 pc>cam 19200 00\n", 25);
    trace->write("0.000100 cam>pc 19200 15\n", 25);
    const std::string err = testing::internal::GetCapturedStderr();
    sigset_t pending;
    sigpending(&pending);
    const bool stillPending = sigismember(&pending, SIGPIPE) == 1;
    sigaction(SIGPIPE, &before, nullptr);

    EXPECT_EQ(g_pipeSignals, 0);
    EXPECT_FALSE(stillPending);
    EXPECT_EQ(err, "picdl: the trace to " + fifo + " stopped: Broken pipe; the run goes on without it\n");
}

}  // namespace
