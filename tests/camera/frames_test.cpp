// The frame templates rebuilt from the frame format, the speed frames each
// program holds, and SelectFrame prepared for a page.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "camera/camera.h"
#include "profiles/profile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ESC, kind, payload length (LE), payload, payload sum (LE): built here from
// the format alone, without the program's checksum routine.
Bytes BuildFrame(uint8_t kind, const Bytes& payload) {
    // The length and the checksum both go low byte first. The casts are needed as well as the
    // shift, because a braced list refuses a narrowing conversion from size_t.
    Bytes frame = {0x1B, kind, static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)};
    unsigned sum = 0;
    for (uint8_t b : payload) {
        sum += b;
        frame.push_back(b);
    }
    // Only payload bytes enter the sum, not ESC, kind or length. For speed 2 that is 0x11 + 0x02 =
    // 0x13, so the frame ends in 13 00.
    frame.push_back(static_cast<uint8_t>(sum));
    frame.push_back(static_cast<uint8_t>(sum >> 8));
    return frame;
}

// The speed is the third payload byte. Six payload bytes make a 12-byte frame: four of head, six
// of payload, two of checksum.
Bytes SpeedBytes(uint8_t speed) { return BuildFrame('S', {0x00, 0x11, speed, 0x00, 0x00, 0x00}); }
// A bare pointer carries no size, so the caller must pass a length that lies within the array. The
// copy lets gtest compare and print whole frames.
Bytes Held(const uint8_t* frame, size_t length) { return Bytes(frame, frame + length); }

// The length of expected also says how many bytes of frame are read, since frame itself has none.
struct Template {
    const char* name;
    const uint8_t* frame;
    Bytes expected;
};

// The last row expects page 1. PrepareSelectFrame rewrites SelectFrame in place, so this row holds
// only while no other page has been prepared; gtest's default order runs the SelectFrame tests
// later.
std::vector<Template> FixedTemplates() {
    return {
        {"SpeedFrame0", SpeedFrame0, SpeedBytes(0)},
        {"SpeedFrame1", SpeedFrame1, SpeedBytes(1)},
        {"SpeedFrame2", SpeedFrame2, SpeedBytes(2)},
        {"QueryFrame02", QueryFrame02, BuildFrame('C', {0x01, 0x02})},
        {"QueryFrame0A", QueryFrame0A, BuildFrame('C', {0x01, 0x0A})},
        {"QueryFrame0C", QueryFrame0C, BuildFrame('C', {0x01, 0x0C})},
        {"QueryFrame0D", QueryFrame0D, BuildFrame('C', {0x01, 0x0D})},
        {"QueryFrame10", QueryFrame10, BuildFrame('C', {0x01, 0x10})},
        {"QueryFrame27", QueryFrame27, BuildFrame('C', {0x01, 0x27})},
        {"FetchFrame0E", FetchFrame0E, BuildFrame('C', {0x04, 0x0E})},
        {"FetchFrame0F", FetchFrame0F, BuildFrame('C', {0x04, 0x0F})},
        {"FetchFrame1B", FetchFrame1B, BuildFrame('C', {0x04, 0x1B})},
        {"SelectFrame", SelectFrame, BuildFrame('C', {0x00, 0x04, 0x01, 0x00, 0x00, 0x00})},
    };
}

TEST(FrameTemplates, EveryByteFollowsTheFrameFormat) {
    for (const Template& t : FixedTemplates()) {
        size_t length = t.expected.size();
        // A two-byte payload builds 8 bytes and a six-byte one 12. Any other length stops the test
        // here, before bytes are read through the pointer.
        ASSERT_TRUE(length == ShortFrameLength || length == LongFrameLength) << t.name;
        EXPECT_EQ(Held(t.frame, length), t.expected) << t.name;
        // The stored checksum is what the program's own sum gives for the payload.
        uint16_t sum = PayloadSum(t.frame + 4, static_cast<uint32_t>(length - 6));
        // The sum skips the 4 head bytes and leaves out the 2 checksum bytes, hence length - 6.
        // This ties PayloadSum to the stored bytes, which the comparison above checked against the
        // test's own sum.
        EXPECT_EQ(t.frame[length - 2], sum & 0xFF) << t.name;
        EXPECT_EQ(t.frame[length - 1], sum >> 8) << t.name;
    }
}

TEST(FrameTemplates, SingleBytes) {
    EXPECT_EQ(AckByte, 0x06);
    EXPECT_EQ(WakeByte, 0x00);
    EXPECT_EQ(NAK, 0x15);
}

TEST(FrameTemplates, PayloadSumWrapsAt16Bits) {
    Bytes payload(300, 0xFF);  // 300 * 255 = 76500 = 65536 + 10964
    EXPECT_EQ(PayloadSum(payload.data(), static_cast<uint32_t>(payload.size())), 10964);
    // The length alone bounds the sum: the same full buffer with length 0 adds nothing.
    EXPECT_EQ(PayloadSum(payload.data(), 0), 0);
}

// The counts are written out here, not taken from SpeedFrameCount, so that a wrong count in the
// program shows. A count of 3 means speeds 0, 1 and 2.
int16_t HeldSpeedFramesOfThisProgram() {
    const struct {
        const char* program;
        int16_t held;
    } table[] = {{"picdl115", 6}, {"picdl57", 5}, {"picdl38", 4}, {"picdl19", 3}};
    for (const auto& row : table)
        if (std::strcmp(row.program, PICDL_PROGRAM) == 0) return row.held;
    // A program without a row gets -1, which fails the count assertion unless SpeedFrameCount is
    // -1 too.
    return -1;
}

TEST(SpeedFrames, ThisProgramHoldsExactlyItsSpeedFrames) {
    int16_t held = HeldSpeedFramesOfThisProgram();
    ASSERT_EQ(SpeedFrameCount, held);
    for (int16_t speed = 0; speed < held; ++speed) {
        // Must be an assertion that stops the test, as the next line reads through the pointer.
        ASSERT_NE(SpeedFrame(speed), nullptr) << speed;
        EXPECT_EQ(Held(SpeedFrame(speed), LongFrameLength), SpeedBytes(static_cast<uint8_t>(speed))) << speed;
    }
    // Speeds past the held ones give null: 3 to 6 for picdl19, only 6 for picdl115.
    for (int16_t speed = held; speed <= 6; ++speed) EXPECT_EQ(SpeedFrame(speed), nullptr) << speed;
    EXPECT_EQ(SpeedFrame(NoFrame), nullptr);
    // These compare addresses: the lookup must hand out the named array itself, not an equal copy.
    EXPECT_EQ(SpeedFrame(0), SpeedFrame0);
    EXPECT_EQ(SpeedFrame(2), SpeedFrame2);
}

TEST(SpeedFrames, EveryFrameTheProfileNamesIsHeld) {
    const int16_t named[] = {Profile.LinkSpeedFrame, Profile.PictureSpeedFrame, Profile.PictureCloseFrame,
                             Profile.RangeAttemptFrame};
    for (int16_t speed : named)
        if (speed != NoFrame) {
            EXPECT_NE(SpeedFrame(speed), nullptr) << speed;
        }
}

// The index counts from 0 and the frame carries index + 1, so index 250 gives page 251 (0xFB) and
// the sum 0x04 + 0xFB = 0xFF.
struct Selection {
    int16_t index;
    Bytes frame;
};

TEST(SelectFrame, PreparedForAPage) {
    const Selection cases[] = {
        {0, {0x1B, 0x43, 0x06, 0x00, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00}},
        {9, {0x1B, 0x43, 0x06, 0x00, 0x00, 0x04, 0x0A, 0x00, 0x00, 0x00, 0x0E, 0x00}},
        {250, {0x1B, 0x43, 0x06, 0x00, 0x00, 0x04, 0xFB, 0x00, 0x00, 0x00, 0xFF, 0x00}},
        // From here the sum no longer fits one byte, and then the page number.
        {251, {0x1B, 0x43, 0x06, 0x00, 0x00, 0x04, 0xFC, 0x00, 0x00, 0x00, 0x00, 0x01}},
        {254, {0x1B, 0x43, 0x06, 0x00, 0x00, 0x04, 0xFF, 0x00, 0x00, 0x00, 0x03, 0x01}},
        {255, {0x1B, 0x43, 0x06, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00}},
        {300, {0x1B, 0x43, 0x06, 0x00, 0x00, 0x04, 0x2D, 0x01, 0x00, 0x00, 0x32, 0x00}},
        {32767, {0x1B, 0x43, 0x06, 0x00, 0x00, 0x04, 0x00, 0x80, 0x00, 0x00, 0x84, 0x00}},
        // After a two-byte page number, a small one leaves no stale byte.
        {9, {0x1B, 0x43, 0x06, 0x00, 0x00, 0x04, 0x0A, 0x00, 0x00, 0x00, 0x0E, 0x00}},
    };
    for (const Selection& c : cases) {
        PrepareSelectFrame(c.index);
        EXPECT_EQ(Held(SelectFrame, LongFrameLength), c.frame) << c.index;
    }
}

TEST(SelectFrame, EveryIndexCarriesItsPageAndAMatchingChecksum) {
    // The counter is wider than the index: an int16_t could never exceed 32767, so the loop would
    // not end.
    for (int32_t index = 0; index <= 32767; ++index) {
        PrepareSelectFrame(static_cast<int16_t>(index));
        uint32_t page = static_cast<uint32_t>(index + 1);
        Bytes payload = {0x00, 0x04, static_cast<uint8_t>(page), static_cast<uint8_t>(page >> 8),
                         static_cast<uint8_t>(page >> 16), static_cast<uint8_t>(page >> 24)};
        // Stops at the first wrong index instead of reporting up to 32768 of them.
        ASSERT_EQ(Held(SelectFrame, LongFrameLength), BuildFrame('C', payload)) << index;
    }
}

}  // namespace
