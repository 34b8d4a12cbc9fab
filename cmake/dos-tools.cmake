# The tools of the DOS build, under their plain names or Debian's versioned
# ones: found by the Linux build, to know whether it can make the DOS
# programs, and by the toolchain file cmake/dos-i386.cmake.
set(picdl_versions 19 18 17 16 15 14)
list(TRANSFORM picdl_versions PREPEND clang++- OUTPUT_VARIABLE picdl_clang_names)
list(TRANSFORM picdl_versions PREPEND ld.lld- OUTPUT_VARIABLE picdl_lld_names)
find_program(PICDL_DOS_CLANG NAMES clang++ ${picdl_clang_names})
find_program(PICDL_DOS_LLD NAMES ld.lld ${picdl_lld_names})
find_program(PICDL_DOS_OBJCOPY NAMES llvm-objcopy objcopy)
