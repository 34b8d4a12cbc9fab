// When a picture was taken, as the camera wrote it into the JPEG: the Exif
// block of the APP1 segment, DateTimeOriginal, else DateTime, each
// "YYYY:MM:DD HH:MM:SS" in the camera's local time.
#ifndef PICDL_CAMERA_EXIF_H
#define PICDL_CAMERA_EXIF_H

#include <cstdint>

#include "seam/dos.h"

// Finds the date in the size bytes of a JPEG and gives it as a file's date
// (seam/dos.h, dos_setftime), to the second. Returns 0, or -1 where the
// picture carries no date DOS can hold:
// no Exif block, a block that is cut short or points outside itself, a text
// that is not a date, a year before 1980 or after 2107. The bytes come from
// the camera and are trusted in nothing: every offset and count is checked
// against the segment before it is used.
int16_t ReadPictureDate(const uint8_t* jpeg, uint32_t size, dos_ftime* when);

#endif
