# Run before machine_fuzz is linked: every object of the program's core, the
# simulated Windows and the generator must have been compiled for the
# fuzzer, with AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's
# coverage (-fsanitize=fuzzer-no-link, or -fsanitize=fuzzer for the
# harness), and the judge with both sanitizers; all of them with
# -fno-sanitize-recover=all, so that undefined behaviour stops the run
# instead of printing and carrying on. A fuzzer that does not see the code's
# coverage, or does not stop at a bad access, still runs and still says "0
# violations"; this makes such a build fail instead, and removes any fuzzer
# an earlier build left.
#
#   cmake -DNM=<nm> -DOBJECTS=<a|b|...> -DJUDGE_OBJECTS=<a|...>
#         -DCOMMANDS=<compile_commands.json> -DSOURCES=<a|b|...>
#         -DJUDGE_SOURCES=<a|...> -DEXE=<machine_fuzz> -P instrumented.cmake
#
# Two witnesses, both required: the compile command of each source in
# compile_commands.json names the sanitizers, and each object refers to the
# run-time entries only instrumented code refers to, UBSan's only in the
# forms that abort (*_abort), AddressSanitizer's in none that goes on
# (*_noabort).

string(REPLACE "|" ";" objects "${OBJECTS}")
string(REPLACE "|" ";" sources "${SOURCES}")
string(REPLACE "|" ";" judge_objects "${JUDGE_OBJECTS}")
string(REPLACE "|" ";" judge_sources "${JUDGE_SOURCES}")
set(wrong "")

file(READ "${COMMANDS}" json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")
foreach(source IN LISTS sources judge_sources)
  set(seen FALSE)
  foreach(i RANGE ${last})
    string(JSON file GET "${json}" ${i} file)
    if(NOT file STREQUAL source)
      continue()
    endif()
    set(seen TRUE)
    string(JSON command GET "${json}" ${i} command)
    if(NOT command MATCHES "-fsanitize=fuzzer(-no-link)?,address,undefined( |$)"
       AND NOT (command MATCHES "-fsanitize=fuzzer-no-link,address,undefined"
                AND command MATCHES "-fsanitize=fuzzer( |$)"))
      list(APPEND wrong "${source}: compiled without -fsanitize=fuzzer-no-link,address,undefined")
    endif()
    if(NOT command MATCHES "-fno-sanitize-recover=all( |$)"
       OR command MATCHES "-fsanitize-recover=")
      list(APPEND wrong "${source}: compiled without -fno-sanitize-recover=all")
    endif()
  endforeach()
  if(NOT seen)
    list(APPEND wrong "${source}: not in ${COMMANDS}")
  endif()
endforeach()

# UBSan's checks that never go on (an unreachable point reached, a missing
# return) have one handler only, without *_abort.
function(check_object object entries)
  execute_process(COMMAND "${NM}" -u "${object}" OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
  set(found "")
  if(NOT status EQUAL 0)
    list(APPEND found "${object}: nm failed")
  endif()
  foreach(entry IN LISTS entries)
    if(NOT undefined MATCHES "${entry}")
      list(APPEND found "${object}: no reference to ${entry}*")
    endif()
  endforeach()
  string(REGEX MATCHALL "__ubsan_handle_[A-Za-z0-9_]*" handlers "${undefined}")
  foreach(handler IN LISTS handlers)
    if(NOT handler MATCHES "_abort$" AND NOT handler MATCHES
                                         "^__ubsan_handle_(builtin_unreachable|missing_return)$")
      list(APPEND found "${object}: ${handler} goes on after undefined behaviour")
      break()
    endif()
  endforeach()
  if(undefined MATCHES "__asan_report_[A-Za-z0-9_]*_noabort")
    list(APPEND found "${object}: AddressSanitizer reports that go on")
  endif()
  set(wrong "${wrong};${found}" PARENT_SCOPE)
endfunction()

foreach(object IN LISTS objects)
  check_object("${object}" "__asan_version_mismatch_check;__sanitizer_cov_8bit_counters_init;__sanitizer_cov_pcs_init;__ubsan_handle_")
endforeach()
foreach(object IN LISTS judge_objects)
  check_object("${object}" "__asan_version_mismatch_check;__ubsan_handle_")
endforeach()

list(REMOVE_ITEM wrong "")
if(wrong)
  file(REMOVE "${EXE}")
  list(JOIN wrong "\n  " shown)
  message(FATAL_ERROR "machine_fuzz: not built as the host-fuzz preset says:\n  ${shown}")
endif()
list(LENGTH objects n)
list(LENGTH judge_objects j)
message(STATUS "machine_fuzz: ${n} objects built with the sanitizers and libFuzzer's coverage, "
               "${j} (the judge) with the sanitizers")
