# Staging for the zips the build writes (packaging/package.cmake and
# tests/kit/package.cmake). A zip is made from a folder of its own, whose
# files get fixed modes and times, so that the same inputs always give the
# same bytes.

find_program(ZIP_PROGRAM zip REQUIRED)
find_program(TOUCH_PROGRAM touch REQUIRED)

# The mode of every staged file.
set(STAGE_MODE OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The time of every entry: 2000-01-01 00:00 UTC.
set(STAGE_TIME 946684800)

# Makes `stage` anew and empty. The zip goes first, so that a run that fails
# leaves no zip behind, not even an older one.
function(stage_begin stage zip)
  file(REMOVE ${zip})
  file(REMOVE_RECURSE ${stage})
  file(MAKE_DIRECTORY ${stage})
endfunction()

# Copies `file` into `stage` with the staged mode.
function(stage_copy file stage)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "stage.cmake: no ${file}")
  endif()
  file(COPY ${file} DESTINATION ${stage} FILE_PERMISSIONS ${STAGE_MODE})
endfunction()

# Zips the entries of `stage` named after the zip, sorted by name, each with
# the fixed time. zip stores times in the time zone it runs in, so it runs
# in UTC.
function(stage_zip stage zip)
  set(entries ${ARGN})
  list(SORT entries)
  execute_process(COMMAND ${TOUCH_PROGRAM} -d @${STAGE_TIME} ${entries} WORKING_DIRECTORY ${stage}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "stage.cmake: touch failed: ${status}")
  endif()
  # -X: no owner or extended-time fields; -D: no folder entries.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP_PROGRAM} -X -D -q -9 ${zip} ${entries}
                  WORKING_DIRECTORY ${stage} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "stage.cmake: zip failed: ${status}")
  endif()
endfunction()
