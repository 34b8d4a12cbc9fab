// The C library's formatted printing into a buffer, over the runtime's
// formatter.
#include <cstdarg>
#include <cstdio>

#include "dos/format.h"

int vsnprintf(char* out, size_t size, const char* format, va_list args) {
    return dosrt::FormatV(out, size, format, args);
}

int snprintf(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = dosrt::FormatV(out, size, format, args);
    va_end(args);
    return length;
}
