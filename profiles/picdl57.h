// picdl57: moves the link to 57600 bit/s.
#define PROFILE_HELD_SPEED_FRAMES 5

// Defines the Profile that profile.h includes after declaring BuildProfile and NoFrame, which it
// needs; StepPause 2 means 20 ms.
constexpr BuildProfile Profile = {
    .name = "picdl57",
    .StepPause = 2,
    .LinkSpeedFrame = 4,
    .FastPortConfig = 57600,
    .PictureSpeedFrame = 4,
    .PictureCloseFrame = 4,
    .ThumbnailRewake = false,
    .RangeAttemptFrame = NoFrame,
    .UsageLine = "Usage %s : -s speed -f startpage -t endpage [-T]\n",
};
