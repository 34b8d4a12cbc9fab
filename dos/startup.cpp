// The C runtime startup: entered from entry.S with the BSS cleared and the
// stack set; checks the DOS version, takes Ctrl-C and critical errors, builds
// argc and argv, runs the program and ends it.
#include <cstdint>
#include <cstdio>

#include "dos/command_tail.h"
#include "dos/environment.h"
#include "dos/runtime.h"
#include "seam/dos.h"
#include "seam/file_time.h"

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
// empty string, a word count (1), then the program's full path. The block's
// segment, 0 for none.
uint16_t Environment(void) { return PeekWord(ProgramSegment(), kPspEnvironment); }

// The offset of the empty string that ends the variables, or
// kEnvironmentLimit where there is none within it.
uint16_t VariablesEnd(uint16_t environment) {
    if (PeekByte(environment, 0) == 0) return 0;
    uint16_t at = 0;
    while (at < kEnvironmentLimit && !(PeekByte(environment, at) == 0 && PeekByte(environment, at + 1) == 0)) ++at;
    return at < kEnvironmentLimit ? static_cast<uint16_t>(at + 1) : kEnvironmentLimit;
}

// Copies the text at offset at of the block into room (cut to fit, always
// ended with a zero).
void CopyText(uint16_t environment, uint16_t at, char* room, uint16_t size) {
    for (uint16_t i = 0; i + 1 < size; ++i) {
        char c = static_cast<char>(PeekByte(environment, static_cast<uint16_t>(at + i)));
        room[i] = c;
        if (c == '\0') return;
    }
    room[size - 1] = '\0';
}

void ReadProgramPath(void) {
    const uint16_t environment = Environment();
    if (environment == 0) return;
    uint16_t at = VariablesEnd(environment);
    if (at >= kEnvironmentLimit) return;
    at = static_cast<uint16_t>(at + 1);
    if (PeekWord(environment, at) == 0) return;
    CopyText(environment, static_cast<uint16_t>(at + 2), path, kPathRoom);
}

// The value of the variable name, copied into room; false when it is not
// set or set to the empty string, which the machine takes as unset.
bool Variable(const char* name, char* room, uint16_t size) {
    const uint16_t environment = Environment();
    if (environment == 0) return false;
    const uint16_t end = VariablesEnd(environment);
    if (end >= kEnvironmentLimit) return false;
    const int32_t at = FindVariable([environment](uint16_t offset) { return PeekByte(environment, offset); }, end, name);
    if (at < 0) return false;
    CopyText(environment, static_cast<uint16_t>(at), room, size);
    return room[0] != '\0';
}

// PICDL_FILE_TIME, the machine's setting as the stand-in PC's wiring reads
// it (seam/file_time.h): the program itself reads no environment.
void ReadFileTimeSetting(void) {
    char value[kPathRoom];
    if (!Variable(PICDL_FILE_TIME_VARIABLE, value, sizeof value)) return;
    const FileTimeWord* word = FindFileTimeWord(value);
    if (word == nullptr) {
        char line[kPathRoom + 64];
        const int length = std::snprintf(line, sizeof line,
                                         "picdl: " PICDL_FILE_TIME_VARIABLE "=%s: " PICDL_FILE_TIME_EXPECTED "\n", value);
        dos_write(DOS_STDERR, line, static_cast<size_t>(length));
        Terminate(1);
    }
    fileDates = word->fileDates;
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

const char* dosrt::EnvironmentValue(const char* name) {
    static char value[kPathRoom];
    return Variable(name, value, sizeof value) ? value : nullptr;
}

extern "C" [[noreturn]] void dosrt_start(void) {
    RequireDosVersion();
    InstallRuntimeVectors();
    ReadProgramPath();
    ReadFileTimeSetting();

    const uint16_t segment = ProgramSegment();
    int length = PeekByte(segment, kPspTailLength);
    if (length > 127) length = 127;
    for (int i = 0; i < length; ++i) tail[i] = static_cast<char>(PeekByte(segment, static_cast<uint16_t>(kPspTail + i)));
    arguments[0] = path;
    const int argc = 1 + SplitCommandTail(tail, length, arguments + 1, kMaxArguments);
    arguments[argc] = nullptr;
    dos_exit(dos_main(argc, arguments));
}
