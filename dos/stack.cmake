# The bytes of stack a DOS program has, at the top of its 64 KB segment:
# the linker script checks that code, data and BSS leave it room, and
# check_image.cmake prints what is left.
set(PICDL_DOS_STACK_SIZE 8192)
# The least heap a program keeps between its BSS and the stack: the receive
# ring (16384 bytes), a port buffer (2560) and room for the console's
# longer lines. The linker script checks it.
set(PICDL_DOS_HEAP_SIZE 20480)
