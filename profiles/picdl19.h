// picdl19: keeps the link at 19200 bit/s and wakes the camera again for thumbnails.
#define PROFILE_HELD_SPEED_FRAMES 3

constexpr BuildProfile Profile = {
    "picdl19",
    3,  // StepPause
    NoFrame,  // LinkSpeedFrame
    0,  // FastPortConfig
    2,  // PictureSpeedFrame
    0,  // PictureCloseFrame
    true,  // ThumbnailRewake
    0,  // RangeAttemptFrame
    "Usage %s : -f startpage -t endpage [-T]\n",
};
