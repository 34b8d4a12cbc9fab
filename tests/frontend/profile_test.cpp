// Each program's build profile: the build picked this program's, and its
// values agree with one another as the two kinds of program need. The
// values themselves show in what the programs do (the step pause in
// tests/camera/pacing_test.cpp, the link change in speed_test.cpp, the usage
// line in tests/frontend/command_line_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "profiles/profile.h"

namespace {

// The speed byte of 19200 bit/s, the rate the camera wakes at, and the one
// a picture is closed with where the link stays there.
constexpr int16_t Frame19200 = 2;
constexpr int16_t FrameClose = 0;

TEST(BuildProfile, IsThisProgramsAndNamedByItsLinkRate) {
    EXPECT_STREQ(Profile.name, PICDL_PROGRAM);
    // picdl115 runs its link at 115200 bit/s, ..., picdl19 stays at 19200.
    const uint32_t linkRate = Profile.FastPortConfig != 0 ? Profile.FastPortConfig : 19200;
    EXPECT_EQ(std::to_string(linkRate / 1000), std::string(PICDL_PROGRAM).substr(5));
}

TEST(BuildProfile, FramesAgreeWithTheLinkChange) {
    const bool changesLink = Profile.LinkSpeedFrame != NoFrame;
    EXPECT_EQ(changesLink, Profile.FastPortConfig != 0) << "a link change needs both its frame and its rate";
    if (changesLink) {
        // Pictures come and are closed at the link's own rate; no range
        // attempt or thumbnail needs the camera woken again.
        EXPECT_GT(Profile.LinkSpeedFrame, Frame19200);
        EXPECT_LE(Profile.LinkSpeedFrame, 5);
        EXPECT_EQ(Profile.PictureSpeedFrame, Profile.LinkSpeedFrame);
        EXPECT_EQ(Profile.PictureCloseFrame, Profile.LinkSpeedFrame);
        EXPECT_EQ(Profile.RangeAttemptFrame, NoFrame);
        EXPECT_FALSE(Profile.ThumbnailRewake);
    } else {
        EXPECT_EQ(Profile.PictureSpeedFrame, Frame19200);
        EXPECT_EQ(Profile.PictureCloseFrame, FrameClose);
        EXPECT_EQ(Profile.RangeAttemptFrame, FrameClose);
        EXPECT_TRUE(Profile.ThumbnailRewake);
    }
}

}  // namespace
