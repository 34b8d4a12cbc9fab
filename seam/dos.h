// The DOS-style interface: everything the downloader gets from MS-DOS, the
// BIOS and the PC hardware. It is the one machine header the system includes,
// shaped like what a DOS C library offers. Two implementations stand behind
// it: the stand-in PC on Linux (pc/) and the native DOS runtime (dos/).
#ifndef PICDL_SEAM_DOS_H
#define PICDL_SEAM_DOS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Port I/O: one byte at an I/O address.
uint8_t dos_inportb(uint16_t port);
void dos_outportb(uint16_t port, uint8_t value);

// Interrupts. A handler is entered with the CPU's interrupt flag clear and
// the flag is restored when it returns, as IRET does.
typedef void (*DosIsr)(void);
DosIsr dos_getvect(uint8_t vector);
void dos_setvect(uint8_t vector, DosIsr handler);
void dos_disable(void);  // CLI
void dos_enable(void);   // STI

// The serial port the program drives: its UART's base port, 0 when the
// machine has none to give, and the UART's interrupt line (IRQ 0-7). The
// machine's to choose; where it has none to give it has said why, if there
// is more to say than that the port is missing.
struct DosComPort {
    uint16_t base;
    uint8_t irq;
};
DosComPort dos_comport(void);

// BIOS data area words (segment 0x40 in the program's use).
uint16_t dos_peek(uint16_t segment, uint16_t offset);
uint32_t dos_peekl(uint16_t segment, uint16_t offset);

// DOS services.
int dos_kbhit(void);             // function 0Bh: nonzero when a key is waiting
int dos_getch(void);             // function 07h: read a key without echo
void dos_delay(uint16_t ms);     // millisecond delay
void dos_idle(void);             // release the time slice while waiting

enum { DOS_SIGINT = 2 };
typedef void (*DosSignalHandler)(int);
// Installs a Ctrl-C handler; returns the previous one. The handler runs on
// the program's own thread at the next DOS call, with the default action
// restored first.
DosSignalHandler dos_signal(int sig, DosSignalHandler handler);

[[noreturn]] void dos_exit(int status);  // normal end: output flushed
[[noreturn]] void dos_abort(void);       // abnormal program termination

// How DOS ends a program that did not end itself, the same on every machine
// behind this header: Ctrl-C with no handler installed ends it at once with
// DOS_BREAK_STATUS, its buffers unflushed; dos_abort writes DOS_ABORT_TEXT to
// standard error and ends it with DOS_ABORT_STATUS.
enum { DOS_BREAK_STATUS = 2, DOS_ABORT_STATUS = 3 };
inline constexpr char DOS_ABORT_TEXT[] = "Abnormal program termination\n";

// The console: DOS handle 1 is standard output, handle 2 standard error.
enum { DOS_STDOUT = 1, DOS_STDERR = 2 };
void dos_write(int handle, const void* bytes, size_t count);

// Files: the C library's stdio serves them; this commits one. Writes what
// the file holds in buffers through to the disk (DOS function 68h), so that
// a file put under its final name afterwards is complete. 0, or -1 with
// errno set.
int dos_commit(std::FILE* file);

// Dates the open file (DOS function 5701h): the date and time its folder
// entry shows once it is closed, in local time, each field whole (month and
// day from 1). The file system keeps what it can hold: FAT's two-second
// steps on DOS, the second rounded down. Made after the last write, which
// would date the file anew. 0, or -1 with errno set (EINVAL: a field out of
// its range, or a year FAT cannot hold on DOS).
struct dos_ftime {
    uint16_t year;
    uint8_t month, day, hour, minute, second;
};
int dos_setftime(std::FILE* file, const dos_ftime* when);

// The attributes of a name in the current folder (DOS function 4300h): 0
// with them filled in, or -1 with errno set (ENOENT: no such name). A
// name that only points elsewhere is a plain name: its own attributes.
enum { DOS_ATTR_READONLY = 0x01, DOS_ATTR_DIRECTORY = 0x10 };
int dos_getfileattr(const char* name, uint16_t* attributes);

// The picture's block: one block of memory of any size the machine can
// give, beside the program's own, reached only by copies (there is no
// pointer into it). One at a time; the machine frees it at the program's
// end, however that comes.
// dos_blockalloc: 0, or -1 when size bytes cannot be had, with *largest
// set to the most the machine could give, or DOS_BLOCK_UNKNOWN. A block
// still held is freed first.
// dos_blockput / dos_blockget: count bytes to or from offset; 0, or -1
// when the machine's copy failed. A copy past the block's end is refused.
enum : uint32_t { DOS_BLOCK_UNKNOWN = 0xFFFFFFFFu };
int dos_blockalloc(uint32_t size, uint32_t* largest);
int dos_blockput(uint32_t offset, const void* bytes, size_t count);
int dos_blockget(uint32_t offset, void* bytes, size_t count);
void dos_blockfree(void);

// The program's entry, called by the platform's C runtime startup.
int dos_main(int argc, char** argv);

#endif
