// The 64-bit division helpers that the compiler calls for int64_t / and %
// on a 32-bit target. Shift and subtract: one pass per quotient bit.
#include <stdint.h>

namespace {

uint64_t DivideUnsigned(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
    if (divisor == 0) {
        // As the hardware division would, but without a fault in the middle
        // of the runtime: an all-ones quotient.
        if (remainder != nullptr) *remainder = dividend;
        return UINT64_MAX;
    }
    uint64_t quotient = 0, rest = 0;
    for (int bit = 63; bit >= 0; --bit) {
        rest = rest << 1 | (dividend >> bit & 1);
        if (rest >= divisor) {
            rest -= divisor;
            quotient |= uint64_t{1} << bit;
        }
    }
    if (remainder != nullptr) *remainder = rest;
    return quotient;
}

uint64_t Magnitude(int64_t value) { return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value); }

}  // namespace

extern "C" {

uint64_t __udivdi3(uint64_t a, uint64_t b) { return DivideUnsigned(a, b, nullptr); }

uint64_t __umoddi3(uint64_t a, uint64_t b) {
    uint64_t rest;
    DivideUnsigned(a, b, &rest);
    return rest;
}

// Truncating division: the quotient's sign is the product of the signs, the
// remainder takes the dividend's.
int64_t __divdi3(int64_t a, int64_t b) {
    uint64_t q = DivideUnsigned(Magnitude(a), Magnitude(b), nullptr);
    return static_cast<int64_t>((a < 0) != (b < 0) ? 0 - q : q);
}

int64_t __moddi3(int64_t a, int64_t b) {
    uint64_t rest;
    DivideUnsigned(Magnitude(a), Magnitude(b), &rest);
    return static_cast<int64_t>(a < 0 ? 0 - rest : rest);
}

uint64_t __udivmoddi4(uint64_t a, uint64_t b, uint64_t* rem) { return DivideUnsigned(a, b, rem); }

}  // extern "C"
