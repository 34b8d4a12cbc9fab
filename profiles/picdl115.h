// picdl115: moves the link to 115200 bit/s.
#define PROFILE_HELD_SPEED_FRAMES 6

// Fills the build's constants; link frame 5 makes HeldSpeedFrames 5 + 1 = 6, which must equal the
// macro above.
constexpr BuildProfile Profile = {
    .name = "picdl115",
    .StepPause = 2,
    .LinkSpeedFrame = 5,
    .FastPortConfig = 115200,
    .PictureSpeedFrame = 5,
    .PictureCloseFrame = 5,
    .ThumbnailRewake = false,
    .RangeAttemptFrame = NoFrame,
    .UsageLine = "Usage %s : -f startpage -t endpage [-T]\n",
};
