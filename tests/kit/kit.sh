#!/usr/bin/env bash
# RavelindTests.exe under Wine, each run in a fresh prefix of its own on a
# headless display of its own, as the account "ann" whose Ravelind data
# folder holds three data files and a marker beforehand:
#
#   kit.sh BINDIR build   the kit as built (BINDIR/kit/RavelindTests.exe)
#   kit.sh BINDIR zip     the zip RavelindReset-tests-<version>.zip built,
#                         unpacked into a new folder in the prefix and run as
#                         a person runs it on Windows: cmd /c run-tests.cmd
#   kit.sh BINDIR account the box cases as built, as the account
#                         "Łukasz Jörg", whose name the legacy copy's code
#                         page cannot spell whole and which takes more bytes
#                         than UTF-16 units: each confirmation must name it as
#                         the exe it comes from spells it
#   kit.sh BINDIR cp932   the double-byte case of code page 932 (936, 950)
#                         alone, with Wine in a Japanese (Chinese) locale,
#                         whose ANSI code page the legacy copy runs with; the
#                         locale is made in the work folder from glibc's
#                         sources (/usr/share/i18n, Debian's package locales)
#
# Every case must pass (none skipped but the few rows whose machine Wine
# cannot make, each for its own reason: the display is there), the report must
# hold what the console showed, and afterwards the data folder and the
# roaming folder's registry values must be exactly as they were.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

BIN=$(cd "$1" && pwd)
MODE=$2
WORK="$BIN/kit-$MODE"
PREFIX="$WORK/prefix"
export USER=ann
[ "$MODE" = account ] && export USER='Łukasz Jörg'
export LC_ALL=C.UTF-8
# The locale whose code page Wine gives a program that is not Unicode:
# Wine takes it from the language and territory of the locale's character
# type.
case $MODE in
  cp932) LOCALE=ja_JP ;;
  cp936) LOCALE=zh_CN ;;
  cp950) LOCALE=zh_TW ;;
  *) LOCALE= ;;
esac
FAILURES=0
fail() {
  printf 'FAIL: %s\n' "$*"
  FAILURES=$((FAILURES + 1))
}

rm -rf "$WORK"
mkdir -p "$WORK"
if [ -n "$LOCALE" ]; then
  mkdir "$WORK/locale"
  for l in "$LOCALE" en_US; do
    localedef -i "$l" -f UTF-8 "$WORK/locale/$l.UTF-8" >"$WORK/localedef.log" 2>&1 ||
      die "cannot make the locale $l.UTF-8 (localedef needs /usr/share/i18n," \
        "Debian's package locales): $(cat "$WORK/localedef.log")"
  done
fi
display_start "$WORK" >/dev/null
# The prefix goes when the run passed; a failed run's stays for a look.
trap 'rc=$?; WINEPREFIX=$PREFIX wine_stop; display_stop; [ "$rc" -ne 0 ] || prefix_drop "$PREFIX"' EXIT
wine_env "$PREFIX" >/dev/null
# Wine draws the frames itself (there is no window manager), so boxes have a
# title bar with a close button, as on Windows.
for v in Managed Decorated; do
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v $v /d N /f </dev/null >/dev/null 2>&1 ||
    die "cannot set $v in the prefix"
done

# The account's data folder, inside the prefix (never a folder that is a
# link out of it).
ROAMING="$PREFIX/drive_c/users/$USER/AppData/Roaming"
[ -d "$ROAMING" ] || die "Wine made no roaming folder $ROAMING"
case $(readlink -f "$ROAMING") in
  "$(readlink -f "$PREFIX")"/*) ;;
  *) die "$ROAMING leads out of the prefix" ;;
esac
DATA="$ROAMING/Orvane Software/Ravelind"
mkdir -p "$DATA"
for f in ravelind.dat ravelind.ini ravelind.bak; do printf 'the account'"'"'s own %s\n' "$f" >"$DATA/$f"; done
printf 'marker: this folder must come back as it is\n' >"$DATA/marker.txt"
listing() {
  (cd "$ROAMING" && find . -printf '%p\t%y\t%s\n' | LC_ALL=C sort |
    while IFS=$'\t' read -r p t s; do
      printf '%s\t%s\t%s\t%s\n' "$p" "$t" "$s" "$([ "$t" = f ] && md5sum <"$p" | cut -c1-32)"
    done)
}
SHELL_FOLDERS='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer'
registry() {
  local key
  for key in 'User Shell Folders' 'Shell Folders'; do
    wine reg query "$SHELL_FOLDERS\\$key" /v AppData </dev/null 2>&1 | tr -d '\r'
  done
}
before=$(listing)
registry_before=$(registry)

if [ "$MODE" = zip ]; then
  cmake --build "$BIN" --target package_tests_zip >"$WORK/package.log" 2>&1 ||
    { cat "$WORK/package.log"; die "building the kit's zip failed"; }
  zip=$(ls "$BIN"/RavelindReset-tests-*.zip)
  KIT="$PREFIX/drive_c/Ravelind tests"
  mkdir "$KIT" && unzip -q "$zip" -d "$KIT" || die "cannot unpack $zip"
  printf 'unpacked %s into %s\n' "$(basename "$zip")" "$KIT"
  REPORT="$KIT/report"
  (cd "$KIT" && wine cmd /c run-tests.cmd </dev/null >"$WORK/console.txt" 2>"$WORK/stderr.txt")
  status=$?
else
  KIT="$BIN/kit"
  REPORT="$WORK/report"
  cases=()
  locale=()
  if [ "$MODE" = account ]; then
    for c in cancel all_three typed_and_clicked legacy_code_page legacy_best_fit; do cases+=(--case "$c"); done
  elif [ -n "$LOCALE" ]; then
    cases=(--case "legacy_$MODE")
    # The code page from the locale's character type, the boxes' words
    # from its messages: English, as a Windows in English set to this
    # language for programs that are not Unicode shows them, and as the kit
    # expects them (with C.UTF-8's messages Wine shows the words of the
    # character type's language).
    locale=(-u LC_ALL LOCPATH="$WORK/locale" LANG=C.UTF-8 LC_CTYPE="$LOCALE.UTF-8"
      LC_MESSAGES=en_US.UTF-8)
  fi
  env "${locale[@]}" wine "$KIT/RavelindTests.exe" --report "Z:${REPORT//\//\\}" "${cases[@]}" \
    </dev/null >"$WORK/console.txt" 2>"$WORK/stderr.txt"
  status=$?
fi
tr -d '\r' <"$WORK/console.txt" >"$WORK/console.lines"
cat "$WORK/console.lines"

# The verdict as the kit gives it: every case ok, nothing skipped, the
# summary alone on its line, exit code 0.
[ "$status" -eq 0 ] || fail "exit code $status"
summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed(, [0-9]+ skipped)?$' "$WORK/console.lines")
oks=$(grep -c '^ok ' "$WORK/console.lines")
# A few rows may skip, each only for the reason it gives, because Wine
# cannot make their machine (on a Windows that can, they run): the
# account-name row needs a name longer in bytes than in UTF-16 units, which
# "ann" is not (filesem_account_wine runs it under such a name); Wine's
# CreateSymbolicLinkW makes no link (wine:link-not-made), its
# SetFileShortNameW is a stub; the double-byte cases need the locale of
# their code page, which the modes cp932, cp936 and cp950 give them. Every
# other case runs: with a display the box cases do, the one answered by
# keys and clicks too (Wine gives the box the foreground), and the
# case-sensitive folder holds Wine to its mark. The double-byte modes run
# their case alone, and it never skips.
MaySkip=(
  'filesem.WineDifferencesAccount.GetUserNameAGivesTheWholeName: '
  'link_named_like_data: CreateSymbolicLinkW says TRUE and makes no link '
  'short_name_match: no short name can be set here: SetFileShortNameW is a stub '
  'legacy_cp932: the legacy copy does not run with code page 932 (it runs with 1252)'
  'legacy_cp936: the legacy copy does not run with code page 936 (it runs with 1252)'
  'legacy_cp950: the legacy copy does not run with code page 950 (it runs with 1252)'
)
[ -z "$LOCALE" ] || MaySkip=()
skips=$(grep -c '^skip ' "$WORK/console.lines")
: >"$WORK/judged.lines"
while IFS= read -r line; do
  for allowed in "${MaySkip[@]}"; do
    [[ $line == "skip $allowed"* ]] && continue 2
  done
  printf '%s\n' "$line" >>"$WORK/judged.lines"
done <"$WORK/console.lines"
expected="$oks passed, 0 failed"
[ "$skips" -eq 0 ] || expected="$expected, $skips skipped"
[ "$summary" = "$expected" ] || fail "summary '$summary' with $oks cases ok"
if [ -n "$LOCALE" ]; then
  [ "$oks" -eq 1 ] && grep -q "^ok legacy_$MODE\$" "$WORK/console.lines" ||
    fail "the case legacy_$MODE did not pass alone"
elif [ "$MODE" = account ]; then
  grep -q '^ok cancel$' "$WORK/console.lines" || fail "the box cases did not run"
  [ "$oks" -eq 5 ] || fail "$oks of the 5 cases chosen ok"
else
  grep -q '^ok cancel$' "$WORK/console.lines" || fail "the box cases did not run"
  grep -q '^ok filesem\.' "$WORK/console.lines" || fail "the file-semantics table did not run"
  grep -q '^ok guard_smash$' "$WORK/console.lines" || fail "the stack guard cases did not run"
fi
# Before the first case the run says that programs started meanwhile get
# the case's roaming folder.
first_case=$(grep -nE '^(ok|FAIL|skip) ' "$WORK/console.lines" | head -n 1 | cut -d: -f1)
notice=$(grep -n "every program started on this account gets the case's roaming folder" \
  "$WORK/console.lines" | head -n 1 | cut -d: -f1)
[ -n "$notice" ] && [ -n "$first_case" ] && [ "$notice" -lt "$first_case" ] ||
  fail "no word before the first case that programs started meanwhile get the case's roaming folder"
if grep -E '^(FAIL|skip) ' "$WORK/judged.lines"; then fail "cases failed or were skipped"; fi
# The report holds what the console showed, and a screenshot of each box.
if ! diff <(tr -d '\r' <"$REPORT/report.txt") "$WORK/console.lines" >"$WORK/report.diff"; then
  fail "report.txt differs from the console: $(cat "$WORK/report.diff")"
fi
shots=(all_three-1-confirmation all_three-2-success)
[ "$MODE" = account ] || shots+=(readonly_first-2-failure)
[ -z "$LOCALE" ] || shots=("legacy_$MODE-1-confirmation" "legacy_$MODE-2-success")
for shot in "${shots[@]}"; do
  [ "$(head -c 2 "$REPORT/$shot.bmp" 2>/dev/null)" = BM ] || fail "no screenshot $REPORT/$shot.bmp"
done

# The account's own data folder and registry values, as they were.
after=$(listing)
[ "$before" = "$after" ] || fail "the roaming folder changed:
$(diff <(printf '%s\n' "$before") <(printf '%s\n' "$after"))"
[ "$registry_before" = "$(registry)" ] || fail "the registry values changed: $(registry)"
[ ! -e "$PREFIX/drive_c/users/$USER/AppData/Local/RavelindTests/RavelindTests.state" ] ||
  fail "the state file was left behind"

# run-tests.cmd waits for a key only when started by a double-click, which
# Windows does as cmd /c with the file's full path; Wine's cmd sets no
# CMDCMDLINE, so a copy reads the line from another variable, and runs a
# stand-in for RavelindTests.exe whose exit code must come through (the
# copy is not named pause-*: Wine's cmd takes such a name for its pause).
if [ "$MODE" = zip ]; then
  sed -e 's/%CMDCMDLINE%/%KIT_FAKE_CMDLINE%/' \
    -e 's/^"%~dp0RavelindTests.exe" %\*\r$/cmd \/c exit 3\r/' "$KIT/run-tests.cmd" >"$KIT/kitcheck.cmd"
  grep -q 'exit 3' "$KIT/kitcheck.cmd" || fail "run-tests.cmd does not start RavelindTests.exe as expected"
  while IFS='|' read -r line pauses; do
    (cd "$KIT" && KIT_FAKE_CMDLINE=$line wine cmd /c kitcheck.cmd </dev/null >"$WORK/pause.out" 2>&1)
    status=$?
    out=$(tr -d '\r' <"$WORK/pause.out")
    [ "$status" -eq 3 ] || fail "run-tests.cmd for '$line' exits with $status, not the tests' 3"
    case $out in
      *"Press any key"*) [ "$pauses" = yes ] || fail "run-tests.cmd waits for a key when started by '$line'" ;;
      *) [ "$pauses" = no ] || fail "run-tests.cmd does not wait when started by '$line'" ;;
    esac
  done <<EOF2
|no
cmd /c run-tests.cmd|no
"C:\windows\system32\cmd.exe"|no
C:\windows\system32\cmd.exe /c ""C:\Ravelind tests\kitcheck.cmd" "|yes
C:\WINDOWS\system32\cmd.exe /c ""c:\ravelind tests\KITCHECK.cmd" "|yes
C:\windows\system32\cmd.exe /c ""C:\Other\kitcheck.cmd" "|no
EOF2
fi

[ "$FAILURES" -eq 0 ] || exit 1
echo "kit ($MODE): passed"
