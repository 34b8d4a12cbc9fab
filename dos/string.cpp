// Memory and string functions. Plain loops: the compiler is told that these
// names are not built in (-ffreestanding), so it does not turn a loop here
// into a call of the function itself.
#include <cstdint>
#include <cstring>

void* memcpy(void* to, const void* from, size_t count) {
    uint8_t* t = static_cast<uint8_t*>(to);
    const uint8_t* f = static_cast<const uint8_t*>(from);
    for (size_t i = 0; i < count; ++i) t[i] = f[i];
    return to;
}

void* memmove(void* to, const void* from, size_t count) {
    uint8_t* t = static_cast<uint8_t*>(to);
    const uint8_t* f = static_cast<const uint8_t*>(from);
    if (t < f) {
        for (size_t i = 0; i < count; ++i) t[i] = f[i];
    } else {
        for (size_t i = count; i > 0; --i) t[i - 1] = f[i - 1];
    }
    return to;
}

void* memset(void* to, int value, size_t count) {
    uint8_t* t = static_cast<uint8_t*>(to);
    for (size_t i = 0; i < count; ++i) t[i] = static_cast<uint8_t>(value);
    return to;
}

int memcmp(const void* a, const void* b, size_t count) {
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < count; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

size_t strlen(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

int strcmp(const char* a, const char* b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}
