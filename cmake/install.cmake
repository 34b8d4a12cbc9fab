# Installation: the four programs and picdl-camera in bin/, the sample card
# in share/picdl/card, where the programs look for it relative to their own
# bin folder (sim/card.h), the manual pages in share/man/man1 and the
# copyright file and changelog in share/doc/picdl. The Debian
# package is made from the same rules by CPack. The DOS programs, when they
# are built, are gathered with a DOS text file into a folder to copy onto a
# DOS disk.

# The card's path below the prefix is fixed: the programs find it as
# ../share/picdl/card from their executable, whatever the install dirs say.
install(TARGETS ${PICDL_DELIVERABLES} picdl-camera RUNTIME DESTINATION bin COMPONENT picdl)
# A stripped install (cmake --install --strip, and the package) also drops
# the compiler's notes in .comment, which nothing reads.
foreach(program ${PICDL_DELIVERABLES} picdl-camera)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${program}\" COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT picdl)
endforeach()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/sim/card/ DESTINATION share/picdl/card COMPONENT picdl
  FILES_MATCHING PATTERN "*.jpg")

# One page for the four programs (man/picdl.1.in), installed as picdl115's
# and reachable under each other program's name by a link: every page names
# a program there is. The pages are installed compressed (gzip -9n: no name,
# no time stamp, so the same page makes the same bytes); PICDL_MAN_PAGES are
# the pages as written.
find_program(PICDL_GZIP gzip REQUIRED)
set(PICDL_MAN_PAGES)
set(PICDL_INSTALLED_MAN_PAGES)
foreach(page picdl115:picdl picdl-camera:picdl-camera)
  string(REPLACE ":" ";" page ${page})
  list(GET page 0 name)
  list(GET page 1 source)
  configure_file(${CMAKE_SOURCE_DIR}/man/${source}.1.in ${CMAKE_BINARY_DIR}/man/${name}.1 @ONLY)
  list(APPEND PICDL_MAN_PAGES ${CMAKE_BINARY_DIR}/man/${name}.1)
  execute_process(COMMAND ${PICDL_GZIP} -9nkf ${CMAKE_BINARY_DIR}/man/${name}.1 COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND PICDL_INSTALLED_MAN_PAGES ${CMAKE_BINARY_DIR}/man/${name}.1.gz)
endforeach()
foreach(program picdl57 picdl38 picdl19)
  file(CREATE_LINK picdl115.1 ${CMAKE_BINARY_DIR}/man/${program}.1 SYMBOLIC)
  file(CREATE_LINK picdl115.1.gz ${CMAKE_BINARY_DIR}/man/${program}.1.gz SYMBOLIC)
  list(APPEND PICDL_MAN_PAGES ${CMAKE_BINARY_DIR}/man/${program}.1)
  list(APPEND PICDL_INSTALLED_MAN_PAGES ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
endforeach()
install(FILES ${PICDL_INSTALLED_MAN_PAGES} DESTINATION share/man/man1 COMPONENT picdl)

# share/doc/picdl: the copyright file in Debian's machine-readable format,
# made from LICENSE, and the changelog, compressed as the manual pages are.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE PICDL_LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" PICDL_COPYRIGHT "${PICDL_LICENSE}")
set(PICDL_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${PICDL_LICENSE}" "Permission is hereby granted" permission)
string(SUBSTRING "${PICDL_LICENSE}" ${permission} -1 PICDL_LICENSE_TEXT)
string(STRIP "${PICDL_LICENSE_TEXT}" PICDL_LICENSE_TEXT)
# A paragraph's continuation lines start with a space, an empty one is " .".
string(REPLACE "\n\n" "\n.\n" PICDL_LICENSE_TEXT "${PICDL_LICENSE_TEXT}")
string(REPLACE "\n" "\n " PICDL_LICENSE_TEXT " ${PICDL_LICENSE_TEXT}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/changelog ${CMAKE_BINARY_DIR}/doc/changelog COPYONLY)
execute_process(COMMAND ${PICDL_GZIP} -9nkf ${CMAKE_BINARY_DIR}/doc/changelog COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DESTINATION share/doc/picdl COMPONENT picdl)

# The Debian package: cpack -G DEB in the build tree.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME picdl)
set(CPACK_PACKAGE_VENDOR picdl)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picture downloader for a Camedia camera on a serial port")
set(CPACK_PACKAGE_DESCRIPTION
  "picdl115, picdl57, picdl38 and picdl19 copy the pictures or thumbnails off a
Camedia digital camera on a serial port into JPEG files, at 115200, 57600,
38400 or 19200 bit/s. picdl-camera is a simulated camera on a serial device
or a pty, and the programs can run against the same camera in their own
process (PICDL_PORT=sim) with the sample card in /usr/share/picdl/card.")
# Name and address, as a distribution takes them; whoever publishes the
# package sets their own.
set(PICDL_PACKAGE_MAINTAINER "picdl developers <picdl@example.org>" CACHE STRING
  "The Debian package's Maintainer field: name <address>")
set(CPACK_PACKAGE_CONTACT "${PICDL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PICDL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
find_program(PICDL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PICDL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
include(CPack)

# The DOS programs with their text file, in build/dos-dist/, and the same
# in one folder PICDL in build/picdl-VERSION-dos.zip, to unpack onto a
# floppy or a CF card. Built with the rest when the DOS programs are.
set(PICDL_DOS_PROGRAMS PICDL115.COM PICDL57.COM PICDL38.COM PICDL19.COM)
set(PICDL_DOS_DIST ${CMAKE_BINARY_DIR}/dos-dist)
set(PICDL_DOS_ZIP ${CMAKE_BINARY_DIR}/picdl-${PROJECT_VERSION}-dos.zip)
configure_file(${CMAKE_SOURCE_DIR}/cmake/dos-readme.txt.in ${CMAKE_BINARY_DIR}/cmake/README.TXT
  @ONLY NEWLINE_STYLE DOS)
# Made when the dos target is (dos/ comes before this file).
function(picdl_dos_dist)
  if(NOT TARGET dos)
    return()
  endif()
  get_property(excluded TARGET dos PROPERTY EXCLUDE_FROM_ALL)
  set(all ALL)
  if(excluded)
    set(all)
  endif()
  set(built)
  foreach(program ${PICDL_DOS_PROGRAMS})
    list(APPEND built ${CMAKE_BINARY_DIR}/dos/${program})
  endforeach()
  set(staging ${CMAKE_BINARY_DIR}/dos-zip)
  add_custom_target(dos-dist ${all}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${PICDL_DOS_DIST} ${staging} ${PICDL_DOS_ZIP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PICDL_DOS_DIST} ${staging}/PICDL
    COMMAND ${CMAKE_COMMAND} -E copy ${built} ${CMAKE_BINARY_DIR}/cmake/README.TXT ${PICDL_DOS_DIST}
    COMMAND ${CMAKE_COMMAND} -E copy ${built} ${CMAKE_BINARY_DIR}/cmake/README.TXT ${staging}/PICDL
    COMMAND ${CMAKE_COMMAND} -E chdir ${staging} ${CMAKE_COMMAND} -E tar cf ${PICDL_DOS_ZIP} --format=zip PICDL
    COMMENT "The DOS programs and README.TXT in ${PICDL_DOS_DIST} and ${PICDL_DOS_ZIP}"
    VERBATIM)
  add_dependencies(dos-dist dos)
endfunction()
picdl_dos_dist()

# One command for all three things a release hands out: the Debian package,
# the Windows ZIP and the DOS ZIP, in build/dist/ (cmake/dist.cmake). Where
# the Windows or the DOS programs cannot be built here it says which and
# fails.
set(PICDL_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(dist_parts ${PICDL_DELIVERABLES} picdl-camera)
foreach(part windows-zip dos-dist)
  if(TARGET ${part})
    list(APPEND dist_parts ${part})
  endif()
endforeach()
add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DOUT_DIR=${PICDL_DIST_DIR} -DCPACK=${CMAKE_CPACK_COMMAND}
    -DVERSION=${PROJECT_VERSION} -P ${CMAKE_SOURCE_DIR}/cmake/dist.cmake
  COMMENT "The Debian package, the Windows ZIP and the DOS ZIP in ${PICDL_DIST_DIR}"
  VERBATIM)
add_dependencies(dist ${dist_parts})
