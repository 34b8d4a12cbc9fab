// The page count with its retries, and fetching one picture.
#include <filesystem>

#include "camera/camera.h"
#include "tests/support/link_fixture.h"
#include "serial/serial.h"

namespace linktest {
namespace {

Bytes Cut(Bytes bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}

std::string Repeat(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

using PageCount = LinkTest;

TEST_F(PageCount, ShortRepliesAreAskedAgainAndTheLow16BitsCount) {
    const struct {
        std::deque<Bytes> replies;
        int retries;
        uint16_t pages;
    } cases[] = {
        {{SizeReply(5)}, 0, 5},
        {{SizeReply(0x00010005)}, 0, 5},
        {{Cut(SizeReply(7), 3), SizeReply(7)}, 1, 7},
        {{Cut(SizeReply(9), 9), Cut(SizeReply(9), 9), Cut(SizeReply(9), 9), Cut(SizeReply(9), 9),
          Cut(SizeReply(9), 9), Cut(SizeReply(9), 9), Cut(SizeReply(9), 9), Cut(SizeReply(9), 9),
          Cut(SizeReply(9), 9), SizeReply(9)},
         9, 9},
    };
    for (const auto& c : cases) {
        clearConsole();
        camera.clearLog();
        camera.countReplies = c.replies;
        EXPECT_EQ(GetNumberOfPages(0, 3), c.pages);
        EXPECT_EQ(err(), Repeat("Retry Get Number Of Pages ..", c.retries));
        // Only the full reply is acknowledged.
        EXPECT_EQ(sent(), Repeat("Q0A ", c.retries + 1) + "ack");
    }
}

TEST_F(PageCount, TenShortRepliesEndTheRun) {
    camera.countReplies = {Cut(SizeReply(5), 9)};
    auto end = Ends([] { GetNumberOfPages(0, 3); });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 1);
    EXPECT_EQ(err(), Repeat("Retry Get Number Of Pages ..", 9) + "Cannot Get Number Of Pages \nAbort\n");
    EXPECT_EQ(sent(), Repeat("Q0A ", 9) + "Q0A");
    EXPECT_FALSE(portOpen());
}

// The speed frames that open and close a picture in this program.
std::pair<std::string, std::string> PictureFrames() {
    const std::string program = PICDL_PROGRAM;
    if (program == "picdl115") return {"S5", "S5"};
    if (program == "picdl57") return {"S4", "S4"};
    if (program == "picdl38") return {"S3", "S3"};
    return {"S2", "S0"};
}

using OnePicture = LinkTest;

TEST_F(OnePicture, APictureIsSelectedSizedFetchedAndClosed) {
    const struct {
        int16_t index;
        const char* name;
        const char* select;
    } cases[] = {{0, "pic00001.jpg", "sel1"}, {99, "pic00100.jpg", "sel100"}};
    const auto [open, close] = PictureFrames();
    for (const auto& c : cases) {
        clearConsole();
        camera.clearLog();
        camera.packetSize = 5000;
        camera.pictures[c.index + 1] = Picture(10000, 9);
        EXPECT_EQ(GetAPicture(0, c.index), 0);
        EXPECT_EQ(sent(), "wake " + open + " Q10 ack " + c.select + " Q0C ack F0E ack ack " + close);
        EXPECT_EQ(out(), "size = 00010000  ->         " + std::string(c.name) + "\n#\n");
        EXPECT_EQ(ReadFile(c.name), camera.pictures[c.index + 1]);
    }
}

TEST_F(OnePicture, AMalformedSizeReplyEndsTheRunBeforeTheFetch) {
    for (const Bytes& reply : {Bytes{2, 0, 4, 0, 0x10, 0x27, 0, 0, 0x37, 0},
                               Bytes{3, 1, 4, 0, 0x10, 0x27, 0, 0, 0x37, 0},
                               Bytes{3, 0, 5, 0, 0x10, 0x27, 0, 0, 0x37, 0}}) {
        SerialOpen(1);
        clearConsole();
        camera.clearLog();
        camera.sizeReplies[1] = {reply};
        auto end = Ends([] { GetAPicture(0, 0); });
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status, 1);
        EXPECT_EQ(err(), "Error reading \n");
        EXPECT_EQ(out(), "");
        EXPECT_EQ(sent(), "wake " + PictureFrames().first + " Q10 ack sel1 Q0C ack");
        EXPECT_FALSE(portOpen());
    }
}

// After an exchange broke off, the line may still hold what the camera sent
// late: the wake drops it on a quiet line, and a malformed size reply then
// costs the attempt, not the run. The next attempt that succeeds puts the
// line back in step.
TEST_F(OnePicture, AMalformedSizeReplyAfterABrokenExchangeCostsTheAttempt) {
    camera.pictures[1] = Picture(100);
    camera.sizeReplies[1] = {Bytes{2, 0, 4, 0, 100, 0, 0, 0, 0x66, 0}};
    LineOutOfStep = true;
    std::optional<pc::ProgramEnd> end;
    int16_t result = 0;
    end = Ends([&] { result = GetAPicture(0, 0); });
    ASSERT_FALSE(end) << "the port is closed: the second attempt below could not go on";
    EXPECT_EQ(result, -1);
    EXPECT_EQ(err(), "");
    EXPECT_EQ(sent(), "wake " + PictureFrames().first + " Q10 ack sel1 Q0C ack");
    EXPECT_TRUE(LineOutOfStep);

    camera.clearLog();
    EXPECT_EQ(GetAPicture(0, 0), 0);
    EXPECT_FALSE(LineOutOfStep);
    EXPECT_EQ(ReadFile("pic00001.jpg"), camera.pictures[1]);
    EXPECT_TRUE(portOpen());
}

// After a broken exchange the camera may answer a wake byte late, behind
// bytes it still owed: a NAK that more bytes follow does not end the wake,
// or every later answer of the picture would be read one byte out of step.
TEST_F(OnePicture, AfterABrokenExchangeOnlyANakThatNothingFollowsEndsTheWake) {
    camera.pictures[1] = Picture(100);
    bool first = true;
    camera.onByte = [&](uint8_t value) {
        if (value != 0x00 || !first) return;
        first = false;
        wire.arrive(machine.clock().now() + 5 * pc::kMilli, 0x06, lineRate());  // after the NAK
    };
    LineOutOfStep = true;
    EXPECT_EQ(GetAPicture(0, 0), 0);
    EXPECT_EQ(sent(), "wake wake " + PictureFrames().first + " Q10 ack sel1 Q0C ack F0E ack " + PictureFrames().second);
    EXPECT_EQ(ReadFile("pic00001.jpg"), camera.pictures[1]);
}

TEST_F(OnePicture, FailuresTheRangeRetriesReturnMinusOne) {
    camera.pictures[1] = Picture(100);
    // A size reply cut short is still acknowledged, and nothing is fetched.
    camera.sizeReplies[1] = {Cut(SizeReply(100), 7)};
    EXPECT_EQ(GetAPicture(0, 0), -1);
    EXPECT_EQ(sent(), "wake " + PictureFrames().first + " Q10 ack sel1 Q0C ack");
    EXPECT_EQ(out(), "");

    // A failed transfer skips the closing frame.
    camera.clearLog();
    camera.transfers[1] = {{Packet(Picture(100), 0)}};
    EXPECT_EQ(GetAPicture(0, 0), -1);
    EXPECT_EQ(sent(), "wake " + PictureFrames().first + " Q10 ack sel1 Q0C ack F0E");
    EXPECT_EQ(out(), "size = 00000100 ");
    EXPECT_FALSE(std::filesystem::exists("pic00001.jpg"));
    EXPECT_TRUE(portOpen());
    EXPECT_TRUE(LineOutOfStep) << "the next wake starts on a quiet line";
}

}  // namespace
}  // namespace linktest
