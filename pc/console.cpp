#include "pc/console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pc {

namespace {

bool LocaleIsUtf8() {
    // The first of these that is set decides, as for the C library's locale.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return std::strstr(value, "UTF-8") || std::strstr(value, "utf8") ||
                                    std::strstr(value, "UTF8") || std::strstr(value, "utf-8");
    }
    return true;
}

void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The double-byte characters of the program's one Japanese message.
struct DoubleByte {
    uint8_t lead, trail;
    uint32_t code;
};
constexpr DoubleByte kKanji[] = {
    {0x8E, 0xF3, 0x53D7},  // 受
    {0x90, 0x4D, 0x4FE1},  // 信
    {0x82, 0xAA, 0x304C},  // が
    {0x8A, 0x6C, 0x7372},  // 獲
    {0x93, 0xBE, 0x5F97},  // 得
    {0x82, 0xC5, 0x3067},  // で
    {0x82, 0xAB, 0x304D},  // き
    {0x82, 0xDC, 0x307E},  // ま
    {0x82, 0xB9, 0x305B},  // せ
    {0x82, 0xF1, 0x3093},  // ん
};

bool IsLead(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

}  // namespace

std::string Console::shiftJisToUtf8(const std::string& bytes, uint8_t* lead) {
    std::string out;
    for (unsigned char byte : bytes) {
        if (*lead) {
            uint32_t code = 0xFFFD;
            for (const DoubleByte& k : kKanji)
                if (k.lead == *lead && k.trail == byte) code = k.code;
            AppendUtf8(out, code);
            *lead = 0;
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else if (byte >= 0xA1 && byte <= 0xDF) {
            AppendUtf8(out, 0xFF61 + (byte - 0xA1u));  // half-width katakana
        } else if (IsLead(byte)) {
            *lead = byte;
        } else {
            AppendUtf8(out, 0xFFFD);
        }
    }
    return out;
}

Console Console::host(int outFd, int errFd) {
    Console console;
    bool utf8 = LocaleIsUtf8();
    console.out_.fd = outFd;
    console.out_.watched = isatty(outFd);
    console.out_.terminal = utf8 && console.out_.watched;
    console.err_.fd = errFd;
    console.err_.watched = isatty(errFd);
    console.err_.terminal = utf8 && console.err_.watched;
    return console;
}

Console Console::capture(bool stdoutTerminal, bool stderrTerminal) {
    Console console;
    console.out_.terminal = console.out_.watched = stdoutTerminal;
    console.err_.terminal = console.err_.watched = stderrTerminal;
    return console;
}

void Console::emit(Target& target, const char* bytes, size_t count, int limitMs) {
    if (count > 0) target.midLine = bytes[count - 1] != '\n';
    std::string shown = target.terminal ? shiftJisToUtf8(std::string(bytes, count), &target.pendingLead)
                                        : std::string(bytes, count);
    if (target.fd < 0)
        target.text += shown;
    else
        writeAll(target, shown.data(), shown.size(), limitMs);
}

// A closed or broken console loses the output, as on DOS; a reader that went
// away is remembered, for the machine ends the run on it. With a limit, each
// piece waits at most that long for room and is small enough that a write
// into the room a pipe or terminal reports does not block.
void Console::writeAll(Target& target, const char* bytes, size_t count, int limitMs) {
    constexpr size_t kPiece = 256;
    while (count > 0 && !target.closed) {
        size_t piece = count;
        if (limitMs >= 0) {
            pollfd room{target.fd, POLLOUT, 0};
            if (::poll(&room, 1, limitMs) != 1 || !(room.revents & POLLOUT)) return;
            piece = std::min(count, kPiece);
        }
        ssize_t done = ::write(target.fd, bytes, piece);
        if (done < 0) {
            if (errno == EPIPE) target.closed = true;
            if (errno == EINTR && !(givingUp_ && *givingUp_)) continue;
            return;
        }
        bytes += done;
        count -= static_cast<size_t>(done);
    }
}

void Console::write(int handle, const void* bytes, size_t count) {
    const char* text = static_cast<const char*>(bytes);
    if (handle == 2) {
        flush();
        emit(err_, text, count);
        return;
    }
    if (handle != 1) return;
    buffer_.append(text, count);
    if (buffer_.size() >= kBufferSize) flush();
}

void Console::flush() {
    if (buffer_.empty()) return;
    std::string pending;
    pending.swap(buffer_);
    emit(out_, pending.data(), pending.size());
}

void Console::drop() { buffer_.clear(); }

void Console::flushWithin(int limitMs) {
    std::string pending;
    pending.swap(buffer_);
    if (!pending.empty()) emit(out_, pending.data(), pending.size(), limitMs);
}

void Console::idle() {
    if (out_.watched) flush();
}

}  // namespace pc
