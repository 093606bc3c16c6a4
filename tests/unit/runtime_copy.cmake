# Checks the host copy of the exe's runtime routines (see CMakeLists.txt):
# RuntimeStrlen and RuntimeMemchr defined, strlen and memchr not called.
execute_process(COMMAND ${NM} ${OBJECTS} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm could not read ${OBJECTS}")
endif()
foreach(name RuntimeStrlen RuntimeMemchr)
  if(NOT symbols MATCHES " T ${name}\n")
    message(FATAL_ERROR "the runtime copy does not define ${name}:\n${symbols}")
  endif()
endforeach()
if(symbols MATCHES " U (strlen|memchr)\n")
  message(FATAL_ERROR "the runtime copy calls the C library's ${CMAKE_MATCH_1}:\n${symbols}")
endif()
