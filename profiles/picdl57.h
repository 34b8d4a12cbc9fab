// picdl57: moves the link to 57600 bit/s.
#define PROFILE_HELD_SPEED_FRAMES 5

constexpr BuildProfile Profile = {
    "picdl57",
    2,  // StepPause
    4,  // LinkSpeedFrame
    57600,  // FastPortConfig
    4,  // PictureSpeedFrame
    4,  // PictureCloseFrame
    false,  // ThumbnailRewake
    NoFrame,  // RangeAttemptFrame
    "Usage %s : -s speed -f startpage -t endpage [-T]\n",
};
