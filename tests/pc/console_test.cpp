// The console through dos_write and the program's endings.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "seam/dos.h"
#include "linux/host.h"
#include "pc/machine.h"
#include "tests/pc/program_end.h"
#include "tests/support/messages.h"

namespace pc {
namespace {

// The port-open failure message: Shift-JIS bytes, and how a UTF-8 terminal
// shows them.
const std::string& kShiftJis = testmsg::kOpenFailed;
const std::string kShown = "\x1b[33m受信ﾊﾞｯﾌｧ が獲得できません.\x1b[m\n";

TEST(ConsoleTest, StandardOutputIsFlushedBeforeStandardError) {
    Machine m;
    dos_write(DOS_STDOUT, "pic00001.jpg ", 13);
    EXPECT_EQ(m.console().out(), "") << "buffered";
    dos_write(DOS_STDERR, ".", 1);
    EXPECT_EQ(m.console().out(), "pic00001.jpg ");
    EXPECT_EQ(m.console().err(), ".");
}

TEST(ConsoleTest, NormalExitFlushesAndAbortDropsBufferedOutput) {
    {
        Machine m;
        dos_write(DOS_STDOUT, "done\n", 5);
        ProgramEnd end = EndOf([] { dos_exit(0); });
        EXPECT_EQ(end.status, 0);
        EXPECT_FALSE(end.abnormal);
        EXPECT_EQ(m.console().out(), "done\n");
    }
    {
        Machine m;
        dos_write(DOS_STDOUT, "lost", 4);
        ProgramEnd end = EndOf([] { dos_abort(); });
        EXPECT_EQ(end.status, 3);
        EXPECT_TRUE(end.abnormal);
        EXPECT_EQ(m.console().out(), "");
        EXPECT_EQ(m.console().err(), "Abnormal program termination\n");
    }
}

TEST(ConsoleTest, ShiftJisPassesThroughToAFileAndIsConvertedOnATerminal) {
    EXPECT_EQ(Machine().console().err(), "");
    {
        Machine m;
        dos_write(DOS_STDERR, kShiftJis.data(), kShiftJis.size());
        EXPECT_EQ(m.console().err(), kShiftJis);
    }
    {
        Machine m(MachineConfig{.stderrTerminal = true});
        // Split inside a double-byte character, as a write may be.
        dos_write(DOS_STDERR, kShiftJis.data(), 6);
        dos_write(DOS_STDERR, kShiftJis.data() + 6, kShiftJis.size() - 6);
        EXPECT_EQ(m.console().err(), kShown);
    }
    uint8_t lead = 0;
    EXPECT_EQ(Console::shiftJisToUtf8("\x88\x9f", &lead), "\xEF\xBF\xBD") << "unknown pair";
}

TEST(ConsoleTest, ATerminalSeesProgressAtWaitsAFileOnlyWhenFlushed) {
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal);
        Machine m(MachineConfig{.stdoutTerminal = terminal});
        dos_write(DOS_STDOUT, "1/3 ", 4);
        dos_delay(20);
        EXPECT_EQ(m.console().out(), terminal ? "1/3 " : "");
    }
}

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

}  // namespace
}  // namespace pc
