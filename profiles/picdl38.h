// picdl38: moves the link to 38400 bit/s.
#define PROFILE_HELD_SPEED_FRAMES 4

constexpr BuildProfile Profile = {
    "picdl38",
    3,  // StepPause
    3,  // LinkSpeedFrame
    38400,  // FastPortConfig
    3,  // PictureSpeedFrame
    3,  // PictureCloseFrame
    false,  // ThumbnailRewake
    NoFrame,  // RangeAttemptFrame
    "Usage %s : -s speed -f startpage -t endpage [-T]\n",
};
