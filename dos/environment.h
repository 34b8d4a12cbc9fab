// Finding a variable in a DOS environment block, apart from how the block
// is read, so that the host's tests can give it blocks of their own.
#ifndef PICDL_DOS_ENVIRONMENT_H
#define PICDL_DOS_ENVIRONMENT_H

#include <cstdint>

namespace dosrt {

// The block's variables are strings "NAME=value", each ending in a zero,
// up to offset end (the empty string that ends them); byteAt(offset) reads
// the block. The offset of name's value, or -1 when it is not set. The
// whole name must match: PICDL_PORTS=1 does not set PICDL_PORT. SET writes
// the name in capitals.
template <typename ByteAt>
int32_t FindVariable(ByteAt byteAt, uint16_t end, const char* name) {
    uint16_t at = 0;
    while (at < end) {
        uint16_t i = 0;
        while (name[i] != '\0' && byteAt(static_cast<uint16_t>(at + i)) == static_cast<uint8_t>(name[i])) ++i;
        if (name[i] == '\0' && byteAt(static_cast<uint16_t>(at + i)) == '=') return at + i + 1;
        while (byteAt(at) != 0) ++at;
        ++at;
    }
    return -1;
}

}  // namespace dosrt

#endif
