# The Windows programs picdl115.exe, picdl57.exe, picdl38.exe and
# picdl19.exe: this same source tree configured again in a build of its own
# (build/windows-build) with the mingw-w64 toolchain file, writing the
# programs to build/windows/. `cmake --build build --target windows` builds
# them; the default build does too where mingw-w64 is found. The Linux build
# never needs mingw-w64: without it the Windows programs are left out.
set(PICDL_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
set(PICDL_WINDOWS_BUILD_DIR ${CMAKE_BINARY_DIR}/windows-build)
set(PICDL_WINDOWS_BUILT OFF)
if(NOT PICDL_WINDOWS)
  message(STATUS "Windows programs left out (PICDL_WINDOWS=OFF)")
  return()
endif()
# The sanitizers do not reach the mingw-w64 build: in the sanitizer build
# the same Windows programs and their runs under wine would only cost time.
if(PICDL_SANITIZE)
  return()
endif()
find_program(PICDL_MINGW_FOUND NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)
if(NOT PICDL_MINGW_FOUND)
  message(STATUS "Windows programs left out: they need mingw-w64 (Debian: apt-get install g++-mingw-w64-x86-64)")
  return()
endif()
set(PICDL_WINDOWS_BUILT ON)

include(ExternalProject)
ExternalProject_Add(windows-build
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${PICDL_WINDOWS_BUILD_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DPICDL_WINDOWS_DIR=${PICDL_WINDOWS_DIR}
    -DCMAKE_INSTALL_PREFIX=${PICDL_WINDOWS_BUILD_DIR}/install
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)
add_custom_target(windows ALL DEPENDS windows-build)

# The ZIP for Windows users: the four programs, the sample card beside them
# and README.TXT, in build/windows/picdl-VERSION-windows-x64.zip.
add_custom_target(windows-zip
  COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP
  WORKING_DIRECTORY ${PICDL_WINDOWS_BUILD_DIR}
  COMMENT "The Windows ZIP in ${PICDL_WINDOWS_DIR}"
  VERBATIM)
add_dependencies(windows-zip windows)
