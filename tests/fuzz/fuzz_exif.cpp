// The picture's date from its Exif block: any bytes, read as the JPEG a
// camera sent. The fuzzer hands each input over in a block of exactly its
// size, so a read past the end is caught.
#include <cstddef>
#include <cstdint>

#include "camera/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint16_t date = 0, time = 0;
    if (ReadPictureDate(data, static_cast<uint32_t>(size), &date, &time) == 0) {
        // A date is one DOS can hold.
        const int month = date >> 5 & 0x0F, day = date & 0x1F;
        if (month < 1 || month > 12 || day < 1 || time >> 11 > 23 || (time >> 5 & 0x3F) > 59 || (time & 0x1F) > 29)
            __builtin_trap();
    }
    return 0;
}
