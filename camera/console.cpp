/*
 * Formats each message in memory and hands it to dos_write in one call, so no text waits in a
 * stdio buffer.
 */
#include "camera/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "seam/dos.h"

static void PrintTo(int handle, const char* format, va_list args) {
    char small[256];
    va_list copy;
    // The first pass uses up the copy; args stays fresh for a second.
    va_copy(copy, args);
    int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0) return;
    // The length leaves out the closing NUL: 255 characters fit, 256 take the heap path.
    if (static_cast<size_t>(length) < sizeof small) {
        dos_write(handle, small, static_cast<size_t>(length));
        return;
    }
    char* large = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (large == nullptr) return;
    std::vsnprintf(large, static_cast<size_t>(length) + 1, format, args);
    dos_write(handle, large, static_cast<size_t>(length));
    std::free(large);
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

// No formatting here: NUL and % bytes go out as they are.
void PrintBytes(int handle, const void* bytes, size_t count) { dos_write(handle, bytes, count); }
