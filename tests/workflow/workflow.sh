#!/usr/bin/env bash
# The workflow file against the workflow validator.
#
#   workflow.sh VALIDATOR WORKFLOW WORKDIR valid    the workflow passes, and
#                                                   runs the README's commands
#   workflow.sh VALIDATOR WORKFLOW WORKDIR broken   each broken copy fails
#
# Besides what the validator checks, the workflow must build the zips on
# each of the container images Debian 12 and Debian 13, upload each image's
# zips under a name of its own, and run the kit on Windows from one of them,
# saying which in the job's name; its actions are at the majors named below
# and it runs on runner labels that are not being retired.
#
# A broken copy is the workflow with one change that GitHub rejects or that
# breaks one of these; the change must have been made (the copy differs),
# and the copy must be refused for the reason the row names.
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

# The build's container images, each with the name its zips go under.
IMAGES='debian:12 debian:13'
# The actions at their current majors (checked against their releases when
# last brought up to date), and the runner labels that GitHub has announced
# no retirement for (ubuntu-22.04 is being retired from 2026-09-17).
ACTIONS='actions/checkout@v7 actions/upload-artifact@v7 actions/download-artifact@v8'
RUNNERS='ubuntu-24.04 windows-2022 windows-2025'

# The kit's own rows that may skip, "NAME: REASON" a line each, from the
# table MaySkip in tests/kit/main.cpp.
KIT_MAIN="$(dirname "$WORKFLOW")/../../tests/kit/main.cpp"
kit_may_skip() {
  sed -n '/^} MaySkip\[\] = {$/,/^};$/p' "$KIT_MAIN" | tr -d '\n' |
    grep -o '{"[^"]*", *"[^"]*"}' | sed 's/^{"\([^"]*\)", *"\([^"]*\)"}$/\1: \2/'
}
# The workflow's rows that may skip: the lines of its list $maySkip.
workflow_may_skip() {  # workflow
  sed -n '/^ *\$maySkip = @($/,/^ *)$/p' "$1" | sed '1d;$d' |
    sed "s/^ *['\"]//; s/['\"],\{0,1\}$//"
}

# What is wrong with a workflow file by this project's rules, a line each.
problems() {  # workflow
  local file=$1 images releases uses runner taken row kit
  images=$(sed -n 's/^          - image: \(.*\)$/\1/p' "$file" | tr '\n' ' ' | sed 's/ $//')
  [ "$images" = "$IMAGES" ] || echo "the build job's images are '$images', not '$IMAGES'"
  grep -qxF '    container: ${{ matrix.image }}' "$file" ||
    echo "the build job does not run in the matrix's image"
  # Each image line followed by its release: the name its zips go under.
  releases=$(awk '/^          - image: / { image = $3; next }
    image != "" && /^            release: / { print $2; image = "" }' "$file")
  [ "$(wc -w <<<"$releases")" -eq 2 ] && [ "$(sort -u <<<"$releases" | wc -l)" -eq 2 ] ||
    echo "the build job's images have no release names of their own: '$(tr '\n' ' ' <<<"$releases")'"
  grep -qxF '          name: zips-${{ matrix.release }}' "$file" ||
    echo "the build job uploads its zips under no name of the image's own"
  taken=$(sed -n 's/^        zips: \[\(.*\)\]$/\1/p' "$file")
  [ -n "$taken" ] && grep -qxF "$taken" <<<"$releases" ||
    echo "the Windows jobs take the zips of '$taken', which no build uploads"
  grep -qxF '          name: zips-${{ matrix.zips }}' "$file" ||
    echo "the Windows jobs download no build's zips"
  grep -qE '^    name: .*\$\{\{ matrix\.zips \}\}' "$file" ||
    echo "the Windows jobs' name does not say whose zips they test"
  for uses in $(sed -n 's/^ *\(- \)\{0,1\}uses: \([^ ]*\)$/\2/p' "$file"); do
    grep -qw -- "$uses" <<<"$ACTIONS" || echo "the action $uses is not at its current major"
  done
  # Labels as runs-on names them, or the Windows jobs' list of them.
  for runner in $(sed -n 's/^    runs-on: \([^ ]*\)$/\1/p; s/^        os: \[\(.*\)\]$/\1/p' "$file" |
    tr ',' ' '); do
    grep -qw -- "$runner" <<<"$RUNNERS" || echo "the runner label $runner is being retired"
  done
  # The Windows jobs let no row skip that the kit itself would fail.
  kit=$(kit_may_skip)
  [ -n "$kit" ] || echo "no rows that may skip in $KIT_MAIN"
  [ -n "$(workflow_may_skip "$file")" ] || echo "the Windows jobs name no rows that may skip"
  while IFS= read -r row; do
    [ -z "$row" ] || grep -qxF -- "$row" <<<"$kit" ||
      echo "the Windows jobs let '$row' skip, which the kit does not"
  done < <(workflow_may_skip "$file")
}

# The validator's refusal and the project's own, together; false if any.
judge() {  # workflow
  local out status=0
  out=$("$VALIDATOR" "$1" 2>&1) || status=1
  [ "$status" -eq 0 ] || printf '%s\n' "$out"
  out=$(problems "$1")
  [ -z "$out" ] || { printf '%s\n' "$out"; status=1; }
  return "$status"
}

case $MODE in
  valid)
    CASE=valid
    out=$(judge "$WORKFLOW") || fail "$WORKFLOW is refused: $out"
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
      if out=$(judge "$copy"); then
        fail "the workflow with $what is accepted"
      else
        grep -qF -- "$says" <<<"$out" || fail "it is refused, but not for '$says': $out"
      fi
    done <<'ROWS'
a job without runs-on|/^    runs-on: \${{ matrix.os }}$/d|/jobs/windows/runs-on
a job key GitHub does not know|s/^    timeout-minutes: 30$/    timeout-minute: 30/|timeout-minute
a step with an unknown key|0,/^      - uses: actions\/checkout@v7$/s//      - uses: actions\/checkout@v7\n        width: 1/|width
no trigger|s/^on:$/triggers:/|triggers
a timeout that is not a number|s/^    timeout-minutes: 30$/    timeout-minutes: soon/|must be number
YAML that does not parse|s/^      matrix:$/      matrix: windows-2022/|Parse Error
no build on Debian 13|/^          - image: debian:13$/,/^            release: debian-13$/d|the build job's images are 'debian:12'
a build on Debian 12 twice|s/^          - image: debian:13$/          - image: debian:12/|the build job's images are 'debian:12 debian:12'
both images' zips under one name|s/^          name: zips-\${{ matrix.release }}$/          name: zips/|uploads its zips under no name of the image's own
both images with one release name|s/^            release: debian-13$/            release: debian-12/|no release names of their own
the kit from zips no build uploads|s/^        zips: \[debian-13\]$/        zips: [debian-14]/|take the zips of 'debian-14'
a Windows job that does not say whose zips|s/^    name: The test kit built on \${{ matrix.zips }}, /    name: The test kit /|does not say whose zips
the build outside the matrix's image|s/^    container: \${{ matrix.image }}$/    container: debian:12/|does not run in the matrix's image
checkout at an old major|s/actions\/checkout@v7/actions\/checkout@v4/|actions/checkout@v4 is not at its current major
download-artifact at an old major|s/actions\/download-artifact@v8/actions\/download-artifact@v4/|actions/download-artifact@v4 is not at its current major
a build on a runner being retired|s/^    runs-on: ubuntu-24.04$/    runs-on: ubuntu-22.04/|the runner label ubuntu-22.04 is being retired
a skip the kit does not allow|s/^            'typed_and_clicked: needs the foreground: ',$/            'cancel: no interactive desktop',/|let 'cancel: no interactive desktop' skip
a Windows runner being retired|s/^        os: \[windows-2022, windows-2025\]$/        os: [windows-2019, windows-2025]/|the runner label windows-2019 is being retired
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
