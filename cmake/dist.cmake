# The three things a release hands out, gathered into one folder from what
# the build made: the Debian package (made here by CPack, which builds
# nothing), the Windows ZIP and the DOS ZIP. OUT_DIR is emptied first.
#     cmake -DBUILD_DIR=build -DOUT_DIR=DIR -DCPACK=cpack -DVERSION=1.0.0 -P cmake/dist.cmake
set(windows_zip ${BUILD_DIR}/windows/picdl-${VERSION}-windows-x64.zip)
set(dos_zip ${BUILD_DIR}/picdl-${VERSION}-dos.zip)
set(missing)
if(NOT EXISTS ${windows_zip})
  list(APPEND missing "the Windows ZIP (it needs mingw-w64: apt-get install g++-mingw-w64-x86-64)")
endif()
if(NOT EXISTS ${dos_zip})
  list(APPEND missing "the DOS ZIP (it needs clang and ld.lld: apt-get install clang lld)")
endif()
if(missing)
  list(JOIN missing "; " missing)
  message(FATAL_ERROR "not made here: ${missing}")
endif()

file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR})
set(work ${OUT_DIR}/.package)
execute_process(COMMAND ${CPACK} -G DEB -B ${work} WORKING_DIRECTORY ${BUILD_DIR}
  OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE result)
file(GLOB deb ${work}/*.deb)
list(LENGTH deb debs)
if(NOT result EQUAL 0 OR NOT debs EQUAL 1)
  message(FATAL_ERROR "cpack -G DEB: ${log}")
endif()
file(COPY ${deb} ${windows_zip} ${dos_zip} DESTINATION ${OUT_DIR})
file(REMOVE_RECURSE ${work})
file(GLOB made RELATIVE ${OUT_DIR} ${OUT_DIR}/*)
list(JOIN made " " made)
message(STATUS "${OUT_DIR}: ${made}")
