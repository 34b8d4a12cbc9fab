#include <gtest/gtest.h>
#include <unistd.h>

#include "seam/dos.h"
#include "linux/host.h"
#include "pc/machine.h"

namespace pc {
namespace {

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

TEST(ScriptedKeyboardTest, GetchWaitsInVirtualTimeForAKeyDueLater) {
    Machine m;
    m.keyboard().push(26, 2 * kSecond);
    EXPECT_EQ(dos_kbhit(), 0);
    EXPECT_EQ(dos_getch(), 26);
    EXPECT_EQ(m.clock().now(), 2 * kSecond);
    EXPECT_EQ(dos_getch(), 0) << "no key can come any more";
}

}  // namespace
}  // namespace pc
