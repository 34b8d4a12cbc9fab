# The bytes of stack a DOS program has, at the top of its 64 KB segment:
# the linker script checks that code, data and BSS leave it room, and
# check_image.cmake prints what is left.
set(PICDL_DOS_STACK_SIZE 8192)
