# Configures the probe project in WORK with the compiler CXX and builds each
# of its cases: a case that includes what its part of the tree may use must
# build, and one that reaches past it must fail, for want of that header.
#     cmake -DWORK=dir -DCXX=compiler -P layout_test.cmake
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/probe -B ${WORK} -DCMAKE_CXX_COMPILER=${CXX}
  RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the probe does not configure:\n${out}")
endif()
file(STRINGS ${WORK}/cases.txt cases)
set(wrong 0)
foreach(entry ${cases})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 header)
  list(GET fields 2 builds)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --target ${name}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(builds AND NOT result EQUAL 0)
    message("${name}: \"${header}\" does not build:\n${out}")
    math(EXPR wrong "${wrong} + 1")
  elseif(NOT builds AND result EQUAL 0)
    message("${name}: \"${header}\" builds, and must not")
    math(EXPR wrong "${wrong} + 1")
  elseif(NOT builds AND NOT out MATCHES "${header}")
    message("${name}: the build fails, but not for \"${header}\":\n${out}")
    math(EXPR wrong "${wrong} + 1")
  else()
    message("${name}: as it should")
  endif()
endforeach()
if(wrong GREATER 0)
  message(FATAL_ERROR "${wrong} of the layout's cases do not hold")
endif()
