#include "dos/command_tail.h"

namespace dosrt {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

int SplitCommandTail(char* text, int length, char** arguments, int maxArguments) {
    int count = 0;
    int in = 0;
    while (in < length && text[in] != '\r') {
        while (in < length && IsBlank(text[in])) ++in;
        if (in >= length || text[in] == '\r') break;
        if (count == maxArguments) break;
        // The argument's characters are moved down over the quotes it drops.
        char* out = text + in;
        arguments[count++] = out;
        bool quoted = false;
        while (in < length && text[in] != '\r' && (quoted || !IsBlank(text[in]))) {
            if (text[in] == '"') {
                quoted = !quoted;
            } else {
                *out++ = text[in];
            }
            ++in;
        }
        // The end of the argument: a blank, a CR or the end of the text, each
        // at or after out, so the terminating zero overwrites nothing kept;
        // it may overwrite the CR, so the end is decided first.
        const bool last = in >= length || text[in] == '\r';
        *out = '\0';
        if (last) break;
        ++in;
    }
    return count;
}

}  // namespace dosrt
