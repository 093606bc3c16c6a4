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
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/stage.cmake)
stage_begin(${STAGE} ${ZIP})
foreach(entry IN LISTS FILES)
  stage_copy(${KIT}/${entry} ${STAGE})
endforeach()
stage_zip(${STAGE} ${ZIP} ${FILES})
