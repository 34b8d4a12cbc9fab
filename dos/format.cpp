#include "dos/format.h"

#include <stdint.h>

namespace dosrt {

namespace {

// The output: counts every character, stores those that fit.
struct Sink {
    char* out;
    size_t size;
    size_t length;

    void put(char c) {
        if (size != 0 && length < size - 1) out[length] = c;
        ++length;
    }
    void repeat(char c, int count) {
        for (; count > 0; --count) put(c);
    }
};

// A conversion's fields: the '0' flag and a width.
struct Directive {
    bool zero = false;
    int width = 0;
};

// Right-aligned in the width: zeros after the sign for an integer with the
// '0' flag, blanks before it otherwise.
void PutPadded(Sink& sink, const Directive& directive, bool negative, const char* body, int length) {
    const int padding = directive.width - length - (negative ? 1 : 0);
    if (!directive.zero) sink.repeat(' ', padding);
    if (negative) sink.put('-');
    if (directive.zero) sink.repeat('0', padding);
    for (int i = 0; i < length; ++i) sink.put(body[i]);
}

void PutInteger(Sink& sink, const Directive& directive, unsigned long magnitude, bool negative, unsigned base) {
    char digits[24];
    int length = 0;
    do {
        digits[length++] = "0123456789abcdef"[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    char body[24];
    for (int i = 0; i < length; ++i) body[i] = digits[length - 1 - i];
    PutPadded(sink, directive, negative, body, length);
}

}  // namespace

int FormatV(char* out, size_t size, const char* format, va_list args) {
    Sink sink{out, size, 0};
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            sink.put(*p);
            continue;
        }
        const char* start = p++;
        Directive directive;
        if (*p == '0') {
            directive.zero = true;
            ++p;
        }
        while (*p >= '0' && *p <= '9') directive.width = directive.width * 10 + (*p++ - '0');
        // On DOS long and int are both 32 bits; on the host, where this is
        // tested, long is wider.
        const bool isLong = *p == 'l';
        if (isLong) ++p;
        switch (*p) {
        case 'd': {
            const long value = isLong ? va_arg(args, long) : va_arg(args, int);
            const unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
            PutInteger(sink, directive, magnitude, value < 0, 10);
            break;
        }
        case 'u':
        case 'x': {
            const unsigned long value = isLong ? va_arg(args, unsigned long) : va_arg(args, unsigned);
            PutInteger(sink, directive, value, false, *p == 'u' ? 10 : 16);
            break;
        }
        case 'c': {
            const char c = static_cast<char>(va_arg(args, int));
            PutPadded(sink, Directive{false, directive.width}, false, &c, 1);
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (text == nullptr) text = "(null)";
            int length = 0;
            while (text[length] != '\0') ++length;
            PutPadded(sink, Directive{false, directive.width}, false, text, length);
            break;
        }
        case '%':
            sink.put('%');
            break;
        default:
            // Not a conversion this formatter knows: the text stands as it is.
            for (const char* q = start; q <= p && *q != '\0'; ++q) sink.put(*q);
            if (*p == '\0') --p;
            break;
        }
    }
    if (size != 0) out[sink.length < size ? sink.length : size - 1] = '\0';
    return static_cast<int>(sink.length);
}

}  // namespace dosrt
