# Cross-compiling for 64-bit Windows with mingw-w64 (Debian:
# g++-mingw-w64-x86-64). The programs are linked statically, so that an
# .exe needs no DLL beside it. The posix threading flavour is taken where
# it is installed: its C++ library has the whole of <thread> and <mutex>.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PICDL_MINGW_PREFIX x86_64-w64-mingw32)
find_program(PICDL_MINGW_CXX NAMES ${PICDL_MINGW_PREFIX}-g++-posix ${PICDL_MINGW_PREFIX}-g++ REQUIRED)
find_program(PICDL_MINGW_CC NAMES ${PICDL_MINGW_PREFIX}-gcc-posix ${PICDL_MINGW_PREFIX}-gcc REQUIRED)
set(CMAKE_CXX_COMPILER ${PICDL_MINGW_CXX})
set(CMAKE_C_COMPILER ${PICDL_MINGW_CC})
set(CMAKE_RC_COMPILER ${PICDL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PICDL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
