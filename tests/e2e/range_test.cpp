// Page ranges on a camera of five pictures: resolution against the page
// count, the range checks, and the retries of a failing page.
#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace e2e {
namespace {

constexpr int32_t kPacket = 300;
// In packets of 300 bytes the five pictures take 1, 1, 4, 2 and 2 packets. The wire expectations
// below write some of these counts out as plain numbers, so a change here or to kPacket has to be
// carried there.
const int32_t kSizes[5] = {100, 250, 1000, 400, 500};  // page 3 comes in 300, 300, 300, 100

// dir must stay above card: members are initialized in the order of declaration, and card's folder
// is built from dir. No two pictures have the same size, so a picture saved under another page's
// name fails the comparison of files.
struct FiveCard {
    TempDir dir;
    Card card{dir / "card"};
    FiveCard() {
        for (int i = 0; i < 5; ++i) card.add(Pattern(kSizes[i], 100 + i), Pattern(40, 200 + i));
    }
};

RunResult RunRange(const std::string& program, const Card& card, std::vector<std::string> args,
              const std::string& faults = "") {
    RunOptions options;
    options.args = std::move(args);
    options.card = card.dir();
    options.sim = Join({Format("packet=%d", kPacket), faults});
    return RunProgram(program, options);
}

// Pages count from 1 and kSizes from 0, so page 3 reads kSizes[2], 1000 bytes.
std::string Good(int page) { return PageOut(page, 5, kSizes[page - 1], PictureName(page)); }
std::string GoodErr(int page) { return Dots(kSizes[page - 1], kPacket) + "\n"; }

struct RangeCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<int> pages;  // fetched in this order
    int status;
    // Zero when a bound is refused: the page count has been read by then, but no attempt goes out.
    int attempts;            // attempts at the range
    std::string errTail;     // standard error after the pages' dots
};

// GoogleTest finds this by argument-dependent lookup and names the case in a failure message
// instead of dumping the struct's bytes.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class Range : public ::testing::TestWithParam<std::tuple<const char*, RangeCase>> {};

// Ten attempts have nine retries between them. This has to be defined above kRangeCases, which
// copies it while it is being initialized; within one source file that happens in order of
// definition.
const std::string kNineRetries = [] {
    std::string s;
    for (int i = 0; i < 9; ++i) s += "Retry GetAPicture\n";
    return s;
}();

// A negative bound counts back from the page count of 5: -f -2 passes over 5 - 2 = 3 pages and
// starts at page 4, and -t -1 ends at page 4. A start of 6, one past the last page, names nothing
// and still succeeds, so 7 is the first start refused, while an end of 6 is refused already.
const RangeCase kRangeCases[] = {
    {"NoOptions", {}, {1, 2, 3, 4, 5}, 0, 1, ""},
    {"LastTwo", {"-f", "-2"}, {4, 5}, 0, 1, ""},
    {"AllButLast", {"-t", "-1"}, {1, 2, 3, 4}, 0, 1, ""},
    {"StartAtCount", {"-f", "6"}, {}, 0, 1, ""},
    {"StartPastCount", {"-f", "7"}, {}, 1, 0, "start 6 is larger than all pages 5"},
    {"EndPastCount", {"-t", "6"}, {}, 1, 0, "end 6 is larger than all pages 5"},
    // Every attempt ends at once short of the end bound.
    {"EmptyRange", {"-f", "3", "-t", "0"}, {}, 1, 10, kNineRetries + "Cannot get picture \nAbort \n"},
    // Counting back past the first page starts at the first page.
    {"StartBeforeFirst", {"-f", "-7"}, {1, 2, 3, 4, 5}, 0, 1, ""},
    {"OnePage", {"-f", "3", "-t", "3"}, {3}, 0, 1, ""},
};

TEST_P(Range, FetchesThePagesItNames) {
    const auto& [program, c] = GetParam();
    const ProgramInfo& p = Info(program);
    FiveCard five;
    RunResult run = RunRange(program, five.card, c.args);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, c.status);
    std::string out = InitLines() + "This Camedia has 5 pages \n", err;
    std::map<std::string, std::string> files;
    std::vector<std::string> wire{LinkWire(p), "Q0A A"};
    // All attempts are put ahead of all pages, which is the true order only while a case with more
    // than one attempt fetches no page, as EmptyRange does.
    for (int a = 0; a < c.attempts; ++a) wire.push_back(AttemptWire(p));
    for (int page : c.pages) {
        out += Good(page);
        err += GoodErr(page);
        files[PictureName(page)] = five.card.picture(page);
        wire.push_back(PictureWire(p, page, Packets(kSizes[page - 1], kPacket)));
    }
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, err + c.errTail);
    EXPECT_EQ(run.files, files);
    EXPECT_EQ(run.wire(), Join(wire));
    EXPECT_EQ(run.refusals(), "");
}

// Each program runs each case. The name joins both, as in picdl115_LastTwo, because GoogleTest
// wants names that are unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Range, ::testing::Combine(::testing::ValuesIn(kPrograms), ::testing::ValuesIn(kRangeCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

class RangeRun : public ::testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(All, RangeRun, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param); });

// Unlike the EmptyRange case, a range that is empty because the camera is empty counts as done:
// one attempt, no retry and status 0.
TEST_P(RangeRun, EmptyCameraFetchesNothing) {
    const ProgramInfo& p = Info(GetParam());
    TempDir dir;
    Card card(dir / "card");
    RunResult run = RunRange(p.name, card, {});

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, InitLines() + "This Camedia has 0 pages \n");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.files.empty());
    EXPECT_EQ(run.wire(), Join({LinkWire(p), "Q0A A", AttemptWire(p)}));
}

// Page 3's last packet fails its checksum once: pages 1 and 2 stay fetched,
// and the second attempt resumes at page 3.
TEST_P(RangeRun, PageFailingOnceIsFetchedOnTheSecondAttempt) {
    const ProgramInfo& p = Info(GetParam());
    FiveCard five;
    RunResult run = RunRange(p.name, five.card, {}, "checksum=3:4");

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    // Page 3 shows twice: its start alone from the failed attempt, then the whole text with marks
    // and file name.
    EXPECT_EQ(run.out, InitLines() + "This Camedia has 5 pages \n" + Good(1) + Good(2) + PageStart(3, 5, 1000) +
                           Good(3) + Good(4) + Good(5));
    // The failed attempt leaves 18 dots, six for each of the three packets before the bad one, and
    // the error message follows them without a line end.
    EXPECT_EQ(run.err, GoodErr(1) + GoodErr(2) + Dots(1000, kPacket, 4) + "Packet Checksum Error \n" +
                           "Retry GetAPicture\n" + GoodErr(3) + GoodErr(4) + GoodErr(5));
    std::map<std::string, std::string> files;
    for (int page = 1; page <= 5; ++page) files[PictureName(page)] = five.card.picture(page);
    EXPECT_EQ(run.files, files);

    // The failed packet is not acknowledged, and the page starts again.
    std::string attempt = AttemptWire(p);
    // PictureWire with 0 packets stops short of the fetch, so F0E and the three answers are
    // written out. The retry repeats the attempt's opening but neither the link setup nor the page
    // count query.
    EXPECT_EQ(run.wire(), Join({LinkWire(p), "Q0A A", attempt, PictureWire(p, 1, 1), PictureWire(p, 2, 1),
                                PictureWire(p, 3, 0), "F0E A A A", attempt, PictureWire(p, 3, 4),
                                PictureWire(p, 4, 2), PictureWire(p, 5, 2)}));
}

// Packet 2 of page 3 is bad on every attempt. The tenth failure ends the run with status 1; pages
// 1 and 2 keep their files, and pages 4 and 5 are never asked for.
TEST_P(RangeRun, PageFailingTenTimesAborts) {
    const ProgramInfo& p = Info(GetParam());
    FiveCard five;
    RunResult run = RunRange(p.name, five.card, {}, "checksum-always=3:2");

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    std::string out = InitLines() + "This Camedia has 5 pages \n" + Good(1) + Good(2);
    std::string err = GoodErr(1) + GoodErr(2);
    std::string attempt = AttemptWire(p);
    std::vector<std::string> wire{LinkWire(p), "Q0A A", attempt, PictureWire(p, 1, 1), PictureWire(p, 2, 1)};
    for (int a = 0; a < 10; ++a) {
        // The first attempt's opening is already in the list, ahead of pages 1 and 2, which that
        // attempt fetched.
        if (a > 0) {
            err += "Retry GetAPicture\n";
            wire.push_back(attempt);
        }
        out += PageStart(3, 5, 1000);
        err += Dots(1000, kPacket, 2) + "Packet Checksum Error \n";
        wire.push_back(PictureWire(p, 3, 0));
        wire.push_back("F0E A");
    }
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, err + "Cannot get picture \nAbort \n");
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", five.card.picture(1)},
                                                              {"pic00002.jpg", five.card.picture(2)}}));
    EXPECT_EQ(run.wire(), Join(wire));
}

}  // namespace
}  // namespace e2e
