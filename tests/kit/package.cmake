# Writes the test kit's zip from its staged folder: the files named, with
# fixed modes and times, sorted, so the same build gives the same zip.
#
#   cmake -DSTAGE=<dir> -DZIP=<zip> -DFILES=<a;b;...> -P package.cmake
foreach(var STAGE ZIP FILES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "package.cmake: ${var} is not set")
  endif()
endforeach()
find_program(ZIP_PROGRAM zip REQUIRED)
find_program(TOUCH_PROGRAM touch REQUIRED)
file(REMOVE ${ZIP})
set(entries ${FILES})
list(SORT entries)
foreach(entry IN LISTS entries)
  if(NOT EXISTS ${STAGE}/${entry})
    message(FATAL_ERROR "package.cmake: no ${STAGE}/${entry}")
  endif()
  file(CHMOD ${STAGE}/${entry} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
execute_process(COMMAND ${TOUCH_PROGRAM} -d @946684800 ${entries} WORKING_DIRECTORY ${STAGE}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "package.cmake: touch failed: ${status}")
endif()
# -X: no owner or extended-time fields; -D: no folder entries.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP_PROGRAM} -X -D -q -9 ${ZIP} ${entries}
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "package.cmake: zip failed: ${status}")
endif()
