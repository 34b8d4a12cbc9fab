// Downloading the pictures of a page range, with retries.
#include <cstdint>

#include "camera/camera.h"
#include "profiles/profile.h"
#include "camera/console.h"
#include "serial/serial.h"
#include "frontend/frontend.h"

constexpr int32_t RangeAttempts = 10;

// Page indexes are 16-bit: the loop goes no further than the last index
// that one can address.
constexpr int32_t AddressablePages = INT16_MAX + 1;

[[noreturn]] static void EndRange(void) {
    SerialOps.close();
    dos_exit(1);
}

// Resolves the range against the camera's page count and fetches its pages.
// A failed page is tried again from where it failed, ten attempts in all for
// the whole range; then the run ends.
void GetPictureRange(uint16_t port, uint16_t speedCode, int32_t startIndex, int32_t endBound) {
    const int32_t pages = GetNumberOfPages(port, speedCode);
    Print("This Camedia has %ld pages \n", static_cast<long>(pages));

    if (endBound < 0) endBound += pages;
    if (startIndex < 0) startIndex += pages;
    if (endBound == EndPageDefault) endBound = pages;
    // Counting back further than the camera holds starts at its first page.
    if (startIndex < 0) startIndex = 0;
    if (startIndex > pages) {
        PrintErr("start %ld is larger than all pages %ld", static_cast<long>(startIndex), static_cast<long>(pages));
        EndRange();
    }
    if (endBound > pages) {
        PrintErr("end %ld is larger than all pages %ld", static_cast<long>(endBound), static_cast<long>(pages));
        EndRange();
    }
    const int32_t loopEnd = endBound < AddressablePages ? endBound : AddressablePages;

    for (int32_t attempt = 0; attempt < RangeAttempts; ++attempt) {
        if (attempt > 0) PrintErr("Retry GetAPicture\n");
        if constexpr (Profile.RangeAttemptFrame != NoFrame) {
            uint8_t answer = 0;
            SerialWriteAll(port, SpeedFrame(Profile.RangeAttemptFrame), LongFrameLength);
            Pause(Profile.StepPause);
            SerialRead(port, &answer, 1);
        }
        int32_t index = startIndex;
        for (; index < loopEnd; ++index) {
            Print("%03d / %03ld ", static_cast<int>(index + 1), static_cast<long>(pages));
            if (GetAPicture(port, static_cast<int16_t>(index)) != 0) {
                startIndex = index;
                break;
            }
        }
        if (index == loopEnd) return;
    }
    PrintErr("Cannot get picture \nAbort \n");
    EndRange();
}
