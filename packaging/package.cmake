# Writes the download zip: README.txt, RavelindReset.exe and
# RavelindReset.exe.sha256, staged with fixed modes and times so the same
# exe always gives the same zip.
#
#   cmake -DEXE=<exe> -DREADME=<README.txt> -DSTAGE=<dir> -DZIP=<zip> -P package.cmake
foreach(var EXE README STAGE ZIP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "package.cmake: ${var} is not set")
  endif()
endforeach()

find_program(ZIP_PROGRAM zip REQUIRED)
find_program(TOUCH_PROGRAM touch REQUIRED)

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
set(mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY ${EXE} DESTINATION ${STAGE} FILE_PERMISSIONS ${mode})
file(COPY ${README} DESTINATION ${STAGE} FILE_PERMISSIONS ${mode})
get_filename_component(exe_name ${EXE} NAME)
file(SHA256 ${EXE} digest)
file(WRITE ${STAGE}/${exe_name}.sha256 "${digest}  ${exe_name}\n")
file(CHMOD ${STAGE}/${exe_name}.sha256 PERMISSIONS ${mode})

# Sorted by name; the time is 2000-01-01 00:00 UTC and zip stores it in the
# time zone it runs in, so that is fixed too.
set(entries README.txt ${exe_name} ${exe_name}.sha256)
list(SORT entries)
execute_process(COMMAND ${TOUCH_PROGRAM} -d @946684800 ${entries}
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "package.cmake: touch failed: ${status}")
endif()
file(REMOVE ${ZIP})
# -X: no owner or extended-time fields; -D: no folder entries.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP_PROGRAM} -X -D -q -9 ${ZIP} ${entries}
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "package.cmake: zip failed: ${status}")
endif()
