// The build profile: the only values in which the four programs differ.
// The build picks one profile file per program through PICDL_PROFILE.
#ifndef PICDL_PROFILES_PROFILE_H
#define PICDL_PROFILES_PROFILE_H

#include <cstdint>

// A speed frame named by its speed byte, or none.
constexpr int16_t NoFrame = -1;

struct BuildProfile {
    const char* name;           // the program this profile builds
    uint16_t StepPause;         // 10 ms units between protocol steps
    int16_t LinkSpeedFrame;     // speed byte 0 to 5, or NoFrame
    uint32_t FastPortConfig;    // bit rate after the link change, 0 for none
    int16_t PictureSpeedFrame;  // speed byte
    int16_t PictureCloseFrame;  // speed byte
    bool ThumbnailRewake;
    int16_t RangeAttemptFrame;  // speed byte, or NoFrame
    const char* UsageLine;
};

#ifndef PICDL_PROFILE
#error "PICDL_PROFILE must name the profile file of the program being built"
#endif
#include PICDL_PROFILE

// Speed frames held in the template table: SpeedFrame0 to SpeedFrame2 in
// every program, then each one up to the program's link frame.
constexpr int16_t HeldSpeedFrames =
    Profile.LinkSpeedFrame == NoFrame ? 3 : Profile.LinkSpeedFrame + 1;
static_assert(HeldSpeedFrames == PROFILE_HELD_SPEED_FRAMES);

#endif
