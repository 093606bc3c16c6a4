# The exe under test as Windows before 10 1903 runs it, which ignores the
# UTF-8 code page setting of its manifest: a copy with the setting's name
# made unreadable ("activeCodePage" becomes "activeCodeXage"), nothing else
# changed.
#
#   cmake -DIN=<exe> -DOUT=<copy> -P legacy.cmake
find_program(SED_PROGRAM sed REQUIRED)
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${SED_PROGRAM} s/activeCodePage/activeCodeXage/g
                INPUT_FILE ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "legacy.cmake: sed failed: ${status}")
endif()
file(SIZE ${IN} in_size)
file(SIZE ${OUT} out_size)
file(READ ${IN} in_hex HEX)
file(READ ${OUT} out_hex HEX)
string(HEX "activeCodePage" setting)
string(HEX "activeCodeXage" hidden)
string(FIND "${in_hex}" "${setting}" in_at)
string(FIND "${out_hex}" "${setting}" out_at)
string(REPLACE "${setting}" "${hidden}" expected "${in_hex}")
if(in_at EQUAL -1 OR NOT out_at EQUAL -1 OR NOT in_size EQUAL out_size
   OR NOT out_hex STREQUAL expected)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "legacy.cmake: ${OUT} is not ${IN} with its code page setting hidden")
endif()
