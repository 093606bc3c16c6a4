#!/usr/bin/env bash
# End-to-end scenarios of RavelindReset.exe under Wine that need Linux: the
# exe as a file, Unix links, an immutable file, the account from USER, the
# share Wine maps and no display. Each scenario lays out on Linux what it
# needs and has the test kit run the exe once (RavelindTests.exe --run),
# which reads and answers the boxes and compares the folders as in the
# kit's own cases; the scenarios that make sense on Windows are those cases.
#
#   e2e.sh BINDIR SHOTDIR setup      fresh Wine prefix, own headless display,
#                                    persistent wineserver
#   e2e.sh BINDIR SHOTDIR SCENARIO   one scenario (a scenario_* function below)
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
KIT="$BIN/kit/RavelindTests.exe"
# The product version, major.minor.patch, from the build.
RAVELIND_VERSION=${RAVELIND_VERSION:-}

PREFIX="$BIN/e2e-prefix"
# The prefix belongs to an ordinary account; scenarios about the name change
# USER for one run (Wine takes the account name from it).
export USER=ann
# Names outside the ASCII range reach Wine, and its files, as UTF-8 whatever
# the caller's locale is.
export LC_ALL=C.UTF-8
DRIVE_C="$PREFIX/drive_c"
SHELL_FOLDERS='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'

say() { printf '%s\n' "$*"; }
# Where a scenario shows Wine answering otherwise than Windows, it names the
# difference: the id (listed in the known differences of tests/README.md,
# which a test holds to these marks) and what Wine does instead. The
# scenario itself asserts what Wine does, so it fails the day Wine changes.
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
  say "ready"
}

# The scenarios' report is ctest's; the prefix goes with the rest
# (RAVELIND_KEEP_PREFIX=1 keeps it).
cleanup() {
  stop_all
  chattr -i "$DATA_FOLDER/ravelind.ini" 2>/dev/null
  prefix_drop "$PREFIX"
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

# Has the kit run the exe once; the arguments are the kit's (--run EXE ...),
# with paths as Windows names them. RUN_USER names the account (USER unless
# set), NO_DISPLAY=yes takes the display away. The kit's screenshots go to
# SHOTS/SCENARIO.
kit_run() {
  local status
  mkdir -p "$SHOTS/$SCENARIO"
  env ${NO_DISPLAY:+-u DISPLAY} USER="${RUN_USER:-$USER}" \
    wine "$KIT" --report "$(winpath "$SHOTS/$SCENARIO")" "$@" </dev/null >"$STATE/kit.out" 2>&1
  status=$?
  tr -d '\r' <"$STATE/kit.out"
  [ "$status" -eq 0 ] || fail "the kit's run of the exe failed (exit code $status)"
}

# --- data files -------------------------------------------------------------

RESTORE_APPDATA=""
IMMUTABLE=""

scenario_end() {
  if [ -n "$IMMUTABLE" ]; then chattr -i "$IMMUTABLE" || say "$IMMUTABLE stays immutable"; fi
  if [ -n "$RESTORE_APPDATA" ]; then
    win reg add "$SHELL_FOLDERS" /v AppData /t REG_EXPAND_SZ /d "$(cat "$STATE/appdata.reg")" /f ||
      say "could not restore the AppData setting: $OUT"
  fi
}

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

DATA=(ravelind.dat ravelind.ini ravelind.bak)
BYSTANDERS=(ravelind.dat.old ravelind.txt other.dat notes/ sub/ravelind.dat sub/ravelind.ini)

# The roaming folder without the maker's folder, then, unless "empty" is
# given, the three data files and bystanders in the product's folder and a
# bystander beside it in the maker's folder.
fresh_roaming() {  # [empty]
  rm -rf "$ROAMING/Orvane Software"
  [ "${1:-}" = empty ] && return
  lay "$DATA_FOLDER" "${DATA[@]}" "${BYSTANDERS[@]}"
  lay "$(dirname "$DATA_FOLDER")" readme.txt
}

# The kit's --gone arguments for the three data files of a folder, in GONE.
GONE=()
gone_from() {  # folder
  local f
  GONE=()
  for f in "${DATA[@]}"; do GONE+=(--gone "$(winpath "$1/$f")"); done
}

# --- scenarios --------------------------------------------------------------

# An account that Wine has no profile for: the shell makes its roaming
# folder, the exe makes the maker's and the product's folders below it,
# nothing is found, and the run succeeds.
scenario_fresh_account() {
  local user=carol home
  home=$(roaming "$user")
  rm -rf "${DRIVE_C:?}/users/$user"
  RUN_USER=$user kit_run --run "$(winpath "$EXE")" --account "$user" --success \
    --watch "$(winpath "$home")" --made "$(winpath "$home/Orvane Software")" \
    --made "$(winpath "$home/Orvane Software/Ravelind")"
  [ -d "$home" ] || fail "no roaming folder $home"
  rm -rf "${DRIVE_C:?}/users/$user"
}

# Wine's DeleteFileA says TRUE for an immutable file, which stays for good:
# the file before it is gone, it and the one after it stay, and the failure
# box names the error.
scenario_unlink_refused() {
  wine_differs unlink-refused "DeleteFileA of a file Linux will not unlink says TRUE, and the file stays"
  fresh_roaming
  chattr +i "$DATA_FOLDER/ravelind.ini" 2>/dev/null || skip "no immutable files here (chattr +i refused)"
  IMMUTABLE=$DATA_FOLDER/ravelind.ini
  kit_run --run "$(winpath "$EXE")" --account "$USER" --failure "Permission denied" \
    --watch "$(winpath "$ROAMING")" --gone "$(winpath "$DATA_FOLDER/ravelind.dat")"
}

# The major version of the Wine that runs the scenarios.
wine_major() {
  local version
  version=$(wine --version 2>/dev/null)
  [[ $version =~ ^wine-([0-9]+)\. ]] || die "cannot read Wine's version from '$version'"
  printf '%s' "${BASH_REMATCH[1]}"
}

# Started from a network path while the shell has no usable answer (the
# roaming setting is relative), so the exe's folder is the data folder.
# Windows names the exe \\server\share\app\RavelindReset.exe, and so does
# Wine from version 10 on: the data files beside it go. Wine 8 names it
# UNC\server\share\app\RavelindReset.exe, a path relative to the current
# folder, which is no executable's folder: the failure box, and the data
# files beside the exe and under the current folder stay.
scenario_module_path_unc() {
  local share="$DRIVE_C/netshare" work="$DRIVE_C/work"
  rm -rf "$share" "$work" "$PREFIX/dosdevices/unc"
  lay "$share/app" "${DATA[@]}" readme.txt
  cp "$EXE" "$share/app/RavelindReset.exe"
  lay "$work/UNC/server/share/app" "${DATA[@]}"
  mkdir -p "$PREFIX/dosdevices/unc/server"
  ln -s "$share" "$PREFIX/dosdevices/unc/server/share"
  move_roaming roam
  local run=(--run '\\server\share\app\RavelindReset.exe' --in "$(winpath "$work")"
             --account "$USER" --watch "$(winpath "$share")" --watch "$(winpath "$work")")
  if [ "$(wine_major)" -ge 10 ]; then
    gone_from "$share/app"
    kit_run "${run[@]}" --success "${GONE[@]}"
  else
    wine_differs module-path-unc "before Wine 10, GetModuleFileNameA of an exe started from a share names it UNC\\server\\share\\..., a relative path"
    kit_run "${run[@]}" --failure "Path not found"
  fi
  rm -rf "$share" "$work" "$PREFIX/dosdevices/unc"
}

# A box that cannot be shown is no OK. With no display Wine's MessageBoxA
# answers -1 at once: nothing is deleted, with the data there, and no folder
# is made for an account that never ran Ravelind.
scenario_no_display() {
  wine_differs no-display "MessageBoxA with no display returns -1 at once"
  fresh_roaming
  NO_DISPLAY=yes kit_run --run "$(winpath "$EXE")" --no-box --watch "$(winpath "$ROAMING")"
  fresh_roaming empty
  NO_DISPLAY=yes kit_run --run "$(winpath "$EXE")" --no-box --watch "$(winpath "$ROAMING")"
}

# The confirmation names the account whole: names of 127 and 128
# characters (an account name may have 256) and one beyond ASCII. The exe
# asks for the name in UTF-16 and converts it, so Wine's GetUserNameA, which
# cuts such a name, does not stand in its way. The data folder is the
# account's own.
user_run() {  # user
  wine_differs account-from-user "the account's name is the USER variable's"
  local user=$1 home
  home=$(roaming "$1")
  rm -rf "${DRIVE_C:?}/users/$user"
  lay "$home/Orvane Software/Ravelind" "${DATA[@]}" ravelind.dat.old
  gone_from "$home/Orvane Software/Ravelind"
  RUN_USER=$user kit_run --run "$(winpath "$EXE")" --account "$user" --success \
    --watch "$(winpath "$home")" "${GONE[@]}"
  rm -rf "${DRIVE_C:?}/users/$user"
}

scenario_user_127() { user_run "$(printf 'n%.0s' $(seq 127))"; }
scenario_user_128() { user_run "$(printf 'n%.0s' $(seq 128))"; }
scenario_user_non_ascii() { user_run 'Jörg Müller'; }

# Data files that are symbolic links, as Linux users make them in a prefix:
# to a file in another folder of the profile, by a relative path to another,
# and to another file of the data folder. Wine's DeleteFileA of a link
# deletes what it points to and leaves the link; the exe asks where each
# leads first, deletes none of them and says so. Every link stays a link,
# and every target stays.
scenario_links() {
  wine_differs link-final-path "a Unix symbolic link is listed as a plain file (0x20), opened as itself it reports the path of its target, and DeleteFileA of it deletes the target and leaves the link"
  local saved="$DRIVE_C/users/$USER/Saved Games" link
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
  kit_run --run "$(winpath "$EXE")" --account "$USER" --failure "Path/file access error" \
    --watch "$(winpath "$ROAMING")" --watch "$(winpath "$saved")"
  # Windows sees a link as the file it leads to; only Linux tells that it
  # is a link still.
  for link in "${DATA[@]}"; do
    [ -L "$DATA_FOLDER/$link" ] || fail "$link is no longer a symbolic link"
  done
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
  gone_from "$DATA_FOLDER"
  kit_run --run "$(winpath "$signed")" --account "$USER" --success \
    --watch "$(winpath "$ROAMING")" "${GONE[@]}"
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
  [ "$imports" = "ADVAPI32.dll KERNEL32.dll ole32.dll USER32.dll " ] ||
    fail "imported DLLs: expected 'ADVAPI32.dll KERNEL32.dll ole32.dll USER32.dll ', got '$imports'"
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
    [ "$SCENARIO" = image ] || wine_env "$PREFIX"
    trap scenario_end EXIT
    "scenario_$SCENARIO"
    if [ "$FAILURES" -ne 0 ]; then
      say "$SCENARIO: $FAILURES check(s) failed"
      exit 1
    fi
    say "$SCENARIO: passed"
    ;;
esac
