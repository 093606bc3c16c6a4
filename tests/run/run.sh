#!/usr/bin/env bash
# scripts/run as a person or a script uses it.
#
#   run.sh SRCDIR WORKDIR headless
#
# On a machine with no display: with nobody to answer it stops at once and
# says how to answer; --help tells the options; with --answer it prints the
# data folder and its data files, shows each box's caption, text and buttons
# at the terminal, photographs it with an active title bar, answers it (a
# box with only OK is pressed when the answers have run out), says what is
# left, and ends with the exe's code. DISPLAY is unset so that the path
# without a display is the one taken.
#
#   run.sh SRCDIR WORKDIR display
#
# With DISPLAY naming a display of this test's own, standing for the user's
# screen: --answer draws no window there (the boxes go to a headless display
# of the script's own), the run is whole as without a display, and the
# prefix's X11 driver settings Managed and Decorated are afterwards as they
# were before, whether the run ends or is interrupted.
#
# Whenever it returns, nothing of its prefix is left running: no wineserver,
# no Wine program; interrupted, also by a storm of signals (Ctrl+C to its
# process group, or kill from another terminal) that goes on while it puts
# things back, it still puts back the settings and leaves nothing of its
# own running, its headless display neither. In a prefix where a program of
# the user's runs, that program and its wineserver are left as they were.
# In the screenshots' folder the user's own files stay.
#
# scripts/run runs here in a Wine prefix of its own under WORKDIR
# (RAVELIND_RUN_PREFIX), kept between runs, with its screenshots in
# WORKDIR/shots (RAVELIND_RUN_SHOTS); BOXDRIVER is boxdriver.exe, which here
# plays a program of the user's.
#
#   run.sh SRCDIR WORKDIR MODE BOXDRIVER
set -uo pipefail

SRC=$(cd "$1" && pwd)
WORK=$2
MODE=${3:-headless}
BOXDRIVER=${4:-}
RUN="$SRC/scripts/run"
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
SHOTS="$WORK/shots"
export RAVELIND_RUN_PREFIX="$WORK/wineprefix"
export RAVELIND_RUN_SHOTS="$SHOTS"
# The folder is the test's own: each run of the test begins with none.
rm -rf "$SHOTS"
export USER=ann
unset DISPLAY

FAILURES=0
fail() {
  printf 'FAIL [%s]: %s\n' "$CASE" "$*"
  FAILURES=$((FAILURES + 1))
}
CASE=prefix
command -v pgrep >/dev/null || { echo "pgrep is missing (package procps)"; exit 1; }

# The prefix is made once, without a display, as scripts/run would make it;
# the data files are laid in it before the runs.
if [ ! -f "$RAVELIND_RUN_PREFIX/system.reg" ]; then
  (source "$SRC/scripts/lib.sh" && wine_env "$RAVELIND_RUN_PREFIX" && wine_stop) ||
    { echo "could not make the Wine prefix $RAVELIND_RUN_PREFIX"; exit 1; }
fi
ROAMING="$RAVELIND_RUN_PREFIX/drive_c/users/$USER/AppData/Roaming"
[ -d "$ROAMING" ] || { echo "Wine made no roaming folder $ROAMING"; exit 1; }
FOLDER="$(readlink -f "$ROAMING")/Orvane Software/Ravelind"
FOLDER_WIN="C:\\users\\$USER\\AppData\\Roaming\\Orvane Software\\Ravelind"
DATA="ravelind.dat ravelind.ini ravelind.bak"

# How the data folder is laid before a run:
#   none      no folder at all
#   usual     the three data files and ravelind.txt, which is not one
#   ini-stuck the same with ravelind.ini read-only, so it cannot be deleted
lay() {  # how
  rm -rf "$FOLDER"
  [ "$1" = none ] && return
  mkdir -p "$FOLDER"
  local f
  for f in $DATA ravelind.txt; do printf 'data of %s\n' "$f" >"$FOLDER/$f"; done
  [ "$1" = ini-stuck ] && chmod a-w "$FOLDER/ravelind.ini"
  return 0
}
# The files in the data folder, one "name md5" line each.
listing() { (cd "$FOLDER" 2>/dev/null && for f in *; do [ -f "$f" ] && printf '%s %s\n' "$f" "$(md5sum <"$f" | cut -c1-32)"; done); }
# Every process running with the test's prefix as its WINEPREFIX (its
# wineserver and all its Wine programs), this shell aside, one "PID NAME"
# each, sorted.
prefix_processes() {
  local p env
  for p in /proc/[0-9]*; do
    [ "${p#/proc/}" = $$ ] && continue
    # Not one of another chroot of the machine, whose prefix may have the
    # same path.
    [ "$p/root" -ef /proc/self/root ] || continue
    env=$(tr '\0' '\n' 2>/dev/null <"$p/environ") || continue
    grep -qxF "WINEPREFIX=$RAVELIND_RUN_PREFIX" <<<"$env" &&
      printf '%s %s\n' "${p#/proc/}" "$(cat "$p/comm" 2>/dev/null)"
  done | sort
}
leftover() { prefix_processes | paste -sd' '; }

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

has_line() {  # what line
  grep -qxF -- "$2" <<<"$OUT" || fail "$1: no line '$2' in the output:
$OUT"
}
# The names given, sorted, on one line.
names() { printf '%s\n' "$@" | sed '/^$/d' | sort | paste -sd' '; }

# A screenshot scripts/run printed: there, a PNG the size of a box, its title
# bar drawn active (blue, where an inactive one is grey) half-way along.
has_shot() {  # name
  local shot="$SHOTS/$1.png" info format w h rgb r g b
  has "screenshot $1" "screenshot: $shot"
  info=$(identify -format '%m %w %h' "$shot" 2>&1) || { fail "no picture $shot: $info"; return; }
  read -r format w h <<<"$info"
  if [ "$format" != PNG ] || [ "$w" -lt 200 ] || [ "$h" -lt 80 ]; then
    fail "$shot is not a box's picture: $info"
    return
  fi
  rgb=$(convert "$shot" -crop "1x1+$((w / 2))+10" -depth 8 -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info: 2>&1)
  read -r r g b <<<"$rgb"
  [[ $b =~ ^[0-9]+$ ]] && [ $((b - r)) -ge 40 ] ||
    fail "$shot: the title bar is not drawn active: colour '$rgb' at ($((w / 2)),10)"
}

CONFIRMATION="Are you absolutely sure that you want to clear the Ravelind memory for 'ann' user account?"
SUCCESS="Ravelind reset was completed successfully. You can start Ravelind now."
FAILURE="Ravelind reset failed to delete the data files, the error returned was: Permission denied"

headless_cases() {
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
    if grep -q '^==> headless display\|^==> running RavelindReset' <<<"$OUT"; then fail "started something: $OUT"; fi
  done <<'EOF2'
-|--answer
--sample-data|--answer
--answer,maybe|'maybe' is not one of ok, cancel, escape, close
--answer|--answer needs a list
--frobnicate|unknown argument
EOF2

  # --- --help: the options, the answers, the variables, the screenshots -------
  CASE=help
  run 20 --help
  [ "$STATUS" -eq 0 ] || fail "status $STATUS: $OUT"
  for text in "--answer ANSWERS" "ok, cancel," "escape and close" "--sample-data" RAVELIND_RUN_PREFIX \
    RAVELIND_RUN_SHOTS RAVELIND_RUN_BOX_SECONDS "build/run-shots/NN-KIND.png"; do
    has help "$text"
  done
  if grep -q '^==> headless display\|^==> running RavelindReset' <<<"$OUT"; then fail "started something: $OUT"; fi

  # --- whole runs ---------------------------------------------------------------
  # One row per run: the arguments; how the folder is laid first (see lay);
  # the boxes in turn; the data files scripts/run must list before and after
  # the run. Every run ends with code 0; a file that stays keeps its content.
  while IFS='|' read -r args laid boxes before after; do
    [ -z "$args" ] && continue
    CASE="run: $args ($laid)"
    read -r -a argv <<<"$args"
    lay "$laid"
    was=$(listing)
    answers=$(sed -n 's/.*--answer \([^ ]*\).*/\1/p' <<<"$args" | tr ',' ' ')
    mkdir -p "$SHOTS"
    # A picture of the user's own in the folder, which stays as it is.
    printf 'a picture of mine\n' >"$SHOTS/mine.png"
    run 240 "${argv[@]}"
    [ "$STATUS" -eq 0 ] || fail "status $STATUS: $OUT"
    has "exit code" "RavelindReset.exe exited with code 0"
    has "data folder" "data folder: $FOLDER_WIN"
    has "data folder" "on this machine: $FOLDER"
    has_line "data before" "==> data files there before the run: $before"
    has_line "data after" "==> data files there after the run: $after"
    [ "$laid" = none ] || has others "other files there (the reset leaves them): ravelind.txt"
    n=0
    for kind in $boxes; do
      n=$((n + 1))
      has "box $n" "--- box $n: $kind ---"
      case $kind in
        confirmation)
          has caption "caption: Ravelind Reset"
          has confirmation "$CONFIRMATION"
          has confirmation "Please ensure that Ravelind is not open before pressing OK."
          has buttons "buttons: [ OK ]  [ Cancel ]"
          ;;
        success) has success "$SUCCESS" ;;
        failure) has failure "$FAILURE" ;;
      esac
      # shellcheck disable=SC2086
      set -- $answers
      if [ "$n" -le $# ]; then
        has "answer $n" "answer: ${!n} (from --answer)"
      else
        has "answer $n" "answer: ok (the box only informs)"
      fi
      has_shot "$(printf '%02d-%s' "$n" "$kind")"
    done
    if grep -q -- "--- box $((n + 1)):" <<<"$OUT"; then fail "more boxes than $boxes: $OUT"; fi
    # The folder holds this run's screenshots, none of an earlier run's, and
    # the user's picture unchanged.
    printed=$(sed -n "s|^screenshot: $SHOTS/||p" <<<"$OUT")
    want=$(names $printed mine.png)
    got=$(names $(cd "$SHOTS" && ls))
    [ "$got" = "$want" ] || fail "the screenshots' folder holds '$got', expected '$want'"
    [ "$(cat "$SHOTS/mine.png" 2>/dev/null)" = "a picture of mine" ] ||
      fail "the user's picture in $SHOTS was changed or deleted"
    # What stays: the data files listed after the run, and ravelind.txt; a
    # file that was there before keeps its content.
    keep=""
    [ "$after" = none ] || keep=$after
    [ "$laid" = none ] || keep="$keep ravelind.txt"
    now=$(listing)
    want=$(names $keep)
    got=$(names $(cut -d' ' -f1 <<<"$now"))
    [ "$got" = "$want" ] || fail "the data folder holds '$got', expected '$want'"
    while read -r name sum; do
      old=$(sed -n "s/^$name //p" <<<"$was")
      [ -z "$old" ] || [ "$old" = "$sum" ] || fail "$name changed: $old before, $sum after"
    done <<<"$now"
    [ -z "$(leftover)" ] || fail "Wine processes of its prefix were left running: $(leftover)"
  done <<'EOF2'
--answer cancel|usual|confirmation|ravelind.dat ravelind.ini ravelind.bak|ravelind.dat ravelind.ini ravelind.bak
--sample-data --answer cancel|none|confirmation|ravelind.dat ravelind.ini ravelind.bak|ravelind.dat ravelind.ini ravelind.bak
--sample-data --answer ok|none|confirmation success|ravelind.dat ravelind.ini ravelind.bak|none
--answer ok|none|confirmation success|none (the folder does not exist)|none
--answer ok,ok|usual|confirmation success|ravelind.dat ravelind.ini ravelind.bak|none
--answer ok|ini-stuck|confirmation failure|ravelind.dat ravelind.ini ravelind.bak|ravelind.ini ravelind.bak
EOF2
}

# --- with DISPLAY set: the user's screen and prefix are left alone ----------

# The display that stands for the user's screen.
SCREEN="" SCREEN_PID=""
screen_start() {
  local fifo="$WORK/screen.displayfd" n
  rm -f "$fifo"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" </dev/null >"$WORK/screen.log" 2>&1 &
  SCREEN_PID=$!
  if ! read -r -t 20 n <"$fifo"; then
    echo "Xvfb did not start: $(cat "$WORK/screen.log")"
    exit 1
  fi
  rm -f "$fifo"
  SCREEN=":$n"
}
# Every window on the screen below its root, mapped or not, one xwininfo
# line each ("0x... name: ..."); the root itself is not listed.
screen_windows() { xwininfo -display "$SCREEN" -root -tree 2>&1 | grep -E '^ +0x[0-9a-fA-F]+ '; }

# The values of the prefix's key HKCU\Software\Wine\X11 Driver as its
# user.reg holds them, one line each, or "no key".
X11_SECTION='[Software\\Wine\\X11 Driver]'
x11_settings() {
  X11_SECTION=$X11_SECTION awk '
    /^\[/ { inside = (index($0, ENVIRON["X11_SECTION"]) == 1); if (inside) found = 1; next }
    inside && /^["@]/ { print }
    END { if (!found) print "no key" }' "$RAVELIND_RUN_PREFIX/user.reg"
}
# Sets the key as a row asks: "none" (no key), or Managed,Decorated where
# "-" is a value that is not there; through Wine's reg, with the
# wineserver stopped afterwards so that user.reg holds the result.
x11_lay() {  # how
  local how=$1 managed decorated
  (
    source "$SRC/scripts/lib.sh"
    wine_env "$RAVELIND_RUN_PREFIX" >/dev/null
    key='HKCU\Software\Wine\X11 Driver'
    wine reg delete "$key" /f </dev/null >/dev/null 2>&1
    if [ "$how" != none ]; then
      IFS=, read -r managed decorated <<<"$how"
      [ "$managed" = - ] || wine reg add "$key" /v Managed /d "$managed" /f </dev/null >/dev/null 2>&1
      [ "$decorated" = - ] || wine reg add "$key" /v Decorated /d "$decorated" /f </dev/null >/dev/null 2>&1
    fi
    wine_stop
    wineserver -w
  )
}
# What x11_settings must show after x11_lay.
x11_expected() {  # how
  local managed decorated
  if [ "$1" = none ]; then
    echo "no key"
    return
  fi
  IFS=, read -r managed decorated <<<"$1"
  [ "$managed" = - ] || printf '"Managed"="%s"\n' "$managed"
  [ "$decorated" = - ] || printf '"Decorated"="%s"\n' "$decorated"
}

display_cases() {
  command -v xwininfo >/dev/null || { echo "xwininfo is missing (package x11-utils)"; exit 1; }
  screen_start
  trap 'kill "$SCREEN_PID" 2>/dev/null' EXIT
  export DISPLAY=$SCREEN
  # One row per run: how the X11 driver key is laid first (see x11_lay), and
  # how the run ends: by itself (ends); interrupted once the exe runs by one
  # SIGTERM to the script (interrupted); or by a storm of one signal from the
  # box given on until the script has returned, which also falls on its
  # putting things back: SIGINT to its process group as Ctrl+C at a terminal
  # sends it (INT-storm; from the last box on, as the exe ends and the
  # script begins to put things back), SIGTERM or SIGHUP to the script alone
  # (TERM-storm, HUP-storm). It runs in a session of its own, so that what
  # it leaves running is seen, its headless display too.
  while IFS='|' read -r how ending from; do
    [ -z "$how" ] && continue
    CASE="display: settings $how, $ending"
    lay none
    x11_lay "$how"
    before=$(x11_settings)
    # The oracle is the key as laid; the read-back shows the laying took.
    [ "$(sort <<<"$before")" = "$(x11_expected "$how" | sort)" ] ||
      fail "the key was not laid: user.reg holds '$before'"
    : >"$WORK/seen"
    start=$SECONDS
    # scripts/run, its session's leader; given 240 s.
    setsid "$RUN" --sample-data --answer ok </dev/null >"$WORK/out" 2>&1 &
    pid=$!
    interrupted=no timed_out=no
    while kill -0 "$pid" 2>/dev/null; do
      if [ $((SECONDS - start)) -gt 240 ]; then
        kill -KILL -- "-$pid" 2>/dev/null
        timed_out=yes
      fi
      screen_windows >>"$WORK/seen"
      case $ending in
        interrupted)
          if [ "$interrupted" = no ] && grep -q '^==> running RavelindReset.exe' "$WORK/out"; then
            sleep 1
            # The script itself, as a kill from another terminal would.
            kill -TERM "$pid"
            interrupted=yes
          fi
          ;;
        *-storm)
          # From the first box on, until the script has returned.
          if [ "$interrupted" = yes ] || grep -q "^--- box $from: " "$WORK/out"; then
            signal=${ending%-storm}
            if [ "$signal" = INT ]; then
              kill -INT -- "-$pid" 2>/dev/null
            else
              kill "-$signal" "$pid" 2>/dev/null
            fi
            interrupted=yes
          fi
          ;;
      esac
      sleep 0.2
    done
    wait "$pid"
    STATUS=$?
    OUT=$(cat "$WORK/out")
    screen_windows >>"$WORK/seen"
    [ "$timed_out" = no ] || fail "scripts/run did not end within 240 s: $OUT"
    [ ! -s "$WORK/seen" ] || fail "windows appeared on the user's display $SCREEN: $(sort -u "$WORK/seen")"
    if [ "$ending" = ends ]; then
      [ "$STATUS" -eq 0 ] || fail "status $STATUS: $OUT"
      has "own display" "==> headless display"
      has "box 1" "--- box 1: confirmation ---"
      has "box 2" "--- box 2: success ---"
      has_shot 01-confirmation
      has_shot 02-success
      has_line "data after" "==> data files there after the run: none"
    else
      [ "$interrupted" = yes ] || fail "the exe never ran, so nothing was interrupted: $OUT"
      [ "$STATUS" -ne 0 ] || fail "an interrupted run ended with status 0: $OUT"
    fi
    if grep -q '^error: could not put back' <<<"$OUT"; then fail "it says it could not put the settings back: $OUT"; fi
    [ -z "$(leftover)" ] || fail "Wine processes of its prefix were left running: $(leftover)"
    # (A zombie has ended; only its parent's reaping of it is left.)
    session=$(ps -e -o pid=,sid=,stat=,comm= | awk -v s="$pid" '$2 == s && $3 !~ /^Z/ { print $1, $4 }' | paste -sd' ')
    [ -z "$session" ] || fail "processes of the run were left running: $session"
    after=$(x11_settings)
    [ "$after" = "$before" ] || fail "the prefix's X11 driver settings changed: before
$before
after
$after"
  done <<'EOF2'
none|ends
Y,Y|ends
-,N|ends
Y,-|interrupted
Y,Y|INT-storm|2
none|TERM-storm|1
-,N|HUP-storm|1
EOF2

  # --- a program of the user's runs in the prefix -------------------------------
  # It runs on the user's screen, and it and the wineserver it runs on were
  # there before scripts/run and are not the run's: afterwards the prefix
  # runs exactly what it ran before, and the program still does its work (it
  # ends when asked to).
  CASE="the user's program in the prefix"
  [ -f "$BOXDRIVER" ] || { fail "no boxdriver.exe at '$BOXDRIVER'"; return; }
  lay none
  x11_lay none
  local held="$WORK/users-file" stop="$WORK/users-stop" user_pid
  printf 'mine\n' >"$held"
  rm -f "$stop"
  (
    source "$SRC/scripts/lib.sh"
    wine_env "$RAVELIND_RUN_PREFIX" >/dev/null
    exec wine "$BOXDRIVER" hold "$(wine winepath -w "$held" </dev/null 2>/dev/null | tr -d '\r')" \
      "$(wine winepath -w "$stop" </dev/null 2>/dev/null | tr -d '\r')"
  ) </dev/null >"$WORK/users.out" 2>&1 &
  user_pid=$!
  local deadline=$((SECONDS + 60))
  until grep -q '^held: ' "$WORK/users.out" || [ $SECONDS -ge $deadline ] || ! kill -0 "$user_pid" 2>/dev/null; do
    sleep 0.1
  done
  if ! grep -q '^held: ' "$WORK/users.out"; then
    fail "the user's program did not start: $(cat "$WORK/users.out")"
  else
    before=$(prefix_processes)
    run 240 --sample-data --answer ok
    [ "$STATUS" -eq 0 ] || fail "status $STATUS: $OUT"
    has_line "data after" "==> data files there after the run: none"
    now=$(prefix_processes)
    [ "$now" = "$before" ] || fail "the prefix ran
$before
before the run, and
$now
after it"
    kill -0 "$user_pid" 2>/dev/null || fail "the user's program was ended: $(cat "$WORK/users.out")"
  fi
  touch "$stop"
  wait "$user_pid"
  status=$?
  [ "$status" -eq 0 ] || fail "the user's program ended with status $status: $(cat "$WORK/users.out")"
  # The test's own wineserver of the user's, which it started.
  (
    export WINEPREFIX=$RAVELIND_RUN_PREFIX
    wineserver -k
    wineserver -w
  ) </dev/null >/dev/null 2>&1
}

case $MODE in
  headless) headless_cases ;;
  display) display_cases ;;
  *)
    echo "run.sh: no mode '$MODE' (headless or display)"
    exit 2
    ;;
esac

if [ "$FAILURES" -ne 0 ]; then
  echo "run: $FAILURES check(s) failed"
  exit 1
fi
echo "run: passed"
