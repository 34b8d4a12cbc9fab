// Formatted printing into a buffer: the runtime's vsnprintf. Kept apart from
// the C library names so that it can be tested on the host next to the
// host's own snprintf.
#ifndef PICDL_DOS_FORMAT_H
#define PICDL_DOS_FORMAT_H

#include <stdarg.h>
#include <stddef.h>

namespace dosrt {

// As vsnprintf: writes at most size - 1 characters and a terminating zero
// (nothing when size is 0), and returns the length the whole text has.
// The conversions the programs use: d u x c s and %%, the flag 0 (integers
// only), a width, the length l. Anything else stands in the text as written.
int FormatV(char* out, size_t size, const char* format, va_list args);

}  // namespace dosrt

#endif
