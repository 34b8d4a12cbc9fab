# The build for Windows, configured by cmake/windows.cmake with the mingw-w64
# toolchain file: the four programs over the stand-in PC with the Windows
# host (windows/) and the Windows assembly (windowsmain/), statically linked, in
# PICDL_WINDOWS_DIR; the host's unit tests, run under wine by the Linux
# build's tests; the ZIP for Windows users.
if(NOT PICDL_WINDOWS_DIR)
  set(PICDL_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
endif()
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

add_subdirectory(pc)
add_subdirectory(sim)
add_subdirectory(serial)
add_subdirectory(windows)
add_subdirectory(wiring)
add_subdirectory(windowsmain)

# The four programs: a system over the Windows assembly.
picdl_programs(picdl_windows_startup ${PICDL_WINDOWS_DIR})
# The sample card beside the programs, where they look for it, as the ZIP
# lays it out: the programs hold no path into the source tree.
add_custom_target(windows_card ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/sim/card ${PICDL_WINDOWS_DIR}/card
  VERBATIM)

# What a Windows user gets, in one folder: the four programs, the sample
# card beside them (where they look for it) and README.TXT, in CR LF.
configure_file(${CMAKE_SOURCE_DIR}/cmake/windows-readme.txt.in ${CMAKE_BINARY_DIR}/README.TXT
  @ONLY NEWLINE_STYLE DOS)
install(TARGETS ${PICDL_DELIVERABLES} RUNTIME DESTINATION . COMPONENT picdl)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/sim/card/ DESTINATION card COMPONENT picdl
  FILES_MATCHING PATTERN "*.jpg")
install(FILES ${CMAKE_BINARY_DIR}/README.TXT DESTINATION . COMPONENT picdl)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME picdl)
set(CPACK_PACKAGE_VENDOR picdl)
set(CPACK_SYSTEM_NAME windows-x64)
set(CPACK_PACKAGE_FILE_NAME picdl-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PICDL_WINDOWS_DIR})
include(CPack)

# GoogleTest from its sources (PICDL_GOOGLETEST_SOURCE), built with this
# toolchain.
if(EXISTS ${PICDL_GOOGLETEST_SOURCE}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${PICDL_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_subdirectory(tests/windows/unit)
else()
  message(STATUS "Windows unit tests left out: no GoogleTest sources in ${PICDL_GOOGLETEST_SOURCE}")
endif()
