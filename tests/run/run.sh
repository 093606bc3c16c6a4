#!/usr/bin/env bash
# scripts/run as a person or a script uses it on a machine with no display:
# with nobody to answer it stops at once and says how to answer; with
# --answer it shows each box's caption, text and buttons at the terminal,
# photographs it and answers it, and the data files go only on OK.
#
#   run.sh SRCDIR WORKDIR
#
# scripts/run runs here in a Wine prefix of its own under WORKDIR
# (RAVELIND_RUN_PREFIX), kept between runs, and on a headless display of its
# own: DISPLAY is unset so that the path without a display is the one taken.
set -uo pipefail

SRC=$(cd "$1" && pwd)
WORK=$2
RUN="$SRC/scripts/run"
SHOTS="$SRC/build/run-shots"
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
export RAVELIND_RUN_PREFIX="$WORK/wineprefix"
export USER=ann
unset DISPLAY

FAILURES=0
fail() {
  printf 'FAIL [%s]: %s\n' "$CASE" "$*"
  FAILURES=$((FAILURES + 1))
}
CASE=prefix

# The prefix is made once, without a display, as scripts/run would make it;
# the data files are laid in it before the runs.
if [ ! -f "$RAVELIND_RUN_PREFIX/system.reg" ]; then
  (source "$SRC/scripts/lib.sh" && wine_env "$RAVELIND_RUN_PREFIX" && wine_stop) ||
    { echo "could not make the Wine prefix $RAVELIND_RUN_PREFIX"; exit 1; }
fi
FOLDER="$RAVELIND_RUN_PREFIX/drive_c/users/$USER/AppData/Roaming/Orvane Software/Ravelind"

lay_data() {
  rm -rf "$FOLDER"
  mkdir -p "$FOLDER"
  local f
  for f in ravelind.dat ravelind.ini ravelind.bak ravelind.txt; do printf 'data of %s\n' "$f" >"$FOLDER/$f"; done
}
# The processes still running in the test's prefix.
leftover() {
  local p
  for p in $(pgrep -f 'RavelindReset.exe|wineserver'); do
    { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$RAVELIND_RUN_PREFIX" &&
      printf '%s ' "$p"
  done
}
listing() { (cd "$FOLDER" 2>/dev/null && for f in *; do printf '%s %s\n' "$f" "$(md5sum <"$f" | cut -c1-32)"; done); }

# Runs scripts/run with the arguments given and stdin from /dev/null; its
# output is left in OUT (stdout and stderr), its status in STATUS, the
# seconds it took in TOOK. A run that does not end in LIMIT seconds fails.
OUT="" STATUS=0 TOOK=0
run() {  # limit args...
  local limit=$1 start=$SECONDS
  shift
  timeout -k 5 "$limit" "$RUN" "$@" </dev/null >"$WORK/out" 2>&1
  STATUS=$?
  TOOK=$((SECONDS - start))
  OUT=$(cat "$WORK/out")
  [ "$STATUS" -eq 124 ] && fail "scripts/run $* did not end within $limit s: $OUT"
}

has() {  # what text
  grep -qF -- "$2" <<<"$OUT" || fail "$1: no '$2' in the output:
$OUT"
}

# A screenshot scripts/run printed: there, a PNG, the size of a box.
has_shot() {  # name
  local shot="$SHOTS/$1.png" info
  has "screenshot $1" "screenshot: $shot"
  info=$(identify -format '%m %w %h' "$shot" 2>&1) || { fail "no picture $shot: $info"; return; }
  read -r format w h <<<"$info"
  [ "$format" = PNG ] && [ "$w" -ge 200 ] && [ "$h" -ge 80 ] ||
    fail "$shot is not a box's picture: $info"
}

CONFIRMATION="Are you absolutely sure that you want to clear the Ravelind memory for 'ann' user account?"
SUCCESS="Ravelind reset was completed successfully. You can start Ravelind now."

# --- runs that must stop before anything is started ------------------------
# One row per way of calling it that nobody can answer: the arguments (a
# comma list, "-" for none) and what the message must say.
while IFS='|' read -r args says; do
  [ -z "$args" ] && continue
  CASE="stop: ${args}"
  argv=()
  [ "$args" = - ] || IFS=, read -r -a argv <<<"$args"
  run 20 "${argv[@]}"
  [ "$STATUS" -ne 0 ] || fail "ended with status 0: $OUT"
  [ "$TOOK" -le 5 ] || fail "took $TOOK s to stop"
  has message "$says"
  if grep -q 'headless display\|running RavelindReset' <<<"$OUT"; then fail "started something: $OUT"; fi
done <<'EOF2'
-|--answer
--answer,maybe|'maybe' is not one of ok, cancel, escape, close
--answer|--answer needs a list
--frobnicate|unknown argument
EOF2

# --- cancel: the confirmation at the terminal, nothing deleted --------------
CASE="answer cancel"
lay_data
before=$(listing)
run 240 --answer cancel
[ "$STATUS" -eq 0 ] || fail "status $STATUS: $OUT"
has caption "caption: Ravelind Reset"
has confirmation "$CONFIRMATION"
has confirmation "Please ensure that Ravelind is not open before pressing OK."
has buttons "buttons: [ OK ]  [ Cancel ]"
has answer "answer: cancel (from --answer)"
has_shot 01-confirmation
has "exit code" "RavelindReset.exe exited with code 0"
if grep -qF "$SUCCESS" <<<"$OUT"; then fail "a success box after Cancel: $OUT"; fi
[ "$(listing)" = "$before" ] || fail "the data changed: before '$before', after '$(listing)'"

# --- ok,ok: the confirmation, then the success box; the data files gone ------
CASE="answer ok,ok"
lay_data
run 240 --answer ok,ok
[ "$STATUS" -eq 0 ] || fail "status $STATUS: $OUT"
has confirmation "$CONFIRMATION"
has success "--- box 2: success ---"
has success "$SUCCESS"
has buttons "buttons: [ OK ]"
has_shot 01-confirmation
has_shot 02-success
has "exit code" "RavelindReset.exe exited with code 0"
left=$(listing)
[ "$left" = "ravelind.txt $(printf 'data of ravelind.txt\n' | md5sum | cut -c1-32)" ] ||
  fail "expected only ravelind.txt to be left, found '$left'"

# --- too few answers and no terminal: stops, names --answer, leaves no box ---
CASE="answer ok, two boxes"
lay_data
run 240 --answer ok
[ "$STATUS" -ne 0 ] || fail "ended with status 0: $OUT"
has message "box 2 needs another"
has message "--answer"
has confirmation "$CONFIRMATION"
has success "$SUCCESS"
sleep 1
[ -z "$(leftover)" ] || fail "Wine processes of its prefix were left running: $(leftover)"

if [ "$FAILURES" -ne 0 ]; then
  echo "run: $FAILURES check(s) failed"
  exit 1
fi
echo "run: passed"
