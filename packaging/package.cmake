# Writes the download zip: README.txt, RavelindReset.exe and
# RavelindReset.exe.sha256, staged with fixed modes and times so the same
# exe always gives the same zip.
#
#   cmake -DEXE=<exe> -DREADME=<README.txt> -DSTAGE=<dir> -DZIP=<zip>
#         [-DSOURCE_DIR=<checkout>] -P package.cmake
#
# With RAVELIND_SIGN_PKCS12 (the maker's certificate and key, a PKCS#12 file)
# and RAVELIND_SIGN_PASSWORD_FILE (a file holding its password) in the
# environment, the exe in the zip is signed with SHA-256 by osslsigncode. The
# password goes to osslsigncode as that file, never on a command line. The
# signing time is the source date: SOURCE_DATE_EPOCH, else the time of the
# last commit in SOURCE_DIR, else the zip's fixed time; no time-stamp server
# is asked, so signing the same exe twice gives the same file, and removing
# the signature gives back the exe byte for byte (checked here).
foreach(var EXE README STAGE ZIP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "package.cmake: ${var} is not set")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/stage.cmake)
stage_begin(${STAGE} ${ZIP})
get_filename_component(exe_name ${EXE} NAME)
set(pkcs12 "$ENV{RAVELIND_SIGN_PKCS12}")
set(password_file "$ENV{RAVELIND_SIGN_PASSWORD_FILE}")
if(pkcs12 STREQUAL "")
  if(NOT password_file STREQUAL "")
    message(FATAL_ERROR "package.cmake: RAVELIND_SIGN_PASSWORD_FILE is set "
                        "but RAVELIND_SIGN_PKCS12 is not")
  endif()
  stage_copy(${EXE} ${STAGE})
else()
  if(password_file STREQUAL "")
    message(FATAL_ERROR "package.cmake: RAVELIND_SIGN_PKCS12 is set but "
                        "RAVELIND_SIGN_PASSWORD_FILE (the file with its password) is not")
  endif()
  # The build runs this script in its own folder, so a relative name would
  # not mean what the maker typed.
  foreach(input "${pkcs12}" "${password_file}")
    if(NOT IS_ABSOLUTE "${input}")
      message(FATAL_ERROR "package.cmake: ${input}: give the signing files with absolute paths")
    endif()
    if(NOT EXISTS "${input}" OR IS_DIRECTORY "${input}")
      message(FATAL_ERROR "package.cmake: no file ${input}")
    endif()
  endforeach()
  find_program(OSSLSIGNCODE_PROGRAM osslsigncode)
  if(NOT OSSLSIGNCODE_PROGRAM)
    message(FATAL_ERROR "package.cmake: signing needs osslsigncode")
  endif()

  set(sign_time "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT sign_time STREQUAL "")
    if(NOT sign_time MATCHES "^[0-9]+$")
      message(FATAL_ERROR "package.cmake: SOURCE_DATE_EPOCH is not a number: ${sign_time}")
    endif()
  elseif(DEFINED SOURCE_DIR)
    find_program(GIT_PROGRAM git)
    if(GIT_PROGRAM)
      execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} log -1 --format=%ct
                      OUTPUT_VARIABLE sign_time OUTPUT_STRIP_TRAILING_WHITESPACE
                      ERROR_QUIET RESULT_VARIABLE status)
      if(NOT status EQUAL 0 OR NOT sign_time MATCHES "^[0-9]+$")
        set(sign_time "")
      endif()
    endif()
  endif()
  if(sign_time STREQUAL "")
    set(sign_time ${STAGE_TIME})
  endif()

  set(signed ${STAGE}/${exe_name})
  execute_process(
    COMMAND ${OSSLSIGNCODE_PROGRAM} sign -pkcs12 ${pkcs12} -readpass ${password_file}
            -h sha256 -n "Ravelind Reset" -time ${sign_time} -in ${EXE} -out ${signed}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "package.cmake: signing ${exe_name} failed:\n${output}")
  endif()
  set(unsigned ${STAGE}/unsigned.check)
  execute_process(
    COMMAND ${OSSLSIGNCODE_PROGRAM} remove-signature -in ${signed} -out ${unsigned}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  file(SHA256 ${EXE} built)
  if(status EQUAL 0)
    file(SHA256 ${unsigned} recovered)
  else()
    set(recovered "none (${output})")
  endif()
  file(REMOVE ${unsigned})
  if(NOT recovered STREQUAL built)
    message(FATAL_ERROR "package.cmake: the signed ${exe_name} without its signature is "
                        "not the built one: ${recovered}, built ${built}")
  endif()
  file(CHMOD ${signed} PERMISSIONS ${STAGE_MODE})
  message(STATUS "signed ${exe_name} (SHA-256, signing time ${sign_time})")
endif()
stage_copy(${README} ${STAGE})
file(SHA256 ${STAGE}/${exe_name} digest)
file(WRITE ${STAGE}/${exe_name}.sha256 "${digest}  ${exe_name}\n")
file(CHMOD ${STAGE}/${exe_name}.sha256 PERMISSIONS ${STAGE_MODE})
stage_zip(${STAGE} ${ZIP} README.txt ${exe_name} ${exe_name}.sha256)
