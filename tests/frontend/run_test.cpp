// The run: open, set up the link, download, close.
#include <cstdint>
#include <vector>

#include "frontend/frontend.h"
#include "serial/serial.h"
#include "tests/support/link_fixture.h"
#include "tests/support/messages.h"

namespace linktest {
namespace {

const char kLinkLines[] = "SetCamediaSpeed calling\nCamedia Speed set!\nDone\n";

using RunSequenceTest = LinkTest;

TEST_F(RunSequenceTest, ACompletedRunClosesThePortAndGivesZero) {
    camera.countReplies = {SizeReply(1)};
    camera.pictures[1] = Picture(40);
    const RunSettings pictures = {0, EndPageDefault, false, 3};
    EXPECT_EQ(RunSequence(&pictures), 0);
    EXPECT_EQ(out(), std::string(kLinkLines) +
                         "This Camedia has 1 pages \n001 / 001 size = 00000040  ->         pic00001.jpg\n#\n");
    EXPECT_FALSE(portOpen());

    clearConsole();
    camera.countReplies = {SizeReply(0)};
    const RunSettings thumbnails = {0, EndPageDefault, true, 3};
    EXPECT_EQ(RunSequence(&thumbnails), 0);
    EXPECT_EQ(out(), std::string(kLinkLines) + "0 pages \n");
    EXPECT_FALSE(portOpen());
}

// The open fails with its message and the run ends with status 1, having
// read or written no port and unmasked no interrupt line.
TEST(RunWithoutPort, APortThatCannotBeOpenedEndsTheRunUntouched) {
    pc::Machine machine;  // nothing wired to the third port
    std::vector<uint16_t> accessed;
    machine.bus().map(
        0, 0xFFFF,
        [&](uint16_t port) {
            accessed.push_back(port);
            return uint8_t{0xFF};
        },
        [&](uint16_t port, uint8_t) { accessed.push_back(port); });
    const RunSettings settings = {0, EndPageDefault, false, 3};
    auto end = Ends([&] { RunSequence(&settings); });
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->abnormal);
    EXPECT_EQ(end->status, 1);
    EXPECT_EQ(machine.console().out(), "");
    EXPECT_EQ(machine.console().err(), testmsg::kOpenFailed);
    EXPECT_TRUE(accessed.empty()) << accessed.size() << " port accesses, the first at " << accessed.front();
    EXPECT_EQ(machine.pic().mask(), 0xFF);
}

}  // namespace
}  // namespace linktest
