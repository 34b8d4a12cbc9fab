// The C runtime startup: entered from entry.S with the BSS cleared and the
// stack set; checks the DOS version, takes Ctrl-C and critical errors, builds
// argc and argv, runs the program and ends it.
#include <cstdint>

#include "dos/command_tail.h"
#include "dos/runtime.h"
#include "seam/dos.h"

namespace {

using namespace dosrt;

// Function 68h (commit) and the program's path after the environment
// arrived with DOS 3.30.
constexpr uint16_t kLeastDosVersion = 3 << 8 | 30;

constexpr int kMaxArguments = 64;
constexpr uint16_t kPathRoom = 128;
constexpr uint16_t kEnvironmentLimit = 32768;

char tail[128 + 1];
char path[kPathRoom];
char* arguments[kMaxArguments + 2];

uint16_t PeekWord(uint16_t segment, uint16_t offset) {
    return static_cast<uint16_t>(PeekByte(segment, offset) | PeekByte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

// The environment block: strings "NAME=value" each ending in a zero, an
// empty string, a word count (1), then the program's full path.
void ReadProgramPath(void) {
    const uint16_t environment = PeekWord(ProgramSegment(), kPspEnvironment);
    if (environment == 0) return;
    uint16_t at = 0;
    while (at < kEnvironmentLimit && !(PeekByte(environment, at) == 0 && PeekByte(environment, at + 1) == 0)) ++at;
    if (at >= kEnvironmentLimit) return;
    at = static_cast<uint16_t>(at + 2);
    if (PeekWord(environment, at) == 0) return;
    at = static_cast<uint16_t>(at + 2);
    for (uint16_t i = 0; i + 1 < kPathRoom; ++i) {
        char c = static_cast<char>(PeekByte(environment, static_cast<uint16_t>(at + i)));
        path[i] = c;
        if (c == '\0') break;
    }
}

void RequireDosVersion(void) {
    Regs r;
    r.ax = Ah(kDosVersion);
    Int21(r);
    const uint16_t version = static_cast<uint16_t>((r.ax & 0xFF) << 8 | r.ax >> 8);
    if (version >= kLeastDosVersion) return;
    static const char kText[] = "picdl: this program needs DOS 3.30 or later\n";
    dos_write(DOS_STDERR, kText, sizeof kText - 1);
    Terminate(1);
}

}  // namespace

extern "C" [[noreturn]] void dosrt_start(void) {
    RequireDosVersion();
    InstallRuntimeVectors();
    ReadProgramPath();

    const uint16_t segment = ProgramSegment();
    int length = PeekByte(segment, kPspTailLength);
    if (length > 127) length = 127;
    for (int i = 0; i < length; ++i) tail[i] = static_cast<char>(PeekByte(segment, static_cast<uint16_t>(kPspTail + i)));
    arguments[0] = path;
    const int argc = 1 + SplitCommandTail(tail, length, arguments + 1, kMaxArguments);
    arguments[argc] = nullptr;
    dos_exit(dos_main(argc, arguments));
}
