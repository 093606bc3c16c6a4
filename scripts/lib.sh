# Shared by scripts/run and scripts/test: installing what is missing, the
# Wine prefix under build/, and a headless display. Source it; do not run it.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD="$ROOT/build"

say() { printf '==> %s\n' "$*"; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

# Debian packages (name[:arch]), in two lists: what building and running the
# exe needs (scripts/run), and what only the tests need (scripts/test
# installs both). scripts/run calls the mingw-w64 toolchain through cmake and
# make, Wine with its 32-bit part and its fonts, Xvfb for the headless
# display, ImageMagick's import for the screenshots and zip for the
# download.
RUN_PACKAGES=(cmake make g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 fonts-wine xvfb imagemagick
              zip)
# Signing the download (RAVELIND_SIGN_PKCS12 set): osslsigncode, and git for
# the last commit's time, which is the signing time.
SIGN_PACKAGES=(osslsigncode git)
# The host builds and GoogleTest, the fuzzer (clang, its run-time libraries
# and llvm's tools), the formatter, xwininfo (which windows a display
# shows), the signing test's tools, those of the e2e scenarios and of the
# tests of scripts/run (unzip, pgrep, chattr), the locales' sources from
# which the kit's double-byte runs make their Japanese and Chinese locales,
# and Node.js with npm for the workflow validator. No name carries a version that the release decides:
# clang, llvm and libclang-rt-dev are the release's default LLVM, whichever
# it is.
TEST_PACKAGES=(g++ googletest clang libclang-rt-dev llvm clang-format x11-utils osslsigncode openssl unzip
               procps git e2fsprogs locales nodejs npm)

# The packages given that are neither installed nor provided by an installed
# package (a Node.js build that brings its own npm, say).
missing_packages() {  # package...
  local p provided
  provided=$(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null |
    sed -n 's/^ii *|//p' | tr ',' '\n' | sed 's/(.*)//; s/^ *//; s/ *$//' | sort -u)
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' && continue
    grep -qxF "${p%%:*}" <<<"$provided" || echo "$p"
  done
}

# Runs a command that takes a while with its output in a log: says what it
# does and where the log is, a line every 15 s while it runs, and how long it
# took. Returns the command's status.
long_step() {  # what log command...
  local what=$1 log=$2 start=$SECONDS next=$((SECONDS + 15)) pid status=0
  shift 2
  say "$what (log: $log)"
  "$@" </dev/null >"$log" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    if [ $SECONDS -ge $next ]; then
      say "  ... still $what, $((SECONDS - start)) s"
      next=$((SECONDS + 15))
    fi
    sleep 1
  done
  wait "$pid" || status=$?
  [ "$status" -ne 0 ] || say "  done in $((SECONDS - start)) s"
  return "$status"
}

# Reads apt's status lines (APT::Status-Fd) and prints one line each time the
# download or the installation is another tenth further.
apt_progress() {
  local kind pkg percent what tenth dl=-1 pm=-1
  while IFS=: read -r kind pkg percent what; do
    tenth=${percent%%.*}
    [[ $tenth =~ ^[0-9]+$ ]] || continue
    tenth=$((tenth / 10))
    case $kind in
      dlstatus)
        [ "$tenth" -gt "$dl" ] || continue
        dl=$tenth
        say "  downloading: ${percent%%.*}% ($what)"
        ;;
      pmstatus)
        [ "$tenth" -gt "$pm" ] || continue
        pm=$tenth
        say "  installing: ${percent%%.*}% ($what)"
        ;;
    esac
  done
}

# Those of the packages given that apt has no version of to install (a name
# this release does not have).
apt_unknown() {  # package...
  local p policy
  for p in "$@"; do
    # Read whole, not through grep -q: under pipefail apt-cache would end
    # by SIGPIPE once grep has its answer, and fail the pipeline.
    policy=$(LC_ALL=C apt-cache policy "$p" 2>/dev/null || true)
    grep -q '^ *Candidate: [^(]' <<<"$policy" || echo "$p"
  done
}

# What installing the packages takes, from apt's own plan (--simulate) and
# the archives it would fetch (--print-uris), which read the same on every
# apt: "N packages and upgrading M: X MB to download, Y MB on disk", or why
# a figure cannot be had.
apt_plan() {  # package...
  local sim uris count upgraded bytes kib versions=() old=()
  local line name rest
  sim=$(LC_ALL=C apt-get install --simulate --no-install-recommends "$@" </dev/null 2>&1) ||
    { printf 'the packages (apt cannot plan it: %s)' "$(grep '^E:' <<<"$sim" | head -n 1)"; return 0; }
  # "Inst NAME[:ARCH] [OLD] (NEW SOURCE [ARCH])": new with no [OLD].
  local upgrade='^\[([^]]*)\] \(([^ ]*) [^)]*\[([^]]*)\]\)' new='^\(([^ ]*) [^)]*\[([^]]*)\]\)'
  while read -r line; do
    name=${line#Inst }
    name=${name%% *}
    rest=${line#Inst "$name" }
    if [[ $rest =~ $upgrade ]]; then
      old+=("${name%%:*}:${BASH_REMATCH[3]}")
      versions+=("${name%%:*}:${BASH_REMATCH[3]}=${BASH_REMATCH[2]}")
    elif [[ $rest =~ $new ]]; then
      versions+=("${name%%:*}:${BASH_REMATCH[2]}=${BASH_REMATCH[1]}")
    fi
  done < <(grep '^Inst ' <<<"$sim")
  upgraded=${#old[@]}
  count=$((${#versions[@]} - upgraded))
  # The archives not yet in apt's cache, with their sizes in bytes.
  uris=$(LC_ALL=C apt-get install --print-uris -qq --no-install-recommends "$@" </dev/null 2>/dev/null)
  bytes=$(awk '{ s += $3 } END { printf "%d", s }' <<<"$uris")
  # On disk: the installed sizes (KiB) of the new versions, less those of
  # the versions they replace.
  kib=0
  if [ ${#versions[@]} -gt 0 ]; then
    kib=$(LC_ALL=C apt-cache show --no-all-versions "${versions[@]}" 2>/dev/null |
      awk '/^Installed-Size:/ { s += $2 } END { printf "%d", s }')
  fi
  if [ "$upgraded" -gt 0 ]; then
    kib=$((kib - $(dpkg-query -W -f='${Installed-Size}\n' "${old[@]}" 2>/dev/null |
      awk '{ s += $1 } END { printf "%d", s }')))
  fi
  local also=""
  [ "$upgraded" -eq 0 ] || also=" and upgrading $upgraded"
  printf '%d packages%s: %s to download, %s on disk' "$count" "$also" "$(megabytes "$bytes")" \
    "$(megabytes $((kib * 1024)))"
}

# Bytes as apt writes them: megabytes of 1,000,000, with thousands marked.
megabytes() {  # bytes
  local mb=$((($1 + 500000) / 1000000))
  [ "$1" -le 0 ] || [ "$mb" -gt 0 ] || mb=1
  printf '%d MB' "$mb" | sed ':a; s/^\([0-9]\+\)\([0-9]\{3\}\)/\1,\2/; ta'
}

# Installs those of the packages given that are missing.
ensure_packages() {  # package...
  local wanted=("$@") missing
  missing=$(missing_packages "${wanted[@]}")
  [ -z "$missing" ] && return 0
  say "missing packages: $(echo $missing | tr '\n' ' ')"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || die "not root and no sudo: install these by hand: $missing"
    sudo="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  if echo "$missing" | grep -q ':i386' && ! dpkg --print-foreign-architectures | grep -qx i386; then
    say "adding the i386 architecture to dpkg (Wine runs the 32-bit exe with its i386 part, wine32)"
    $sudo dpkg --add-architecture i386 || die "could not enable the i386 architecture"
  fi
  long_step "apt-get update: reading the package lists" "$BUILD/apt-update.log" \
    $sudo apt-get update -q || die "apt-get update failed; see $BUILD/apt-update.log"

  # What it will take, as apt works it out before it asks.
  local unknown
  # shellcheck disable=SC2086
  unknown=$(apt_unknown $missing)
  [ -z "$unknown" ] || die "apt has no package to install named $(echo $unknown) (see $BUILD/apt-update.log)"
  # shellcheck disable=SC2086
  say "installing $(apt_plan $missing)"

  local log="$BUILD/apt-install.log" start=$SECONDS
  if [ -t 1 ]; then
    # At a terminal apt shows its own progress; its log is /var/log/apt/term.log.
    say "apt-get install (apt's own log: /var/log/apt/term.log)"
    # shellcheck disable=SC2086
    $sudo apt-get install -y -q --no-install-recommends -o Dpkg::Progress-Fancy=1 $missing </dev/null ||
      die "apt-get install failed; see /var/log/apt/term.log"
  else
    say "apt-get install (log: $log)"
    # shellcheck disable=SC2086
    (
      $sudo apt-get install -y -q --no-install-recommends -o APT::Status-Fd=3 $missing \
        3>&1 </dev/null >"$log" 2>&1 | apt_progress
      exit "${PIPESTATUS[0]}"
    ) || die "apt-get install failed; see $log"
  fi
  say "  installed in $((SECONDS - start)) s"
  missing=$(missing_packages "${wanted[@]}")
  [ -z "$missing" ] || die "still missing after install: $missing"
}

# The Wine environment: a prefix of our own (build/wineprefix unless one is
# given), quiet, and no downloads of Mono or Gecko (the machines have no
# network for them). The log of its creation goes beside it.
# WINE_SERVER_OURS says whether this script started the prefix's wineserver
# (no other served it when wine_env began): wine_stop ends only such a one.
WINE_SERVER_OURS=no
wine_env() {  # [prefix]
  export WINEPREFIX="${1:-$BUILD/wineprefix}"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  unset WINELOADER WINEARCH
  WINE_SERVER_OURS=yes
  [ -z "$(wine_servers)" ] || WINE_SERVER_OURS=no
  local log
  log="$(dirname "$WINEPREFIX")/wineboot.log"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    long_step "creating the Wine prefix $WINEPREFIX, up to a minute" "$log" wineboot -i ||
      die "wineboot failed; see $log"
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

# The wineservers of WINEPREFIX: a wineserver works in a folder named
# server-DEVICE-INODE (in hex) after its prefix's folder.
wine_servers() {
  local id p
  id=$(stat -L -c '%d %i' "$WINEPREFIX" 2>/dev/null) || return 0
  # shellcheck disable=SC2086
  id=$(printf 'server-%x-%x' $id)
  for p in /proc/[0-9]*; do
    case $(readlink "$p/exe" 2>/dev/null) in */wineserver*) ;; *) continue ;; esac
    [ "$p/root" -ef /proc/self/root ] || continue
    [ "$(basename "$(readlink "$p/cwd" 2>/dev/null)")" = "$id" ] && echo "${p#/proc/}"
  done
  return 0
}

# The processes of WINEPREFIX: its wineservers, and the Wine programs (their
# executable one of Wine's) started with it as their WINEPREFIX.
wine_processes() {
  local p env
  wine_servers
  for p in /proc/[0-9]*; do
    case $(readlink "$p/exe" 2>/dev/null) in */wine | */wine-preloader | */wine64 | */wine64-preloader) ;; *) continue ;; esac
    # A machine's chroot may have a prefix of the same path: not this one.
    [ "$p/root" -ef /proc/self/root ] || continue
    env=$(tr '\0' '\n' 2>/dev/null <"$p/environ") || continue
    grep -qxF "WINEPREFIX=$WINEPREFIX" <<<"$env" && echo "${p#/proc/}"
  done
  return 0
}

# The Wine processes (servers and programs) of this machine's root whose
# WINEPREFIX is below the folder given, whatever their prefix's folder is
# now (one made anew leaves its old wineserver unfound by wineserver -k).
wine_processes_below() {  # folder
  local p env
  for p in /proc/[0-9]*; do
    case $(readlink "$p/exe" 2>/dev/null) in */wine | */wine-preloader | */wine64 | */wine64-preloader | */wineserver*) ;; *) continue ;; esac
    [ "$p/root" -ef /proc/self/root ] || continue
    env=$(tr '\0' '\n' 2>/dev/null <"$p/environ") || continue
    grep -q "^WINEPREFIX=$(printf '%s' "${1%/}/" | sed 's/[][\.*^$]/\\&/g')" <<<"$env" && echo "${p#/proc/}"
  done
  return 0
}

# Ends the prefix's wineserver and with it every program of the prefix, and
# waits until they are all gone; only when this script started that
# wineserver (WINE_SERVER_OURS), so that a prefix in which the user's own
# programs run keeps them, and its wineserver, running.
wine_stop() {
  [ -n "${WINEPREFIX:-}" ] && [ "$WINE_SERVER_OURS" = yes ] || return 0
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
  # wineserver -w returns when the server is gone; its programs, killed by
  # it, may take a moment more to be reaped.
  local deadline=$((SECONDS + 30))
  while [ -n "$(wine_processes)" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  [ -z "$(wine_processes)" ] || printf 'error: Wine processes of %s are still running: %s\n' \
    "$WINEPREFIX" "$(wine_processes | paste -sd' ')" >&2
}

# Removes a test's own prefix (about 600 MB each) once nothing of it runs,
# so that a whole run of the tests fits on a small disk; RAVELIND_KEEP_PREFIX=1
# keeps it for a look. rm removes the prefix's links to $HOME (its user
# folders) as links and follows none of them; --one-file-system stops it at
# anything mounted inside.
prefix_drop() {  # prefix
  local prefix=$1
  [ "${RAVELIND_KEEP_PREFIX:-0}" = 1 ] && return 0
  [ -f "$prefix/system.reg" ] || return 0
  case $(readlink -f "$prefix") in
    / | "$(readlink -f "$HOME")" | "$(readlink -f "$HOME")/.wine") return 0 ;;
  esac
  [ -z "$(WINEPREFIX=$prefix wine_processes)" ] || return 0
  rm -rf --one-file-system "$prefix"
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

# Ends the headless display and waits until it is gone.
display_stop() {
  [ -n "$XVFB_PID" ] || return 0
  kill "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=""
}

# Build jobs: one per core, at most 8, so that a machine shared by several
# builds keeps cores for the others.
JOBS=$(nproc)
[ "$JOBS" -le 8 ] || JOBS=8

# Configures the preset's build when it has none, when a cache setting given
# (VAR=VALUE) is not the build's, or always with --always.
configure_preset() {  # [--always] preset [VAR=VALUE]...
  local again=no
  if [ "$1" = --always ]; then
    again=yes
    shift
  fi
  local preset=$1 cache="$BUILD/$1/CMakeCache.txt" setting args=()
  shift
  [ -f "$cache" ] || again=yes
  for setting in "$@"; do
    args+=("-D$setting")
    grep -qxF "${setting%%=*}:BOOL=${setting#*=}" "$cache" 2>/dev/null ||
      grep -qxF "${setting%%=*}:STRING=${setting#*=}" "$cache" 2>/dev/null || again=yes
  done
  [ "$again" = yes ] || return 0
  say "configuring the $preset build${*:+ ($*)} (log: $BUILD/configure-$preset.log)"
  cmake --preset "$preset" "${args[@]}" >"$BUILD/configure-$preset.log" 2>&1 ||
    { cat "$BUILD/configure-$preset.log"; die "configuring the $preset build failed"; }
}

# Configures (see configure_preset) and builds the whole preset.
configure_build() {  # preset [VAR=VALUE]...
  local preset=$1 start=$SECONDS
  # Configured every time, so a build made before the preset changed takes
  # the preset's flags as they are now.
  configure_preset --always "$@"
  say "building the $preset preset in $BUILD/$preset, $JOBS jobs"
  cmake --build --preset "$preset" -j "$JOBS" || die "building the $preset preset failed"
  say "  built in $((SECONDS - start)) s"
}

# The workflow validator (npm's @action-validator/cli, exactly this version)
# in build/npm, from the npm registry through Debian's npm; the workflow
# tests run build/npm/node_modules/.bin/action-validator.
VALIDATOR_VERSION=0.6.0
ensure_validator() {
  local dir="$BUILD/npm" have
  have=$({ sed -n 's/^ *"version": *"\([^"]*\)".*/\1/p' \
    "$dir/node_modules/@action-validator/cli/package.json" 2>/dev/null || true; } | head -n 1)
  [ "$have" = "$VALIDATOR_VERSION" ] && [ -x "$dir/node_modules/.bin/action-validator" ] && return 0
  mkdir -p "$dir"
  long_step "npm install: the workflow validator @action-validator/cli@$VALIDATOR_VERSION" "$BUILD/npm-install.log" \
    npm install --prefix "$dir" --save-exact --no-audit --no-fund \
    "@action-validator/cli@$VALIDATOR_VERSION" "@action-validator/core@$VALIDATOR_VERSION" ||
    die "npm could not install the workflow validator; see $BUILD/npm-install.log"
}
