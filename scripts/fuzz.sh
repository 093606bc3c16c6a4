# The fuzzer over generated machines (tests/fuzz), shared by scripts/fuzz and
# scripts/test. Source it after lib.sh; do not run it.

FUZZ_TARGET="$BUILD/host-fuzz/tests/fuzz/machine_fuzz"
FUZZ_SEEDS="$ROOT/tests/fuzz/corpus"
FUZZ_DICT="$ROOT/tests/fuzz/machine.dict"

# An input that broke a promise, as a reproducer: its bytes, and the command
# that replays it and prints the machine.
fuzz_show_finding() {  # file
  local input=$1
  say "violation: $input ($(stat -c %s "$input") bytes)"
  od -An -tx1 -v "$input" | sed 's/^/    /'
  printf '    base64: %s\n' "$(base64 -w0 "$input")"
  say "replay it with: $FUZZ_TARGET $input"
  say "or from the bytes: echo '$(base64 -w0 "$input")' | base64 -d >finding && $FUZZ_TARGET finding"
}

# The fuzzer's runs keep no stack of where each block was allocated or freed
# (malloc_context_size=0): every fault is still caught, and a run goes about
# a tenth faster. The replay of a finding, without these options, prints the
# whole report.
fuzz_asan_options() {
  printf '%s' "${ASAN_OPTIONS:+$ASAN_OPTIONS:}malloc_context_size=0"
}

# A bounded run from the committed corpus: `seconds` of fuzzing with one
# worker per core up to 4 (FUZZ_JOBS to choose), new inputs in a scratch
# folder (never in the corpus). Fails on the first violation, printing the
# machine and the input as a reproducer.
fuzz_bounded() {  # seconds
  local seconds=$1 work="$BUILD/fuzz-ci" status=0 jobs
  jobs=${FUZZ_JOBS:-$(($(nproc) < 4 ? $(nproc) : 4))}
  rm -rf "$work"
  mkdir -p "$work/new" "$work/findings"
  local mode=()
  [ "$jobs" -gt 1 ] && mode=(-fork="$jobs")
  ASAN_OPTIONS=$(fuzz_asan_options) "$FUZZ_TARGET" "${mode[@]}" -max_total_time="$seconds" \
    -dict="$FUZZ_DICT" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/findings/" "$work/new" "$FUZZ_SEEDS" \
    </dev/null >"$work/fuzz.log" 2>&1 || status=$?
  local runs secs findings
  if [ "$jobs" -gt 1 ]; then
    # Fork mode: "#RUNS: cov: ... time: Ts ..." lines for all workers.
    runs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$work/fuzz.log" | tail -1)
    secs=$(sed -n 's/^#[0-9]*: cov:.* time: \([0-9]*\)s.*/\1/p' "$work/fuzz.log" | tail -1)
  else
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log" | tail -1)
    secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$work/fuzz.log" | tail -1)
  fi
  findings=$(find "$work/findings" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ] || [ -z "$runs" ]; then
    sed -n '/^==== broken promise/,/^=====/p; /^==[0-9]*==ERROR/,/^SUMMARY/p' "$work/fuzz.log"
    local input
    for input in "$work"/findings/*; do
      [ -f "$input" ] && fuzz_show_finding "$input"
    done
    say "fuzzer: ${runs:-?} executions, $((findings > 0 ? findings : 1)) violation(s) (exit $status); log $work/fuzz.log"
    return 1
  fi
  local rate="?"
  if [ -n "$secs" ]; then rate=$((runs / (secs > 0 ? secs : 1))); fi
  say "fuzzer: $runs executions in ${secs:-?} s ($rate per second, $jobs worker(s)) from $(ls "$FUZZ_SEEDS" | wc -l) seeds, 0 violations"
}
