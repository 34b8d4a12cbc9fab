// Command lines run through the four built programs: the option errors on
// standard error byte for byte, and the exit status. A run that ends on its
// command line never reaches for the port, so no device is opened, locked
// or changed, whatever PICDL_PORT names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/messages.h"

namespace {

using e2e::RunOptions;
using e2e::RunResult;
using e2e::RunProgram;

std::string Show(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += " '" + a + "'";
    return text;
}

struct Program {
    const char* name;
    const char* usage;  // as printed with the program's name
};

const Program Programs[] = {
    {"picdl115", "Usage picdl115 : -f startpage -t endpage [-T]\n"},
    {"picdl57", "Usage picdl57 : -s speed -f startpage -t endpage [-T]\n"},
    {"picdl38", "Usage picdl38 : -s speed -f startpage -t endpage [-T]\n"},
    {"picdl19", "Usage picdl19 : -f startpage -t endpage [-T]\n"},
};

void PrintTo(const Program& program, std::ostream* os) { *os << program.name; }

class CommandLine : public ::testing::TestWithParam<Program> {};

// A pty's slave side that records whether anyone opened it, with its
// settings and modem lines as they were when made.
class WatchedPty {
public:
    WatchedPty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        path_ = ptsname(master_);
        termios t{};
        int slave = open(path_.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0 || tcgetattr(slave, &t) != 0) return;
        // Distinctive settings that a program's raw 19200 bit/s would change.
        cfsetispeed(&t, B2400);
        cfsetospeed(&t, B2400);
        t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB;
        tcsetattr(slave, TCSANOW, &t);
        settings_ = Settings(slave);
        close(slave);
        inotify_ = inotify_init1(IN_NONBLOCK);
        inotify_add_watch(inotify_, path_.c_str(), IN_OPEN);
    }
    ~WatchedPty() {
        if (inotify_ >= 0) close(inotify_);
        if (master_ >= 0) close(master_);
    }
    const std::string& path() const { return path_; }
    // Takes the opens seen since the last call.
    bool opened() {
        char events[4096];
        bool any = false;
        while (read(inotify_, events, sizeof events) > 0) any = true;
        return any;
    }
    std::string settingsNow() const {
        int slave = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        std::string now = Settings(slave);
        close(slave);
        return now;
    }
    const std::string& settingsBefore() const { return settings_; }

private:
    static std::string Settings(int fd) {
        termios t{};
        tcgetattr(fd, &t);
        int lines = -1;
        ioctl(fd, TIOCMGET, &lines);  // -1 where the device has none
        return std::to_string(t.c_iflag) + " " + std::to_string(t.c_oflag) + " " + std::to_string(t.c_cflag) +
               " " + std::to_string(t.c_lflag) + " " + std::to_string(cfgetispeed(&t)) + " " +
               std::to_string(cfgetospeed(&t)) + " modem " + std::to_string(lines);
    }
    int master_ = -1;
    int inotify_ = -1;
    std::string path_;
    std::string settings_;
};

struct Failure {
    std::vector<std::string> args;
    std::string message;
    bool usage;  // the message is followed by the program's usage line
};

TEST_P(CommandLine, OptionErrorsEndWithStatusOne) {
    const std::string range43 = "start page 4 must be smaller than end page 3\n";
    const Failure failures[] = {
        {{"-f"}, "-f option needs operand number \n", false},
        {{"-t"}, "-t option needs operand number \n", false},
        {{"-s"}, "-s option needs operand number \n", false},
        {{"-T", "-f", "2", "-t"}, "-t option needs operand number \n", false},
        {{"-s", "4800"}, "speed 4800 not support\n", false},
        {{"-s", "fast"}, "speed fast not support\n", false},
        {{"-s", "-f"}, "speed -f not support\n", false},
        {{"-s", "57601"}, "speed 57601 not support\n", false},
        {{"-x"}, "not supported option -x \n", true},
        {{"-"}, "not supported option - \n", true},
        {{"-F", "1"}, "not supported option -F \n", true},
        {{"-f", "2", "-xyz", "-t"}, "not supported option -xyz \n", true},
        {{"-f", "5", "-t", "3"}, range43, false},
        {{"-T", "-f", "5", "-t", "3"}, range43, false},
        {{"-Tq", "-f", "5", "-t", "3"}, range43, false},
        {{"-fx", "5", "-t", "3"}, range43, false},
        {{"-f", "1", "-f", "5", "-t", "9", "-t", "3"}, range43, false},
        {{"-f", "+5", "-t", "3"}, range43, false},
        {{"-f", "4294967301", "-t", "3"}, range43, false},
        {{"-f", "  6", "-t", "3"}, "start page 5 must be smaller than end page 3\n", false},
        {{"-t", "7pages", "-f", "9"}, "start page 8 must be smaller than end page 7\n", false},
        {{"-t", "4294967298", "-f", "5"}, "start page 4 must be smaller than end page 2\n", false},
    };
    const Program& program = GetParam();
    WatchedPty pty;
    ASSERT_FALSE(pty.path().empty());
    // What the third port is wired to: the simulated camera, nothing named
    // (the host's /dev/ttyS2, absent here), a device that does not exist, a
    // camera whose options are bad, and a pty that must stay untouched.
    const std::string ports[] = {"sim", "", "/nonexistent/ttyS9", "sim:bad", pty.path()};
    for (const std::string& port : ports) {
        for (const Failure& f : failures) {
            RunOptions options;
            options.args = f.args;
            options.port = port == "sim:bad" ? "sim" : port;
            if (port == "sim:bad") options.sim = "packet=70000";
            if (options.port != "sim") options.clock = "real";  // a device runs in real time
            options.trace = false;
            RunResult outcome = RunProgram(program.name, options);
            std::string expected = f.message + (f.usage ? program.usage : "");
            EXPECT_EQ(outcome.err, expected) << port << Show(f.args);
            EXPECT_EQ(outcome.out, "") << port << Show(f.args);
            EXPECT_EQ(outcome.status, 1) << port << Show(f.args);
            EXPECT_TRUE(outcome.files.empty()) << port << Show(f.args);
        }
    }
    EXPECT_FALSE(pty.opened());
    EXPECT_EQ(pty.settingsNow(), pty.settingsBefore());
}

// The message of a port that cannot be opened, in the console's Shift-JIS.
const std::string& PortNotOpened = testmsg::kOpenFailed;

TEST_P(CommandLine, ValidLinesGoOnToOpenThePort) {
    const std::vector<std::string> lines[] = {
        {},
        {"-f", "abc"},
        {"-t", "7pages"},
        {"-Tq"},
        {"-T", "-f", "2"},
        {"5", "-x"},
        {"-f", "3", "junk", "-x"},
        {"-f", "-t"},
        {"-f", "4", "-t", "3"},
        {"-f", "9", "-t", "0"},
        {"-f", "9", "-t", "-1"},
        {"-s", "9600"},
        {"-s", "19200"},
        {"-s", "38400"},
        {"-s", "57600"},
        {"-s", "115200"},
        {"-s", "4294976896"},
    };
    const char* optionErrors[] = {"option needs operand", "not supported option", " not support\n",
                                  "must be smaller than end page", "Usage "};
    // A port that cannot be opened ends the run at its first step.
    for (const std::vector<std::string>& args : lines) {
        RunOptions options;
        options.args = args;
        options.port = "/nonexistent";
        options.clock = "real";
        options.trace = false;
        RunResult outcome = RunProgram(GetParam().name, options);
        for (const char* text : optionErrors)
            EXPECT_EQ(outcome.err.find(text), std::string::npos) << Show(args) << ": " << outcome.err;
        ASSERT_GE(outcome.err.size(), PortNotOpened.size()) << Show(args) << ": " << outcome.err;
        EXPECT_EQ(outcome.err.substr(outcome.err.size() - PortNotOpened.size()), PortNotOpened) << Show(args);
        EXPECT_EQ(outcome.status, 1) << Show(args);
    }
}

// The machine's own complaints: the line that cannot be had is reported when
// the program reaches for the port, just before the program's own message;
// a machine that cannot be built at all says which variable, and ends the
// run with status 1 before the program starts.
TEST_P(CommandLine, MachineProblemsAreOneLineAndStatusOne) {
    struct Case {
        std::string port, clock, sim;
        std::string err;
        std::vector<std::pair<std::string, std::string>> environment = {};
    };
    WatchedPty pty;
    ASSERT_FALSE(pty.path().empty());
    const Case cases[] = {
        // (A missing device also names those there are: tests/ports.)
        {"/dev/null/tty", "real", "", "picdl: cannot open /dev/null/tty: Not a directory\n" + PortNotOpened},
        {"sim", "virtual", "packet=70000",
         "picdl: simulated camera (" PICDL_SOURCE_DIR "/sim/card): camera option 'packet=70000' wants a payload size "
         "from 0 to 65535\n" + PortNotOpened},
        {"sim", "virtual", "", "picdl: simulated camera (/nonexistent/card): camera card folder /nonexistent/card is "
         "not a folder\n" + PortNotOpened, {{"PICDL_CARD", "/nonexistent/card"}}},
        {"sim", "sometimes", "", "picdl: PICDL_CLOCK=sometimes: expected real or virtual\n"},
        // Virtual time runs only the simulated camera; a device would be
        // flooded with wake bytes at full speed.
        {pty.path(), "virtual", "", "picdl: PICDL_CLOCK=virtual needs PICDL_PORT=sim, not the device " + pty.path() + "\n"},
        {"", "virtual", "", "picdl: PICDL_CLOCK=virtual needs PICDL_PORT=sim, not the device /dev/ttyS2\n"},
        // Set but empty is unset.
        {"", "virtual", "", "picdl: PICDL_CLOCK=virtual needs PICDL_PORT=sim, not the device /dev/ttyS2\n",
         {{"PICDL_PORT", ""}}},
    };
    for (const Case& c : cases) {
        RunOptions options;
        options.port = c.port;
        options.environment = c.environment;
        options.clock = c.clock;
        options.sim = c.sim;
        options.args = {"-t", "1"};
        options.trace = false;
        RunResult outcome = RunProgram(GetParam().name, options);
        EXPECT_EQ(outcome.err, c.err) << c.port;
        EXPECT_EQ(outcome.out, "") << c.port;
        EXPECT_EQ(outcome.status, 1) << c.port;
        EXPECT_TRUE(outcome.files.empty()) << c.port;
    }
    EXPECT_FALSE(pty.opened());
    EXPECT_EQ(pty.settingsNow(), pty.settingsBefore());
}

INSTANTIATE_TEST_SUITE_P(Programs, CommandLine, ::testing::ValuesIn(Programs),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
