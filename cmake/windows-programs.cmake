# The build for Windows, configured by cmake/windows.cmake with the mingw-w64
# toolchain file: the four programs over the stand-in PC with the Windows
# host (windows/) and the Windows assembly (winrt/), statically linked, in
# PICDL_WINDOWS_DIR; the host's unit tests, run under wine by the Linux
# build's tests.
if(NOT PICDL_WINDOWS_DIR)
  set(PICDL_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
endif()
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

add_subdirectory(windows)

# GoogleTest from its sources (Debian: googletest, in /usr/src/googletest),
# built with this toolchain.
set(PICDL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows tests")
if(EXISTS ${PICDL_GOOGLETEST_SOURCE}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${PICDL_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_subdirectory(tests/windows/unit)
else()
  message(STATUS "Windows unit tests left out: no GoogleTest sources in ${PICDL_GOOGLETEST_SOURCE}")
endif()
