// The console behind DOS handles 1 and 2. Standard output is buffered as a
// DOS C library buffers it; standard error is not, and writing to it first
// flushes standard output, so both appear in the order the program wrote
// them. On a UTF-8 terminal, Shift-JIS text is shown converted to UTF-8; to a
// file or pipe every byte passes through unchanged.
#ifndef PICDL_PC_CONSOLE_H
#define PICDL_PC_CONSOLE_H

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pc/host.h"

namespace pc {

class Console {
public:
    // One of the two outputs: the host's, or (capture) a string.
    struct Target {
        std::unique_ptr<ConsoleOutput> output;  // null: capture into text
        bool terminal = false;  // a UTF-8 terminal: convert Shift-JIS
        bool watched = false;   // a terminal of any kind: flushed at waits
        uint8_t pendingLead = 0;  // first byte of a split double-byte character
        std::string text;       // captured output, after conversion
        bool closed = false;    // its reader went away (EPIPE): nothing more is written
        bool midLine = false;   // the last byte written was not a line end
    };
    static constexpr size_t kBufferSize = 512;  // a DOS C library's BUFSIZ

    // The host's console: its two outputs (Host::consoleOutput).
    static Console host(std::unique_ptr<ConsoleOutput> out, std::unique_ptr<ConsoleOutput> err);
    // Captured console for tests; either output may be marked a terminal.
    static Console capture(bool stdoutTerminal = false, bool stderrTerminal = false);

    void write(int handle, const void* bytes, size_t count);
    void flush();           // standard output's buffer out now
    void drop();            // standard output's buffer discarded
    // On the way out of a run that is being ended: standard output's buffer
    // goes out as far as the output takes it within limitMs, and the rest is
    // dropped, so that a reader that stopped reading cannot hold the end up.
    void flushWithin(int limitMs);
    // Standard error's last line has no line end yet (progress dots).
    bool errorMidLine() const { return err_.midLine; }
    // True once a write found no reader at the other end of either output.
    bool closed() const { return out_.closed || err_.closed; }
    // While *flag is nonzero, a write that a signal interrupts is given up
    // instead of being tried again: the run is ending.
    void giveUpWritesWhen(const volatile std::sig_atomic_t* flag) { givingUp_ = flag; }
    // Called at delays and idle waits: a person at a terminal sees progress
    // as it comes. To a file or pipe output stays buffered.
    void idle();

    const std::string& out() const { return out_.text; }
    const std::string& err() const { return err_.text; }
    void clearCaptured() { out_.text.clear(); err_.text.clear(); }
    const std::string& buffered() const { return buffer_; }

    // Shift-JIS (code page 932) to UTF-8 for the characters this program
    // prints; other double-byte characters become U+FFFD. lead carries a
    // lead byte from one call to the next.
    static std::string shiftJisToUtf8(const std::string& bytes, uint8_t* lead);

private:
    Console() = default;
    // limitMs: as for flushWithin; -1 waits as long as the output needs.
    void emit(Target& target, const char* bytes, size_t count, int limitMs = -1);

    Target out_, err_;
    std::string buffer_;
    const volatile std::sig_atomic_t* givingUp_ = nullptr;
};

}  // namespace pc

#endif
