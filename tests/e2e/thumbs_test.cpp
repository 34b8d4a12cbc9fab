// Thumbnail runs (-T): the opening exchange of each program, one file per
// page, and the replies that are passed over.
#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace e2e {
namespace {

constexpr int32_t kPacket = 512;

class ThumbRun : public ::testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(All, ThumbRun, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param); });

// A caller that passes args replaces the default list whole, so it has to name -T again.
RunResult RunThumbs(const std::string& program, const Card& card, const std::string& faults = "",
                    std::vector<std::string> args = {"-T"}) {
    RunOptions options;
    options.args = std::move(args);
    options.card = card.dir();
    options.sim = Join({Format("packet=%d", kPacket), faults});
    return RunProgram(program, options);
}

// The size is decimal, padded with zeros to eight digits: 1000 gives "size = 00001000 ". The casts
// to long match %ld, since int32_t need not be a long. The text up to the size comes out before
// the transfer, so tests of failing thumbnails spell that part out without FileLine.
std::string ThumbOut(int page, int32_t count, int32_t size) {
    return Format("%d/%ld \n", page, static_cast<long>(count)) + Format("size = %08ld ", static_cast<long>(size)) +
           FileLine(size, ThumbName(page));
}

TEST_P(ThumbRun, FetchesEveryThumbnail) {
    const ProgramInfo& p = Info(GetParam());
    TempDir dir;
    Card card(dir / "card");
    // In packets of 512 bytes these take 1, 3 and 40 packets. They are far from the pictures'
    // sizes of about 5000 bytes, so a picture fetched in place of its thumbnail would show.
    const int32_t sizes[] = {300, 1500, 20000};
    for (int i = 0; i < 3; ++i) card.add(Pattern(5000 + i, i + 1), Pattern(sizes[i], i + 21));

    // -f is read and checked, and has no effect on thumbnails.
    RunResult run = RunThumbs(p.name, card, "", {"-T", "-f", "2"});

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    std::string out = InitLines() + "3 pages \n", err;
    std::map<std::string, std::string> files;
    std::vector<std::string> wire{ThumbOpeningWire(p)};
    for (int page = 1; page <= 3; ++page) {
        out += ThumbOut(page, 3, sizes[page - 1]);
        err += Dots(sizes[page - 1], kPacket) + "\n";
        files[ThumbName(page)] = card.thumbnail(page);
        wire.push_back(ThumbWire(page, Packets(sizes[page - 1], kPacket)));
    }
    // S0 is expected once, after the last page, and also when there is no page at all; a run that
    // ends on an error goes without it.
    wire.push_back("S0");
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.files, files);
    EXPECT_EQ(run.wire(), Join(wire));
    EXPECT_EQ(run.refusals(), "");
}

TEST_P(ThumbRun, EmptyCameraFetchesNoThumbnail) {
    const ProgramInfo& p = Info(GetParam());
    TempDir dir;
    Card card(dir / "card");
    RunResult run = RunThumbs(p.name, card);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, InitLines() + "0 pages \n");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.files.empty());
    EXPECT_EQ(run.wire(), Join({ThumbOpeningWire(p), "S0"}));
}

// A thumbnail whose transfer fails is passed over: no file, no retry, and
// the run goes on with the next one.
TEST(Thumbnails, FailedTransferIsPassedOver) {
    TempDir dir;
    Card card(dir / "card");
    for (int i = 0; i < 2; ++i) card.add(Pattern(3000, i + 1), Pattern(1000, i + 31));
    // The t picks the thumbnail of page 1, not its picture. Its 1000 bytes come as 512 and 488, so
    // the second and last packet is the bad one.
    RunResult run = RunThumbs("picdl115", card, "checksum=t1:2");

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    // Page 1's text stops after the size with no line end, so page 2's "2/2" continues the same
    // line. Status 0 therefore does not mean that every thumbnail was saved.
    EXPECT_EQ(run.out, InitLines() + "2 pages \n" + "1/2 \n" + "size = 00001000 " + ThumbOut(2, 2, 1000));
    EXPECT_EQ(run.err, Dots(1000, kPacket, 2) + "Packet Checksum Error \n" + Dots(1000, kPacket) + "\n");
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"thumb002.jpg", card.thumbnail(2)}}));
    // Packet 1 gets its A and packet 2 gets none, yet Q27 still goes out and is answered before
    // page 2 begins.
    EXPECT_EQ(run.wire(), Join({ThumbOpeningWire(Info("picdl115")), "P1 Q0D A F0F A Q27 A", ThumbWire(2, 2), "S0"}));
}

// The thumbnail-size reply is tested after its size is printed and after the
// fetch frame went out.
TEST(Thumbnails, WrongSizeReplyWordEndsTheRun) {
    TempDir dir;
    Card card(dir / "card");
    card.add(Pattern(3000, 1), Pattern(1000, 2));
    // Only the length word of the reply is changed, to 5, so the size is still printed as 1000.
    // Unlike a failed transfer, this ends the run with status 1, and no packet is acknowledged
    // after F0F.
    RunResult run = RunThumbs("picdl115", card, "reply-length=thumbsize:5");

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, InitLines() + "1 pages \n" + "1/1 \n" + "size = 00001000 ");
    EXPECT_EQ(run.err, "Error reading \n");
    EXPECT_TRUE(run.files.empty());
    EXPECT_EQ(run.wire(), Join({ThumbOpeningWire(Info("picdl115")), "P1 Q0D A F0F"}));
}

}  // namespace
}  // namespace e2e
