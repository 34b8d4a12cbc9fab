// The parts of the runtime that C cannot be: the .COM entry, the interrupt
// entries, and the switch that gives DS and ES a 4 GB limit.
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

// ---- Flat real mode: a short trip to protected mode loads DS and ES with a
// descriptor of base 0 and limit 4 GB; back in real mode the segment values
// are restored and the limit stays. Only CR0's PE bit is set and cleared:
// the rest of CR0 (MP, NE, TS: how the FPU's faults are taken) stays as it
// was. Preserves every register and the flags. The caller has set
// dosrt_gdtr's base to the GDT's linear address.
    .globl dosrt_enter_flat
dosrt_enter_flat:
    pushfw
    pushl %eax
    pushw %bx
    pushw %ds
    pushw %es
    cli
    lgdtl %cs:dosrt_gdtr
    movl %cr0, %eax
    orb $1, %al
    movl %eax, %cr0
    jmp 1f
1:  movw $8, %bx
    movw %bx, %ds
    movw %bx, %es
    andb $0xFE, %al
    movl %eax, %cr0
    jmp 2f
2:  popw %es
    popw %ds
    popw %bx
    popl %eax
    popfw
    retl

// ---- General protection fault (INT 0Dh, shared with IRQ 5 in real mode).
// In flat real mode the one fault to expect is an offset beyond 64 KB after
// some other program (a disk cache, the BIOS block move) went through
// protected mode and left DS or ES with a 64 KB limit: make them flat again
// and retry the instruction. A real IRQ 5, or a fault that repeats at the
// same place, goes to the handler that was there before.
    .globl dosrt_fault_entry
dosrt_fault_entry:
    pushw %ax
    movb $0x0B, %al          // 8259: read the in-service register next
    outb %al, $0x20
    inb $0x20, %al
    movb %al, %ah
    movb $0x0A, %al          // and the request register again after, as the BIOS leaves it
    outb %al, $0x20
    testb $0x20, %ah
    popw %ax
    jnz fault_chain
    pushw %bp
    movw %sp, %bp
    pushl %eax
    movl 2(%bp), %eax        // the faulting CS:IP
    cmpl %cs:fault_last, %eax
    movl %eax, %cs:fault_last
    popl %eax
    popw %bp
    je fault_chain
    calll dosrt_enter_flat
    iretw
fault_chain:
    movl $0, %cs:fault_last
    ljmpw *%cs:dosrt_fault_previous

    .data
    .balign 8
    .globl dosrt_gdt
dosrt_gdt:
    .quad 0
    .quad 0x00CF92000000FFFF  // data, base 0, limit 4 GB, writable
    .globl dosrt_gdtr
dosrt_gdtr:
    .word 15
    .long 0                   // the GDT's linear address, set at run time
    .balign 4
fault_last:
    .long 0
    .globl dosrt_fault_previous
dosrt_fault_previous:
    .long 0
    .globl dosrt_break_pending
dosrt_break_pending:
    .byte 0

    .bss
    .balign 16
    .space 2048
    .globl dosrt_isr_stack_top
dosrt_isr_stack_top:
