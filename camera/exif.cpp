// The date a picture was taken, from the Exif block in its APP1 segment.
//
// The block is a small TIFF file: a byte order mark ("II" little-endian,
// "MM" big-endian), the number 42, the offset of the first directory
// (IFD0). A directory is a 16-bit count of 12-byte entries (tag, type,
// count, value or the offset of the value); every offset counts from the
// start of the TIFF header. IFD0 holds DateTime and the offset of the Exif
// directory, which holds DateTimeOriginal. Only these two directories are
// read, each once, so a directory that points back at itself or at the
// other is never followed round.
#include "camera/exif.h"

#include <cstdint>
#include <cstring>

constexpr uint8_t MarkerStart = 0xFF;
constexpr uint8_t StartOfImage = 0xD8;
constexpr uint8_t EndOfImage = 0xD9;
constexpr uint8_t StartOfScan = 0xDA;
constexpr uint8_t App1 = 0xE1;
constexpr uint8_t Temporary = 0x01;    // TEM: no length follows
constexpr uint8_t FirstRestart = 0xD0; // RST0 to RST7: no length follows
constexpr uint8_t LastRestart = 0xD7;

constexpr uint8_t ExifName[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint32_t TiffHeaderLength = 8;
constexpr uint16_t TiffMagic = 42;
constexpr uint32_t EntryLength = 12;

constexpr uint16_t DateTimeTag = 0x0132;
constexpr uint16_t ExifDirectoryTag = 0x8769;
constexpr uint16_t DateTimeOriginalTag = 0x9003;
constexpr uint16_t AsciiType = 2;
constexpr uint16_t LongType = 4;
constexpr uint16_t DirectoryType = 13;

// "YYYY:MM:DD HH:MM:SS"; the value's count includes a closing NUL.
constexpr uint32_t DateLength = 19;
constexpr char DatePattern[] = "dddd:dd:dd dd:dd:dd";
constexpr int32_t FirstDosYear = 1980;
constexpr int32_t LastDosYear = 1980 + 127;

// The TIFF block: its bytes, its length, its byte order.
struct Tiff {
    const uint8_t* bytes;
    uint32_t size;
    bool bigEndian;
};

static uint16_t Get16(const Tiff& tiff, uint32_t at) {
    const uint8_t* p = tiff.bytes + at;
    return tiff.bigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

static uint32_t Get32(const Tiff& tiff, uint32_t at) {
    const uint32_t high = Get16(tiff, tiff.bigEndian ? at : at + 2);
    const uint32_t low = Get16(tiff, tiff.bigEndian ? at + 2 : at);
    return high << 16 | low;
}

// True when length bytes from at lie inside the block; no sum that could
// wrap is formed.
static bool Inside(const Tiff& tiff, uint32_t at, uint32_t length) {
    return at <= tiff.size && length <= tiff.size - at;
}

// The Exif segment's TIFF block, found by walking the segments that come
// before the picture's data. 0, or -1 where there is none whole.
static int16_t FindTiff(const uint8_t* jpeg, uint32_t size, Tiff* tiff) {
    if (size < 2 || jpeg[0] != MarkerStart || jpeg[1] != StartOfImage) return -1;
    uint32_t at = 2;
    while (size - at >= 2) {
        if (jpeg[at] != MarkerStart) return -1;
        const uint8_t marker = jpeg[at + 1];
        if (marker == MarkerStart) {  // a fill byte before the marker
            at += 1;
            continue;
        }
        if (marker == StartOfScan || marker == EndOfImage) return -1;
        if (marker == Temporary || (marker >= FirstRestart && marker <= LastRestart)) {
            at += 2;
            continue;
        }
        if (size - at < 4) return -1;
        // The length counts itself, not the marker.
        const uint32_t length = static_cast<uint32_t>(jpeg[at + 2] << 8 | jpeg[at + 3]);
        if (length < 2 || length > size - at - 2) return -1;
        const uint8_t* body = jpeg + at + 4;
        const uint32_t bodyLength = length - 2;
        if (marker == App1 && bodyLength >= sizeof ExifName && std::memcmp(body, ExifName, sizeof ExifName) == 0) {
            tiff->bytes = body + sizeof ExifName;
            tiff->size = bodyLength - static_cast<uint32_t>(sizeof ExifName);
            return 0;
        }
        at += 2 + length;
    }
    return -1;
}

// The entry of tag in the directory at offset directory: its offset, or
// 0 where the directory lies outside the block or has no such entry (no
// entry can be at offset 0, where the header is).
static uint32_t FindEntry(const Tiff& tiff, uint32_t directory, uint16_t tag) {
    if (!Inside(tiff, directory, 2)) return 0;
    const uint32_t count = Get16(tiff, directory);
    if (count > (tiff.size - directory - 2) / EntryLength) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = directory + 2 + i * EntryLength;
        if (Get16(tiff, entry) == tag) return entry;
    }
    return 0;
}

static bool LeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

static int32_t DaysIn(int32_t year, int32_t month) {
    static const int8_t Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && LeapYear(year) ? 29 : Days[month - 1];
}

static int32_t Number(const uint8_t* text, uint32_t digits) {
    int32_t value = 0;
    for (uint32_t i = 0; i < digits; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

// The date of the ASCII entry at entry. 0, or -1 where the entry is not
// such a date.
static int16_t ReadDate(const Tiff& tiff, uint32_t entry, dos_ftime* when) {
    if (Get16(tiff, entry + 2) != AsciiType) return -1;
    const uint32_t count = Get32(tiff, entry + 4);
    // A value of more than four bytes lies at the offset the entry holds.
    if (count < DateLength) return -1;
    const uint32_t offset = Get32(tiff, entry + 8);
    if (!Inside(tiff, offset, count)) return -1;
    const uint8_t* text = tiff.bytes + offset;
    if (count > DateLength && text[DateLength] != '\0') return -1;
    for (uint32_t i = 0; i < DateLength; ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (DatePattern[i] == 'd' ? !digit : text[i] != static_cast<uint8_t>(DatePattern[i])) return -1;
    }
    const int32_t year = Number(text, 4), month = Number(text + 5, 2), day = Number(text + 8, 2);
    const int32_t hour = Number(text + 11, 2), minute = Number(text + 14, 2), second = Number(text + 17, 2);
    if (year < FirstDosYear || year > LastDosYear || month < 1 || month > 12) return -1;
    if (day < 1 || day > DaysIn(year, month) || hour > 23 || minute > 59 || second > 59) return -1;
    *when = dos_ftime{static_cast<uint16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day),
                      static_cast<uint8_t>(hour), static_cast<uint8_t>(minute), static_cast<uint8_t>(second)};
    return 0;
}

int16_t ReadPictureDate(const uint8_t* jpeg, uint32_t size, dos_ftime* when) {
    Tiff tiff{};
    if (FindTiff(jpeg, size, &tiff) != 0 || tiff.size < TiffHeaderLength) return -1;
    if (tiff.bytes[0] == 'I' && tiff.bytes[1] == 'I') {
        tiff.bigEndian = false;
    } else if (tiff.bytes[0] == 'M' && tiff.bytes[1] == 'M') {
        tiff.bigEndian = true;
    } else {
        return -1;
    }
    if (Get16(tiff, 2) != TiffMagic) return -1;
    const uint32_t first = Get32(tiff, 4);

    // DateTimeOriginal, when the Exif directory has one that is a date.
    const uint32_t pointer = FindEntry(tiff, first, ExifDirectoryTag);
    if (pointer != 0) {
        const uint16_t type = Get16(tiff, pointer + 2);
        if ((type == LongType || type == DirectoryType) && Get32(tiff, pointer + 4) == 1) {
            const uint32_t original = FindEntry(tiff, Get32(tiff, pointer + 8), DateTimeOriginalTag);
            if (original != 0 && ReadDate(tiff, original, when) == 0) return 0;
        }
    }
    // Else DateTime, the moment the picture's file was written.
    const uint32_t written = FindEntry(tiff, first, DateTimeTag);
    return written != 0 ? ReadDate(tiff, written, when) : -1;
}
