// picdl115: moves the link to 115200 bit/s.
#define PROFILE_HELD_SPEED_FRAMES 6

constexpr BuildProfile Profile = {
    "picdl115",
    2,  // StepPause
    5,  // LinkSpeedFrame
    115200,  // FastPortConfig
    5,  // PictureSpeedFrame
    5,  // PictureCloseFrame
    false,  // ThumbnailRewake
    NoFrame,  // RangeAttemptFrame
    "Usage %s : -f startpage -t endpage [-T]\n",
};
