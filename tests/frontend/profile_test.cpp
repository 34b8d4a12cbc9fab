// Each program's build profile, against the table of the four programs.
#include <gtest/gtest.h>

#include <cstring>

#include "profiles/profile.h"

namespace {

const char TwoOptionUsage[] = "Usage %s : -f startpage -t endpage [-T]\n";
const char ThreeOptionUsage[] = "Usage %s : -s speed -f startpage -t endpage [-T]\n";

const BuildProfile Expected[] = {
    {"picdl115", 2, 5, 115200, 5, 5, false, NoFrame, TwoOptionUsage},
    {"picdl57", 2, 4, 57600, 4, 4, false, NoFrame, ThreeOptionUsage},
    {"picdl38", 3, 3, 38400, 3, 3, false, NoFrame, ThreeOptionUsage},
    {"picdl19", 3, NoFrame, 0, 2, 0, true, 0, TwoOptionUsage},
};

const BuildProfile* ExpectedForThisProgram() {
    for (const BuildProfile& p : Expected)
        if (std::strcmp(p.name, PICDL_PROGRAM) == 0) return &p;
    return nullptr;
}

TEST(BuildProfile, ValuesOfThisProgram) {
    const BuildProfile* expected = ExpectedForThisProgram();
    ASSERT_NE(expected, nullptr) << PICDL_PROGRAM;
    EXPECT_STREQ(Profile.name, expected->name);
    EXPECT_EQ(Profile.StepPause, expected->StepPause);
    EXPECT_EQ(Profile.LinkSpeedFrame, expected->LinkSpeedFrame);
    EXPECT_EQ(Profile.FastPortConfig, expected->FastPortConfig);
    EXPECT_EQ(Profile.PictureSpeedFrame, expected->PictureSpeedFrame);
    EXPECT_EQ(Profile.PictureCloseFrame, expected->PictureCloseFrame);
    EXPECT_EQ(Profile.ThumbnailRewake, expected->ThumbnailRewake);
    EXPECT_EQ(Profile.RangeAttemptFrame, expected->RangeAttemptFrame);
    EXPECT_STREQ(Profile.UsageLine, expected->UsageLine);
}

}  // namespace
