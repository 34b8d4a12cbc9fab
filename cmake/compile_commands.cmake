# Puts the compile commands of the DOS and the Windows builds into this
# build's compile_commands.json, so that an editor's language server, or
# clang-tidy -p build, knows every source of the tree, dos/ and windows/
# included. A language server takes a source's first entry: the sources of
# a build's own folders (dos/ for the DOS build) come first, with that
# build's flags, then this build's entries, then the rest of the others'.
# Run after every build: this build's generator rewrites the file, and the
# entries merged before are told by their build folder and taken out.
#     cmake -DDB=build/compile_commands.json -DSOURCE=the top of the tree
#           -DBUILDS="build/dos-build=dos|build/windows-build=windows,windowsmain"
#           -P compile_commands.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT EXISTS ${DB})
  return()
endif()
file(READ ${DB} db)

# add(VAR ENTRY): appends the JSON text ENTRY to the entries in VAR. The
# entries are kept as text, not as a CMake list, which JSON could break.
function(add var entry)
  if("${${var}}" STREQUAL "")
    set(${var} "${entry}" PARENT_SCOPE)
  else()
    set(${var} "${${var}},\n${entry}" PARENT_SCOPE)
  endif()
endfunction()

# within(VAR PATH FOLDER...): VAR is TRUE when PATH lies in one of the
# folders.
function(within var path)
  set(${var} FALSE PARENT_SCOPE)
  foreach(folder ${ARGN})
    string(FIND "${path}/" "${folder}/" at)
    if(at EQUAL 0)
      set(${var} TRUE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

set(first "")
set(others "")
set(builds)
string(REPLACE "|" ";" BUILDS "${BUILDS}")
foreach(build ${BUILDS})
  string(REPLACE "=" ";" build ${build})
  list(GET build 0 dir)
  list(GET build 1 folders)
  string(REPLACE "," ";" folders ${folders})
  list(TRANSFORM folders PREPEND ${SOURCE}/)
  list(APPEND builds ${dir})
  if(NOT EXISTS ${dir}/compile_commands.json)
    continue()
  endif()
  file(READ ${dir}/compile_commands.json json)
  string(JSON count LENGTH "${json}")
  set(i 0)
  while(i LESS count)
    string(JSON entry GET "${json}" ${i})
    string(JSON file GET "${json}" ${i} file)
    within(own ${file} ${folders})
    if(own)
      add(first "${entry}")
    else()
      add(others "${entry}")
    endif()
    math(EXPR i "${i} + 1")
  endwhile()
endforeach()

# This build's own entries: all but those merged before.
set(mine "")
string(JSON count LENGTH "${db}")
set(i 0)
while(i LESS count)
  string(JSON dir GET "${db}" ${i} directory)
  within(merged ${dir} ${builds})
  if(NOT merged)
    string(JSON entry GET "${db}" ${i})
    add(mine "${entry}")
  endif()
  math(EXPR i "${i} + 1")
endwhile()

set(all "")
foreach(part first mine others)
  if(NOT "${${part}}" STREQUAL "")
    add(all "${${part}}")
  endif()
endforeach()
set(result "[\n${all}\n]\n")
if(NOT result STREQUAL db)
  file(WRITE ${DB} "${result}")
endif()
