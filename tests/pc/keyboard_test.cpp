/*
 * A blocking read moves the virtual clock to the moment a scripted key is due, and returns 0 once
 * the script is empty.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "seam/dos.h"
#include "pc/machine.h"

namespace pc {
namespace {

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
