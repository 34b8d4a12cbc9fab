/*
 * Drives the interrupt controller alone, through its lines and its two ports. A rising line
 * becomes a request, the mask and the lines in service decide whether pending() offers it,
 * acknowledge() puts it in service, and an EOI ends that.
 */
#include <gtest/gtest.h>

#include "pc/pic8259.h"

namespace pc {
namespace {

TEST(PicTest, MaskedLinesWaitAndUnmaskingDeliversThem) {
    Pic8259 pic;
    EXPECT_EQ(pic.read(kPicMask), 0xFF);
    pic.setLine(4, true);
    EXPECT_EQ(pic.pending(), -1);
    pic.write(kPicMask, static_cast<uint8_t>(~0x10));
    EXPECT_EQ(pic.read(kPicMask), 0xEF);
    EXPECT_EQ(pic.pending(), 4);
    EXPECT_EQ(pic.acknowledge(4), 0x0C);
}

TEST(PicTest, InServiceBlocksTheLineUntilEoi) {
    Pic8259 pic;
    pic.write(kPicMask, 0x00);
    pic.setLine(4, true);
    pic.acknowledge(4);
    EXPECT_EQ(pic.inService(), 0x10);
    // A new edge while in service waits for the EOI.
    pic.setLine(4, false);
    // The line has to fall first, since only a rise makes a request.
    pic.setLine(4, true);
    EXPECT_EQ(pic.pending(), -1);
    pic.setLine(3, true);
    EXPECT_EQ(pic.pending(), 3) << "a higher-priority line still gets through";
    pic.acknowledge(3);
    pic.write(kPicCommand, kPicEoi);  // ends line 3, the highest in service
    EXPECT_EQ(pic.inService(), 0x10);
    pic.write(kPicCommand, kPicEoi);
    EXPECT_EQ(pic.inService(), 0);
    EXPECT_EQ(pic.pending(), 4);
}

TEST(PicTest, RequestsAreEdgesAndAFallenLineWithdrawsIts) {
    Pic8259 pic;
    pic.write(kPicMask, 0x00);
    pic.setLine(4, true);
    pic.acknowledge(4);
    pic.write(kPicCommand, kPicEoi);
    EXPECT_EQ(pic.pending(), -1) << "a level that stayed high is no new request";
    pic.setLine(4, false);
    pic.setLine(4, true);
    pic.setLine(4, false);
    EXPECT_EQ(pic.pending(), -1);
}

}  // namespace
}  // namespace pc
