# Every Windows program the build makes must be a 32-bit x86 PE image that
# imports only DLLs Windows itself ships; RavelindReset.exe, which runs
# without the C runtime, must not import the runtime's DLL either.
#
# RavelindReset.exe must also be hardened as a Windows release is: ASLR
# (DYNAMIC_BASE, with its relocations kept), DEP (NX_COMPAT), NO_SEH and
# TERMINAL_SERVER_AWARE set, a right checksum in its header, its own stack
# guard and the guard's seeding linked in and libssp not (read from the link
# map beside it), and no larger than MinimalBoxManifest.exe: the plainest
# program of this toolchain that shows the same box with the same manifest.
# A user downloads the exe to run it once; it is to cost no more to fetch
# than that plainest program does. Its ratio to MinimalBox.exe (the same
# program without the manifest) is printed beside it.
#
# Included from a CMakeLists.txt, it adds the ctest entry `pe_images`, which
# runs this file in script mode over every executable target of the build:
#   cmake -DOBJDUMP=<objdump> -DPRODUCT=<exe> -DPRODUCT_MAP=<map>
#         -DMINIMAL=<exe> -DMINIMAL_MANIFEST=<exe> -DIMAGES=<exe;...> -P pecheck.cmake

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
    set(product_map "")
    if(TARGET RavelindReset)
      set(product $<TARGET_FILE:RavelindReset>)
      set(product_map $<TARGET_FILE_DIR:RavelindReset>/RavelindReset.map)
    endif()
    set(minimal "")
    set(minimal_manifest "")
    if(TARGET MinimalBox AND TARGET MinimalBoxManifest)
      set(minimal $<TARGET_FILE:MinimalBox>)
      set(minimal_manifest $<TARGET_FILE:MinimalBoxManifest>)
    endif()
    string(REPLACE ";" "|" images "${images}")
    ravelind_test(
      NAME pe_images
      DESCRIPTION
        "every exe is a 32-bit PE that imports only Windows' own DLLs, the product not even the C runtime; the product has ASLR, DEP, `NO_SEH`, terminal-server awareness, relocations, a right checksum and its own stack guard without libssp, and is no larger than `MinimalBoxManifest`, the plainest program that shows the same box with the same manifest"
      COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${PE_OBJDUMP} -DPRODUCT=${product}
                     -DPRODUCT_MAP=${product_map} -DMINIMAL=${minimal}
                     -DMINIMAL_MANIFEST=${minimal_manifest} -DIMAGES=${images}
                     -P ${PE_CHECK_SCRIPT})
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL pe_check_register)
  return()
endif()

# ---- Script mode: the check itself ------------------------------------------

cmake_minimum_required(VERSION 3.25)

# The PE checksum of `image` into `out` (8 hex digits): the 16-bit
# little-endian words of the file, a last odd byte padded with a zero and the
# checksum field itself taken as zero, added with the carries folded back in,
# plus the file's length.
function(pe_checksum image out)
  file(READ "${image}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR length "${digits} / 2")
  # e_lfanew at 0x3c; the field follows the signature (4 bytes), the file
  # header (20) and 64 bytes of the optional header.
  string(SUBSTRING "${hex}" 120 8 lfanew)
  string(REGEX REPLACE "^(..)(..)(..)(..)$" "0x\\4\\3\\2\\1" lfanew "${lfanew}")
  math(EXPR field "(${lfanew} + 88) * 2")
  math(EXPR after "${field} + 8")
  string(SUBSTRING "${hex}" 0 ${field} head)
  string(SUBSTRING "${hex}" ${after} -1 tail)
  set(hex "${head}00000000${tail}")
  if(length MATCHES "[13579]$")
    string(APPEND hex "00")
  endif()
  # A sum of words in steps of 2048 (64 bits cannot overflow), then folded.
  set(sum 0)
  string(LENGTH "${hex}" digits)
  set(step 8192)
  foreach(start RANGE 0 ${digits} ${step})
    string(SUBSTRING "${hex}" ${start} ${step} chunk)
    if(chunk STREQUAL "")
      break()
    endif()
    string(REGEX REPLACE "(..)(..)" "+0x\\2\\1" terms "${chunk}")
    math(EXPR sum "${sum} ${terms}")
  endforeach()
  while(sum GREATER 65535)
    math(EXPR sum "(${sum} & 0xffff) + (${sum} >> 16)")
  endwhile()
  math(EXPR sum "(${sum} + ${length}) & 0xffffffff" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" sum "${sum}")
  string(TOLOWER "${sum}" sum)
  string(LENGTH "${sum}" width)
  while(width LESS 8)
    string(PREPEND sum "0")
    math(EXPR width "${width} + 1")
  endwhile()
  set(${out} ${sum} PARENT_SCOPE)
endfunction()

# `a` / `b` with three decimals into `out` (both sizes, so positive).
function(pe_ratio a b out)
  math(EXPR thousandths "(${a} * 1000 + ${b} / 2) / ${b}")
  math(EXPR whole "${thousandths} / 1000")
  math(EXPR part "${thousandths} % 1000 + 1000")
  string(SUBSTRING "${part}" 1 3 part)
  set(${out} "${whole}.${part}" PARENT_SCOPE)
endfunction()

# The value of `field` in the dump of objdump -p (hex digits, lower case).
function(pe_field dump field out)
  string(REGEX MATCH "\n${field}[ \t]+(0x)?([0-9a-fA-F]+)" line "${dump}")
  string(TOLOWER "${CMAKE_MATCH_2}" value)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The hardening of the shipped exe, appended to `failures`.
function(pe_check_product image dump out_var)
  set(found "")
  pe_field("${dump}" DllCharacteristics flags)
  if(flags STREQUAL "")
    string(APPEND found "${image}: no DllCharacteristics in the dump\n")
    set(flags 0)
  endif()
  foreach(flag DYNAMIC_BASE:0x0040 NX_COMPAT:0x0100 NO_SEH:0x0400 TERMINAL_SERVER_AWARE:0x8000)
    string(REPLACE ":" ";" flag ${flag})
    list(GET flag 0 name)
    list(GET flag 1 bit)
    math(EXPR set "0x${flags} & ${bit}")
    if(set EQUAL 0)
      string(APPEND found "${image}: ${name} (${bit}) not set in DllCharacteristics 0x${flags}\n")
    endif()
  endforeach()

  pe_field("${dump}" Characteristics characteristics)
  math(EXPR stripped "0x${characteristics} & 0x0001")
  string(REGEX MATCH "\nEntry 5 ([0-9a-fA-F]+) ([0-9a-fA-F]+)" relocs "${dump}")
  set(reloc_size "${CMAKE_MATCH_2}")
  string(STRIP "${relocs}" relocs)
  if(NOT stripped EQUAL 0 OR reloc_size STREQUAL "" OR reloc_size MATCHES "^0+$")
    string(APPEND found "${image}: no relocations (Characteristics 0x${characteristics}, "
           "base relocation directory '${relocs}')\n")
  endif()

  pe_field("${dump}" CheckSum stored)
  pe_checksum("${image}" computed)
  if(NOT stored STREQUAL computed)
    string(APPEND found "${image}: header checksum '${stored}', computed ${computed}\n")
  endif()

  if(NOT EXISTS "${PRODUCT_MAP}")
    string(APPEND found "${image}: no link map at '${PRODUCT_MAP}' to find the stack guard in\n")
  else()
    file(READ "${PRODUCT_MAP}" map)
    string(FIND "${map}" "\nLinker script and memory map" kept_at)
    string(SUBSTRING "${map}" ${kept_at} -1 kept)
    foreach(symbol "__stack_chk_fail" "__stack_chk_guard" "SeedStackGuard\\(\\)")
      if(NOT kept MATCHES "\n +0x[0-9a-f]+ +${symbol}\n")
        string(APPEND found "${image}: the link kept no ${symbol} (see ${PRODUCT_MAP})\n")
      endif()
    endforeach()
    string(REGEX MATCH "[^ \n]*libssp[^ \n]*" ssp "${map}")
    if(ssp)
      string(APPEND found "${image}: the toolchain's stack guard is linked in: ${ssp}\n")
    endif()
  endif()

  if(EXISTS "${MINIMAL}" AND EXISTS "${MINIMAL_MANIFEST}")
    file(SIZE "${image}" size)
    file(SIZE "${MINIMAL}" minimal_size)
    file(SIZE "${MINIMAL_MANIFEST}" manifest_size)
    pe_ratio(${size} ${minimal_size} to_minimal)
    pe_ratio(${size} ${manifest_size} to_manifest)
    string(CONCAT sizes "${size} bytes: ${to_minimal} x MinimalBox (${minimal_size}), "
           "${to_manifest} x MinimalBoxManifest (${manifest_size})")
    if(size GREATER manifest_size)
      string(APPEND found "${image}: ${sizes}; larger than MinimalBoxManifest\n")
    endif()
    set(PE_PRODUCT_SIZES "${sizes}" PARENT_SCOPE)
  else()
    string(APPEND found "${image}: no MinimalBox '${MINIMAL}' and MinimalBoxManifest "
           "'${MINIMAL_MANIFEST}' to compare the size with\n")
  endif()
  set(${out_var} "${${out_var}}${found}" PARENT_SCOPE)
endfunction()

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
    pe_check_product("${image}" "${dump}" failures)
    set(product_checked TRUE)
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
if(product_checked)
  message(STATUS "${PRODUCT}: DYNAMIC_BASE, NX_COMPAT, NO_SEH, TERMINAL_SERVER_AWARE, relocations, "
                 "checksum, stack guard, no larger than MinimalBoxManifest")
  message(STATUS "${PRODUCT}: ${PE_PRODUCT_SIZES}")
endif()
