// No read waits for the camera without end: a reply that comes short, or a
// camera that is deaf for a while, costs the read time-out, and the run goes
// on as it does when that answer is wrong or short.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/harness.h"

namespace e2e {
namespace {

const std::string kCountLine = "This Camedia has 1 pages \n";

// A regression waits for good; the harness ends it well before ctest would.
constexpr int kTimeLimit = 20;

RunResult RunBounded(const std::string& program, std::vector<std::string> args, const std::string& sim, const Card& card) {
    RunOptions options;
    options.args = std::move(args);
    options.card = card.dir();
    options.sim = sim;
    options.timeLimitSeconds = kTimeLimit;
    return RunProgram(program, options);
}

struct ShortCase {
    const char* name;
    bool thumbs;
    const char* sim;
    int status;
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class ShortAnswer : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortAnswer, EndsAtTheReadTimeOut) {
    const ShortCase& c = GetParam();
    OneCard one(Pattern(700, 1));
    RunResult run = RunBounded("picdl115", c.thumbs ? std::vector<std::string>{"-T"} : std::vector<std::string>{}, c.sim, one.card);

    ASSERT_FALSE(run.timedOut) << "waited for good";
    EXPECT_EQ(run.status, c.status);
    const ProgramInfo& p = Info("picdl115");
    const std::string name = c.name;
    if (name == "ThumbnailCountShort") {
        // Not examined: the nine bytes that came hold the count.
        EXPECT_EQ(run.out, InitLines() + "1 pages \n1/1 \nsize = 00000064 " + FileLine(64, "thumb001.jpg"));
        EXPECT_EQ(run.err, Dots(64, 2048) + "\n");
        EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"thumb001.jpg", one.card.thumbnail(1)}}));
        EXPECT_EQ(run.wire(), Join({ThumbOpeningWire(p), ThumbWire(1, 1), "S0"}));
    } else if (name == "ThumbnailSizeCut") {
        // As a malformed size reply: the run ends; no byte of the size came.
        EXPECT_EQ(run.out, InitLines() + "1 pages \n1/1 \nsize = 00000000 ");
        EXPECT_EQ(run.err, "Error reading \n");
        EXPECT_TRUE(run.files.empty());
        EXPECT_EQ(run.wire(), Join({ThumbOpeningWire(p), "P1 Q0D A F0F"}));
    } else if (name == "PictureStatusCut") {
        // Not examined: the picture is fetched.
        EXPECT_EQ(run.out, InitLines() + kCountLine + PageOut(1, 1, 700, "pic00001.jpg"));
        EXPECT_EQ(run.err, Dots(700, 2048) + "\n");
        EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", one.card.picture(1)}}));
        EXPECT_EQ(run.wire(), Join({LinkWire(p), "Q0A A", PictureWire(p, 1, 1)}));
    } else if (name == "SelectFrameUnanswered") {
        // The camera is deaf to the select frame: the page is not selected,
        // its size query is refused, and the page is tried again.
        EXPECT_EQ(run.out, InitLines() + kCountLine + "001 / 001 " + PageOut(1, 1, 700, "pic00001.jpg"));
        EXPECT_EQ(run.err, "Retry GetAPicture\n" + Dots(700, 2048) + "\n");
        EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", one.card.picture(1)}}));
        EXPECT_EQ(run.wire(), Join({LinkWire(p), "Q0A A", PictureWire(p, 1, 0), PictureWire(p, 1, 1)}));
    } else {
        FAIL() << "no expectation for " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortAnswer,
                         ::testing::Values(ShortCase{"ThumbnailCountShort", true, "short-count=3", 0},
                                           ShortCase{"ThumbnailSizeCut", true, "cut=thumbsize:3", 1},
                                           ShortCase{"PictureStatusCut", false, "cut=status10:3", 0},
                                           ShortCase{"SelectFrameUnanswered", false, "cut=status10:3 silence=6000", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The camera is deaf for eleven seconds after a cut size reply: picdl19's
// attempt frame and the wake bytes go unanswered, each wake byte is sent
// again after the read time-out and a second of quiet line, at the link's
// rate and 19200 bit/s in turn, and the camera is found once it hears.
class DeafCamera : public ::testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(All, DeafCamera, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(DeafCamera, IsWokenAgainUntilItAnswers) {
    const ProgramInfo& p = Info(GetParam());
    OneCard one(Pattern(700, 2));
    RunResult run = RunBounded(p.name, {}, "cut=size:7 silence=11000", one.card);

    ASSERT_FALSE(run.timedOut) << "waited for good";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, InitLines() + kCountLine + "001 / 001 " + PageOut(1, 1, 700, "pic00001.jpg"));
    EXPECT_EQ(run.err, "Retry GetAPicture\n" + Dots(700, 2048) + "\n");
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", one.card.picture(1)}}));
    // Unanswered wake bytes before the one the camera hears: one at the
    // fast rate and one at 19200 bit/s, or none where the attempt frame's
    // time-out took up the first five seconds.
    const std::string attempt = AttemptWire(p);
    const std::string unanswered = attempt.empty() ? "W W" : "";
    EXPECT_EQ(run.wire(), Join({LinkWire(p), "Q0A A", attempt, PictureWire(p, 1, 0), attempt, unanswered,
                                PictureWire(p, 1, 1)}));
    if (!unanswered.empty()) {
        const std::string before = Join({LinkWire(p), "Q0A A", PictureWire(p, 1, 0)});
        const size_t retry = static_cast<size_t>(std::count(before.begin(), before.end(), ' ')) + 1;
        ASSERT_GT(run.tokens.size(), retry + 2);
        EXPECT_EQ(run.tokens[retry].rate, p.fastRate);
        EXPECT_EQ(run.tokens[retry + 1].rate, 19200u);
        EXPECT_EQ(run.tokens[retry + 2].rate, p.fastRate);
    }
}

// Rates of the wake bytes from the token at index from on, as "F" for the
// program's fast rate and "S" for 19200 bit/s.
std::string WakeRates(const RunResult& run, size_t from, uint32_t fastRate) {
    std::string rates;
    for (size_t i = from; i < run.tokens.size(); ++i)
        if (run.tokens[i].text == "W") rates += run.tokens[i].rate == fastRate && fastRate != 19200 ? "F" : "S";
    return rates;
}

size_t Tokens(const std::string& wire) { return static_cast<size_t>(std::count(wire.begin(), wire.end(), ' ')) + 1; }

// The camera goes away in the middle of a picture for good. Each retry's
// wake is bounded, alternates the rates as the first wake does, and costs
// the attempt: after the ten the run ends with status 1 and nothing
// written.
TEST_P(DeafCamera, GoneForGoodEndsTheRunAfterTheTenAttempts) {
    const ProgramInfo& p = Info(GetParam());
    OneCard one(Pattern(3000, 3));
    RunResult run = RunBounded(p.name, {"-f", "1", "-t", "1"}, "packet=1000 cut-packet=1:2:300 silence=forever", one.card);

    ASSERT_FALSE(run.timedOut) << "woken for good";
    EXPECT_EQ(run.status, 1);
    std::string retries;
    for (int i = 0; i < 9; ++i) retries += "Retry GetAPicture\nCamera does not answer \n";
    EXPECT_EQ(run.err, Dots(3000, 1000, 2) + retries + "Cannot get picture \nAbort \n");
    EXPECT_TRUE(run.files.empty());
    const std::string broken = Join({LinkWire(p), "Q0A A", AttemptWire(p), PictureWire(p, 1, 0), "F0E A"});
    std::string wakes;
    for (int i = 0; i < 9; ++i) wakes += p.fastRate == 0 ? "SSSS" : "FSFS";
    EXPECT_EQ(WakeRates(run, Tokens(broken), p.fastRate), wakes);
}

// The camera is switched off and on in the middle of a picture and comes
// back asleep at 19200 bit/s: the retry finds it there, sets the link up
// again, and the picture comes whole.
TEST_P(DeafCamera, SwitchedOffAndOnIsFoundAtTheSlowRate) {
    const ProgramInfo& p = Info(GetParam());
    OneCard one(Pattern(3000, 4));
    RunResult run = RunBounded(p.name, {}, "packet=1000 cut-packet=1:2:300 silence=3000 restart=1", one.card);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, Dots(3000, 1000, 2) + "Retry GetAPicture\n" + Dots(3000, 1000) + "\n");
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", one.card.picture(1)}}));
    const std::string broken = Join({LinkWire(p), "Q0A A", AttemptWire(p), PictureWire(p, 1, 0), "F0E A"});
    // A fast program: one wake byte unheard at the fast rate, the camera
    // found at 19200 bit/s, the link set up again, then the picture.
    const std::string found = p.fastRate == 0 ? "" : Join({"W", LinkWire(p)});
    EXPECT_EQ(run.wire(), Join({broken, AttemptWire(p), found, PictureWire(p, 1, 3)}));
    EXPECT_EQ(WakeRates(run, Tokens(broken), p.fastRate), p.fastRate == 0 ? "S" : "FSSF");
}

// A camera switched on after the program started is silent at every rate:
// the first wake goes on at 19200 bit/s and a fast rate in turn (the
// program's own first, then another), without a limit, says once what it
// waits for, and finds the camera at 19200.
TEST_P(DeafCamera, SwitchedOnLateIsWaitedFor) {
    const ProgramInfo& p = Info(GetParam());
    OneCard one(Pattern(700, 5));
    RunResult run = RunBounded(p.name, {}, "off=18000", one.card);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "Waiting for the camera to answer: is it connected and switched on? (Ctrl-C stops)\n" +
                           Dots(700, 2048) + "\n");
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", one.card.picture(1)}}));
    // Four wake bytes unheard, five seconds each; the fifth is heard.
    EXPECT_EQ(run.wire(), Join({"W W W W", LinkWire(p), "Q0A A", AttemptWire(p), PictureWire(p, 1, 1)}));
    std::string rates;
    for (size_t i = 0; i < 5; ++i) rates += Format("%u ", run.tokens.at(i).rate);
    const uint32_t other = p.fastRate == 115200 ? 57600 : 115200;
    EXPECT_EQ(rates, Format("19200 %u 19200 %u 19200 ", p.fastRate == 0 ? 115200 : p.fastRate,
                            p.fastRate == 0 ? 57600 : other));
}

}  // namespace
}  // namespace e2e
