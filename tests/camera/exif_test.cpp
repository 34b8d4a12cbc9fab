// The date a picture was taken, read from its Exif block: the block as a
// camera writes it in either byte order, and each way it can be wrong.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "camera/exif.h"

namespace {

using Bytes = std::vector<uint8_t>;
using DosDate = dos_ftime;

// Odd seconds, which the date keeps whole.
constexpr DosDate kOriginal = {2001, 2, 3, 4, 5, 7};  // DateTimeOriginal
// Differs from kOriginal in every field, so a result shows which of the two texts it was read
// from.
constexpr DosDate kWritten = {2003, 4, 5, 6, 7, 9};   // DateTime

// Where things lie in the TIFF block the tests build (offsets from its
// start): IFD0 with DateTime and the Exif directory's offset, the Exif
// directory with DateTimeOriginal, then the two texts.
constexpr uint32_t kFirstDirectory = 8;
// A directory is a 2-byte entry count, 12-byte entries and the 4-byte offset of the next
// directory. With IFD0's count at 8, its two entries lie at 10 and 22, its next offset at 34, and
// the Exif directory can begin at 38.
constexpr uint32_t kDateTimeEntry = 10;
constexpr uint32_t kPointerEntry = 22;
constexpr uint32_t kExifDirectory = 38;
// The one entry fills 40 to 51 and the next offset 52 to 55, so the texts begin at 56.
constexpr uint32_t kOriginalEntry = 40;
constexpr uint32_t kDateTimeText = 56;
// Each text takes 20 bytes, 19 characters and a NUL: 56 + 20 = 76, and 76 + 20 = 96, the block's
// size.
constexpr uint32_t kOriginalText = 76;
// The original date's text ends exactly here, so one step more leaves the block: 20 bytes from 77,
// or 21 bytes from 76, end at 97. An offset of 0xFFFFFFF0 plus a count of 20 wraps to 4 in 32
// bits, so a parser that only checked the sum would take it as inside.
constexpr uint32_t kTiffSize = 96;
// In an entry: tag, type, count, value or its offset.
constexpr uint32_t kType = 2, kCount = 4, kValue = 8;

// A camera's JPEG around a TIFF block, built in one byte order; a case
// changes it before it is put together.
struct Picture {
    // put16 and put32 follow this, so a case that changes the block through them works in both
    // byte orders.
    bool bigEndian;
    // The zeros matter: they are the NUL that closes each text and the next-directory offsets that
    // end both chains, none of which the constructor writes.
    Bytes tiff = Bytes(kTiffSize, 0);
    // Copied into the picture as they stand, so a case can also put in stray bytes or a malformed
    // segment.
    std::vector<Bytes> before;  // segments ahead of the Exif segment
    Bytes exifName = {'E', 'x', 'i', 'f', 0, 0};
    int lengthChange = 0;  // added to the Exif segment's length field

    explicit Picture(bool big) : bigEndian(big) {
        tiff[0] = tiff[1] = big ? 'M' : 'I';
        put16(2, 42);
        put32(4, kFirstDirectory);
        put16(kFirstDirectory, 2);
        // Tag 0x0132 is DateTime, and type 2 is ASCII, whose count of 20 includes the closing NUL.
        entry(kDateTimeEntry, 0x0132, 2, 20, kDateTimeText);
        // Tag 0x8769 holds the Exif directory's offset, as one value of type 4, a 32-bit LONG.
        entry(kPointerEntry, 0x8769, 4, 1, kExifDirectory);
        put16(kExifDirectory, 1);
        entry(kOriginalEntry, 0x9003, 2, 20, kOriginalText);
        text(kDateTimeText, "2003:04:05 06:07:09");
        text(kOriginalText, "2001:02:03 04:05:07");
        // An APP0 segment comes first, so the parser has to step over a segment to reach the Exif
        // one.
        before.push_back(Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
    }
    void put16(uint32_t at, uint16_t value) {
        // 0x0132 is stored as 01 32 in big-endian order and as 32 01 in little-endian order.
        tiff[at + (bigEndian ? 0 : 1)] = static_cast<uint8_t>(value >> 8);
        tiff[at + (bigEndian ? 1 : 0)] = static_cast<uint8_t>(value);
    }
    void put32(uint32_t at, uint32_t value) {
        // The halves change places as the bytes within them do: 0x8769 becomes 00 00 87 69 in
        // big-endian order and 69 87 00 00 in little-endian order.
        put16(at + (bigEndian ? 0 : 2), static_cast<uint16_t>(value >> 16));
        put16(at + (bigEndian ? 2 : 0), static_cast<uint16_t>(value));
    }
    void entry(uint32_t at, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        put16(at, tag);
        put16(at + kType, type);
        put32(at + kCount, count);
        put32(at + kValue, value);
    }
    void text(uint32_t at, const std::string& value) {
        // Writes no NUL. A 19-character text leaves the byte after it as it was, so a case can
        // replace a date and keep its ending.
        for (size_t i = 0; i < value.size(); ++i) tiff[at + i] = static_cast<uint8_t>(value[i]);
    }
    static Bytes Segment(uint8_t marker, const Bytes& body) {
        // A segment's length counts its own two bytes but not the marker: a body of 14 bytes gives
        // 16. The length is big-endian in every JPEG, whatever the order of the TIFF block.
        Bytes segment = {0xFF, marker, static_cast<uint8_t>((body.size() + 2) >> 8),
                         static_cast<uint8_t>(body.size() + 2)};
        segment.insert(segment.end(), body.begin(), body.end());
        return segment;
    }
    Bytes jpeg() const {
        Bytes out = {0xFF, 0xD8};
        for (const Bytes& segment : before) out.insert(out.end(), segment.begin(), segment.end());
        Bytes body = exifName;
        body.insert(body.end(), tiff.begin(), tiff.end());
        Bytes exif = Segment(0xE1, body);
        // Only the announced length changes; the bytes stay. The body is 6 + 96 = 102 bytes, so
        // the length is 104. A change of -40 leaves 64, which ends the TIFF block at 56, just
        // before the texts. A change of +40 claims 40 bytes beyond the segment where only 14
        // follow.
        const int length = (exif[2] << 8 | exif[3]) + lengthChange;
        exif[2] = static_cast<uint8_t>(length >> 8);
        exif[3] = static_cast<uint8_t>(length);
        out.insert(out.end(), exif.begin(), exif.end());
        // A short quantization table segment, then the start of scan with two bytes of data, then
        // the end-of-image marker: 14 bytes in all.
        const Bytes rest = {0xFF, 0xDB, 0x00, 0x04, 0x01, 0x02, 0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0xFF, 0xD9};
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    }
};

// The parser sees exactly these bytes, at the end of a page that an
// inaccessible page follows: a read past their end faults at once, with
// or without the sanitizers.
std::optional<DosDate> Read(const Bytes& bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds the size up to whole pages and adds one more, so there is room even for no bytes at
    // all. With 4096-byte pages, 140 bytes give a span of 8192, and the inaccessible page is
    // mapped after that.
    const size_t span = (bytes.size() + page - 1) / page * page + page;
    void* map = mmap(nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::runtime_error("mmap failed");
    uint8_t* base = static_cast<uint8_t*>(map);
    mprotect(base + span, page, PROT_NONE);
    // Placed by its end and not its start: the last byte touches the inaccessible page. For an
    // empty input copy points at that page itself, so reading even one byte faults.
    uint8_t* copy = base + span - bytes.size();
    std::copy(bytes.begin(), bytes.end(), copy);
    // Filled with values no expected date has, so a field that is left unset when the parser
    // reports success shows up as a mismatch.
    DosDate when{0xAAAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    const int16_t result = ReadPictureDate(copy, static_cast<uint32_t>(bytes.size()), &when);
    munmap(map, span + page);
    if (result != 0) return std::nullopt;
    return when;
}

// The tests compare these texts, so DosDate needs no comparison of its own and a failure prints
// both dates readably.
std::string Show(const std::optional<DosDate>& d) {
    if (!d) return "no date";
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d->year, d->month, d->day, d->hour, d->minute,
                  d->second);
    return text;
}

struct Case {
    const char* what;
    // Runs on a freshly built, well-formed picture, so each case spells out only what differs from
    // one.
    std::function<void(Picture&)> change;
    std::optional<DosDate> expected;
};

// The expected date shows how far the parser got: kWritten means that it turned down
// DateTimeOriginal and fell back to DateTime. Many cases with a bad date also set DateTime's tag
// to 0, which takes the fallback away and leaves no date to find. Single bytes written straight
// into tiff are the same in both byte orders; anything wider has to go through put16, put32 or
// entry.
const Case kCases[] = {
    {"as a camera writes it: DateTimeOriginal", [](Picture&) {}, kOriginal},
    {"no DateTimeOriginal: DateTime", [](Picture& p) { p.put16(kOriginalEntry, 0x9004); }, kWritten},
    {"no Exif directory: DateTime", [](Picture& p) { p.put16(kPointerEntry, 0x8825); }, kWritten},
    {"no date at all", [](Picture& p) { p.put16(kPointerEntry, 0x8825); p.put16(kDateTimeEntry, 0x0131); }, std::nullopt},
    {"the Exif directory as type IFD", [](Picture& p) { p.put16(kPointerEntry + kType, 13); }, kOriginal},
    {"the Exif directory's offset of another type: DateTime", [](Picture& p) { p.put16(kPointerEntry + kType, 3); }, kWritten},
    {"the Exif directory's offset counted twice: DateTime", [](Picture& p) { p.put32(kPointerEntry + kCount, 2); }, kWritten},

    // Texts that are not dates, or not dates DOS can hold.
    {"blanks for an unknown date: DateTime", [](Picture& p) { p.text(kOriginalText, "    :  :     :  :  "); }, kWritten},
    {"zeros for an unknown date: DateTime", [](Picture& p) { p.text(kOriginalText, "0000:00:00 00:00:00"); }, kWritten},
    {"neither a date", [](Picture& p) { p.text(kOriginalText, "    :  :     :  :  "); p.text(kDateTimeText, "2003-04-05 06:07:08"); }, std::nullopt},
    {"1979, before DOS's dates: DateTime", [](Picture& p) { p.text(kOriginalText, "1979:12:31 23:59:59"); }, kWritten},
    {"1979 both", [](Picture& p) { p.text(kOriginalText, "1979:12:31 23:59:59"); p.text(kDateTimeText, "1979:01:01 00:00:00"); }, std::nullopt},
    {"the first day DOS holds", [](Picture& p) { p.text(kOriginalText, "1980:01:01 00:00:00"); }, DosDate{1980, 1, 1, 0, 0, 0}},
    {"the last second DOS holds", [](Picture& p) { p.text(kOriginalText, "2107:12:31 23:59:59"); }, DosDate{2107, 12, 31, 23, 59, 59}},
    {"2108, after DOS's dates", [](Picture& p) { p.text(kOriginalText, "2108:01:01 00:00:00"); p.put16(kDateTimeEntry, 0); }, std::nullopt},
    {"29 February of a leap year", [](Picture& p) { p.text(kOriginalText, "2000:02:29 12:00:00"); }, DosDate{2000, 2, 29, 12, 0, 0}},
    {"31 January of a leap year", [](Picture& p) { p.text(kOriginalText, "2000:01:31 12:00:00"); }, DosDate{2000, 1, 31, 12, 0, 0}},
    {"30 April of a leap year", [](Picture& p) { p.text(kOriginalText, "2004:04:30 12:00:00"); }, DosDate{2004, 4, 30, 12, 0, 0}},
    {"month 00", [](Picture& p) { p.text(kOriginalText, "2001:00:01 12:00:00"); p.put16(kDateTimeEntry, 0); }, std::nullopt},
    {"month 00, day 31", [](Picture& p) { p.text(kOriginalText, "2001:00:31 12:00:00"); p.put16(kDateTimeEntry, 0); }, std::nullopt},
    {"day 00", [](Picture& p) { p.text(kOriginalText, "2001:02:00 12:00:00"); p.put16(kDateTimeEntry, 0); }, std::nullopt},
    {"29 February of another year", [](Picture& p) { p.text(kOriginalText, "2100:02:29 12:00:00"); p.text(kDateTimeText, "2001:02:29 12:00:00"); }, std::nullopt},
    {"31 April", [](Picture& p) { p.text(kOriginalText, "2001:04:31 12:00:00"); p.put16(kDateTimeEntry, 0); }, std::nullopt},
    {"month 13", [](Picture& p) { p.text(kOriginalText, "2001:13:01 12:00:00"); p.put16(kDateTimeEntry, 0); }, std::nullopt},
    {"hour 24", [](Picture& p) { p.text(kOriginalText, "2001:02:03 24:00:00"); p.put16(kDateTimeEntry, 0); }, std::nullopt},
    {"minute 60", [](Picture& p) { p.text(kOriginalText, "2001:02:03 23:60:00"); p.put16(kDateTimeEntry, 0); }, std::nullopt},
    {"second 60", [](Picture& p) { p.text(kOriginalText, "2001:02:03 23:59:60"); p.put16(kDateTimeEntry, 0); }, std::nullopt},
    {"a sign among the digits", [](Picture& p) { p.text(kOriginalText, "2001:-2:03 04:05:06"); p.put16(kDateTimeEntry, 0); }, std::nullopt},
    {"the text without its closing NUL", [](Picture& p) { p.put32(kOriginalEntry + kCount, 19); }, kOriginal},
    {"a text too short for a date: DateTime", [](Picture& p) { p.put32(kOriginalEntry + kCount, 18); }, kWritten},
    {"more after the date: DateTime", [](Picture& p) { p.tiff[kOriginalText + 19] = '5'; }, kWritten},
    {"not ASCII: DateTime", [](Picture& p) { p.put16(kOriginalEntry + kType, 7); }, kWritten},

    // Offsets and counts that point outside the block.
    {"the text past the block's end: DateTime", [](Picture& p) { p.put32(kOriginalEntry + kValue, kTiffSize - 19); }, kWritten},
    {"a count past the block's end: DateTime", [](Picture& p) { p.put32(kOriginalEntry + kCount, 21); }, kWritten},
    {"an offset that wraps with its count: DateTime", [](Picture& p) { p.put32(kOriginalEntry + kValue, 0xFFFFFFF0); }, kWritten},
    {"a count that wraps with its offset: DateTime", [](Picture& p) { p.put32(kOriginalEntry + kCount, 0xFFFFFFF0); }, kWritten},
    {"the Exif directory outside the block: DateTime", [](Picture& p) { p.put32(kPointerEntry + kValue, 0xFFFFFFFE); }, kWritten},
    {"the Exif directory's entries past the end: DateTime", [](Picture& p) { p.put16(kExifDirectory, 5); }, kWritten},
    {"IFD0 outside the block", [](Picture& p) { p.put32(4, kTiffSize - 1); }, std::nullopt},
    {"IFD0 of 65535 entries", [](Picture& p) { p.put16(kFirstDirectory, 0xFFFF); }, std::nullopt},
    {"IFD0 of no entries", [](Picture& p) { p.put16(kFirstDirectory, 0); }, std::nullopt},
    {"the Exif directory ending where the block ends",
     [](Picture& p) {
         // Room for an entry count and one entry but no next offset: the directory runs from 96 to
         // 110, the new end of the block. The date must still be found, so a parser may not insist
         // on those last four bytes.
         p.tiff.resize(kTiffSize + 2 + 12);
         p.put32(kPointerEntry + kValue, kTiffSize);
         p.put16(kTiffSize, 1);
         p.entry(kTiffSize + 2, 0x9003, 2, 20, kOriginalText);
         // Empties the directory at the old place, so the date can only come from the new one.
         p.put16(kExifDirectory, 0);
     },
     kOriginal},
    // Directories that point round: each is read once, whatever it says.
    {"the Exif directory is IFD0: DateTime", [](Picture& p) { p.put32(kPointerEntry + kValue, kFirstDirectory); }, kWritten},
    {"the Exif directory's next is itself", [](Picture& p) { p.put32(kOriginalEntry + 12, kExifDirectory); }, kOriginal},
    {"IFD0's next is IFD0", [](Picture& p) { p.put32(kPointerEntry + 12, kFirstDirectory); }, kOriginal},

    // The header and the segment around it.
    {"no byte order", [](Picture& p) { p.tiff[1] = p.tiff[0] == 'I' ? 'M' : 'I'; }, std::nullopt},
    {"not 42", [](Picture& p) { p.put16(2, 43); }, std::nullopt},
    {"not Exif", [](Picture& p) { p.exifName[4] = 'X'; }, std::nullopt},
    {"the segment's length past the picture's end", [](Picture& p) { p.lengthChange = 40; }, std::nullopt},
    {"a segment length below 2", [](Picture& p) { p.before.push_back({0xFF, 0xE2, 0x00, 0x01}); }, std::nullopt},
    {"the segment cut before the texts", [](Picture& p) { p.lengthChange = -40; }, std::nullopt},
    {"another APP1 (XMP) first, then Exif",
     [](Picture& p) { p.before.push_back(Picture::Segment(0xE1, {'h', 't', 't', 'p', ':', '/', '/', 0})); }, kOriginal},
    {"fill bytes and a restart marker before it", [](Picture& p) { p.before.push_back({0xFF, 0xFF, 0xFF, 0xD3}); }, kOriginal},
    {"one fill byte before its marker", [](Picture& p) { p.before.push_back({0xFF}); }, kOriginal},
    {"the picture's data before it", [](Picture& p) { p.before.push_back({0xFF, 0xDA, 0x00, 0x02, 0x00}); }, std::nullopt},
    {"no marker where a segment begins", [](Picture& p) { p.before.push_back({0x00}); }, std::nullopt},
};

TEST(PictureDate, EveryCaseInBothByteOrders) {
    for (const Case& c : kCases) {
        for (bool big : {false, true}) {
            // Built anew for each run, because the case's change alters it.
            Picture picture(big);
            c.change(picture);
            EXPECT_EQ(Show(Read(picture.jpeg())), Show(c.expected)) << c.what << (big ? " (big-endian)" : " (little-endian)");
        }
    }
}

// Every cut of the picture, as a transfer that came short would leave it:
// no read outside the bytes, and a date only once the whole Exif segment
// is there.
TEST(PictureDate, EveryLengthOfACutPicture) {
    for (bool big : {false, true}) {
        const Bytes whole = Picture(big).jpeg();
        // The start marker, the JFIF segment (4 + 14), the Exif segment's marker and length, its
        // name and the TIFF block: 126 bytes.
        const size_t exifEnd = 2 + 18 + 4 + 6 + kTiffSize;
        for (size_t length = 0; length <= whole.size(); ++length) {
            // The DateTime text is complete from 106 bytes on, yet no date is expected before 126:
            // a segment that runs past the end of the picture is refused whole, not read as far as
            // it goes.
            const std::optional<DosDate> expected = length >= exifEnd ? std::optional<DosDate>(kOriginal) : std::nullopt;
            EXPECT_EQ(Show(Read(Bytes(whole.begin(), whole.begin() + length))), Show(expected)) << length << " bytes";
        }
        // Bytes that do not begin with the start-of-image marker are no picture, even if that
        // marker comes later.
        EXPECT_EQ(Show(Read({0xFF, 0xD9, 0xFF, 0xD8})), "no date");
    }
}

// A TIFF block too short for its header, the picture ending with it:
// nothing is read past its last byte.
TEST(PictureDate, ATiffBlockShorterThanItsHeader) {
    for (bool big : {false, true}) {
        // Goes up to 8, where the header is whole but its IFD0 offset of 8 points at the very end,
        // with no room for an entry count.
        for (size_t length = 0; length <= 8; ++length) {
            const Bytes tiff = Picture(big).tiff;
            Bytes body = {'E', 'x', 'i', 'f', 0, 0};
            body.insert(body.end(), tiff.begin(), tiff.begin() + static_cast<long>(length));
            Bytes jpeg = {0xFF, 0xD8};
            // Segment works out the length from the shortened body, so the segment itself is well
            // formed and only the TIFF block is too short.
            const Bytes segment = Picture::Segment(0xE1, body);
            jpeg.insert(jpeg.end(), segment.begin(), segment.end());
            EXPECT_EQ(Show(Read(jpeg)), "no date") << length << " bytes" << (big ? " (big-endian)" : "");
        }
    }
}

}  // namespace
