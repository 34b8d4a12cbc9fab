# The layout as the build states it: the one list of the system's sources
# and of serial/'s, used by every build of them (Linux, DOS, Windows, fuzz),
# and how each part of the tree is given what it may include.
#
# Every header is included by its path from the top of the tree
# ("seam/dos.h", "pc/machine.h"), so no target is given the top of the tree
# as its include folder. Each folder's library exposes a view of it instead
# (picdl_exposes): a folder in the build tree holding links to just that
# folder, on the include path of the library and of whatever links it. So
# linking a library grants its headers, and the link lines are the layout:
# an include of a folder the target does not link fails to compile.
get_filename_component(PICDL_ROOT ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)

# The front end and the camera link, built once per program with that
# program's profile.
set(PICDL_SYSTEM_SOURCES
  frontend/main.cpp frontend/options.cpp frontend/range.cpp frontend/run.cpp
  camera/console.cpp camera/frames.cpp camera/pictures.cpp camera/replies.cpp camera/speed.cpp
  camera/exif.cpp camera/thumbnails.cpp camera/transfer.cpp)
list(TRANSFORM PICDL_SYSTEM_SOURCES PREPEND ${PICDL_ROOT}/)
# The UART driver and the port I/O layer, the same in every program.
set(PICDL_SERIAL_SOURCES serial/uart.cpp serial/port_io.cpp)
list(TRANSFORM PICDL_SERIAL_SOURCES PREPEND ${PICDL_ROOT}/)

# The system's own folders: the front end and the camera link. It links
# the UART driver, the profiles and the seam besides.
set(PICDL_SYSTEM_FOLDERS frontend camera)

# picdl_view(NAME VAR entry...): makes the view NAME of the given folders
# and headers and sets VAR to its path.
function(picdl_view name var)
  set(view ${CMAKE_BINARY_DIR}/views/${name})
  file(REMOVE_RECURSE ${view})
  foreach(entry ${ARGN})
    get_filename_component(parent ${view}/${entry} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PICDL_ROOT}/${entry} ${view}/${entry} SYMBOLIC)
  endforeach()
  set(${var} ${view} PARENT_SCOPE)
endfunction()

# picdl_exposes(TARGET entry...): TARGET's own folders and headers, on the
# include path of TARGET and of everything that links it.
function(picdl_exposes target)
  picdl_view(${target} view ${ARGN})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL INTERFACE_LIBRARY)
    target_include_directories(${target} INTERFACE ${view})
  else()
    target_include_directories(${target} PUBLIC ${view})
  endif()
endfunction()

# picdl_sees(TARGET entry...): TARGET's own folders, for a target nothing
# links (a startup, a program's system): its users are not given them.
function(picdl_sees target)
  picdl_view(${target} view ${ARGN})
  target_include_directories(${target} PRIVATE ${view})
endfunction()

# picdl_programs(STARTUP DIR): the four programs over a platform's
# startup, its objects STARTUP (which bring the runtime they link),
# written to DIR. The front end and the camera link are built once per
# program with that program's profile (picdl_system_<program>); they see the
# system's folders and the seam and link no runtime: the program alone puts
# a system and a runtime together.
function(picdl_programs startup dir)
  foreach(program ${PICDL_DELIVERABLES})
    add_library(picdl_system_${program} STATIC ${PICDL_SYSTEM_SOURCES})
    target_compile_definitions(picdl_system_${program}
      PUBLIC PICDL_PROFILE="profiles/${program}.h")
    picdl_sees(picdl_system_${program} ${PICDL_SYSTEM_FOLDERS})
    target_link_libraries(picdl_system_${program} PUBLIC picdl_serial picdl_profiles picdl_seam)

    add_executable(${program})
    target_link_libraries(${program} PRIVATE picdl_system_${program} ${startup})
    set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir})
  endforeach()
endfunction()

# The seam: the one DOS-style header the system includes, with the hardware
# names beside it. Whatever implements it or uses it links this. The
# profiles: one header per program, and the one that picks it.
if(NOT TARGET picdl_seam)
  add_library(picdl_seam INTERFACE)
  picdl_exposes(picdl_seam seam)
  add_library(picdl_profiles INTERFACE)
  picdl_exposes(picdl_profiles profiles)
endif()
