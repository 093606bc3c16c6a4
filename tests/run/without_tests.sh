#!/usr/bin/env bash
# The build scripts/run makes: configured with RAVELIND_TESTS=OFF it needs
# no GoogleTest (its folder is given as one that does not exist), builds the
# exe, boxdriver and the download, and holds no test; configured with the
# tests on and no GoogleTest, it stops at once and says what is missing.
#
#   without_tests.sh SRCDIR WORKDIR
set -uo pipefail

SRC=$(cd "$1" && pwd)
WORK=$2
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
NO_GTEST="$WORK/no-googletest"

FAILURES=0
fail() {
  printf 'FAIL [%s]: %s\n' "$CASE" "$*"
  FAILURES=$((FAILURES + 1))
}

configure() {  # dir tests
  rm -rf "$1"
  cmake -S "$SRC" -B "$1" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$SRC/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DRAVELIND_TESTS="$2" -DRAVELIND_GTEST_DIR="$NO_GTEST" >"$1.log" 2>&1
}

CASE="tests off"
dir="$WORK/off"
if ! configure "$dir" OFF; then
  fail "configuring without the tests failed: $(cat "$dir.log")"
else
  cmake --build "$dir" -j 4 --target RavelindReset boxdriver package_zip >"$dir.build.log" 2>&1 ||
    fail "building the exe, boxdriver and the zip failed: $(tail -n 30 "$dir.build.log")"
  for f in RavelindReset.exe boxdriver.exe RavelindReset-*.zip; do
    compgen -G "$dir/$f" >/dev/null || fail "no $f in $dir"
  done
  # What the build was configured to compile: the product, boxdriver and
  # bench's baselines, nothing of GoogleTest or of the tests' folder.
  sources=$(sed -n 's/^ *"file": "\(.*\)",*$/\1/p' "$dir/compile_commands.json")
  [ -n "$sources" ] || fail "compile_commands.json names no sources"
  while read -r f; do
    [ -z "$f" ] && continue
    case $f in
      "$SRC"/reset/* | "$SRC"/services/* | "$SRC"/platform/* | "$SRC"/tools/boxdriver/* | "$SRC"/bench/*) ;;
      *) fail "the build without the tests compiles $f" ;;
    esac
  done <<<"$sources"
  tests=$(cd "$dir" && ctest -N 2>&1 | sed -n 's/^Total Tests: //p')
  [ "${tests:-0}" -eq 0 ] || fail "the build without the tests has $tests ctest tests"
fi

CASE="tests on, no GoogleTest"
dir="$WORK/on"
if configure "$dir" ON; then
  fail "configuring with the tests and no GoogleTest succeeded"
else
  # CMake folds a long message at blanks, so the log is read with every run
  # of blanks and line breaks as one blank.
  tr -s ' \n' '  ' <"$dir.log" | grep -qF "GoogleTest is not in $NO_GTEST " ||
    fail "the message does not say so: $(cat "$dir.log")"
  grep -qF -- "-DRAVELIND_TESTS=OFF" "$dir.log" || fail "the message does not say how to build without: $(cat "$dir.log")"
fi

if [ "$FAILURES" -ne 0 ]; then
  echo "without_tests: $FAILURES check(s) failed"
  exit 1
fi
echo "without_tests: passed"
