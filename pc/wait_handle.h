// What the host's sleep can wait on for input: a descriptor on Linux, a
// kernel handle on Windows, kept as the host's own bits. The one made with
// no value waits on nothing.
#ifndef PICDL_PC_WAIT_HANDLE_H
#define PICDL_PC_WAIT_HANDLE_H

#include <cstdint>

namespace pc {

class WaitHandle {
public:
    constexpr WaitHandle() = default;
    constexpr explicit WaitHandle(std::intptr_t value) : value_(value) {}
    // There is something to wait on.
    constexpr explicit operator bool() const { return value_ != kNothing; }
    constexpr std::intptr_t value() const { return value_; }
    friend constexpr bool operator==(WaitHandle, WaitHandle) = default;

private:
    static constexpr std::intptr_t kNothing = -1;
    std::intptr_t value_ = kNothing;
};

}  // namespace pc

#endif
