// The Linux host's console, keys and trace file: a trace whose reader has
// gone never ends the run by SIGPIPE, whether or not the caller holds
// signals around the write; the console on pipes; keys from a pipe.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "linux/host.h"
#include "pc/clock.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "seam/dos.h"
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

namespace pc {
namespace {

// The host console on pipes: a reader that went away is remembered (the
// machine ends the run on it), and the way out of an ended run does not wait
// for a reader that stopped reading.
TEST(ConsoleTest, NoticesAClosedReaderAndDoesNotWaitForAStalledOne) {
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
    int closed[2], stalled[2];
    ASSERT_EQ(pipe(closed), 0);
    ASSERT_EQ(pipe(stalled), 0);
    close(closed[0]);
    // Fill the stalled pipe, then leave its writes blocking.
    fcntl(stalled[1], F_SETFL, O_NONBLOCK);
    std::string block(4096, 'x');
    while (write(stalled[1], block.data(), block.size()) > 0) {
    }
    fcntl(stalled[1], F_SETFL, 0);

    Console console = linuxhost::LinuxConsole(stalled[1], closed[1]);
    EXPECT_FALSE(console.closed());
    console.write(DOS_STDOUT, "1/3 ", 4);
    console.flushWithin(20);
    EXPECT_FALSE(console.closed());
    console.write(DOS_STDERR, ".", 1);
    EXPECT_TRUE(console.closed());

    for (int fd : {closed[1], stalled[0], stalled[1]}) close(fd);
    sigaction(SIGPIPE, &before, nullptr);
}

class PipeKeyboardTest : public ::testing::Test {
protected:
    int fds[2];
    Clock clock{Clock::Mode::Virtual};
    Keyboard keyboard{clock};
    PipeKeyboardTest() {
        EXPECT_EQ(pipe(fds), 0);
        keyboard.useHost(linuxhost::KeysFrom(fds[0]));
    }
    ~PipeKeyboardTest() override {
        close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
    }
};

TEST_F(PipeKeyboardTest, KeysAreTakenOneByteAtATimeAndTheEndMeansNoKey) {
    EXPECT_FALSE(keyboard.hit()) << "an empty open pipe: no key yet";
    EXPECT_TRUE(keyboard.mayComeLater());
    ASSERT_EQ(write(fds[1], "a\x1a" "b", 3), 3);
    close(fds[1]);
    fds[1] = -1;
    EXPECT_TRUE(keyboard.hit());
    EXPECT_EQ(keyboard.read(), 'a');
    EXPECT_EQ(keyboard.read(), 26);
    char rest;
    ASSERT_EQ(read(fds[0], &rest, 1), 1) << "the keyboard read no further";
    EXPECT_EQ(rest, 'b');
    EXPECT_FALSE(keyboard.hit());
    EXPECT_EQ(keyboard.read(), -1);
    EXPECT_FALSE(keyboard.mayComeLater());
}

}  // namespace
}  // namespace pc
