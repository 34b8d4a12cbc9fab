# Prints a .COM image's sizes and fails when it cannot run: DOS loads at
# most 65280 bytes after the PSP, and code, data, BSS and the stack share
# the one 64 KB segment (the linker script checks the latter too).
#     cmake -DIMAGE=file.COM -DMAP=file.map -DSTACK=bytes -P check_image.cmake
file(SIZE ${IMAGE} image_bytes)
file(STRINGS ${MAP} bss_line REGEX "__bss_end")
string(REGEX MATCH "^ *([0-9a-fA-F]+)" bss_match "${bss_line}")
math(EXPR bss_end "0x${CMAKE_MATCH_1}")
set(stack_bytes ${STACK})
math(EXPR segment_bytes "${bss_end} + ${stack_bytes}")
math(EXPR free_bytes "65536 - ${segment_bytes}")
get_filename_component(name ${IMAGE} NAME)
message("${name}: ${image_bytes} bytes; with PSP, BSS and a ${stack_bytes}-byte stack ${segment_bytes} of 65536 bytes (${free_bytes} free)")
if(image_bytes GREATER 65280 OR segment_bytes GREATER 65532)
  message(FATAL_ERROR "${name} does not fit a .COM program's 64 KB segment")
endif()
