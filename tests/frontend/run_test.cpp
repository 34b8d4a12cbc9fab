// The run: open, set up the link, download, close.
#include "frontend/frontend.h"
#include "tests/support/link_fixture.h"
#include "serial/serial.h"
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

TEST(RunWithoutPort, APortThatCannotBeOpenedEndsTheRunUntouched) {
    pc::Machine machine;  // nothing wired to the third port
    const RunSettings settings = {0, EndPageDefault, false, 3};
    auto end = Ends([&] { RunSequence(&settings); });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 1);
    EXPECT_EQ(machine.console().out(), "");
    EXPECT_EQ(machine.console().err(), testmsg::kOpenFailed);
}

}  // namespace
}  // namespace linktest
