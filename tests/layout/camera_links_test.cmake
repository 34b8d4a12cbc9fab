# Fails when the program PROGRAM defines or calls any symbol of the
# stand-in PC's board (nm, demangled).
execute_process(COMMAND ${NM} -C ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm ${PROGRAM} failed (${status})")
endif()
string(REGEX MATCHALL "[^\n]*pc::(Machine|Uart8250|Pic8259|Bios|Keyboard)[^\n]*" found "${symbols}")
if(found)
  list(LENGTH found count)
  list(SUBLIST found 0 5 shown)
  string(REPLACE ";" "\n" shown "${shown}")
  message(FATAL_ERROR "${PROGRAM} holds ${count} symbols of the stand-in PC's board, such as:\n${shown}")
endif()
