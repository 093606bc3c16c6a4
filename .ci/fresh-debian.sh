#!/usr/bin/env bash
# A new Debian machine for CI, made here: a minimal Debian of the release
# given (debootstrap, into build/fresh-RELEASE), this clone's committed HEAD
# cloned into it, and a command run there as root, as a person on a new
# machine runs the README's commands: with no display, no standard input and
# only what the minimal system and the command itself install.
#
#   .ci/fresh-debian.sh RELEASE [COMMAND]     (COMMAND: scripts/test)
#
# Needs root (debootstrap, chroot, mounts) and Debian's archive, at
# FRESH_MIRROR (http://deb.debian.org/debian). The command's output is
# printed as it runs; the exit code is the command's (2: the machine could
# not be made). Whatever happens, every process still running in the new
# machine is ended (all of them are the command's), the machine's /proc,
# /sys and /dev are unmounted from the root again, and the root is removed.
set -uo pipefail

release=${1:?usage: .ci/fresh-debian.sh RELEASE [COMMAND]}
cmd=${2:-scripts/test}
mirror=${FRESH_MIRROR:-http://deb.debian.org/debian}
src=$(cd "$(dirname "$0")/.." && pwd)
root="$src/build/fresh-$release"
say() { printf '==> %s\n' "$*"; }

[ "$(id -u)" -eq 0 ] || { echo "error: run as root (debootstrap, chroot and mounts need it)" >&2; exit 2; }
mounts=(proc sys dev dev/pts)
# The processes whose root is the new machine's.
inside() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && echo "${p#/proc/}"
  done
  return 0
}
unmount_all() {
  local i left deadline=$((SECONDS + 30))
  left=$(inside)
  if [ -n "$left" ]; then
    say "ending what the command left running in the new machine: $(echo $left)"
    # shellcheck disable=SC2086
    kill -KILL $left 2>/dev/null
    while [ -n "$(inside)" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  fi
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    mountpoint -q "$root/${mounts[$i]}" && umount "$root/${mounts[$i]}"
  done
  return 0
}
# The machine goes at the end (about 4 GB, and the command's build as much
# again), once nothing is mounted in it; FRESH_KEEP=1 keeps it.
finish() {
  local m
  unmount_all
  [ "${FRESH_KEEP:-0}" = 1 ] && return 0
  for m in "${mounts[@]}"; do
    if mountpoint -q "$root/$m"; then
      say "keeping $root: $root/$m is still mounted"
      return 0
    fi
  done
  rm -rf --one-file-system "$root"
}
trap finish EXIT
unmount_all
for m in "${mounts[@]}"; do
  ! mountpoint -q "$root/$m" || { echo "error: $root/$m is still mounted" >&2; exit 2; }
done

if ! command -v debootstrap >/dev/null; then
  say "installing debootstrap"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap \
    </dev/null >"$src/build/debootstrap-install.log" 2>&1 ||
    { echo "error: debootstrap could not be installed" >&2; exit 2; }
fi

mkdir -p "$src/build"
rm -rf --one-file-system "$root"
start=$SECONDS
say "making a new Debian $release in $root (log: $root.debootstrap.log)"
debootstrap --variant=minbase --include=git,ca-certificates "$release" "$root" "$mirror" \
  </dev/null >"$root.debootstrap.log" 2>&1 ||
  { tail -n 20 "$root.debootstrap.log"; echo "error: debootstrap failed" >&2; exit 2; }
cat >"$root/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $release $release-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: ${mirror%/debian}/debian-security
Suites: $release-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
rm -f "$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null
# The certificate authorities this machine trusts besides the public ones,
# for npm, as they are on a real machine of the network.
ca=()
if [ -n "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f "$NODE_EXTRA_CA_CERTS" ]; then
  cp "$NODE_EXTRA_CA_CERTS" "$root/etc/ssl/certs/ci-extra-ca.pem"
  ca=(NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ci-extra-ca.pem)
fi
git clone -q "$src" "$root/root/project" || { echo "error: cannot clone $src" >&2; exit 2; }
say "  made in $((SECONDS - start)) s: $(cat "$root/etc/debian_version")"

for m in "${mounts[@]}"; do mount --bind "/$m" "$root/$m" || exit 2; done
start=$SECONDS
say "running $cmd in the new Debian $release"
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin CI=true "${ca[@]}" \
  bash -c "cd /root/project && $cmd" </dev/null 2>&1
status=$?
say "$cmd in the new Debian $release: exit code $status, $((SECONDS - start)) s"
exit "$status"
