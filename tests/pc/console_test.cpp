// The console through dos_write and the program's endings.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "seam/dos.h"
#include "pc/machine.h"
#include "tests/pc/program_end.h"
#include "tests/support/messages.h"

namespace pc {
namespace {

// The port-open failure message: Shift-JIS bytes, and how a UTF-8 terminal
// shows them.
const std::string& kShiftJis = testmsg::kOpenFailed;
// Half-width katakana take one byte each in Shift-JIS but three in UTF-8, so the shown text is
// longer than the written one.
const std::string kShown = "\x1b[33m受信ﾊﾞｯﾌｧ が獲得できません.\x1b[m\n";

TEST(ConsoleTest, StandardOutputIsFlushedBeforeStandardError) {
    Machine m;
    dos_write(DOS_STDOUT, "pic00001.jpg ", 13);
    // All 13 bytes are held until the write to standard error pushes them out, which keeps the two
    // streams in program order.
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
        // A second machine starts with an empty console, so "done\n" from the first cannot hide a
        // missing drop here.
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
        // The colour sequence fills bytes 0 to 4, so the first write ends on the lead byte of 受;
        // the console has to keep it until this write brings the trail byte.
        dos_write(DOS_STDERR, kShiftJis.data() + 6, kShiftJis.size() - 6);
        EXPECT_EQ(m.console().err(), kShown);
    }
    uint8_t lead = 0;
    // A pair without a mapping becomes one U+FFFD, three bytes in UTF-8, not one for each byte.
    EXPECT_EQ(Console::shiftJisToUtf8("\x88\x9f", &lead), "\xEF\xBF\xBD") << "unknown pair";
}

TEST(ConsoleTest, ATerminalSeesProgressAtWaitsAFileOnlyWhenFlushed) {
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal);
        Machine m(MachineConfig{.stdoutTerminal = terminal});
        dos_write(DOS_STDOUT, "1/3 ", 4);
        // Nothing goes to standard error and the program does not end, so this delay alone can
        // bring the text out.
        dos_delay(20);
        EXPECT_EQ(m.console().out(), terminal ? "1/3 " : "");
    }
}

}  // namespace
}  // namespace pc
