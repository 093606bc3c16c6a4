# Every Windows program the build makes must be a 32-bit x86 PE image that
# imports only DLLs Windows itself ships; RavelindReset.exe, which runs
# without the C runtime, must not import the runtime's DLL either.
#
# Included from a CMakeLists.txt, it adds the ctest entry `pe_images`, which
# runs this file in script mode over every executable target of the build:
#   cmake -DOBJDUMP=<objdump> -DPRODUCT=<exe> -DIMAGES=<exe;...> -P pecheck.cmake

# Lower-case DLL names; api-ms-win-* sets are allowed as a family.
set(PE_SYSTEM_DLLS
    kernel32.dll user32.dll advapi32.dll ole32.dll oleaut32.dll shell32.dll gdi32.dll
    comctl32.dll comdlg32.dll shlwapi.dll ntdll.dll version.dll ws2_32.dll msvcrt.dll
    ucrtbase.dll)
# What the product may import: the calls it makes, no runtime.
set(PE_PRODUCT_DLLS kernel32.dll user32.dll advapi32.dll ole32.dll)

if(NOT CMAKE_SCRIPT_MODE_FILE)
  # Registration, at the end of the top directory, once every target exists.
  set(PE_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_FILE} CACHE INTERNAL "the image check script")
  function(pe_check_collect dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    set(found)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "EXECUTABLE")
        list(APPEND found $<TARGET_FILE:${t}>)
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
      pe_check_collect(${sub} more)
      list(APPEND found ${more})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
  endfunction()
  function(pe_check_register)
    find_program(PE_OBJDUMP NAMES i686-w64-mingw32-objdump REQUIRED)
    pe_check_collect(${PROJECT_SOURCE_DIR} images)
    set(product "")
    if(TARGET RavelindReset)
      set(product $<TARGET_FILE:RavelindReset>)
    endif()
    string(REPLACE ";" "|" images "${images}")
    add_test(NAME pe_images
             COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${PE_OBJDUMP} -DPRODUCT=${product}
                     -DIMAGES=${images} -P ${PE_CHECK_SCRIPT})
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL pe_check_register)
  return()
endif()

# ---- Script mode: the check itself ------------------------------------------

cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" IMAGES "${IMAGES}")
set(failures "")
set(checked 0)
foreach(image IN LISTS IMAGES)
  if(NOT EXISTS "${image}")
    continue()  # not built in this tree; ctest does not build
  endif()
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND ${OBJDUMP} -p "${image}" OUTPUT_VARIABLE dump ERROR_VARIABLE err
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(APPEND failures "${image}: objdump failed (${rc}): ${err}\n")
    continue()
  endif()
  if(NOT dump MATCHES "file format pei-i386")
    string(REGEX MATCH "file format [^\n]*" format "${dump}")
    string(APPEND failures "${image}: not an i386 PE image (${format})\n")
  endif()
  if(NOT dump MATCHES "\nMagic[ \t]+010b")
    string(REGEX MATCH "\nMagic[^\n]*" magic "${dump}")
    string(APPEND failures "${image}: not PE32 (${magic})\n")
  endif()
  if(image STREQUAL PRODUCT)
    set(allowed ${PE_PRODUCT_DLLS})
  else()
    set(allowed ${PE_SYSTEM_DLLS})
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
  foreach(line IN LISTS names)
    string(REGEX REPLACE "^DLL Name: *" "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll)
    if(NOT dll IN_LIST allowed AND NOT (NOT image STREQUAL PRODUCT AND dll MATCHES "^api-ms-win-"))
      string(APPEND failures "${image}: imports ${dll}, not allowed here\n")
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no executable built yet among: ${IMAGES}")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "${checked} images: PE32, i386, system DLLs only")
