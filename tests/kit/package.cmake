# Writes the test kit's zip: the files named, copied from the kit's folder
# into a folder of their own and given fixed modes and times there, sorted,
# so the same build gives the same zip and the kit's folder, which the tests
# may be running from, is left as it is.
#
#   cmake -DKIT=<dir> -DSTAGE=<dir> -DZIP=<zip> -DFILES=<a;b;...> -P package.cmake
foreach(var KIT STAGE ZIP FILES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "package.cmake: ${var} is not set")
  endif()
endforeach()
find_program(ZIP_PROGRAM zip REQUIRED)
find_program(TOUCH_PROGRAM touch REQUIRED)
file(REMOVE ${ZIP})
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
set(entries ${FILES})
list(SORT entries)
foreach(entry IN LISTS entries)
  if(NOT EXISTS ${KIT}/${entry})
    message(FATAL_ERROR "package.cmake: no ${KIT}/${entry}")
  endif()
  file(COPY ${KIT}/${entry} DESTINATION ${STAGE}
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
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
