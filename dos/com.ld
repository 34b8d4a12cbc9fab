/* A .COM image: one 64 KB segment, the code at 0x100 after the PSP, then
   the constant and initialised data; the BSS and the stack follow, in memory
   only. The stack takes the top of the segment, the heap what is between. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* STACK_SIZE, the stack's bytes, and HEAP_SIZE, the least heap, come from
   the build (PICDL_DOS_STACK_SIZE and PICDL_DOS_HEAP_SIZE in
   dos/stack.cmake, given to the linker as --defsym). */

SECTIONS
{
    . = 0x100;
    .text : { *(.start) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /* Nothing may need running before dos_main: there is no constructor
       call in the startup. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    ASSERT(SIZEOF(.init_array) == 0, "a global needs a constructor at startup: make it constant")
    __image_end = .;
    .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.*) *(COMMON) . = ALIGN(4); __bss_end = .; }
    __stack_top = 0xFFFC;
    /* The heap: what lies between the BSS and the stack. */
    __heap_start = __bss_end;
    __heap_end = __stack_top - STACK_SIZE;
    ASSERT(__heap_end - __heap_start >= HEAP_SIZE, "the program leaves its heap too little room in the segment")
    ASSERT(__bss_end + STACK_SIZE <= __stack_top, "the program does not fit one 64 KB segment with its stack")
    /DISCARD/ : { *(.eh_frame .eh_frame_hdr .comment .note .note.*) }
}
