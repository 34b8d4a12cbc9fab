# The compile commands merged into the build's compile_commands.json
# (cmake/compile_commands.cmake): on a small fixture, the order a language
# server needs, the entries of an earlier merge taken out, and a second run
# that changes nothing and does not write the file; then, in the build
# itself, a DOS runtime source whose first entry is the DOS build's.
#     cmake -DMERGE=cmake/compile_commands.cmake -DWORK=dir -DSOURCE=top of the tree
#           -DBUILD=build folder -DDOS=ON|OFF -P compile_commands_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/dos-build)
set(src /src)

# entry(VAR DIR FILE COMMAND): one entry's JSON text.
function(entry var dir file command)
  set(${var} "{ \"directory\": \"${WORK}/${dir}\", \"command\": \"${command}\", \"file\": \"${src}/${file}\" }" PARENT_SCOPE)
endfunction()
entry(host_runtime tests/dos dos/format.cpp "c++ -c format.cpp")
entry(host_main . frontend/main.cpp "c++ -DPICDL_PROFILE=\\\"p.h\\\" -c main.cpp")
entry(stale dos-build/dos dos/gone.cpp "clang++ -c gone.cpp")
entry(dos_runtime dos-build/dos dos/format.cpp "clang++ --target=i386-unknown-none -c format.cpp")
entry(dos_main dos-build frontend/main.cpp "clang++ --target=i386-unknown-none -c main.cpp")
file(WRITE ${WORK}/compile_commands.json "[\n${host_runtime},\n${stale},\n${host_main}\n]\n")
file(WRITE ${WORK}/dos-build/compile_commands.json "[\n${dos_main},\n${dos_runtime}\n]\n")

function(merge)
  execute_process(COMMAND ${CMAKE_COMMAND} -DDB=${WORK}/compile_commands.json -DSOURCE=${src}
      "-DBUILDS=${WORK}/dos-build=dos|${WORK}/windows-build=windows,windowsmain" -P ${MERGE}
    RESULT_VARIABLE result ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the merge failed: ${err}")
  endif()
endfunction()

# What the database holds, an entry a line: "file command".
function(read var path)
  file(READ ${path} json)
  set(lines "")
  string(JSON count LENGTH "${json}")
  set(i 0)
  while(i LESS count)
    string(JSON file GET "${json}" ${i} file)
    string(JSON command GET "${json}" ${i} command)
    string(APPEND lines "${file} ${command}\n")
    math(EXPR i "${i} + 1")
  endwhile()
  set(${var} "${lines}" PARENT_SCOPE)
endfunction()

merge()
read(got ${WORK}/compile_commands.json)
set(want "${src}/dos/format.cpp clang++ --target=i386-unknown-none -c format.cpp
${src}/dos/format.cpp c++ -c format.cpp
${src}/frontend/main.cpp c++ -DPICDL_PROFILE=\"p.h\" -c main.cpp
${src}/frontend/main.cpp clang++ --target=i386-unknown-none -c main.cpp
")
if(NOT got STREQUAL want)
  message(FATAL_ERROR "merged:\n${got}wanted:\n${want}")
endif()
file(READ ${WORK}/compile_commands.json once)
# Dated in the past: a merge that writes the file, even the same text, makes
# every tool that watches it (a language server, make) take it up again.
execute_process(COMMAND touch -d @946684800 ${WORK}/compile_commands.json)
merge()
file(READ ${WORK}/compile_commands.json twice)
if(NOT once STREQUAL twice)
  message(FATAL_ERROR "a second merge changed the database:\n${once}\nto\n${twice}")
endif()
file(TIMESTAMP ${WORK}/compile_commands.json written "%Y" UTC)
if(NOT written STREQUAL "2000")
  message(FATAL_ERROR "a second merge that changed nothing wrote the database again (dated ${written})")
endif()

# The build's own database: dos/seam.cpp once, with the DOS build's flags.
if(DOS)
  read(got ${BUILD}/compile_commands.json)
  string(REGEX MATCHALL "${SOURCE}/dos/seam.cpp [^\n]*" machine "${got}")
  list(LENGTH machine entries)
  if(NOT entries EQUAL 1 OR NOT machine MATCHES "--target=i386-unknown-none")
    message(FATAL_ERROR "${BUILD}/compile_commands.json: dos/seam.cpp has ${entries} entries, wanted one of the DOS build: ${machine}")
  endif()
endif()
