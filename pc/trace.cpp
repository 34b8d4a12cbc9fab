#include "pc/trace.h"

#include <cstring>
#include <utility>

namespace pc {

namespace {

// Decimal digits of value at the end of the span that ends at end; returns
// where they start.
char* Decimal(char* end, uint64_t value, int width = 1) {
    char* p = end;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 || end - p < width);
    return p;
}

// "seconds.micros" written backwards so that it ends at end.
char* Time(char* end, Nanos t) {
    char* start = Decimal(Decimal(end, (t % kSecond) / kMicro, 6) - 1, t / kSecond);
    end[-7] = '.';
    return start;
}

}  // namespace

Trace::Trace(std::unique_ptr<TraceFile> file) : file_(std::move(file)) {}

Trace::~Trace() {
    if (file_) flush();
}

// A line per byte, formatted by hand: a trace of a whole card holds half a
// million of them, and the run should not pay for printf on each.
void Trace::byte(Nanos t, Direction direction, uint32_t rate, uint8_t value, bool garbled) {
    if (!file_) return;
    static const char kHex[] = "0123456789abcdef";
    char line[80];
    char* end = line + 40;  // the time is written backwards into the first half
    char* start = Time(end, t);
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
    append(start, static_cast<size_t>(p - start));
}

void Trace::note(Nanos t, const std::string& text) {
    if (!file_) return;
    char stamp[32];
    char* end = stamp + sizeof stamp;
    std::string line(Time(end, t), end);
    line += " # ";
    line += text;
    line += '\n';
    append(line.data(), line.size());
}

void Trace::append(const char* text, size_t count) {
    if (length_ + count > kBufferSize) flush();
    if (count > kBufferSize) {
        writeOut(text, count);
        return;
    }
    std::memcpy(buffer_ + length_, text, count);
    length_ += count;
    complete_ = static_cast<std::sig_atomic_t>(length_);
}

void Trace::flush() {
    if (!file_ || length_ == 0) return;
    // No signal handler may write the same lines again while they go out.
    file_->holdSignals();
    writeOut(buffer_, length_);
    length_ = 0;
    complete_ = 0;
    file_->releaseSignals();
}

void Trace::flushFromSignal() {
    if (!file_) return;
    size_t count = static_cast<size_t>(complete_);
    complete_ = 0;
    writeOut(buffer_, count);
}

void Trace::writeOut(const char* text, size_t count) { file_->write(text, count); }

}  // namespace pc
