// The build profile: the only values in which the four programs differ.
// The build picks one profile file per program through PICDL_PROFILE, its
// name in the profiles folder ("profiles/picdl115.h").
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

// The profile's values agree with one another as the two kinds of program
// need, and the program is named by its link rate (picdl115 runs its link
// at 115200 bit/s, ..., picdl19 stays at 19200): checked in every build.
namespace profile_facts {

// The speed byte of 19200 bit/s, the rate the camera wakes at, and the one
// a picture is closed with where the link stays there.
constexpr int16_t Frame19200 = 2;
constexpr int16_t FrameClose = 0;

constexpr bool ChangesLink = Profile.LinkSpeedFrame != NoFrame;
static_assert(ChangesLink == (Profile.FastPortConfig != 0), "a link change needs both its frame and its rate");
// Pictures come and are closed at the link's own rate; no range attempt or
// thumbnail needs the camera woken again. A link that stays at 19200 is
// woken again for both.
static_assert(!ChangesLink || (Profile.LinkSpeedFrame > Frame19200 && Profile.LinkSpeedFrame <= 5 &&
                               Profile.PictureSpeedFrame == Profile.LinkSpeedFrame &&
                               Profile.PictureCloseFrame == Profile.LinkSpeedFrame &&
                               Profile.RangeAttemptFrame == NoFrame && !Profile.ThumbnailRewake));
static_assert(ChangesLink || (Profile.PictureSpeedFrame == Frame19200 && Profile.PictureCloseFrame == FrameClose &&
                              Profile.RangeAttemptFrame == FrameClose && Profile.ThumbnailRewake));

// The link rate in thousands that the name gives: "picdl" and digits, or 0
// for a name of another shape.
constexpr uint32_t NamedRate(const char* name) {
    for (const char* prefix = "picdl"; *prefix != '\0'; ++prefix, ++name)
        if (*name != *prefix) return 0;
    uint32_t number = 0;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9') return 0;
        number = number * 10 + static_cast<uint32_t>(*name - '0');
    }
    return number;
}
static_assert(NamedRate(Profile.name) == (ChangesLink ? Profile.FastPortConfig : 19200) / 1000,
              "the program is named by its link rate");

}  // namespace profile_facts

#endif
