#!/usr/bin/env bash
# The workflow file against the workflow validator.
#
#   workflow.sh VALIDATOR WORKFLOW WORKDIR valid    the workflow passes, and
#                                                   runs the README's commands
#   workflow.sh VALIDATOR WORKFLOW WORKDIR broken   each broken copy fails
#
# A broken copy is the workflow with one change that GitHub rejects; the
# change must have been made (the copy differs), and the validator must
# refuse the copy for the reason the row names.
set -uo pipefail

VALIDATOR=$1
WORKFLOW=$2
WORK=$3
MODE=$4

if [ ! -x "$VALIDATOR" ]; then
  echo "no workflow validator at $VALIDATOR: scripts/test installs it (npm install --prefix build/npm @action-validator/cli)"
  exit 1
fi
[ -f "$WORKFLOW" ] || { echo "no workflow $WORKFLOW"; exit 1; }
mkdir -p "$WORK"

FAILURES=0
fail() {
  printf 'FAIL [%s]: %s\n' "$CASE" "$*"
  FAILURES=$((FAILURES + 1))
}

case $MODE in
  valid)
    CASE=valid
    out=$("$VALIDATOR" "$WORKFLOW" 2>&1) || fail "the validator refuses $WORKFLOW: $out"
    # The zips are built with the README's commands: each command of the
    # code block in its section "Testing on Windows" is a step of the
    # workflow, as written.
    CASE="the README's commands"
    readme="$(dirname "$WORKFLOW")/../../README.md"
    commands=$(awk '/^## Testing on Windows$/ { section = 1; next } /^## / { section = 0 }
      section && /^```/ { block = !block; if (!block) exit; next }
      section && block { sub(/ *#.*$/, ""); print }' "$readme")
    [ -n "$commands" ] || fail "no commands in the README's section \"Testing on Windows\""
    while IFS= read -r command; do
      [ -z "$command" ] && continue
      grep -qxF "        run: $command" "$WORKFLOW" || fail "the workflow has no step 'run: $command'"
    done <<<"$commands"
    ;;
  broken)
    # One row per change: what it breaks, the sed program that makes it, and
    # a part of what the validator must say.
    while IFS='|' read -r what program says; do
      [ -z "$what" ] && continue
      CASE=$what
      copy="$WORK/broken.yml"
      sed -e "$program" "$WORKFLOW" >"$copy"
      if cmp -s "$WORKFLOW" "$copy"; then
        fail "the change '$program' changed nothing"
        continue
      fi
      if out=$("$VALIDATOR" "$copy" 2>&1); then
        fail "the validator accepts the workflow with $what"
      else
        grep -qF -- "$says" <<<"$out" || fail "the validator refuses it, but not for '$says': $out"
      fi
    done <<'ROWS'
a job without runs-on|/^    runs-on: \${{ matrix.os }}$/d|/jobs/windows/runs-on
a job key GitHub does not know|s/^    timeout-minutes: 30$/    timeout-minute: 30/|timeout-minute
a step with an unknown key|0,/^      - uses: actions\/checkout@v4$/s//      - uses: actions\/checkout@v4\n        width: 1/|width
no trigger|s/^on:$/triggers:/|triggers
a timeout that is not a number|s/^    timeout-minutes: 30$/    timeout-minutes: soon/|must be number
YAML that does not parse|s/^      matrix:$/      matrix: windows-2022/|Parse Error
ROWS
    ;;
  *)
    echo "workflow.sh: no mode '$MODE' (valid or broken)"
    exit 2
    ;;
esac

if [ "$FAILURES" -ne 0 ]; then
  echo "workflow: $FAILURES check(s) failed"
  exit 1
fi
echo "workflow: passed"
