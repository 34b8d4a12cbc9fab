// The parts of the runtime that C cannot be: the .COM entry and the
// interrupt entries.
//
// Everything here is 16-bit real-mode code. The C++ code is compiled with
// -m16 (32-bit operations with size prefixes): it is called with calll and
// returns with retl, and it addresses data and stack through all 32 bits of
// ESI, EDI, ESP, ... So every entry sets all 32 bits of ESP.
    .code16

// ---- The .COM entry: CS = DS = ES = SS = the PSP's segment, IP = 0x100.
    .section .start, "ax"
    .globl _start
_start:
    cld
    // The image, its BSS and the stack fill the whole 64 KB segment: DOS
    // must have given the program that much (PSP word 2: the segment after
    // the program's memory).
    movw %ds:2, %ax
    movw %cs, %bx
    subw %bx, %ax
    cmpw $0x1000, %ax
    jb no_room
    movl $__stack_top, %esp
    // DOS does not clear the BSS of a .COM image.
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    calll dosrt_start
    // dosrt_start ends the program; it does not come back.
    hlt
no_room:
    movw $no_room_text, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4C01, %ax
    int $0x21
no_room_text:
    .ascii "picdl: not enough conventional memory: 64 KB are needed\r\n$"

    .text

// ---- Hardware interrupt entries, one per vector the program hooks. Each
// saves the registers, loads the program's segment into DS and ES, moves to
// a stack of its own, calls the C handler of its slot, and puts the
// interrupted SS:ESP back before IRET. The C handler sends the
// end-of-interrupt itself, and keeps interrupts off until the IRET: so no
// entry is ever taken inside another, and the one stack serves them all.
    .macro isr_entry slot
    .globl dosrt_isr_entry\slot
dosrt_isr_entry\slot:
    pushl %eax
    movl $\slot, %eax
    jmp isr_common
    .endm
    isr_entry 0
    isr_entry 1
    isr_entry 2
    isr_entry 3

isr_common:
    pushl %ebx
    pushl %ecx
    pushl %edx
    pushl %esi
    pushl %edi
    pushl %ebp
    pushw %ds
    pushw %es
    movw %cs, %bx
    movw %bx, %ds
    movw %bx, %es
    movw %ss, %cx
    movl %esp, %edx
    movw %bx, %ss
    movl $dosrt_isr_stack_top, %esp
    pushl %ecx
    pushl %edx
    cld
    calll *dosrt_isr_handlers(,%eax,4)
    popl %edx
    popl %ecx
    movw %cx, %ss
    movl %edx, %esp
    popw %es
    popw %ds
    popl %ebp
    popl %edi
    popl %esi
    popl %edx
    popl %ecx
    popl %ebx
    popl %eax
    iretw

// ---- Calling a handler that was there before the program's: a C function
// that runs the old interrupt handler as the CPU would (flags pushed, far
// call, IRET back here).
    .macro chain_entry slot
    .globl dosrt_chain_entry\slot
dosrt_chain_entry\slot:
    pushfw
    lcallw *%cs:dosrt_chain_targets+4*\slot
    retl
    .endm
    chain_entry 0
    chain_entry 1
    chain_entry 2
    chain_entry 3

// ---- Ctrl-C (INT 23h), called by DOS inside a DOS call: note it and let DOS
// go on. The runtime runs the program's handler when the call returns.
    .globl dosrt_break_entry
dosrt_break_entry:
    movb $1, %cs:dosrt_break_pending
    iretw

// ---- Critical error (INT 24h: a disk not ready, write-protected, failing):
// answer "fail", so that the DOS call returns an error to the program rather
// than DOS ending the program with the serial port's vector still hooked.
    .globl dosrt_critical_entry
dosrt_critical_entry:
    movb $3, %al
    iretw

    .data
    .globl dosrt_break_pending
dosrt_break_pending:
    .byte 0

    .bss
    .balign 16
    .space 2048
    .globl dosrt_isr_stack_top
dosrt_isr_stack_top:
