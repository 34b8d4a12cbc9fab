// Replies and data transfers seen from outside: the dots and marks of a
// picture, checksums, short and malformed replies, and the page count.
#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace e2e {
namespace {

RunResult RunOne(const Card& card, const std::string& sim, const std::string& program = "picdl115") {
    RunOptions options;
    options.card = card.dir();
    options.sim = sim;
    return RunProgram(program, options);
}

const std::string kCountLine = "This Camedia has 1 pages \n";

struct TransferCase {
    const char* name;
    std::string picture;
    int32_t packet;
};

void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

class Transfer : public ::testing::TestWithParam<TransferCase> {};

const TransferCase kTransferCases[] = {
    {"ThreeFullChunksAndARest", Pattern(40000, 1), 4096},  // **#
    {"TwoFullChunks", Pattern(32768, 2), 32768},           // **
    {"OneShortChunk", Pattern(100, 3), 2048},              // #
    {"PacketsOf300", Pattern(1000, 4), 300},               // 300, 300, 300, 100
    {"OnePacket", Pattern(1000, 5), 1000},
    // 300 x 0xFF sums to 76500, which the 16-bit checksum carries as 0x2AD4.
    {"ChecksumWraps", std::string(300, '\xFF'), 300},
    {"LargestPacket", Pattern(70000, 6), 65535},
};

TEST_P(Transfer, PictureArrivesWhole) {
    const TransferCase& c = GetParam();
    OneCard one(c.picture);
    RunResult run = RunOne(one.card, Format("packet=%d", c.packet));

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    const int32_t size = static_cast<int32_t>(c.picture.size());
    EXPECT_EQ(run.out, InitLines() + kCountLine + PageOut(1, 1, size, "pic00001.jpg"));
    EXPECT_EQ(run.err, Dots(size, c.packet) + "\n");
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", c.picture}}));
    const ProgramInfo& p = Info("picdl115");
    EXPECT_EQ(run.wire(), Join({LinkWire(p), "Q0A A", PictureWire(p, 1, Packets(size, c.packet))}));
}

INSTANTIATE_TEST_SUITE_P(Cases, Transfer, ::testing::ValuesIn(kTransferCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TransferText, MarksForChunksOf16384) {
    EXPECT_EQ(Marks(40000), "**#");
    EXPECT_EQ(Marks(32768), "**");
    EXPECT_EQ(Marks(100), "#");
    EXPECT_EQ(Dots(1000, 300, 2), "......");
    EXPECT_EQ(Dots(1000, 300, 4), std::string(18, '.'));
}

// A checksum error on packet k of 300, 300, 300, 100: the dots of the packets
// before it, the message, no acknowledgement, and the page fetched again.
class ChecksumError : public ::testing::TestWithParam<int> {};

TEST_P(ChecksumError, PageIsFetchedAgain) {
    const int k = GetParam();
    OneCard one(Pattern(1000, 7));
    RunResult run = RunOne(one.card, Format("packet=300 checksum=1:%d", k));

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, InitLines() + kCountLine + PageStart(1, 1, 1000) + PageOut(1, 1, 1000, "pic00001.jpg"));
    EXPECT_EQ(run.err, Dots(1000, 300, k) + "Packet Checksum Error \n" + "Retry GetAPicture\n" + Dots(1000, 300) + "\n");
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", one.card.picture(1)}}));
    const ProgramInfo& p = Info("picdl115");
    EXPECT_EQ(run.wire(), Join({LinkWire(p), "Q0A A", PictureWire(p, 1, 0), "F0E", Acks(k - 1),
                                PictureWire(p, 1, 4)}));
}

INSTANTIATE_TEST_SUITE_P(EachPacket, ChecksumError, ::testing::Values(1, 2, 3, 4));

// A packet head of a type other than 2 or 3 ends the run; nothing is written.
TEST(PacketHead, UnknownTypeEndsTheRun) {
    OneCard one(Pattern(1000, 8));
    RunResult run = RunOne(one.card, "packet=300 packet-type=1:2:1");

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, InitLines() + kCountLine + PageStart(1, 1, 1000));
    EXPECT_EQ(run.err, Dots(1000, 300, 2) + "Packet Head read error \n");
    EXPECT_TRUE(run.files.empty());
    const ProgramInfo& p = Info("picdl115");
    EXPECT_EQ(run.wire(), Join({LinkWire(p), "Q0A A", PictureWire(p, 1, 0), "F0E", Acks(1)}));
}

// A packet announcing more than remains of the picture is refused without an
// answer, and the page is fetched again whole.
TEST(PacketHead, LengthBeyondThePictureIsRefused) {
    OneCard one(Pattern(1000, 9));
    RunResult run = RunOne(one.card, "packet=300 packet-length=1:4:300");

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, InitLines() + kCountLine + PageStart(1, 1, 1000) + PageOut(1, 1, 1000, "pic00001.jpg"));
    EXPECT_EQ(run.err, Dots(1000, 300, 4) + "Retry GetAPicture\n" + Dots(1000, 300) + "\n");
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", one.card.picture(1)}}));
    const ProgramInfo& p = Info("picdl115");
    EXPECT_EQ(run.wire(), Join({LinkWire(p), "Q0A A", PictureWire(p, 1, 0), "F0E", Acks(3), PictureWire(p, 1, 4)}));
}

// A 10-byte answer cut short: the header line with both counts on standard
// error, the bytes that came in hex on standard output, then a line end.
struct ShortReplyCase {
    const char* name;
    int bytes;
    std::string hex;  // of a status reply: type 03 00, length 04 00, ...
};

void PrintTo(const ShortReplyCase& c, std::ostream* os) { *os << c.name; }

class ShortReply : public ::testing::TestWithParam<ShortReplyCase> {};

TEST_P(ShortReply, IsReportedAndPassedOver) {
    const ShortReplyCase& c = GetParam();
    OneCard one(Pattern(10, 1));
    RunOptions options;
    options.args = {"-T"};
    options.card = one.card.dir();
    options.sim = Format("cut=status10:%d", c.bytes);
    RunResult run = RunProgram("picdl115", options);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, InitLines() + c.hex + "1 pages \n" + "1/1 \n" + "size = 00000064 " +
                           FileLine(64, "thumb001.jpg"));
    EXPECT_EQ(run.err, Format("\nReading Time Out Error %d/10 :", c.bytes) + "\n" + Dots(64, 2048) + "\n");
    EXPECT_EQ(run.files.count("thumb001.jpg"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortReply,
                         ::testing::Values(ShortReplyCase{"ThreeBytes", 3, "03 00 04 "},
                                           ShortReplyCase{"NoByte", 0, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A size reply that comes short is acknowledged, nothing is fetched, and the
// page is tried again.
TEST(SizeReply, ShortReplyRetriesThePage) {
    OneCard one(Pattern(700, 2));
    RunResult run = RunOne(one.card, "cut=size:7");

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, InitLines() + kCountLine + "001 / 001 " + PageOut(1, 1, 700, "pic00001.jpg"));
    EXPECT_EQ(run.err, "Retry GetAPicture\n" + Dots(700, 2048) + "\n");
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", one.card.picture(1)}}));
    const ProgramInfo& p = Info("picdl115");
    EXPECT_EQ(run.wire(), Join({LinkWire(p), "Q0A A", PictureWire(p, 1, 0), PictureWire(p, 1, 1)}));
}

// The type word (bytes 0 and 1) must be 3 and the length word 4; anything
// else ends the run before any size is printed or anything fetched.
class WrongSizeWord : public ::testing::TestWithParam<const char*> {};

TEST_P(WrongSizeWord, EndsTheRun) {
    OneCard one(Pattern(700, 3));
    RunResult run = RunOne(one.card, GetParam());

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, InitLines() + kCountLine + "001 / 001 ");
    EXPECT_EQ(run.err, "Error reading \n");
    EXPECT_TRUE(run.files.empty());
    const ProgramInfo& p = Info("picdl115");
    EXPECT_EQ(run.wire(), Join({LinkWire(p), "Q0A A", PictureWire(p, 1, 0)}));
}

INSTANTIATE_TEST_SUITE_P(Cases, WrongSizeWord,
                         ::testing::Values("reply-type=size:0x0002", "reply-type=size:0x0103",
                                           "reply-length=size:5"));

// Short page-count replies: each is retried without an acknowledgement, and
// the tenth ends the run.
struct CountCase {
    int shortReplies;
    int status;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.shortReplies << " short"; }

class ShortCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(ShortCount, IsRetriedUpToTenTimes) {
    const CountCase& c = GetParam();
    OneCard one(Pattern(500, 4));
    RunResult run = RunOne(one.card, Format("short-count=%d", c.shortReplies));

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, c.status);
    std::string retries;
    for (int i = 0; i < 9; ++i) retries += "Retry Get Number Of Pages ..";
    std::vector<std::string> queries(static_cast<size_t>(std::min(c.shortReplies, 10)), "Q0A");
    const ProgramInfo& p = Info("picdl115");
    if (c.status == 0) {
        EXPECT_EQ(run.out, InitLines() + kCountLine + PageOut(1, 1, 500, "pic00001.jpg"));
        EXPECT_EQ(run.err, retries + Dots(500, 2048) + "\n");
        EXPECT_EQ(run.wire(), Join({LinkWire(p), Join(queries), "Q0A A", PictureWire(p, 1, 1)}));
        EXPECT_EQ(run.files.size(), 1u);
    } else {
        EXPECT_EQ(run.out, InitLines());
        EXPECT_EQ(run.err, retries + "Cannot Get Number Of Pages \nAbort\n");
        EXPECT_EQ(run.wire(), Join({LinkWire(p), Join(queries)}));
        EXPECT_TRUE(run.files.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortCount, ::testing::Values(CountCase{9, 0}, CountCase{10, 1}));

// A page-count reply that comes after the read time-out: the query is sent
// again, the late reply is taken for it, and the second reply, which
// follows, is dropped before the picture's wake instead of being read as
// its answers.
TEST(LateCount, CostsOneQueryAndNoPicture) {
    OneCard one(Pattern(500, 6));
    RunResult run = RunOne(one.card, "late=count:6000");

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "Retry Get Number Of Pages .." + Dots(500, 2048) + "\n");
    EXPECT_EQ(run.out, InitLines() + kCountLine + PageOut(1, 1, 500, "pic00001.jpg"));
    EXPECT_EQ(run.wire(), Join({LinkWire(Info("picdl115")), "Q0A Q0A A", PictureWire(Info("picdl115"), 1, 1)}));
}

// Empty packets are acknowledged without a dot, ten in a row; one more
// fails the attempt unanswered, so a camera that sends nothing else uses
// the ten attempts up and the run ends.
TEST(ZeroLengthPacket, EmptyPacketsForEverEndTheRun) {
    OneCard one(Pattern(500, 5));
    RunOptions options;
    options.card = one.card.dir();
    options.sim = "packet=0";
    options.timeLimitSeconds = 20;
    RunResult run = RunProgram("picdl115", options);

    ASSERT_FALSE(run.timedOut) << "received for good";
    EXPECT_EQ(run.status, 1);
    std::string err, out = InitLines() + kCountLine, wire = Join({LinkWire(Info("picdl115")), "Q0A A"});
    for (int attempt = 0; attempt < 10; ++attempt) {
        err += attempt == 0 ? "Empty Packet Error \n" : "Retry GetAPicture\nEmpty Packet Error \n";
        out += PageStart(1, 1, 500);
        wire = Join({wire, PictureWire(Info("picdl115"), 1, 0), "F0E", Acks(10)});
    }
    EXPECT_EQ(run.err, err + "Cannot get picture \nAbort \n");
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.wire(), wire);
    EXPECT_TRUE(run.files.empty());
}

// A picture of no bytes cannot be given a buffer: abnormal end, no file.
TEST(SizeZero, EndsAbnormally) {
    OneCard one("");
    RunResult run = RunOne(one.card, "");

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, InitLines() + kCountLine + PageStart(1, 1, 0));
    EXPECT_EQ(run.err, "Cannot alloc packet buffer for file write\nAbnormal program termination\n");
    EXPECT_TRUE(run.files.empty());
}

}  // namespace
}  // namespace e2e
