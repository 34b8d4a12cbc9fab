// The picture's date from its Exif block: any bytes, read as the JPEG a
// camera sent. The fuzzer hands each input over in a block of exactly its
// size, so a read past the end is caught.
#include <cstddef>
#include <cstdint>

#include "camera/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dos_ftime when{};
    if (ReadPictureDate(data, static_cast<uint32_t>(size), &when) == 0) {
        // A date is one DOS can hold.
        if (when.year < 1980 || when.year > 2107 || when.month < 1 || when.month > 12 || when.day < 1 || when.day > 31 ||
            when.hour > 23 || when.minute > 59 || when.second > 59)
            __builtin_trap();
    }
    return 0;
}
