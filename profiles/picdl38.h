// picdl38: moves the link to 38400 bit/s.
#define PROFILE_HELD_SPEED_FRAMES 4

// Supplies constants that profile.h checks while compiling: raising LinkSpeedFrame from 3 without
// raising the macro from 4 fails its static_assert.
constexpr BuildProfile Profile = {
    .name = "picdl38",
    .StepPause = 3,
    .LinkSpeedFrame = 3,
    .FastPortConfig = 38400,
    .PictureSpeedFrame = 3,
    .PictureCloseFrame = 3,
    .ThumbnailRewake = false,
    .RangeAttemptFrame = NoFrame,
    .UsageLine = "Usage %s : -s speed -f startpage -t endpage [-T]\n",
};
