#include "pc/trace.h"

#include <cinttypes>

namespace pc {

Trace::Trace(const std::string& path) {
    if (!path.empty()) file_ = std::fopen(path.c_str(), "w");
}

Trace::~Trace() {
    if (file_) std::fclose(file_);
}

static void PrintTime(std::FILE* file, Nanos t) {
    std::fprintf(file, "%" PRIu64 ".%06" PRIu64, t / kSecond, (t % kSecond) / kMicro);
}

// Decimal digits of value at the end of the span that ends at end; returns
// where they start.
static char* Decimal(char* end, uint64_t value, int width = 1) {
    char* p = end;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 || end - p < width);
    return p;
}

// A line per byte, formatted by hand: a trace of a whole card holds half a
// million of them, and the run should not pay for printf on each.
void Trace::byte(Nanos t, Direction direction, uint32_t rate, uint8_t value, bool garbled) {
    if (!file_) return;
    static const char kHex[] = "0123456789abcdef";
    char line[80];
    char* end = line + 40;  // the time is written backwards into the first half
    char* start = Decimal(Decimal(end, (t % kSecond) / kMicro, 6) - 1, t / kSecond);
    end[-7] = '.';
    char* p = end;
    for (const char* d = direction == Direction::ToFarEnd ? " pc>cam " : " cam>pc "; *d; ++d) *p++ = *d;
    char digits[12];
    char* r = Decimal(digits + sizeof digits, rate);
    while (r < digits + sizeof digits) *p++ = *r++;
    *p++ = ' ';
    *p++ = kHex[value >> 4];
    *p++ = kHex[value & 15];
    if (garbled)
        for (const char* g = " garbled"; *g; ++g) *p++ = *g;
    *p++ = '\n';
    std::fwrite(start, 1, static_cast<size_t>(p - start), file_);
}

void Trace::note(Nanos t, const std::string& text) {
    if (!file_) return;
    PrintTime(file_, t);
    std::fprintf(file_, " # %s\n", text.c_str());
}

void Trace::flush() {
    if (file_) std::fflush(file_);
}

}  // namespace pc
