#!/usr/bin/env bash
# The account's own data folder and roaming setting stay safe whatever
# happens to RavelindTests.exe: interrupted by Ctrl+C, killed outright (the
# next start puts things back), or refusing to start when it cannot move
# the folder aside safely; and with no display its box cases are not run,
# which fails the run, as no check was made. One fresh prefix on a headless
# display; each case lays out the account's data folder anew and checks it,
# and the registry values, afterwards.
#
#   safety.sh BINDIR
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

BIN=$(cd "$1" && pwd)
WORK="$BIN/kit-safety"
PREFIX="$WORK/prefix"
KIT="$WORK/kit"
export USER=ann
export LC_ALL=C.UTF-8
FAILURES=0
CASE=""
fail() {
  printf 'FAIL [%s]: %s\n' "$CASE" "$*"
  FAILURES=$((FAILURES + 1))
}

rm -rf "$WORK"
mkdir -p "$WORK"
display_start "$WORK" >/dev/null
KIT_PID=""
HOLD_PID=""
# The prefix goes when the run passed; a failed run's stays for a look.
finish() {
  local rc=$?
  [ -n "$KIT_PID" ] && kill -KILL "$KIT_PID" 2>/dev/null
  [ -n "$HOLD_PID" ] && kill -KILL "$HOLD_PID" 2>/dev/null
  WINEPREFIX=$PREFIX wine_stop
  display_stop
  [ "$rc" -ne 0 ] || prefix_drop "$PREFIX"
}
trap finish EXIT
wine_env "$PREFIX" >/dev/null
cp -r "$BIN/kit" "$KIT" || die "no kit in $BIN/kit"
DRIVER="$BIN/boxdriver.exe"
ROAMING="$PREFIX/drive_c/users/$USER/AppData/Roaming"
case $(readlink -f "$ROAMING") in
  "$(readlink -f "$PREFIX")"/*) ;;
  *) die "$ROAMING leads out of the prefix" ;;
esac
MAKER="$ROAMING/Orvane Software"
DATA="$MAKER/Ravelind"
STATE="$PREFIX/drive_c/users/$USER/AppData/Local/RavelindTests/RavelindTests.state"

listing() {
  (cd "$ROAMING" && find . -printf '%p\t%y\t%s\n' | LC_ALL=C sort |
    while IFS=$'\t' read -r p t s; do
      printf '%s\t%s\t%s\t%s\n' "$p" "$t" "$s" "$([ "$t" = f ] && md5sum <"$p" | cut -c1-32)"
    done)
}
registry() {
  local key
  for key in 'User Shell Folders' 'Shell Folders'; do
    wine reg query "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\$key" /v AppData \
      </dev/null 2>&1 | tr -d '\r'
  done
}
lay_data() {
  rm -rf "$MAKER"
  mkdir -p "$DATA"
  for f in ravelind.dat ravelind.ini ravelind.bak; do printf 'own %s\n' "$f" >"$DATA/$f"; done
  printf 'marker\n' >"$DATA/marker.txt"
}

OUT=""
# Runs the kit to its end; its output, carriage returns removed, in OUT.
kit() {
  local status
  wine "$KIT/RavelindTests.exe" "$@" </dev/null >"$WORK/kit.txt" 2>&1
  status=$?
  OUT=$(tr -d '\r' <"$WORK/kit.txt")
  return $status
}
# Starts the kit on a case that shows boxes and waits until its first box
# is up: the data folder is aside and the roaming folder moved by then.
kit_midway() {
  wine "$KIT/RavelindTests.exe" --case cancel </dev/null >"$WORK/out.txt" 2>&1 &
  KIT_PID=$!
  wine "$DRIVER" wait -timeout 20000 </dev/null >"$WORK/box.txt" 2>&1 || fail "no box came up"
  [ -d "$DATA" ] && fail "the data folder is not aside while a case runs"
  [ -f "$STATE" ] || fail "no state file while a case runs"
}
expect_as_before() {  # listing registry
  [ "$1" = "$(listing)" ] || fail "the roaming folder is not as before:
$(diff <(printf '%s\n' "$1") <(listing))"
  [ "$2" = "$(registry)" ] || fail "the registry values are not as before: $(registry)"
}
expect_in_output() {  # text
  grep -qF -- "$1" <<<"$OUT" || fail "the kit did not say '$1': $OUT"
}
no_box_left() {
  wine "$DRIVER" none -timeout 1000 </dev/null >"$WORK/box.txt" 2>&1 || fail "a box was left open"
}

# Ctrl+C (SIGINT under Wine) while a box is up: the exe under test ends, and
# everything is put back before the kit goes.
CASE=ctrl_c
lay_data
before=$(listing) reg_before=$(registry)
kit_midway
# A second run meanwhile would move the same folder: it refuses.
kit --case guard_seeded
[ $? -eq 1 ] || fail "a second run did not refuse"
expect_in_output "refused: RavelindTests.exe is running already on this account"
kill -INT "$KIT_PID"
wait "$KIT_PID"
status=$?
KIT_PID=""
OUT=$(tr -d '\r' <"$WORK/out.txt")
[ "$status" -eq 1 ] || fail "exit code $status after Ctrl+C"
expect_in_output "# interrupted: the data folder and the registry values are put back"
[ -f "$STATE" ] && fail "the state file stayed"
no_box_left
expect_as_before "$before" "$reg_before"

# Killed outright while a box is up: nothing can run then, so the state
# file stays and the next start puts everything back before its own cases.
CASE=killed
lay_data
before=$(listing) reg_before=$(registry)
kit_midway
kill -KILL "$KIT_PID"
wait "$KIT_PID" 2>/dev/null
KIT_PID=""
[ -f "$STATE" ] || fail "no state file after the kill"
[ -d "$DATA" ] && fail "the data folder came back with nobody to move it"
# The exe under test went with it (one job, ended when its last handle goes).
no_box_left
kit --case guard_seeded || fail "the next start failed: $OUT"
expect_in_output "# an earlier run was cut short: its changes are undone"
expect_in_output "1 passed, 0 failed"
[ -f "$STATE" ] && fail "the state file stayed"
expect_as_before "$before" "$reg_before"

# Refusals: nothing is changed, the kit says why and exits with 1.
refused() {  # reason-text
  local status
  kit --case guard_seeded
  status=$?
  [ "$status" -eq 1 ] || fail "exit code $status"
  expect_in_output "refused: $1"
  grep -q '^ok ' <<<"$OUT" && fail "cases ran: $OUT"
}

# The data folder held open by another program (as Ravelind holds it): it
# cannot be renamed.
CASE=folder_held
lay_data
before=$(listing) reg_before=$(registry)
rm -f "$WORK/release"
wine "$DRIVER" hold "C:\\users\\$USER\\AppData\\Roaming\\Orvane Software\\Ravelind" \
  "Z:${WORK//\//\\}\\release" </dev/null >"$WORK/hold.txt" 2>&1 &
HOLD_PID=$!
for _ in $(seq 100); do grep -q '^held:' "$WORK/hold.txt" 2>/dev/null && break; sleep 0.1; done
grep -q '^held:' "$WORK/hold.txt" || fail "the folder is not held: $(cat "$WORK/hold.txt")"
refused "cannot move the data folder C:\\users\\$USER\\AppData\\Roaming\\Orvane Software\\Ravelind aside"
touch "$WORK/release"
wait "$HOLD_PID"
HOLD_PID=""
[ -f "$STATE" ] && fail "a state file was left"
expect_as_before "$before" "$reg_before"

# A folder moved aside by an earlier run whose state file is gone: which
# folder is the account's own is for a person to say.
CASE=stray_aside
lay_data
mkdir -p "$MAKER/Ravelind.aside-by-tests-20240101-000000-1"
printf 'older data\n' >"$MAKER/Ravelind.aside-by-tests-20240101-000000-1/ravelind.dat"
before=$(listing) reg_before=$(registry)
refused "a data folder moved aside by an earlier run is still there"
expect_as_before "$before" "$reg_before"

# A state file that cannot be read: what to put back is not known.
CASE=unreadable_state
lay_data
before=$(listing) reg_before=$(registry)
printf 'not a state file\n' >"$STATE"
refused "the state file"
[ "$(cat "$STATE")" = "not a state file" ] || fail "the state file was changed"
rm -f "$STATE"
expect_as_before "$before" "$reg_before"

# No display to show boxes on: the box cases are not run, with the reason,
# and that fails the run (a skip is no pass); the others run.
CASE=no_desktop
lay_data
before=$(listing) reg_before=$(registry)
(unset DISPLAY; exec wine "$KIT/RavelindTests.exe" --case cancel --case guard_seeded \
  </dev/null >"$WORK/out.txt" 2>&1)
status=$?
OUT=$(tr -d '\r' <"$WORK/out.txt")
[ "$status" -eq 1 ] || fail "exit code $status: $OUT"
expect_in_output "FAIL cancel: not run: no interactive desktop"
expect_in_output "ok guard_seeded"
expect_in_output "1 passed, 1 failed"
expect_as_before "$before" "$reg_before"

[ "$FAILURES" -eq 0 ] || exit 1
echo "safety: passed"
