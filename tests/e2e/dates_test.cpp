// The files' dates: each picture dated when it was taken (its Exif block),
// to the second; thumbnails, pictures without a usable date and
// runs with PICDL_FILE_TIME=download dated when they were written. Each
// case runs in the machine's zone and in one with summer time, where the
// sample card's July pictures are an hour off if the zone's rules for the
// day are not applied.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "tests/support/harness.h"

namespace e2e {
namespace {

// The zone the test and the program it runs take, by TZ; "" leaves the
// machine's. Central European time, spelt out, needs no zone files.
class FileDates : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) before_ = tz;
        if (*GetParam() != '\0') setenv("TZ", GetParam(), 1);
        tzset();
    }
    void TearDown() override {
        if (before_) setenv("TZ", before_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> before_;
};
INSTANTIATE_TEST_SUITE_P(Zones, FileDates, ::testing::Values("", "CET-1CEST,M3.5.0,M10.5.0/3"),
                         [](const auto& info) { return std::string(*info.param ? "SummerTime" : "MachineZone"); });

struct Written {
    time_t from, to;
};

// Runs the program in dir (kept) and notes when the run began and ended.
RunResult RunIn(const TempDir& dir, RunOptions options, Written* written) {
    options.workDir = dir.path();
    written->from = std::time(nullptr);
    RunResult run = RunProgram("picdl115", options);
    written->to = std::time(nullptr);
    return run;
}

void ExpectWrittenDuring(const std::string& path, const Written& w) {
    const time_t modified = Modified(path);
    EXPECT_TRUE(modified >= w.from && modified <= w.to)
        << path << " is dated " << ShowTime(modified) << ", not during the run (" << ShowTime(w.from) << " to " << ShowTime(w.to)
        << ")";
}

TEST_P(FileDates, PicturesWhenTakenThumbnailsWhenWritten) {
    const SampleCard sample = LoadSampleCard();
    ASSERT_EQ(sample.pictures.size(), sample.taken.size());
    TempDir dir;
    Written w{};
    RunResult run = RunIn(dir, RunOptions{}, &w);
    ASSERT_EQ(run.status, 0) << run.err;
    for (size_t page = 1; page <= sample.pictures.size(); ++page) {
        const std::string name = PictureName(static_cast<int>(page));
        EXPECT_TRUE(run.files[name] == sample.pictures[page - 1]) << name;
        EXPECT_EQ(ShowTime(Modified(dir / name)), ShowTime(sample.taken[page - 1])) << name;
    }

    // A thumbnail is dated when written, even one that carries a date.
    TempDir cardDir;
    Card card(cardDir / "card");
    card.add(sample.pictures[0], sample.pictures[0]);
    RunOptions thumbs;
    thumbs.args = {"-T"};
    thumbs.card = card.dir();
    run = RunIn(dir, thumbs, &w);
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectWrittenDuring(dir / ThumbName(1), w);
}

TEST_P(FileDates, DownloadTimeKeepsTheTimeOfWriting) {
    TempDir dir;
    RunOptions options;
    options.args = {"-f", "1", "-t", "2"};
    options.environment = {{"PICDL_FILE_TIME", "download"}};
    Written w{};
    RunResult run = RunIn(dir, options, &w);
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectWrittenDuring(dir / PictureName(1), w);
    ExpectWrittenDuring(dir / PictureName(2), w);

    options.environment = {{"PICDL_FILE_TIME", "Download"}};
    run = RunIn(dir, options, &w);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "picdl: PICDL_FILE_TIME=Download: expected download or taken\n");
    EXPECT_EQ(run.out, "");
}

// A picture whose Exif block points outside itself is written whole and
// dated when written; the run is as it would be without the block.
TEST_P(FileDates, ABrokenExifBlockChangesNothingButTheDate) {
    std::string picture = LoadSampleCard().pictures[0];
    // The sample's first picture: SOI, the 18-byte JFIF segment, then the
    // Exif segment; its TIFF block's offset of IFD0 becomes FFFFFFFF.
    const size_t firstDirectory = 2 + 18 + 4 + 6 + 4;
    ASSERT_EQ(picture.substr(2 + 18 + 4, 6), std::string("Exif\0\0", 6));
    picture.replace(firstDirectory, 4, "\xFF\xFF\xFF\xFF");
    OneCard one(picture);
    TempDir dir;
    RunOptions options;
    options.card = one.card.dir();
    Written w{};
    RunResult run = RunIn(dir, options, &w);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, std::string(20, '.') + "\n");
    EXPECT_TRUE(run.files[PictureName(1)] == picture);
    ExpectWrittenDuring(dir / PictureName(1), w);
}

}  // namespace
}  // namespace e2e
