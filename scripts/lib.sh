# Shared by scripts/run and scripts/test: installing what is missing, the
# Wine prefix under build/, and a headless display. Source it; do not run it.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD="$ROOT/build"

say() { printf '==> %s\n' "$*"; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

# Debian packages the build and the tests need (name[:arch]).
PACKAGES=(cmake make g++ googletest g++-mingw-w64-i686 binutils-mingw-w64-i686
          wine wine32:i386 fonts-wine xvfb xdotool x11-utils imagemagick zip clang-format
          osslsigncode openssl unzip procps git)

missing_packages() {
  local p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

ensure_packages() {
  local missing
  missing=$(missing_packages)
  [ -z "$missing" ] && return 0
  say "installing: $(echo $missing | tr '\n' ' ')"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || die "not root and no sudo: install these by hand: $missing"
    sudo="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  if echo "$missing" | grep -q ':i386' && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386 || die "could not enable the i386 architecture"
  fi
  $sudo apt-get update -q </dev/null >"$BUILD/apt-update.log" 2>&1 ||
    die "apt-get update failed; see $BUILD/apt-update.log"
  # shellcheck disable=SC2086
  $sudo apt-get install -y -q --no-install-recommends $missing </dev/null >"$BUILD/apt-install.log" 2>&1 ||
    die "apt-get install failed; see $BUILD/apt-install.log"
  missing=$(missing_packages)
  [ -z "$missing" ] || die "still missing after install: $missing"
}

# The Wine environment: a prefix of our own (build/wineprefix unless one is
# given), quiet, and no downloads of Mono or Gecko (the machines have no
# network for them). The log of its creation goes beside it.
wine_env() {  # [prefix]
  export WINEPREFIX="${1:-$BUILD/wineprefix}"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  unset WINELOADER WINEARCH
  local log
  log="$(dirname "$WINEPREFIX")/wineboot.log"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    say "creating the Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i </dev/null >"$log" 2>&1 || die "wineboot failed; see $log"
    wineserver -w
  fi
  wine_fonts
  # One persistent wineserver for the whole run makes each Wine start quick.
  # Its output is detached, or whoever waits on it would hang.
  wineserver -p </dev/null >/dev/null 2>&1 &
  disown 2>/dev/null || true
  # The first Wine program starts the prefix's services, which live as long
  # as the wineserver and keep whatever descriptors that program had. Start
  # them here with none of ours, or ctest would wait on their copy of a
  # test's output pipe.
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || die "wine does not run in $WINEPREFIX"
}

# Wine's own fonts (Tahoma for the dialogs, Marlett for the title-bar
# buttons) in the prefix's font folder, where Wine looks for them; without
# them the boxes are drawn with a substitute font and the close button as
# the letter "r".
WINE_FONTS=/usr/share/wine/fonts
wine_fonts() {
  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  [ -f "$fonts/marlett.ttf" ] && return 0
  [ -d "$WINE_FONTS" ] || die "Wine's fonts are not in $WINE_FONTS (package fonts-wine)"
  mkdir -p "$fonts"
  cp -n "$WINE_FONTS"/* "$fonts/" || die "could not copy Wine's fonts into $fonts"
}

wine_stop() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1 || true
}

# A headless X display of our own, on a free display number; its log goes
# into the folder given (build/ unless one is).
XVFB_PID=""
display_start() {  # [log-folder]
  local dir="${1:-$BUILD}" n
  local fifo="$dir/xvfb.displayfd"
  rm -f "$fifo"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" </dev/null >"$dir/xvfb.log" 2>&1 &
  XVFB_PID=$!
  read -r -t 20 n <"$fifo" || die "Xvfb did not start; see $dir/xvfb.log"
  rm -f "$fifo"
  export DISPLAY=":$n"
  say "headless display $DISPLAY"
}

display_stop() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=""
}

configure_build() {  # preset
  local preset=$1
  if [ ! -f "$BUILD/$preset/CMakeCache.txt" ]; then
    cmake --preset "$preset" >"$BUILD/configure-$preset.log" 2>&1 ||
      { cat "$BUILD/configure-$preset.log"; die "configuring the $preset build failed"; }
  fi
  cmake --build --preset "$preset" -j "$(nproc)" || die "building the $preset preset failed"
}
