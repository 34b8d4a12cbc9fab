// The ordinary picture run of each program: what it prints, the files it
// leaves, and the frames it sends in order at each line rate.
#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace e2e {
namespace {

// Runs the programs against a simulated camera and compares exit status, output, files left and
// the frames on the line with expected text built by the harness helpers. Each parameter is a
// program name from kPrograms, and Info turns it into the rates and frames that differ between
// programs. A test fills its card or loads the sample one, runs the program to its end, and only
// then examines the RunResult. WakeLoop stands apart from the suite and runs picdl115 alone.
class TypicalRun : public ::testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(All, TypicalRun, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param); });

// Every token up to and including the link frame goes at 19200 bit/s, every
// later one at the program's fast rate.
void ExpectRates(const RunResult& run, const ProgramInfo& p) {
    bool fast = false;
    for (size_t i = 0; i < run.tokens.size(); ++i) {
        uint32_t want = fast ? p.fastRate : 19200;
        EXPECT_EQ(run.tokens[i].rate, want) << "token " << i << " " << run.tokens[i].text;
        // Tested after the comparison, so the link frame itself is still expected at 19200. With
        // linkFrame 5, the first S5 is checked at 19200 and the next token at fastRate. A negative
        // linkFrame never switches.
        if (p.linkFrame >= 0 && !fast && run.tokens[i].text == Format("S%d", p.linkFrame)) fast = true;
    }
}

TEST_P(TypicalRun, FetchesPagesTwoAndThreeOfFive) {
    const ProgramInfo& p = Info(GetParam());
    TempDir dir;
    Card card(dir / "card");
    // 40000 is too large for a signed 16-bit size and 70000 for an unsigned one, so a size cut to
    // either width would show in the output and the files.
    const int32_t sizes[] = {1000, 40000, 70000, 100, 32768};
    for (int i = 0; i < 5; ++i) card.add(Pattern(sizes[i], i + 1), Pattern(200, i + 11));

    RunOptions options;
    options.args = {"-f", "2", "-t", "3"};
    options.card = card.dir();
    options.sim = "packet=1024";
    RunResult run = RunProgram(p.name, options);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, InitLines() + "This Camedia has 5 pages \n" +
                           PageOut(2, 5, 40000, "pic00002.jpg") + PageOut(3, 5, 70000, "pic00003.jpg"));
    EXPECT_EQ(run.err, Dots(40000, 1024) + "\n" + Dots(70000, 1024) + "\n");
    // The whole map is compared, so a file left for page 1, 4 or 5 fails as well.
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00002.jpg", card.picture(2)},
                                                              {"pic00003.jpg", card.picture(3)}}));
    // The attempt frames are expected once, before page 2, and not again before page 3.
    std::string attempt = AttemptWire(p);
    EXPECT_EQ(run.wire(), Join({LinkWire(p), "Q0A A", attempt, PictureWire(p, 2, Packets(40000, 1024)),
                                PictureWire(p, 3, Packets(70000, 1024))}));
    ExpectRates(run, p);
    EXPECT_EQ(run.refusals(), "");
}

TEST_P(TypicalRun, SpeedFramesOfTheFirstPageAlone) {
    const ProgramInfo& p = Info(GetParam());
    TempDir dir;
    Card card(dir / "card");
    card.add(Pattern(500, 1), Pattern(50, 2));
    card.add(Pattern(600, 3), Pattern(60, 4));

    RunOptions options;
    options.args = {"-f", "1", "-t", "1"};
    options.card = card.dir();
    RunResult run = RunProgram(p.name, options);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    // A program added to kPrograms needs a row here, because at() throws for a missing name.
    const std::map<std::string, std::string> expected = {
        {"picdl115", "S2 S5 S5 S5"}, {"picdl57", "S2 S4 S4 S4"},
        {"picdl38", "S2 S3 S3 S3"},  {"picdl19", "S2 S0 S2 S0"}};
    EXPECT_EQ(run.speedFrames(), expected.at(p.name));
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", card.picture(1)}}));
}

// -s is checked and changes nothing: the same bytes go on the line.
TEST_P(TypicalRun, SpeedOptionLeavesTheExchangeAlone) {
    const ProgramInfo& p = Info(GetParam());
    TempDir dir;
    Card card(dir / "card");
    card.add(Pattern(700, 1), Pattern(70, 2));
    RunOptions options;
    options.card = card.dir();
    RunResult plain = RunProgram(p.name, options);
    // Assignment replaces the arguments while the card stays the same, so the three runs differ in
    // -s alone.
    options.args = {"-s", "115200"};
    RunResult fast = RunProgram(p.name, options);
    options.args = {"-s", "9600"};
    RunResult slow = RunProgram(p.name, options);

    // Without this stop, three runs failing in the same way could match one another.
    ASSERT_EQ(plain.status, 0);
    for (const RunResult* run : {&fast, &slow}) {
        EXPECT_EQ(run->status, 0);
        EXPECT_EQ(run->out, plain.out);
        EXPECT_EQ(run->err, plain.err);
        EXPECT_EQ(run->wire(), plain.wire());
        EXPECT_EQ(run->files, plain.files);
    }
}

// The committed sample card, downloaded whole with no options.
TEST_P(TypicalRun, DownloadsTheSampleCard) {
    SampleCard sample = LoadSampleCard();
    ASSERT_FALSE(sample.pictures.empty()) << "no pictures in " << sample.dir;
    RunResult run = RunProgram(GetParam(), RunOptions{});

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    const int32_t count = static_cast<int32_t>(sample.pictures.size());
    std::string out = InitLines() + Format("This Camedia has %ld pages \n", static_cast<long>(count));
    std::map<std::string, std::string> files;
    // Pages count from 1 and the vector from 0: page 1 is pictures[0].
    for (int page = 1; page <= count; ++page) {
        const std::string& picture = sample.pictures[page - 1];
        out += PageOut(page, count, static_cast<int32_t>(picture.size()), PictureName(page));
        files[PictureName(page)] = picture;
    }
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.files, files);
}

// Answers other than NAK to a wake byte, 0x95 among them, start another pass.
TEST(WakeLoop, WakesUntilNak) {
    TempDir dir;
    Card card(dir / "card");
    card.add(Pattern(100, 1), Pattern(10, 2));
    RunOptions options;
    options.card = card.dir();
    // Three answers that are not NAK cost three wake bytes; the fourth gets its NAK, hence four W
    // before S2.
    options.sim = "junk=00,06,95";
    RunResult run = RunProgram("picdl115", options);

    EXPECT_EQ(run.status, 0);
    // Must stop the test here, since the next check indexes tokens 0 to 4.
    ASSERT_GE(run.tokens.size(), 5u);
    EXPECT_EQ(Join({run.tokens[0].text, run.tokens[1].text, run.tokens[2].text, run.tokens[3].text,
                    run.tokens[4].text}),
              "W W W W S2");
    EXPECT_EQ(run.files.size(), 1u);
}

}  // namespace
}  // namespace e2e
