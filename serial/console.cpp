/*
 * Formats printf-style text and writes it through dos_write to standard output or standard error;
 * PrintBytes passes raw bytes on as they are.
 */
#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "../pc/dos.h"

static void PrintTo(int handle, const char* format, va_list args) {
    char small[256];
    // The first vsnprintf uses up the list it is given, so it gets a copy and args stays fresh for
    // the second.
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0) return;
    // The length leaves out the terminator: 255 characters still fit, 256 go to the vector.
    if (static_cast<size_t>(length) < sizeof small) {
        dos_write(handle, small, static_cast<size_t>(length));
        return;
    }
    std::vector<char> large(static_cast<size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, args);
    dos_write(handle, large.data(), static_cast<size_t>(length));
}

void Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintTo(DOS_STDOUT, format, args);
    va_end(args);
}

void PrintErr(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintTo(DOS_STDERR, format, args);
    va_end(args);
}

void PrintBytes(int handle, const void* bytes, size_t count) { dos_write(handle, bytes, count); }
