// picdl19: keeps the link at 19200 bit/s and wakes the camera again for thumbnails.
#define PROFILE_HELD_SPEED_FRAMES 3

constexpr BuildProfile Profile = {
    .name = "picdl19",
    .StepPause = 3,
    .LinkSpeedFrame = NoFrame,
    .FastPortConfig = 0,
    .PictureSpeedFrame = 2,
    .PictureCloseFrame = 0,
    .ThumbnailRewake = true,
    .RangeAttemptFrame = 0,
    .UsageLine = "Usage %s : -f startpage -t endpage [-T]\n",
};
