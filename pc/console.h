// The console behind DOS handles 1 and 2. Standard output is buffered as a
// DOS C library buffers it; standard error is not, and writing to it first
// flushes standard output, so both appear in the order the program wrote
// them. On a UTF-8 terminal, Shift-JIS text is shown converted to UTF-8; to a
// file or pipe every byte passes through unchanged.
#ifndef PICDL_PC_CONSOLE_H
#define PICDL_PC_CONSOLE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

class Console {
public:
    // One of the two outputs: a host descriptor, or (capture) a string.
    struct Target {
        int fd = -1;            // -1: capture into text
        bool terminal = false;  // a UTF-8 terminal: convert Shift-JIS
        bool watched = false;   // a terminal of any kind: flushed at waits
        uint8_t pendingLead = 0;  // first byte of a split double-byte character
        std::string text;       // captured output, after conversion
    };
    static constexpr size_t kBufferSize = 512;  // a DOS C library's BUFSIZ

    // Host console on descriptors 1 and 2; terminals found with isatty and
    // the locale environment (LC_ALL, LC_CTYPE, LANG; UTF-8 when unset).
    static Console host();
    // Captured console for tests; either output may be marked a terminal.
    static Console capture(bool stdoutTerminal = false, bool stderrTerminal = false);

    void write(int handle, const void* bytes, size_t count);
    void flush();           // standard output's buffer out now
    void drop();            // standard output's buffer discarded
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
    void emit(Target& target, const char* bytes, size_t count);

    Target out_, err_;
    std::string buffer_;
};

}  // namespace pc

#endif
