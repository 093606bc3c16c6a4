# Run before machine_fuzz is linked: every object of the program's core, the
# simulated Windows and the harness must have been compiled for the fuzzer,
# with AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage
# (-fsanitize=fuzzer-no-link, or -fsanitize=fuzzer for the harness). A
# fuzzer that does not see the code's coverage, or does not notice a bad
# access, still runs and still says "0 violations"; this makes such a build
# fail instead, and removes any fuzzer an earlier build left.
#
#   cmake -DNM=<nm> -DOBJECTS=<a|b|...> -DCOMMANDS=<compile_commands.json>
#         -DSOURCES=<a|b|...> -DEXE=<machine_fuzz> -P instrumented.cmake
#
# Two witnesses, both required: the compile command of each source in
# compile_commands.json names the sanitizers, and each object refers to the
# run-time entries only instrumented code refers to.

string(REPLACE "|" ";" objects "${OBJECTS}")
string(REPLACE "|" ";" sources "${SOURCES}")
set(wrong "")

file(READ "${COMMANDS}" json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")
foreach(source IN LISTS sources)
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
  endforeach()
  if(NOT seen)
    list(APPEND wrong "${source}: not in ${COMMANDS}")
  endif()
endforeach()

foreach(object IN LISTS objects)
  execute_process(COMMAND "${NM}" -u "${object}" OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(APPEND wrong "${object}: nm failed")
    continue()
  endif()
  foreach(entry __asan_version_mismatch_check __sanitizer_cov_8bit_counters_init
                __sanitizer_cov_pcs_init __ubsan_handle_)
    if(NOT undefined MATCHES "${entry}")
      list(APPEND wrong "${object}: no reference to ${entry}*")
    endif()
  endforeach()
endforeach()

if(wrong)
  file(REMOVE "${EXE}")
  list(JOIN wrong "\n  " shown)
  message(FATAL_ERROR "machine_fuzz: not built as the host-fuzz preset says:\n  ${shown}")
endif()
list(LENGTH objects n)
message(STATUS "machine_fuzz: ${n} objects built with the sanitizers and libFuzzer's coverage")
