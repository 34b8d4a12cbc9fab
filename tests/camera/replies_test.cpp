// Fixed replies read with a shortfall report, and packet heads.
#include "camera/camera.h"
#include "tests/support/link_fixture.h"
#include "serial/serial.h"

namespace linktest {
namespace {

using Replies = LinkTest;

TEST_F(Replies, AFullReplyIsReturnedWithoutAWord) {
    wire.reply({0x15});
    uint8_t* reply = ReadWithTimeout(0, 1);
    // Stops the test before a null reply is read.
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply[0], 0x15);
    EXPECT_EQ(out(), "");
    EXPECT_EQ(err(), "");
}

TEST_F(Replies, AShortReplyIsShownInHexAndGivesNull) {
    // The count goes to the error stream and the bytes that did arrive to standard output. Nine
    // bytes of ten still give null.
    const struct {
        Bytes arriving;
        const char* err;
        const char* out;
    } cases[] = {
        {{0x03, 0x00, 0x04}, "\nReading Time Out Error 3/10 :\n", "03 00 04 "},
        {{}, "\nReading Time Out Error 0/10 :\n", ""},
        {{0xAB, 0xFF, 0x0C, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05}, "\nReading Time Out Error 9/10 :\n",
         "ab ff 0c 00 01 02 03 04 05 "},
    };
    for (const auto& c : cases) {
        // Both streams are compared whole, so each case needs an empty console. The 0/10 case also
        // shows that the three bytes before it were used up.
        clearConsole();
        wire.reply(c.arriving);
        EXPECT_EQ(ReadWithTimeout(0, 10), nullptr);
        EXPECT_EQ(err(), c.err);
        EXPECT_EQ(out(), c.out);
    }
}

TEST_F(Replies, PacketHeadGivesTheAnnouncedLength) {
    // Bytes 2 and 3 hold the length, low byte first: 00 02 is 0x0200 = 512. The result is 32 bits
    // wide so that 65535 stays distinct from the -1 of a short head.
    const struct {
        Bytes head;
        int32_t length;
    } cases[] = {
        {{0x02, 0x00, 0x00, 0x02}, 512},
        {{0x03, 0x00, 0x04, 0x00}, 4},
        {{0x02, 0x7F, 0xFF, 0xFF}, 65535},
        {{0x03, 0xC5, 0x00, 0x00}, 0},  // byte 1 is not looked at
        {{0x02, 0x00, 0x10}, -1},       // short head
        {{}, -1},
    };
    for (const auto& c : cases) {
        wire.reply(c.head);
        EXPECT_EQ(ReadPacketHead(0), c.length);
    }
    // The console is not cleared between cases, so this covers them all: a short head is reported
    // by its return value alone.
    EXPECT_EQ(err(), "");
    EXPECT_TRUE(portOpen());
}

TEST_F(Replies, AnUnknownPacketTypeEndsTheRun) {
    // The head is complete, so it is the type byte 0x01 that ends the run, not a shortfall.
    wire.reply({0x01, 0x00, 0x10, 0x00});
    auto end = Ends([] { ReadPacketHead(0); });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 1);
    EXPECT_FALSE(end->abnormal);
    EXPECT_EQ(err(), "Packet Head read error \n");
    EXPECT_FALSE(portOpen());
}

// Draining drops what arrives and ends once the line has been quiet for
// QuietTime: a second after the last byte, not a second quiet second.
TEST_F(Replies, DrainingEndsASecondAfterTheLastByte) {
    for (size_t bytes : {size_t{0}, size_t{10}, size_t{64}, size_t{200}}) {
        // Quiet is counted from the last byte's arrival, or from now when none is sent, so this is
        // taken before the drain moves the clock.
        const pc::Nanos last = bytes == 0 ? machine.clock().now() : wire.reply(Bytes(bytes, 0x55));
        EXPECT_EQ(DrainLine(0), static_cast<int32_t>(bytes));
        const pc::Nanos quiet = machine.clock().now() - last;
        EXPECT_GE(quiet, QuietTime * pc::kSecond) << bytes;
        // A drain that waited one more quiet second would break this bound.
        EXPECT_LT(quiet, QuietTime * pc::kSecond + 200 * pc::kMilli) << bytes;
    }
}

// A line that babbles for good is given up after DrainLimit, whether its
// garbage comes back to back or a byte at a time, never a second apart.
TEST_F(Replies, DrainingGivesUpALineThatNeverGoesQuiet) {
    for (pc::Nanos gap : {pc::Nanos{0}, 900 * pc::kMilli}) {
        const pc::Nanos start = machine.clock().now();
        if (gap == 0) {
            wire.reply(Bytes(4 * DrainLimit * 1920, 0x55));  // four times the limit at 19200 bit/s
        } else {
            for (pc::Nanos at = start + gap; at < start + 4 * DrainLimit * pc::kSecond; at += gap)
                wire.arrive(at, 0x55, lineRate());
        }
        EXPECT_EQ(DrainLine(0), -1) << gap;
        const pc::Nanos took = machine.clock().now() - start;
        EXPECT_GE(took, DrainLimit * pc::kSecond) << gap;
        EXPECT_LT(took, DrainLimit * pc::kSecond + gap + 200 * pc::kMilli) << gap;
        wire.cancelPending();
    }
    EXPECT_EQ(err(), "");
}

}  // namespace
}  // namespace linktest
