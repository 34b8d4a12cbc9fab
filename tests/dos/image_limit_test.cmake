# check_image.cmake passes an image that fits a .COM program's segment and
# fails one whose file or whose BSS and stack outgrow it.
#     cmake -DCHECK=dos/check_image.cmake -DWORK=dir -DSTACK=bytes -P image_limit_test.cmake
file(MAKE_DIRECTORY ${WORK})

# name:image bytes:end of BSS (0: one byte more than the stack leaves):fits
set(cases fits:21000:0x8800:1 image-too-long:65281:0xFF01:0 stack-squeezed:30000:0:0)
foreach(case ${cases})
  string(REPLACE ":" ";" entry ${case})
  list(GET entry 0 name)
  list(GET entry 1 bytes)
  list(GET entry 2 bss_end)
  list(GET entry 3 fits)
  if(bss_end EQUAL 0)
    math(EXPR bss_end "65533 - ${STACK}" OUTPUT_FORMAT HEXADECIMAL)  # one byte over
  endif()
  string(REPEAT "x" ${bytes} content)
  file(WRITE ${WORK}/${name}.COM "${content}")
  string(REGEX REPLACE "^0x" "" hex ${bss_end})
  file(WRITE ${WORK}/${name}.map "     VMA      LMA     Size Align Out     In      Symbol\n    ${hex}     ${hex}        0     1         __bss_end = .\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DIMAGE=${WORK}/${name}.COM -DMAP=${WORK}/${name}.map -DSTACK=${STACK} -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE output)
  if(fits AND NOT result EQUAL 0)
    message(FATAL_ERROR "${name}: refused, but it fits: ${output}")
  endif()
  if(NOT fits AND result EQUAL 0)
    message(FATAL_ERROR "${name}: passed, but it does not fit: ${output}")
  endif()
endforeach()
