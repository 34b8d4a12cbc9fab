// Console output through the DOS write call: progress on standard output,
// messages on standard error.
#ifndef PICDL_CAMERA_CONSOLE_H
#define PICDL_CAMERA_CONSOLE_H

#include <cstddef>

void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintErr(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintBytes(int handle, const void* bytes, size_t count);

#endif
