#!/usr/bin/env bash
# End-to-end runs of RavelindReset.exe under Wine, its message boxes answered
# by boxdriver.exe as a user would answer them.
#
#   e2e.sh BINDIR SHOTDIR setup      fresh Wine prefix, own headless display,
#                                    persistent wineserver
#   e2e.sh BINDIR SHOTDIR SCENARIO   one scenario (see the table at the end)
#   e2e.sh BINDIR SHOTDIR cleanup    stop the wineserver and the display
#
# ctest runs setup first and cleanup last (also after failures) and the
# scenarios one at a time: they share the prefix and the display.
set -uo pipefail

# The display, the prefix and its fonts are made as for every other Wine run.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

BIN=$(cd "$1" && pwd)
SHOTS=$2
ACTION=$3
STATE="$BIN/e2e"
EXE="$BIN/RavelindReset.exe"
DRIVER="$BIN/boxdriver.exe"
# The product version, major.minor.patch, from the build.
RAVELIND_VERSION=${RAVELIND_VERSION:-}

PREFIX="$BIN/e2e-prefix"
# The prefix belongs to an ordinary account; scenarios about the name change
# USER for the exe alone (Wine takes the account name from it).
export USER=ann
# Names outside the ASCII range reach Wine, and its files, as UTF-8 whatever
# the caller's locale is.
export LC_ALL=C.UTF-8
DRIVE_C="$PREFIX/drive_c"
SHELL_FOLDERS='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'

say() { printf '%s\n' "$*"; }
# Where a scenario shows Wine answering otherwise than Windows, it names the
# difference: the id (listed in the design notes' known differences, which a
# test holds to these marks) and what Wine does instead. The scenario itself
# asserts what Wine does, so it fails the day Wine changes.
wine_differs() { say "Wine differs from Windows here (wine:$1): $2"; }

# Runs a Windows program to its end; its output, carriage returns removed,
# is left in OUT. The output goes through a file, never a pipe: a Wine
# process may start the desktop process, which inherits the descriptors
# and outlives the call, and whoever read a pipe would wait for it.
OUT=""
win() {
  local status
  wine "$@" </dev/null >"$STATE/win.out" 2>&1
  status=$?
  OUT=$(tr -d '\r' <"$STATE/win.out")
  return $status
}
die() {
  printf 'e2e: %s\n' "$*" >&2
  exit 1
}

# --- the prefix and the display ---------------------------------------------

# The display outlives the setup, which leaves its number and its process
# for the scenarios and the clean-up.
stop_all() {
  if [ -d "$PREFIX" ]; then WINEPREFIX=$PREFIX wine_stop; fi
  if [ -f "$STATE/xvfb.pid" ]; then
    XVFB_PID=$(cat "$STATE/xvfb.pid")
    display_stop
    rm -f "$STATE/xvfb.pid"
  fi
}

setup() {
  stop_all
  # A run cut short may have left its immutable data file (unlink_refused).
  chattr -i "$DATA_FOLDER/ravelind.ini" 2>/dev/null
  rm -rf "$PREFIX" "$STATE"
  mkdir -p "$STATE" "$SHOTS"
  display_start "$STATE"
  echo "$XVFB_PID" >"$STATE/xvfb.pid"
  echo "$DISPLAY" >"$STATE/display"
  # A new prefix with Wine's fonts, and one persistent wineserver for all
  # scenarios.
  wine_env "$PREFIX"
  say "display $DISPLAY, prefix $WINEPREFIX"
  # Wine draws the frames itself (there is no window manager), so boxes
  # have a title bar with a close button, as on Windows.
  wine_differs frames "with no window manager the frames are Wine's own, and a first box can be drawn inactive"
  win reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f || die "reg add failed: $OUT"
  win reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f || die "reg add failed: $OUT"
  # The roaming folder's setting as Wine made it, restored after each
  # scenario that moves it.
  win reg query "$SHELL_FOLDERS" /v AppData
  printf '%s\n' "$OUT" | sed -n 's/^ *AppData *REG_EXPAND_SZ *//p' >"$STATE/appdata.reg"
  [ -s "$STATE/appdata.reg" ] || die "no AppData value under $SHELL_FOLDERS"
  [ -d "$DRIVE_C/users/$USER/AppData/Roaming" ] || die "Wine made no profile for $USER"
  # No box is open on the new display.
  win "$DRIVER" none -timeout 0 || die "a box is open on a fresh display: $OUT"
  say "ready"
}

cleanup() {
  stop_all
  rm -rf "$STATE"
}

# --- checks -----------------------------------------------------------------

FAILURES=0
fail() {
  say "FAIL [$SCENARIO]: $*"
  FAILURES=$((FAILURES + 1))
}

# Ends the scenario as skipped (ctest's SKIP_RETURN_CODE) when the machine
# cannot show what it is about.
skip() {
  say "$SCENARIO: skipped: $*"
  exit 77
}

check_eq() {  # what expected actual
  [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
}

hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }

# A text as boxdriver prints it: backslashes doubled, line breaks as \r, \n.
escaped() {
  local t=${1//\\/\\\\}
  t=${t//$'\r'/\\r}
  printf '%s' "${t//$'\n'/\\n}"
}

# The Windows path of a Unix path inside drive_c (C:) or elsewhere (Z:).
winpath() {
  local p=$1
  if [[ $p == "$DRIVE_C"/* ]]; then
    p=${p#"$DRIVE_C"/}
    printf 'C:\\%s' "${p//\//\\}"
  else
    printf 'Z:%s' "${p//\//\\}"
  fi
}

# Every entry below a folder, one line each: path, a tab, type, and for files the
# mode, size, modification time and checksum. Folders are listed by name
# and type only: deleting inside them changes their times.
snapshot() {
  local root=$1
  [ -e "$root" ] || return 0
  (cd "$root" && find . -mindepth 1 -printf '%p\t%y\t%m\t%s\t%T@\n' | LC_ALL=C sort |
    while IFS=$'\t' read -r path type mode size time; do
      if [ "$type" = f ]; then
        printf '%s\tf %s %s %s %s\n' "$path" "$mode" "$size" "$time" \
          "$(md5sum <"$path" | cut -c1-32)"
      else
        printf '%s\t%s\n' "$path" "$type"
      fi
    done)
}

# Compares a folder with its earlier snapshot: the paths given with "-" must
# be gone, those with "+" must be new folders, everything else unchanged.
expect_tree() {  # root before-file [-path|+path]...
  local root=$1 before=$2 change
  shift 2
  local expected
  expected=$(cat "$before")
  for change in "$@"; do
    case $change in
      -*) expected=$(printf '%s\n' "$expected" | awk -F '\t' -v p="./${change#-}" '$1 != p && index($1, p "/") != 1') ;;
      +*) expected=$(printf '%s\n./%s\td\n' "$expected" "${change#+}") ;;
    esac
  done
  expected=$(printf '%s\n' "$expected" | sed '/^$/d' | LC_ALL=C sort)
  local actual
  actual=$(snapshot "$root")
  if [ "$expected" != "$actual" ]; then
    fail "files under $root differ from what was expected (< expected, > found):
$(diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") | grep '^[<>]')"
  fi
}

# Remembers a folder's contents under a name, for expect_tree.
remember() {  # name root
  snapshot "$2" >"$STATE/$1.before"
}

# --- running the exe and answering its boxes --------------------------------

EXE_PID=""
HOLD_PID=""
IMMUTABLE=""
SECOND_PID=""
RESTORE_APPDATA=""

scenario_end() {
  if [ -n "$EXE_PID" ] && kill -0 "$EXE_PID" 2>/dev/null; then
    kill -KILL "$EXE_PID" 2>/dev/null
    wait "$EXE_PID" 2>/dev/null
  fi
  release_hold
  if [ -n "$IMMUTABLE" ]; then chattr -i "$IMMUTABLE" || say "$IMMUTABLE stays immutable"; fi
  if [ -n "$SECOND_PID" ] && kill -0 "$SECOND_PID" 2>/dev/null; then
    kill -KILL "$SECOND_PID" 2>/dev/null
    wait "$SECOND_PID" 2>/dev/null
  fi
  if [ -n "$RESTORE_APPDATA" ]; then
    win reg add "$SHELL_FOLDERS" /v AppData /t REG_EXPAND_SZ /d "$(cat "$STATE/appdata.reg")" /f ||
      say "could not restore the AppData setting: $OUT"
  fi
  # Whatever the scenario left open must not reach the next one.
  no_box_left
}

# Ends every Wine process of the prefix when a box is still open, and starts
# the persistent wineserver again.
no_box_left() {
  win "$DRIVER" none -timeout 0 && return
  say "a box was left open: ending every Wine process"
  wine_stop
  wine_env "$PREFIX"
}

start_exe() {  # [exe] [user]
  local exe=${1:-$EXE} user=${2:-$USER}
  USER=$user wine "$exe" </dev/null >"$STATE/exe.log" 2>&1 &
  EXE_PID=$!
}

# The confirmation as it must read for an account name.
confirmation() {
  printf "Are you absolutely sure that you want to clear the Ravelind memory for '%s' user account?\r\n" "$1"
  printf 'This process is irreversible once done and any ravelind data for this user will be wiped.\r\n\r\n'
  printf 'Please ensure that Ravelind is not open before pressing OK.'
}
SUCCESS="Ravelind reset was completed successfully. You can start Ravelind now."
FAILURE="Ravelind reset failed to delete the data files, the error returned was: "

BOX=""
field() { printf '%s\n' "$BOX" | sed -n "s/^$1: //p" | head -n 1; }

# Waits for the box, checks it is the one expected, optionally photographs
# it, and answers it. Kinds: confirm (question, OK and Cancel), success
# (information, OK), failure (error, OK).
answer_box() {  # kind text how [shot-name]
  local kind=$1 text=$2 how=$3 shot=${4:-} style buttons cancel
  case $kind in
    confirm) style=33 buttons=2 cancel=Cancel ;;
    success) style=64 buttons=1 cancel=none ;;
    failure) style=16 buttons=1 cancel=none ;;
  esac
  if [ -n "$shot" ]; then
    win "$DRIVER" wait -timeout 15000
    BOX=$OUT
    if [ -n "$(field rect)" ]; then
      local x y w h
      read -r x y w h <<<"$(field rect)"
      mkdir -p "$SHOTS"
      import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage "$SHOTS/$shot.png" ||
        fail "no screenshot $shot"
    fi
  fi
  win "$DRIVER" answer "$how" -timeout 15000
  local status=$?
  BOX=$OUT
  if [ -z "$(field texthex)" ]; then
    fail "no $kind box (boxdriver said: $BOX)"
    return 1
  fi
  check_eq "$kind box count" 1 "$(field boxes)"
  check_eq "$kind caption" "Ravelind Reset" "$(field caption)"
  if [ "$(field texthex)" != "$(hex "$text")" ]; then
    fail "$kind text: expected '$(escaped "$text")', got '$(field text)'"
  fi
  check_eq "$kind style" "$style" "$(field style)"
  check_eq "$kind buttons" "$buttons" "$(field buttons)"
  check_eq "$kind OK button" OK "$(field ok)"
  check_eq "$kind Cancel button" "$cancel" "$(field cancel)"
  check_eq "$kind owner" 00000000 "$(field owner)"
  check_eq "$kind answered ($how)" 0 "$status"
}

# After the last box: no other box shows up and the exe ends with code 0.
expect_end() {
  win "$DRIVER" none -timeout 1000 || fail "an unexpected box: $OUT"
  await_exit "$EXE_PID" "the exe" || return
  EXE_PID=""
}

# Waits up to 15 s for the process to end and checks its exit code is 0;
# fails when it does not end.
await_exit() {  # pid what
  local waited=0
  while kill -0 "$1" 2>/dev/null && [ $waited -lt 150 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$1" 2>/dev/null; then
    fail "$2 did not end"
    return 1
  fi
  wait "$1"
  check_eq "$2: exit code" 0 "$?"
  return 0
}

# Opens a file or a folder from another Wine process until the scenario ends
# (or release_hold): with no sharing, or with the sharing given as letters
# r, w, d (read, write, delete).
hold_open() {  # path [sharing]
  local i
  rm -f "$STATE/release" "$STATE/hold.log"
  wine "$DRIVER" hold ${2:+-share "$2"} "$(winpath "$1")" "$(winpath "$STATE/release")" \
    </dev/null >"$STATE/hold.log" 2>&1 &
  HOLD_PID=$!
  for i in $(seq 100); do
    grep -q '^held:' "$STATE/hold.log" 2>/dev/null && break
    sleep 0.1
  done
  grep -q '^held:' "$STATE/hold.log" || fail "$1 is not held: $(cat "$STATE/hold.log")"
}

# Lets go of what hold_open holds and waits until the holder has ended.
release_hold() {
  [ -n "$HOLD_PID" ] || return 0
  touch "$STATE/release"
  wait "$HOLD_PID" 2>/dev/null
  HOLD_PID=""
}

# --- data files -------------------------------------------------------------

# The data folder's three files, as expect_tree names them when they are gone.
DATA_GONE=("-Orvane Software/Ravelind/ravelind.dat" "-Orvane Software/Ravelind/ravelind.ini"
           "-Orvane Software/Ravelind/ravelind.bak")

# Points the account's roaming folder at the Windows path given; the scenario's
# end puts the old setting back.
move_roaming() {  # windows-path
  RESTORE_APPDATA=yes
  win reg add "$SHELL_FOLDERS" /v AppData /t REG_EXPAND_SZ /d "$1" /f ||
    fail "could not move the roaming folder: $OUT"
}

roaming() { printf '%s' "$DRIVE_C/users/${1:-$USER}/AppData/Roaming"; }

# The ordinary account's roaming folder and the data folder in it.
ROAMING=$(roaming)
DATA_FOLDER="$ROAMING/Orvane Software/Ravelind"

# The roaming folder without the maker's folder, then with the usual layout
# in the data folder unless "empty" is given.
fresh_roaming() {  # [empty]
  rm -rf "$ROAMING/Orvane Software"
  [ "${1:-}" = empty ] || lay_usual "$DATA_FOLDER"
}

# The roaming folder's contents now, and compared with them later.
remember_roaming() { remember roaming "$ROAMING"; }
expect_roaming() { expect_tree "$ROAMING" "$STATE/roaming.before" "$@"; }

# Fills a folder: each argument is a file (with content of its own name) or,
# ending in "/", a folder.
lay() {  # folder entry...
  local dir=$1 e
  shift
  mkdir -p "$dir"
  for e in "$@"; do
    if [[ $e == */ ]]; then
      mkdir -p "$dir/$e"
    else
      mkdir -p "$(dirname "$dir/$e")"
      printf 'data of %s\n' "$e" >"$dir/$e"
    fi
  done
}

# Sets one attribute (+r, +h, +s) and reads it back: a scenario about an
# attribute means nothing if the attribute did not stick.
attrib() {  # flag path
  local letter shown
  letter=$(printf '%s' "${1#+}" | tr '[:lower:]' '[:upper:]')
  win attrib "$1" "$(winpath "$2")" || fail "attrib $1 $2 failed: $OUT"
  win attrib "$(winpath "$2")"
  shown=$OUT
  [[ ${shown%%C:*} == *"$letter"* ]] || fail "attrib $1 did not stick on $2: '$shown'"
}

DATA=(ravelind.dat ravelind.ini ravelind.bak)
BYSTANDERS=(ravelind.dat.old ravelind.txt other.dat notes/ sub/ravelind.dat sub/ravelind.ini)

# The usual layout: the three data files and bystanders in the product's
# folder, and a bystander beside it in the maker's folder.
lay_usual() {  # product-folder
  lay "$1" "${DATA[@]}" "${BYSTANDERS[@]}"
  lay "$(dirname "$1")" readme.txt
}

# --- scenarios --------------------------------------------------------------

# Dismissing the confirmation (any way that Windows reports as Cancel)
# changes nothing, with data present and with no folder at all.
dismiss() {  # how [empty]
  local how=$1
  fresh_roaming "${2:-}"
  remember_roaming
  start_exe
  answer_box confirm "$(confirmation "$USER")" "$how"
  expect_end
  expect_roaming
}

# Confirms and expects the success box; the caller checks the files.
ok_run() {  # [shot-prefix] [exe] [user]
  local shots=${1:-} exe=${2:-$EXE} user=${3:-$USER}
  start_exe "$exe" "$user"
  answer_box confirm "$(confirmation "$user")" ok "${shots:+${shots}confirmation}"
  answer_box success "$SUCCESS" ok "${shots:+${shots}success}"
  expect_end
}

scenario_cancel() { dismiss cancel; }
scenario_escape() { dismiss escape empty; }
scenario_close() { dismiss close empty; }
scenario_close_click() { dismiss closeclick; }

# The ordinary account's confirmation and success box are photographed here.
scenario_all_three() {
  fresh_roaming
  remember_roaming
  ok_run ann-
  expect_roaming "${DATA_GONE[@]}"
}

scenario_only_ini() {
  fresh_roaming empty
  lay "$DATA_FOLDER" ravelind.ini "${BYSTANDERS[@]}"
  remember_roaming
  ok_run
  expect_roaming "-Orvane Software/Ravelind/ravelind.ini"
}

# An account that never ran Ravelind: the shell makes its roaming folder,
# the exe makes the maker's and the product's folders, nothing is found.
scenario_fresh_account() {
  local user=carol
  rm -rf "$DRIVE_C/users/$user"
  ok_run "" "$EXE" "$user"
  local home
  home=$(roaming "$user")
  [ -d "$home" ] || fail "no roaming folder $home"
  : >"$STATE/empty.before"
  expect_tree "$home" "$STATE/empty.before" "+Orvane Software" "+Orvane Software/Ravelind"
}

# A data file that cannot be deleted: the files before it are gone, it and
# the ones after it stay, the failure box names the error. It is stuck by
# being read-only, held open by another program with no sharing (Windows
# refuses the deletion) or with delete sharing (Windows takes the deletion
# but the file stays until that program lets go), or immutable (Wine takes
# the deletion, but the file system does not unlink it).
failing_run() {  # index-of-stuck-file readonly|held|pending|immutable [shot]
  local stuck=$1 how=$2 shot=${3:-} i
  local file="$DATA_FOLDER/${DATA[$1]}"
  fresh_roaming
  case $how in
    readonly) attrib +r "$file" ;;
    held) hold_open "$file" ;;
    pending) hold_open "$file" d ;;
    immutable)
      chattr +i "$file" 2>/dev/null || skip "no immutable files here (chattr +i refused)"
      IMMUTABLE=$file
      ;;
  esac
  remember_roaming
  start_exe
  answer_box confirm "$(confirmation "$USER")" ok
  answer_box failure "${FAILURE}Permission denied" ok "$shot"
  expect_end
  local gone=()
  for ((i = 0; i < stuck; i++)); do gone+=("-Orvane Software/Ravelind/${DATA[$i]}"); done
  expect_roaming "${gone[@]}"
}

scenario_readonly_first() { failing_run 0 readonly ann-failure; }
scenario_readonly_second() { failing_run 1 readonly; }
scenario_readonly_last() { failing_run 2 readonly; }
scenario_held_open() { failing_run 1 held; }

# Wine, as Windows before 10 version 1809, takes the deletion of a file held
# with delete sharing (DeleteFileA says TRUE) and only marks it to go when
# the holder closes it; its name stays in the folder until then. Still there
# is no success. It goes once the holder lets go.
scenario_delete_pending() {
  failing_run 1 pending
  release_hold
  expect_roaming "-Orvane Software/Ravelind/ravelind.dat" "-Orvane Software/Ravelind/ravelind.ini"
}

# Wine's DeleteFileA says TRUE for an immutable file, which stays for good.
scenario_unlink_refused() {
  wine_differs unlink-refused "DeleteFileA of a file Linux will not unlink says TRUE, and the file stays"
  failing_run 1 immutable
}

# Hidden and system data files are data files too.
scenario_hidden_system() {
  fresh_roaming
  attrib +h "$DATA_FOLDER/ravelind.dat"
  attrib +s "$DATA_FOLDER/ravelind.ini"
  attrib +h "$DATA_FOLDER/ravelind.bak"
  attrib +s "$DATA_FOLDER/ravelind.bak"
  remember_roaming
  ok_run
  expect_roaming "${DATA_GONE[@]}"
}

# A folder with a data file's name is passed over, with what it holds.
scenario_folder_named_like_data() {
  fresh_roaming empty
  lay "$DATA_FOLDER" ravelind.dat/ ravelind.dat/inside.txt ravelind.ini ravelind.bak/
  remember_roaming
  ok_run
  expect_roaming "-Orvane Software/Ravelind/ravelind.ini"
}

# A plain file where the maker's folder belongs: no folder can be made,
# nothing is found, the file stays.
scenario_maker_is_a_file() {
  fresh_roaming empty
  printf 'not a folder\n' >"$ROAMING/Orvane Software"
  remember_roaming
  ok_run
  expect_roaming
}

# The maker's folder without the product's: only the product's is made.
scenario_maker_only() {
  fresh_roaming empty
  lay "$ROAMING/Orvane Software" other-product/ other-product/ravelind.dat readme.txt
  remember_roaming
  ok_run
  expect_roaming "+Orvane Software/Ravelind"
}

# The roaming folder moved to a path that ends in separators: the data
# folder is below it with one separator; the old folder is left alone.
scenario_moved_trailing_separators() {
  local moved
  moved="$DRIVE_C/moved/roam"
  rm -rf "$DRIVE_C/moved"
  fresh_roaming
  lay_usual "$moved/Orvane Software/Ravelind"
  move_roaming 'C:\moved\roam\/\'
  check_eq "roaming folder as the shell gives it" 'appdata: C:\moved\roam\/\' \
    "$(win "$DRIVER" appdata; printf '%s' "$OUT")"
  remember_roaming
  remember moved "$moved"
  ok_run
  expect_roaming
  expect_tree "$moved" "$STATE/moved.before" "${DATA_GONE[@]}"
}

# The roaming folder moved to a drive that does not exist: the exe's own
# folder is the data folder, and nothing is made there.
scenario_moved_to_missing_drive() {
  local tools
  tools="$DRIVE_C/tools"
  rm -rf "$tools"
  fresh_roaming
  [ -e "$PREFIX/dosdevices/q:" ] && die "drive Q: exists in the prefix"
  lay "$tools" "${DATA[@]}" "${BYSTANDERS[@]}"
  cp "$EXE" "$tools/RavelindReset.exe"
  move_roaming 'Q:\roam'
  remember_roaming
  remember tools "$tools"
  ok_run "" "$tools/RavelindReset.exe"
  expect_roaming
  expect_tree "$tools" "$STATE/tools.before" -ravelind.dat -ravelind.ini -ravelind.bak
}

# The roaming folder moved to a folder whose name the Western ANSI code page
# cannot spell: the exe runs with the UTF-8 code page, so the shell's ANSI
# answer is the real path and the data is found and deleted there (where the
# setting is ignored, the answer has "?" in the name, which the run refuses
# up front: legacy_code_page).
scenario_moved_non_ascii() {
  local moved
  moved="$DRIVE_C/Профиль/roam"
  rm -rf "$DRIVE_C/Профиль"
  fresh_roaming empty
  lay_usual "$moved/Orvane Software/Ravelind"
  move_roaming 'C:\Профиль\roam'
  remember moved "$moved"
  ok_run
  expect_tree "$moved" "$STATE/moved.before" "${DATA_GONE[@]}"
  if [ -e "$ROAMING/Orvane Software" ]; then fail "the old roaming folder got a data folder"; fi
}

# A roaming folder whose data paths pass 259 bytes but not 259 characters
# (a Cyrillic letter is 2 bytes in UTF-8): Windows counts characters, takes
# them, and so do the work areas; the files are found and deleted, and the run
# says success (with work areas of 259 bytes nothing would be found and the
# run would still say success).
scenario_moved_long_non_ascii() {
  local name moved data bytes chars
  name=$(printf 'Ж%.0s' $(seq 110))
  moved="$DRIVE_C/$name/roam"
  data="C:\\$name\\roam\\Orvane Software\\Ravelind\\ravelind.dat"
  bytes=$(printf '%s' "$data" | wc -c)
  chars=$(printf '%s' "$data" | wc -m)
  [ "$bytes" -gt 259 ] && [ "$chars" -le 259 ] ||
    die "the data path has $bytes bytes and $chars characters"
  rm -rf "$DRIVE_C/$name"
  fresh_roaming empty
  lay_usual "$moved/Orvane Software/Ravelind"
  move_roaming "C:\\$name\\roam"
  remember moved "$moved"
  ok_run
  expect_tree "$moved" "$STATE/moved.before" "${DATA_GONE[@]}"
  rm -rf "$DRIVE_C/$name"
}

# A roaming folder whose name takes 256 to 259 bytes in UTF-8 (Cyrillic
# letters, 2 bytes each): the shell's ANSI answer fits its MAX_PATH bytes
# whole, but so would one cut to them. The wide answer, 130 units, says it is
# whole: the data files there go and the run says success.
moved_whole_run() {  # letters tail expected-bytes
  local first moved
  first="$DRIVE_C/$(printf 'Ж%.0s' $(seq "$1"))"
  moved="$first/$2"
  [ "$(winpath "$moved" | wc -c)" -eq "$3" ] || die "the roaming folder's name is not $3 bytes"
  rm -rf "$first"
  fresh_roaming empty
  lay_usual "$moved/Orvane Software/Ravelind"
  move_roaming "$(winpath "$moved")"
  remember moved "$moved"
  ok_run
  expect_tree "$moved" "$STATE/moved.before" "${DATA_GONE[@]}"
  if [ -e "$ROAMING/Orvane Software" ]; then fail "the old roaming folder got a data folder"; fi
  rm -rf "$first"
}

scenario_moved_whole_256_to_259() {
  moved_whole_run 125 rr 256
  moved_whole_run 126 rrr 259
}

# The roaming setting typed with a trailing blank: Windows drops trailing
# blanks from a path's last part only, so "C:\advx " names C:\advx while a
# data path below it would name a folder "advx " that is not there. That is
# no one folder: the failure box, and the data in C:\advx stays.
scenario_moved_trailing_blank() {
  local moved="$DRIVE_C/advx"
  rm -rf "$moved"
  fresh_roaming empty
  lay_usual "$moved/Orvane Software/Ravelind"
  move_roaming 'C:\advx '
  win "$DRIVER" appdata
  [ "$OUT" = 'appdata: C:\advx ' ] || skip "Wine's shell does not hand the blank over: '$OUT'"
  remember moved "$moved"
  remember_roaming
  start_exe
  answer_box confirm "$(confirmation "$USER")" ok
  answer_box failure "${FAILURE}Path not found" ok
  expect_end
  expect_tree "$moved" "$STATE/moved.before"
  expect_roaming
  rm -rf "$moved"
}

# The exe where its UTF-8 setting is ignored (as legacy_code_page makes it),
# the roaming folder named with "Ł", which Windows-1252 lacks. Its best fit
# is "L": the shell's ANSI answer names C:\Lukasz\roam, another folder, with
# data of its own. Neither folder is Ravelind's: the failure box, and both
# keep their files.
scenario_legacy_best_fit() {
  local legacy="$DRIVE_C/legacy" real="$DRIVE_C/Łukasz/roam" alike="$DRIVE_C/Lukasz/roam"
  rm -rf "$legacy" "$DRIVE_C/Łukasz" "$DRIVE_C/Lukasz"
  fresh_roaming empty
  mkdir -p "$legacy"
  LC_ALL=C sed 's/activeCodePage/activeCodeXage/g' "$EXE" >"$legacy/RavelindReset.exe"
  grep -q activeCodeXage "$legacy/RavelindReset.exe" || die "no code page setting to hide in $EXE"
  lay_usual "$real/Orvane Software/Ravelind"
  lay_usual "$alike/Orvane Software/Ravelind"
  move_roaming 'C:\Łukasz\roam'
  remember real "$real"
  remember alike "$alike"
  remember_roaming
  start_exe "$legacy/RavelindReset.exe"
  answer_box confirm "$(confirmation "$USER")" ok
  answer_box failure "${FAILURE}Path not found" ok
  expect_end
  expect_tree "$real" "$STATE/real.before"
  expect_tree "$alike" "$STATE/alike.before"
  expect_roaming
  rm -rf "$legacy" "$DRIVE_C/Łukasz" "$DRIVE_C/Lukasz"
}

# The data folder held open with no sharing by another program: Wine refuses
# to search it (ERROR_SHARING_VIOLATION), so whether the data files are there
# is not known. That is the failure box, never success, and nothing goes.
scenario_folder_held_open() {
  fresh_roaming
  hold_open "$DATA_FOLDER"
  remember_roaming
  start_exe
  answer_box confirm "$(confirmation "$USER")" ok
  answer_box failure "${FAILURE}Permission denied" ok
  expect_end
  expect_roaming
}

# A roaming folder whose name in UTF-8 does not fit, with its zero, in the
# MAX_PATH bytes the shell hands names over in, the name ending in a 4-byte
# character. Wine's shell writes as many whole characters as fit into all
# 260 bytes and no zero: 260 bytes fill it whole, 261 come back cut to 257.
# The folder that the name without its last character gives holds data of
# its own. The wide answer tells the two apart: the 260 bytes convert back
# to it, so they are the folder, which gets the data folder and has no data
# files (success, the other folder's files stay); the 257 bytes do not, so
# there is no data folder (the failure box, nothing deleted or made
# anywhere).
cut_roaming_run() {  # prefix-of-the-first-folder expected-bytes whole|cut
  local first second stem name
  first="$1$(printf '日%.0s' $(seq 41))"
  second="$(printf '日%.0s' $(seq 42))"
  stem="$first/$second"
  name="${stem}😀"
  [ "$(winpath "$DRIVE_C/$name" | wc -c)" -eq "$2" ] || die "the roaming folder's name is not $2 bytes"
  rm -rf "${DRIVE_C:?}/$first"
  fresh_roaming empty
  lay_usual "$DRIVE_C/$stem/Orvane Software/Ravelind"
  lay "$DRIVE_C/$name" readme.txt
  move_roaming "$(winpath "$DRIVE_C/$name")"
  remember first "$DRIVE_C/$first"
  remember_roaming
  if [ "$3" = whole ]; then
    ok_run
    expect_tree "$DRIVE_C/$first" "$STATE/first.before" "+${second}😀/Orvane Software" \
      "+${second}😀/Orvane Software/Ravelind"
  else
    start_exe
    answer_box confirm "$(confirmation "$USER")" ok
    answer_box failure "${FAILURE}Path not found" ok
    expect_end
    expect_tree "$DRIVE_C/$first" "$STATE/first.before"
  fi
  expect_roaming
  rm -rf "${DRIVE_C:?}/$first"
}

scenario_moved_cut_by_shell() {
  cut_roaming_run abc 260 whole
  cut_roaming_run abcd 261 cut
}

# Started from a network path while the shell has no usable answer (the
# roaming setting is relative): Wine's GetModuleFileNameA names the exe
# "UNC\server\share\app\RavelindReset.exe", a path relative to the current
# folder. That is no executable's folder: the failure box, and the data files
# beside the exe and under the current folder stay.
scenario_module_path_unc() {
  wine_differs module-path-unc "GetModuleFileNameA of an exe started from a share names it UNC\\server\\share\\..., a relative path"
  local share="$DRIVE_C/netshare" work="$DRIVE_C/work"
  rm -rf "$share" "$work" "$PREFIX/dosdevices/unc"
  lay "$share/app" "${DATA[@]}"
  cp "$EXE" "$share/app/RavelindReset.exe"
  lay "$work/UNC/server/share/app" "${DATA[@]}"
  mkdir -p "$PREFIX/dosdevices/unc/server"
  ln -s "$share" "$PREFIX/dosdevices/unc/server/share"
  move_roaming roam
  remember share "$share"
  remember work "$work"
  cd "$work" || die "no folder $work"
  start_exe '\\server\share\app\RavelindReset.exe'
  cd "$BIN" || die "no folder $BIN"
  answer_box confirm "$(confirmation "$USER")" ok
  answer_box failure "${FAILURE}Path not found" ok
  expect_end
  expect_tree "$share" "$STATE/share.before"
  expect_tree "$work" "$STATE/work.before"
  rm -rf "$share" "$work" "$PREFIX/dosdevices/unc"
}

# The exe on Windows before 10 version 1903, which ignores its UTF-8 code page
# setting: a copy whose manifest Wine does not read the setting from. The
# roaming folder is named outside the ANSI code page, and the shell's answer
# has "?" for each such character ("C:\???????\roam"), which no Windows name
# holds. That is no answer: the failure box, no folder made, the data in the
# real folder stays.
scenario_legacy_code_page() {
  local legacy="$DRIVE_C/legacy" moved="$DRIVE_C/Профиль/roam"
  rm -rf "$legacy" "$DRIVE_C/Профиль"
  fresh_roaming empty
  mkdir -p "$legacy"
  LC_ALL=C sed 's/activeCodePage/activeCodeXage/g' "$EXE" >"$legacy/RavelindReset.exe"
  grep -q activeCodeXage "$legacy/RavelindReset.exe" || die "no code page setting to hide in $EXE"
  lay_usual "$moved/Orvane Software/Ravelind"
  move_roaming 'C:\Профиль\roam'
  remember moved "$moved"
  remember_roaming
  start_exe "$legacy/RavelindReset.exe"
  answer_box confirm "$(confirmation "$USER")" ok
  answer_box failure "${FAILURE}Path not found" ok
  expect_end
  expect_tree "$moved" "$STATE/moved.before"
  expect_roaming
  rm -rf "$legacy" "$DRIVE_C/Профиль"
}

# Two instances confirmed at the same moment delete side by side: between
# them every data file goes, and each ends with the success box (a file the
# other one took first counts as deleted), exit code 0.
scenario_two_instances() {
  local n
  fresh_roaming
  remember_roaming
  start_exe
  USER=$USER wine "$EXE" </dev/null >"$STATE/exe2.log" 2>&1 &
  SECOND_PID=$!
  win "$DRIVER" okall 2 -timeout 20000 || fail "the two confirmations: $OUT"
  for n in 1 2; do
    win "$DRIVER" answer ok -timeout 15000 || fail "result box $n: $OUT"
    BOX=$OUT
    [ "$(field texthex)" = "$(hex "$SUCCESS")" ] ||
      fail "result box $n: expected '$SUCCESS', got '$(field text)'"
    check_eq "result box $n style" 64 "$(field style)"
  done
  expect_end
  await_exit "$SECOND_PID" "the second instance" && SECOND_PID=""
  expect_roaming "${DATA_GONE[@]}"
}

# A box that cannot be shown is no OK. With no display Wine's MessageBoxA
# answers -1 at once: nothing is deleted, with the data there, and no folder
# is made for an account that never ran Ravelind.
no_display_run() {
  (
    unset DISPLAY
    exec wine "$EXE" </dev/null >"$STATE/exe.log" 2>&1
  ) &
  EXE_PID=$!
  expect_end
}

scenario_no_display() {
  wine_differs no-display "MessageBoxA with no display returns -1 at once"
  fresh_roaming
  remember_roaming
  no_display_run
  expect_roaming
  fresh_roaming empty
  remember fresh "$ROAMING"
  no_display_run
  expect_tree "$ROAMING" "$STATE/fresh.before"
}

# A WM_QUIT posted to the program's thread while the confirmation is up ends
# the box as if OK had been pressed (Wine answers IDOK), but no one pressed
# it: nothing is deleted, no further box shows, exit code 0.
scenario_quit_posted() {
  wine_differs quit-ends-box "a WM_QUIT posted to the box's thread ends the box as if OK had been pressed"
  fresh_roaming
  remember_roaming
  start_exe
  answer_box confirm "$(confirmation "$USER")" quit
  expect_end
  expect_roaming
}

# The confirmation names the account whole: names at the edge of what a
# 128-byte buffer holds (127 and 128 characters) and one beyond ASCII, which
# Wine's ANSI user name call cuts after as many bytes as it has UTF-16 units.
# boxdriver reads the box's text in its own code page, Windows-1252. The data
# folder is the account's own.
user_run() {  # user
  wine_differs account-from-user "the account's name is the USER variable's"
  local user=$1
  local home="$DRIVE_C/users/$user/AppData/Roaming"
  rm -rf "${DRIVE_C:?}/users/$user"
  lay "$home/Orvane Software/Ravelind" "${DATA[@]}" ravelind.dat.old
  remember roaming "$home"
  start_exe "$EXE" "$user"
  answer_box confirm "$(confirmation "$(printf '%s' "$user" | iconv -f UTF-8 -t CP1252)")" ok
  answer_box success "$SUCCESS" ok
  expect_end
  expect_tree "$home" "$STATE/roaming.before" "${DATA_GONE[@]}"
  rm -rf "${DRIVE_C:?}/users/$user"
}

scenario_user_127() { user_run "$(printf 'n%.0s' $(seq 127))"; }
scenario_user_128() { user_run "$(printf 'n%.0s' $(seq 128))"; }
scenario_user_non_ascii() { user_run 'Jörg Müller'; }

# Data files that are symbolic links, as Linux users make them in a prefix:
# to a file in another folder of the profile, by a relative path to another,
# and to another file of the data folder. Wine's DeleteFileA of a link
# deletes what it points to and leaves the link; the exe asks where each
# leads first, deletes none of them and says so. Every link and every target
# stays.
scenario_links() {
  wine_differs link-final-path "a Unix symbolic link is listed as a plain file (0x20), opened as itself it reports the path of its target, and DeleteFileA of it deletes the target and leaves the link"
  local saved="$DRIVE_C/users/$USER/Saved Games"
  # The targets are written into a folder of the prefix: it must be one, not
  # a link out of it (Wine links some user folders to $HOME).
  [ -d "$saved" ] && [ ! -L "$saved" ] || skip "$saved is not a plain folder"
  case $(readlink -f "$saved") in
    "$(readlink -f "$PREFIX")"/*) ;;
    *) skip "$saved leads out of the prefix" ;;
  esac
  rm -f "$saved/thesis.docx" "$saved/settings.ini"
  lay "$saved" thesis.docx settings.ini
  fresh_roaming empty
  lay "$DATA_FOLDER" keep.txt
  ln -s "$saved/thesis.docx" "$DATA_FOLDER/ravelind.dat"
  ln -s "../../../../Saved Games/settings.ini" "$DATA_FOLDER/ravelind.ini"
  ln -s keep.txt "$DATA_FOLDER/ravelind.bak"
  remember_roaming
  remember saved "$saved"
  start_exe
  answer_box confirm "$(confirmation "$USER")" ok
  answer_box failure "${FAILURE}Path/file access error" ok
  expect_end
  expect_roaming
  expect_tree "$saved" "$STATE/saved.before"
  rm -f "$saved/thesis.docx" "$saved/settings.ini"
  fresh_roaming empty
}

# The exe as the maker signs it (left by the signing test in
# RAVELIND_SIGNED_EXE) runs as the unsigned one does: the three data files
# go, the rest stays.
scenario_signed() {
  wine_differs signature-unchecked "a signed exe runs with no check of its signature"
  local signed=${RAVELIND_SIGNED_EXE:-}
  [ -f "$signed" ] || die "no signed exe (RAVELIND_SIGNED_EXE='$signed')"
  if cmp -s "$signed" "$EXE"; then fail "$signed is the unsigned exe"; fi
  fresh_roaming
  remember_roaming
  ok_run "" "$signed"
  expect_roaming "${DATA_GONE[@]}"
}

# The exe as a file: a 32-bit GUI program that imports only the system DLLs
# it calls (the shell is loaded at run time) and carries its manifest and
# version information.
scenario_image() {
  local dump imports resources wide
  [ -n "$RAVELIND_VERSION" ] || fail "RAVELIND_VERSION (the product version) is not set"
  dump=$(i686-w64-mingw32-objdump -f -p "$EXE") || fail "objdump cannot read $EXE"
  imports=$(printf '%s\n' "$dump" | sed -n 's/^\s*DLL Name: //p' | LC_ALL=C sort -fu | tr '\n' ' ')
  resources=$(strings -n 8 "$EXE")
  wide=$(strings -n 4 -el "$EXE" | tr '\n' '|')
  check_eq "imported DLLs" "ADVAPI32.dll KERNEL32.dll ole32.dll USER32.dll " "$imports"
  local what pattern text
  while IFS=$'\t' read -r what pattern; do
    [ -z "$what" ] && continue
    case $what in
      header) text=$dump ;;
      manifest) text=$resources ;;
      version) text=$wide ;;
    esac
    grep -qF -- "$pattern" <<<"$text" || fail "$what lacks '$pattern'"
  done <<EOF2
header	file format pei-i386
header	(PE32)
header	(Windows GUI)
manifest	level="asInvoker"
manifest	<supportedOS Id="{e2011457-1546-43c5-a5fe-008deee3d3f0}"/>
manifest	<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>
manifest	<supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>
manifest	<supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>
manifest	<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>
manifest	>true/PM</dpiAware>
manifest	>PerMonitorV2</dpiAwareness>
manifest	>UTF-8</activeCodePage>
manifest	name="Microsoft.Windows.Common-Controls" version="6.0.0.0"
version	|FileVersion|${RAVELIND_VERSION}.0|
version	|ProductVersion|${RAVELIND_VERSION}.0|
version	|ProductName|Ravelind Reset|
version	|OriginalFilename|RavelindReset.exe|
version	|CompanyName|Orvane Software|
EOF2
}

# --- main -------------------------------------------------------------------

case $ACTION in
  setup) setup ;;
  cleanup) cleanup ;;
  *)
    SCENARIO=$ACTION
    declare -F "scenario_$SCENARIO" >/dev/null || die "no scenario '$SCENARIO'"
    [ -f "$STATE/display" ] || die "not set up: run '$0 $1 $2 setup' first"
    DISPLAY=$(cat "$STATE/display")
    export DISPLAY
    if [ "$SCENARIO" != image ]; then
      wine_env "$PREFIX"
      no_box_left
    fi
    trap scenario_end EXIT
    "scenario_$SCENARIO"
    if [ "$FAILURES" -ne 0 ]; then
      say "$SCENARIO: $FAILURES check(s) failed"
      exit 1
    fi
    say "$SCENARIO: passed"
    ;;
esac
