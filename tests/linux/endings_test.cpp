// The Linux endings (linux/endings.h) on a machine whose program is stuck:
// a signal that the program does not reach a DOS call or wait for, sent a
// second time a second later, ends the process from the handler. The host
// device on a pty gets its settings back, and the parent sees the ending
// it expects: status 2 for Ctrl-C, death by the signal for the others.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "linux/endings.h"
#include "linux/serial_device.h"
#include "pc/device_wire.h"
#include "pc/machine.h"

namespace {

struct Stuck {
    const char* name;
    int sig;
    bool exits;  // ends with status 2 rather than by the signal
};
void PrintTo(const Stuck& c, std::ostream* os) { *os << c.name; }

class StuckRun : public ::testing::TestWithParam<Stuck> {};
INSTANTIATE_TEST_SUITE_P(Signals, StuckRun,
                         ::testing::Values(Stuck{"CtrlC", SIGINT, true}, Stuck{"Sigterm", SIGTERM, false},
                                           Stuck{"Sighup", SIGHUP, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(StuckRun, EndsFromTheHandlerWithTheDevicePutBack) {
    const Stuck& c = GetParam();
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    int watch = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(watch, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(watch, &before), 0);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        linuxhost::InstallEndings();
        pc::Machine machine;
        std::string error;
        auto device = linuxhost::HostDevice::Open(slave, &error);
        if (!device) _exit(90);
        machine.connect(std::make_unique<pc::DeviceWire>(std::move(device), machine.clock()));
        // The first is left to the program, which never takes it; the
        // second, a second later, ends the run.
        raise(c.sig);
        timespec pause{1, 200 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        raise(c.sig);
        _exit(91);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.exits) {
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 2);
    } else {
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.sig);
    }
    termios after{};
    ASSERT_EQ(tcgetattr(watch, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    close(watch);
    close(master);
}

}  // namespace
