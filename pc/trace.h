// A person-readable record of the line: each byte each way with its time and
// line rate, and notes (such as the camera's record). One line each:
//     12.345678 pc>cam 19200 1b
//     12.346200 cam>pc 19200 15
//     12.346200 cam>pc 19200 e3 garbled
//     12.400000 # note text
#ifndef PICDL_PC_TRACE_H
#define PICDL_PC_TRACE_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "pc/clock.h"

namespace pc {

class Trace {
public:
    enum class Direction { ToFarEnd, FromFarEnd };
    // Writes to the file at path; an empty path writes nothing.
    explicit Trace(const std::string& path);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    bool enabled() const { return file_ != nullptr; }
    void byte(Nanos t, Direction direction, uint32_t rate, uint8_t value, bool garbled = false);
    void note(Nanos t, const std::string& text);
    void flush();

private:
    std::FILE* file_ = nullptr;
};

}  // namespace pc

#endif
