# The build for MS-DOS, configured by cmake/dos.cmake with the toolchain
# file cmake/dos-i386.cmake: the four programs over the native DOS runtime
# (dos/) as .COM images in PICDL_DOS_DIR, and the test programs over the
# same runtime in PICDL_DOS_TEST_DIR, which the Linux build's tests run in
# DOSBox, on an emulated PC and on a model of the CPU.
enable_language(ASM)
if(NOT PICDL_DOS_DIR)
  set(PICDL_DOS_DIR ${CMAKE_BINARY_DIR}/dos)
endif()
if(NOT PICDL_DOS_TEST_DIR)
  set(PICDL_DOS_TEST_DIR ${CMAKE_BINARY_DIR}/dos-tests)
endif()
# The seam's port I/O and interrupt flag as inline instructions, ahead of
# every source.
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_SOURCE_DIR}/dos/port_io.h>")

add_subdirectory(serial)
add_subdirectory(dos)

# The four programs: a system over the DOS runtime.
picdl_programs(picdl_dos_startup ${PICDL_DOS_DIR})
foreach(program ${PICDL_DELIVERABLES})
  string(TOUPPER ${program} name)
  picdl_dos_image(${program} ${name} ${PICDL_DOS_DIR})
endforeach()

# The test programs, each one source over the runtime (and CPUPROBE over
# the serial driver too), seeing the whole tree as tests do:
# RUNCAP runs a program with its output, errors and exit status in files;
# RTCHECK checks the runtime's file and memory services; DATECHK dates a
# file as the system dates a picture; CPUPROBE gives the CPU model the
# runtime's entries; PCPROBE checks the x87 after a run on an emulated PC
# and powers it off.
set(test_programs
  RUNCAP:tests/dos/runcap.cpp RTCHECK:tests/dos/rtcheck.cpp DATECHK:tests/dos/datechk.cpp
  CPUPROBE:tests/cpu/probe.cpp PCPROBE:tests/realpc/pcprobe.cpp)
foreach(entry ${test_programs})
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 name)
  list(GET entry 1 source)
  string(TOLOWER ${name} target)
  add_executable(${target} ${source})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE picdl_dos_startup)
  picdl_dos_image(${target} ${name} ${PICDL_DOS_TEST_DIR})
endforeach()
target_link_libraries(cpuprobe PRIVATE picdl_serial)
