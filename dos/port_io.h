// The seam's one-instruction services on the real machine: port I/O and the
// interrupt flag, as inline definitions. The DOS build puts this header in
// front of every source it compiles (-include), so that the declarations in
// seam/dos.h find an inline definition already given and the driver's
// register accesses become the `in` and `out` instructions themselves, with
// no call each: the UART's interrupt path is what a slow 386 must keep up
// with. The system's sources stay as they are on every platform.
#ifndef PICDL_DOS_PORT_IO_H
#define PICDL_DOS_PORT_IO_H

#include <cstdint>

inline uint8_t dos_inportb(uint16_t port) {
    uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void dos_outportb(uint16_t port, uint8_t value) { asm volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }

inline void dos_disable(void) { asm volatile("cli" ::: "memory"); }
inline void dos_enable(void) { asm volatile("sti" ::: "memory"); }

#endif
