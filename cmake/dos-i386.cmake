# Cross-compiling for MS-DOS on a 386 or later: clang in -m16 mode (32-bit
# code with size prefixes, run in real mode), linked by ld.lld with
# dos/com.ld into an ELF file from which the flat .COM image is copied
# (dos/CMakeLists.txt). No C or C++ library exists for this target: the
# runtime's include folder gives the few headers the system uses, over the
# compiler's freestanding ones, as a sysroot would.
set(CMAKE_SYSTEM_NAME DOS)
set(CMAKE_SYSTEM_PROCESSOR i386)

include(${CMAKE_CURRENT_LIST_DIR}/dos-tools.cmake)
if(NOT PICDL_DOS_CLANG OR NOT PICDL_DOS_LLD OR NOT PICDL_DOS_OBJCOPY)
  message(FATAL_ERROR "The DOS build needs clang, ld.lld and objcopy (Debian: apt-get install clang lld)")
endif()
set(CMAKE_CXX_COMPILER ${PICDL_DOS_CLANG})
set(CMAKE_ASM_COMPILER ${PICDL_DOS_CLANG})
set(CMAKE_CXX_COMPILER_TARGET i386-unknown-none)
set(CMAKE_ASM_COMPILER_TARGET i386-unknown-none)
set(CMAKE_LINKER ${PICDL_DOS_LLD})
# Nothing can be linked before the runtime is built: the compiler checks
# compile only.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

execute_process(COMMAND ${PICDL_DOS_CLANG} -print-resource-dir
  OUTPUT_VARIABLE resource_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(runtime_include ${CMAKE_CURRENT_LIST_DIR}/../dos/include ABSOLUTE)

# Real mode on a 386: no exceptions, no RTTI, no unwind tables, no
# thread-safe statics, no stack protector, no position-independent code.
# Each function and object has a section of its own, so that the link keeps
# only what is used (--gc-sections).
# EBP stays the frame pointer: an address with EBP as its base goes through
# SS, whose limit is 64 KB on a real CPU (only DS and ES are flat), so a
# flat pointer the compiler put in EBP would fault with #SS, which real mode
# delivers through vector 0Ch, the serial line's.
string(JOIN " " CMAKE_CXX_FLAGS_INIT
  -m16 -march=i386 -fno-omit-frame-pointer
  -ffreestanding -fno-builtin -fno-exceptions -fno-rtti -fno-pic
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector -fno-threadsafe-statics
  -ffunction-sections -fdata-sections
  -nostdinc -nostdinc++ -isystem ${runtime_include} -isystem ${resource_dir}/include)
set(CMAKE_ASM_FLAGS_INIT -m16)

# A program is linked for one 64 KB segment by the linker script, with
# nothing from the host: ld.lld itself, not the compiler driver.
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_LINKER> -m elf_i386 --gc-sections <LINK_FLAGS> -o <TARGET> <OBJECTS> <LINK_LIBRARIES>")
