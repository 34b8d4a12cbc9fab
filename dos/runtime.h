// What the pieces of the native runtime share: the DOS and BIOS calls, and
// the steps of the program's end.
#ifndef PICDL_DOS_RUNTIME_H
#define PICDL_DOS_RUNTIME_H

#include <cstddef>
#include <cstdint>

namespace dosrt {

// DOS functions (INT 21h, AH).
constexpr uint8_t kDosKeyStatus = 0x0B;
constexpr uint8_t kDosKeyRead = 0x07;
constexpr uint8_t kDosSetVector = 0x25;
constexpr uint8_t kDosVersion = 0x30;
constexpr uint8_t kDosGetVector = 0x35;
constexpr uint8_t kDosCreate = 0x3C;
constexpr uint8_t kDosClose = 0x3E;
constexpr uint8_t kDosWrite = 0x40;
constexpr uint8_t kDosDelete = 0x41;
constexpr uint8_t kDosFileAttributes = 0x43;
constexpr uint8_t kDosRename = 0x56;
constexpr uint8_t kDosFileDate = 0x57;
constexpr uint8_t kDosCreateNew = 0x5B;
constexpr uint8_t kDosCommit = 0x68;
constexpr uint8_t kDosExit = 0x4C;

// Multiplex (INT 2Fh, AX).
constexpr uint16_t kMuxReleaseTimeSlice = 0x1680;
constexpr uint16_t kMuxXmsPresent = 0x4300;
constexpr uint16_t kMuxXmsEntry = 0x4310;

// The PSP, at offset 0 of the program's segment.
constexpr uint16_t kPspEnvironment = 0x2C;
constexpr uint16_t kPspTailLength = 0x80;
constexpr uint16_t kPspTail = 0x81;

// Registers in and out of a DOS call; es is the program's segment unless
// set.
struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, es = 0;
};

// The calls return the carry flag: true when DOS reports an error (in ax).
bool Int21(Regs& r);
bool Int2F(Regs& r);
inline uint16_t Ah(uint8_t function, uint8_t al = 0) { return static_cast<uint16_t>(function << 8 | al); }

uint16_t ProgramSegment(void);
uint8_t PeekByte(uint16_t segment, uint16_t offset);

// The value of the environment variable name (SET writes names in capitals),
// or nullptr when it is not set or empty. The text stays until the next call.
const char* EnvironmentValue(const char* name);

// The serial port's registers as they were found, put back at the end;
// Terminate calls it.
void RestoreComPort(void);

// Runs the program's Ctrl-C handler if DOS reported Ctrl-C since the last
// check. The keyboard, delay and idle calls check, as the stand-in PC's do.
void CheckBreak(void);

// The picture's block (extended or conventional memory); released at the
// end.
void ReleaseMemory(void);

// dos_setftime dates files; false (SET PICDL_FILE_TIME=download): each
// file keeps the time it was written, and the call does nothing.
extern bool fileDates;

// Writes to a DOS handle from the program's segment (DS:DX). Returns the bytes written, or -1 with the DOS error in *error.
int32_t WriteHandle(uint16_t handle, const void* bytes, size_t count, uint16_t* error);

// Points a vector at one of the runtime's own entries, to be put back at the
// end, with what it held in *previous. Refused (false, the vector left as it
// is) when the runtime's table of its own vectors is full.
bool HookVector(uint8_t vector, void (*entry)(void), uint32_t* previous);
// Ctrl-C, Ctrl-Break and critical errors to the runtime, at startup.
void InstallRuntimeVectors(void);

// Ends the program: the serial port and the vectors back, memory released,
// DOS function 4Ch.
[[noreturn]] void Terminate(uint8_t status);

}  // namespace dosrt

#endif
