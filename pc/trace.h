// A person-readable record of the line: each byte each way with its time and
// line rate, and notes (such as the camera's record). One line each:
//     12.345678 pc>cam 19200 1b
//     12.346200 cam>pc 19200 15
//     12.346200 cam>pc 19200 e3 garbled
//     12.400000 # note text
// Lines are gathered in a buffer of whole lines and written a buffer at a
// time, so that the file ends with a line end however the process ends.
#ifndef PICDL_PC_TRACE_H
#define PICDL_PC_TRACE_H

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pc/clock.h"

namespace pc {

// Where the trace's lines go: a file opened for it (Host::openTrace).
class TraceFile {
public:
    virtual ~TraceFile() = default;
    // Writes the bytes; a full disk loses the rest. Async-signal-safe: a
    // signal handler that ends the process writes the trace's last lines.
    virtual void write(const char* bytes, size_t count) = 0;
    // Held while the trace writes its buffer outside a signal handler, so
    // that no handler writes the same lines again meanwhile.
    virtual void holdSignals() {}
    virtual void releaseSignals() {}
};

class Trace {
public:
    enum class Direction { ToFarEnd, FromFarEnd };
    // Writes to file (Host::openTrace); without one, writes nothing.
    explicit Trace(std::unique_ptr<TraceFile> file);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    bool enabled() const { return file_ != nullptr; }
    void byte(Nanos t, Direction direction, uint32_t rate, uint8_t value, bool garbled = false);
    void note(Nanos t, const std::string& text);
    void flush();
    // Writes the whole lines gathered so far, from a signal handler that
    // ends the process: only the file's write, and never part of a line.
    void flushFromSignal();

private:
    void append(const char* text, size_t count);
    void writeOut(const char* text, size_t count);

    static constexpr size_t kBufferSize = 8192;
    std::unique_ptr<TraceFile> file_;
    char buffer_[kBufferSize];
    size_t length_ = 0;
    // How much of the buffer holds whole lines; what flushFromSignal writes.
    volatile std::sig_atomic_t complete_ = 0;
};

}  // namespace pc

#endif
