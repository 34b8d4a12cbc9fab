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

struct Directive {
    bool left = false, zero = false, plus = false, space = false, alternate = false;
    int width = 0;
    int precision = -1;  // none
};

int ReadNumber(const char*& p) {
    int value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
    return value;
}

void PutPadded(Sink& sink, const Directive& directive, const char* prefix, const char* body, int bodyLength, int zeros) {
    int prefixLength = 0;
    while (prefix[prefixLength] != '\0') ++prefixLength;
    int padding = directive.width - prefixLength - zeros - bodyLength;
    if (!directive.left) sink.repeat(' ', padding);
    for (int i = 0; i < prefixLength; ++i) sink.put(prefix[i]);
    sink.repeat('0', zeros);
    for (int i = 0; i < bodyLength; ++i) sink.put(body[i]);
    if (directive.left) sink.repeat(' ', padding);
}

void PutInteger(Sink& sink, Directive directive, uint64_t magnitude, bool negative, unsigned base, bool upper, char conversion) {
    char digits[24];
    int length = 0;
    const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // The divisions stay 32-bit where the value fits, as they are calls of
    // the 64-bit helpers otherwise.
    while (magnitude > UINT32_MAX) {
        digits[length++] = alphabet[magnitude % base];
        magnitude /= base;
    }
    for (uint32_t small = static_cast<uint32_t>(magnitude); small != 0; small /= base)
        digits[length++] = alphabet[small % base];
    char body[24];
    for (int i = 0; i < length; ++i) body[i] = digits[length - 1 - i];

    const char* prefix = "";
    if (negative) prefix = "-";
    else if (directive.plus && (conversion == 'd' || conversion == 'i')) prefix = "+";
    else if (directive.space && (conversion == 'd' || conversion == 'i')) prefix = " ";
    if (directive.alternate && length > 0 && base == 16) prefix = upper ? "0X" : "0x";

    int zeros = 0;
    if (directive.precision >= 0) {
        zeros = directive.precision > length ? directive.precision - length : 0;
    } else if (directive.zero && !directive.left) {
        int prefixLength = 0;
        while (prefix[prefixLength] != '\0') ++prefixLength;
        int room = directive.width - prefixLength - length;
        zeros = room > 0 ? room : 0;
        if (length == 0 && zeros == 0) zeros = 1;
    } else if (length == 0) {
        zeros = 1;  // the value 0 with no precision prints "0"
    }
    if (directive.alternate && base == 8 && zeros == 0 && (length == 0 || body[0] != '0')) zeros = 1;
    if (directive.precision >= 0) directive.zero = false;
    PutPadded(sink, directive, prefix, body, length, zeros);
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
        for (;; ++p) {
            if (*p == '-') directive.left = true;
            else if (*p == '0') directive.zero = true;
            else if (*p == '+') directive.plus = true;
            else if (*p == ' ') directive.space = true;
            else if (*p == '#') directive.alternate = true;
            else break;
        }
        if (*p == '*') {
            directive.width = va_arg(args, int);
            if (directive.width < 0) {
                directive.left = true;
                directive.width = -directive.width;
            }
            ++p;
        } else {
            directive.width = ReadNumber(p);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                directive.precision = va_arg(args, int);
                if (directive.precision < 0) directive.precision = -1;
                ++p;
            } else {
                directive.precision = ReadNumber(p);
            }
        }
        // 0: int, 1: long, 2: long long, 3: size_t / ptrdiff_t, 4: intmax_t;
        // hh and h are read as int and cut afterwards.
        int size_class = 0, narrow = 0;
        for (;; ++p) {
            if (*p == 'l') size_class = size_class == 1 ? 2 : 1;
            else if (*p == 'h') ++narrow;
            else if (*p == 'z' || *p == 't') size_class = 3;
            else if (*p == 'j') size_class = 4;
            else break;
        }
        const char conversion = *p;
        switch (conversion) {
        case 'd':
        case 'i': {
            int64_t value;
            if (size_class == 1) value = va_arg(args, long);
            else if (size_class == 2 || size_class == 4) value = va_arg(args, long long);
            else if (size_class == 3) value = va_arg(args, ptrdiff_t);
            else value = va_arg(args, int);
            if (narrow == 1 && size_class == 0) value = static_cast<short>(value);
            if (narrow >= 2 && size_class == 0) value = static_cast<signed char>(value);
            uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
            PutInteger(sink, directive, magnitude, value < 0, 10, false, conversion);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            uint64_t value;
            if (size_class == 1) value = va_arg(args, unsigned long);
            else if (size_class == 2 || size_class == 4) value = va_arg(args, unsigned long long);
            else if (size_class == 3) value = va_arg(args, size_t);
            else value = va_arg(args, unsigned int);
            if (narrow == 1 && size_class == 0) value = static_cast<unsigned short>(value);
            if (narrow >= 2 && size_class == 0) value = static_cast<unsigned char>(value);
            unsigned base = conversion == 'o' ? 8 : conversion == 'u' ? 10 : 16;
            PutInteger(sink, directive, value, false, base, conversion == 'X', conversion);
            break;
        }
        case 'p': {
            Directive pointer = directive;
            pointer.alternate = true;
            PutInteger(sink, pointer, reinterpret_cast<uintptr_t>(va_arg(args, void*)), false, 16, false, 'x');
            break;
        }
        case 'c': {
            char c = static_cast<char>(va_arg(args, int));
            directive.zero = false;
            PutPadded(sink, directive, "", &c, 1, 0);
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (text == nullptr) text = "(null)";
            int length = 0;
            while (text[length] != '\0' && (directive.precision < 0 || length < directive.precision)) ++length;
            PutPadded(sink, directive, "", text, length, 0);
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
