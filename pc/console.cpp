/*
 * Collects standard output in a buffer and sends both outputs through emit, which converts
 * Shift-JIS for a UTF-8 terminal, then hands the text to the host's output or appends it to the
 * capture string. A host write that fails closes its target, and later text for that target is
 * discarded.
 */
#include "pc/console.h"

#include <utility>

namespace pc {

namespace {

// Takes codes up to 0xFFFF, in one to three bytes: 0x53D7 becomes E5 8F 97.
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
        // The byte after a lead is taken as its trail whatever its value, because trails overlap
        // ASCII and the lead range: in 8A 6C the second byte is not the letter l. A pair missing
        // from the table gives one U+FFFD.
        if (*lead) {
            uint32_t code = 0xFFFD;
            for (const DoubleByte& k : kKanji)
                if (k.lead == *lead && k.trail == byte) code = k.code;
            AppendUtf8(out, code);
            *lead = 0;
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else if (byte >= 0xA1 && byte <= 0xDF) {
            // Both ranges run in the same order, so an offset is enough: 0xB1 becomes U+FF71.
            AppendUtf8(out, 0xFF61 + (byte - 0xA1u));  // half-width katakana
        } else if (IsLead(byte)) {
            *lead = byte;
        } else {
            AppendUtf8(out, 0xFFFD);
        }
    }
    return out;
}

Console Console::host(std::unique_ptr<ConsoleOutput> out, std::unique_ptr<ConsoleOutput> err) {
    Console console;
    // The flags are read before the move, which leaves out null.
    console.out_.watched = out->watched();
    console.out_.terminal = out->showsUtf8();
    console.out_.output = std::move(out);
    console.err_.watched = err->watched();
    console.err_.terminal = err->showsUtf8();
    console.err_.output = std::move(err);
    return console;
}

Console Console::capture(bool stdoutTerminal, bool stderrTerminal) {
    Console console;
    console.out_.terminal = console.out_.watched = stdoutTerminal;
    console.err_.terminal = console.err_.watched = stderrTerminal;
    return console;
}

void Console::emit(Target& target, const char* bytes, size_t count, int limitMs) {
    // Judged on the program's own bytes, before conversion, and kept up to date even after the
    // target has closed.
    if (count > 0) target.midLine = bytes[count - 1] != '\n';
    std::string shown = target.terminal ? shiftJisToUtf8(std::string(bytes, count), &target.pendingLead)
                                        : std::string(bytes, count);
    if (!target.output)
        target.text += shown;
    else if (!target.closed && !target.output->write(shown.data(), shown.size(), limitMs, givingUp_))
        target.closed = true;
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
    // A write is appended whole before the size is checked, so 500 bytes waiting and 100 more go
    // out as one block of 600.
    if (buffer_.size() >= kBufferSize) flush();
}

void Console::flush() {
    if (buffer_.empty()) return;
    std::string pending;
    // The buffer is empty before the write starts, so whatever becomes of the write, a later flush
    // cannot send the same text twice.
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
