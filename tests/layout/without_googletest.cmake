# The programs build on a machine without GoogleTest: configure says that
# the tests are left out, and picdl115 builds and runs.
#     cmake -DSOURCE=tree -DWORK=dir -DCXX=compiler -P without_googletest.cmake
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DPICDL_WINDOWS=OFF
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configure fails without GoogleTest:\n${out}")
endif()
if(NOT out MATCHES "Tests left out: they need GoogleTest")
  message(FATAL_ERROR "configure does not say that the tests are left out:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --target picdl115 -j4
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "picdl115 does not build without GoogleTest:\n${out}")
endif()
# A bad command line: the usage, and the program's status for it.
execute_process(COMMAND ${WORK}/bin/picdl115 -x RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT "${out}${err}" MATCHES "picdl115")
  message(FATAL_ERROR "picdl115 built without GoogleTest does not run: status ${result}\n${out}${err}")
endif()
file(REMOVE_RECURSE ${WORK})
