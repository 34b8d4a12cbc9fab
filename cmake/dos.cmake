# The native MS-DOS programs PICDL115.COM, PICDL57.COM, PICDL38.COM and
# PICDL19.COM: this same source tree configured again in a build of its own
# (build/dos-build) with the toolchain file cmake/dos-i386.cmake, writing
# the programs to build/dos/ and the test programs over the same runtime
# (RUNCAP.COM and the rest) to build/dos-tests/. `cmake --build build
# --target dos` builds them; the default build does too where clang and
# ld.lld are found. The Linux build never needs them: without the tools the
# DOS programs and their tests are left out.
set(PICDL_DOS_DIR ${CMAKE_BINARY_DIR}/dos)
set(PICDL_DOS_TEST_DIR ${CMAKE_BINARY_DIR}/dos-tests)
set(PICDL_DOS_BUILD_DIR ${CMAKE_BINARY_DIR}/dos-build)
set(PICDL_DOS_BUILT OFF)
if(NOT PICDL_DOS)
  message(STATUS "DOS programs left out (PICDL_DOS=OFF)")
  return()
endif()
# The sanitizers do not reach the DOS build: in the sanitizer build the same
# DOS programs and their runs in DOSBox, QEMU, Bochs and on the CPU model
# would only cost time.
if(PICDL_SANITIZE)
  return()
endif()
include(${CMAKE_SOURCE_DIR}/cmake/dos-tools.cmake)
if(NOT PICDL_DOS_CLANG OR NOT PICDL_DOS_LLD OR NOT PICDL_DOS_OBJCOPY)
  message(STATUS "DOS programs left out: they need clang, ld.lld and objcopy (Debian: apt-get install clang lld)")
  return()
endif()
set(PICDL_DOS_BUILT ON)

include(ExternalProject)
ExternalProject_Add(dos-build
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${PICDL_DOS_BUILD_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/dos-i386.cmake
    -DPICDL_DOS_CLANG=${PICDL_DOS_CLANG}
    -DPICDL_DOS_LLD=${PICDL_DOS_LLD}
    -DPICDL_DOS_OBJCOPY=${PICDL_DOS_OBJCOPY}
    -DPICDL_DOS_DIR=${PICDL_DOS_DIR}
    -DPICDL_DOS_TEST_DIR=${PICDL_DOS_TEST_DIR}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)
add_custom_target(dos ALL DEPENDS dos-build)
