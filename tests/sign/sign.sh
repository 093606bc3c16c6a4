#!/usr/bin/env bash
# Signing the download as the maker does, with a throwaway self-signed
# code-signing certificate made here: the signature verifies, signing twice
# gives the same bytes, removing the signature gives back the built exe, the
# zip carries the signed exe with a matching SHA-256 file, and every way of
# asking for signing wrongly stops the packaging without a zip and without
# showing the password. The signed exe is left in WORKDIR/signed-exe for the
# end-to-end run of it (e2e_signed).
#
#   sign.sh SRCDIR EXE README WORKDIR
set -uo pipefail

SRC=$(cd "$1" && pwd)
EXE=$2
README=$3
WORK=$4
PACKAGE="$SRC/packaging/package.cmake"
NAME=$(basename "$EXE")

FAILURES=0
CASE=setup
fail() {
  printf 'FAIL [%s]: %s\n' "$CASE" "$*"
  FAILURES=$((FAILURES + 1))
}
die() {
  printf 'sign: %s\n' "$*" >&2
  exit 1
}

[ -f "$EXE" ] || die "no exe $EXE"
rm -rf "$WORK"
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
umask 077

# The certificate: an RSA key, a self-signed certificate for code signing,
# both in a PKCS#12 file whose password is in a file of its own.
KEYS="$WORK/keys"
mkdir -p "$KEYS"
PASSWORD="pw-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
printf '%s\n' "$PASSWORD" >"$KEYS/password"
printf 'not-%s\n' "$PASSWORD" >"$KEYS/wrong-password"
openssl req -x509 -newkey rsa:2048 -nodes -days 3 -subj "/CN=Ravelind Reset test signer/O=Test" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$KEYS/key.pem" -out "$KEYS/cert.pem" >"$WORK/openssl.log" 2>&1 ||
  die "openssl could not make the certificate: $(cat "$WORK/openssl.log")"
openssl pkcs12 -export -inkey "$KEYS/key.pem" -in "$KEYS/cert.pem" -out "$KEYS/cert.p12" \
  -passout "file:$KEYS/password" >>"$WORK/openssl.log" 2>&1 ||
  die "openssl could not make the PKCS#12 file: $(cat "$WORK/openssl.log")"

# Packages into WORKDIR/NAME (zip, stage and the zip's contents unpacked)
# with the environment given; the output is left in OUT, the status in STATUS.
OUT="" STATUS=0
package() {  # name [VAR=value]...
  local name=$1
  shift
  rm -rf "${WORK:?}/$name"
  mkdir -p "$WORK/$name"
  env -u RAVELIND_SIGN_PKCS12 -u RAVELIND_SIGN_PASSWORD_FILE -u SOURCE_DATE_EPOCH "$@" \
    cmake -DEXE="$EXE" -DREADME="$README" -DSTAGE="$WORK/$name/stage" -DZIP="$WORK/$name/download.zip" \
    -DSOURCE_DIR="$SRC" -P "$PACKAGE" >"$WORK/$name/log" 2>&1
  STATUS=$?
  OUT=$(cat "$WORK/$name/log")
  if grep -qF -- "$PASSWORD" "$WORK/$name/log"; then fail "the password shows in the output"; fi
  if [ "$STATUS" -eq 0 ]; then
    mkdir -p "$WORK/$name/unzipped"
    (cd "$WORK/$name/unzipped" && unzip -q ../download.zip) || fail "cannot unpack the zip"
  fi
}

# The zip's SHA-256 file names the exe that is in the zip.
check_digest() {  # name
  local dir="$WORK/$1/unzipped" listed actual
  listed=$(cat "$dir/$NAME.sha256" 2>/dev/null)
  actual="$(sha256sum <"$dir/$NAME" | cut -c1-64)  $NAME"
  [ "$listed" = "$actual" ] || fail "the SHA-256 file says '$listed', the exe in the zip is '$actual'"
}

# osslsigncode's verdict on a signed exe, checked against the throwaway
# certificate as the trusted root: the signature and both digests fine,
# SHA-256, the signing time as osslsigncode prints it, and a right PE
# checksum (osslsigncode only warns about a wrong one). Debian 12's
# osslsigncode prints the checksum in the file and the one it computes on two
# lines; later ones print a right checksum on one line: every checksum
# printed must be the same.
check_signature() {  # exe expected-signing-time
  local report current calculated sums
  report=$(osslsigncode verify -CAfile "$KEYS/cert.pem" -in "$1" 2>&1) ||
    fail "osslsigncode verify failed: $report"
  grep -q '^Signature verification: ok' <<<"$report" || fail "signature not ok: $report"
  grep -q '^Message digest algorithm *: SHA256' <<<"$report" || fail "not SHA-256: $report"
  current=$(sed -n 's/^Current message digest *: *//p' <<<"$report" | tr -d ' ')
  calculated=$(sed -n 's/^Calculated message digest *: *//p' <<<"$report" | tr -d ' ')
  [ -n "$current" ] && [ "$current" = "$calculated" ] ||
    fail "the digests differ: current '$current', calculated '$calculated'"
  sums=$(sed -n 's/^\(Current \|Calculated \)\{0,1\}PE checksum *: *\([0-9A-Fa-f]\{8\}\).*$/\2/p' <<<"$report" | sort -u)
  if [ -z "$sums" ] || [ "$sums" != "$(head -n 1 <<<"$sums")" ] ||
    grep -qi 'invalid PE checksum\|checksum.*mismatch' <<<"$report"; then
    fail "the PE checksum is wrong: $(grep -i checksum <<<"$report")"
  fi
  grep -qF "Signing time: $2" <<<"$report" ||
    fail "signing time: expected '$2', got '$(grep 'Signing time' <<<"$report")'"
}

# The time as osslsigncode prints it, from seconds since 1970.
shown_time() { LC_ALL=C date -u -d "@$1" '+%b %e %H:%M:%S %Y GMT'; }

SIGN=(RAVELIND_SIGN_PKCS12="$KEYS/cert.p12" RAVELIND_SIGN_PASSWORD_FILE="$KEYS/password")

# --- no certificate: the zip carries the built exe, as before ---------------
CASE=unsigned
package unsigned
[ "$STATUS" -eq 0 ] || fail "packaging failed: $OUT"
cmp -s "$EXE" "$WORK/unsigned/unzipped/$NAME" || fail "the exe in the zip is not the built one"
check_digest unsigned

# --- signed at the source date (the last commit, with no SOURCE_DATE_EPOCH) -
CASE=signed
if commit_time=$(git -C "$SRC" log -1 --format=%ct 2>/dev/null) && [ -n "$commit_time" ]; then
  source_time=$commit_time
else
  source_time=946684800  # a checkout without git: the zip's own time
fi
package signed "${SIGN[@]}"
[ "$STATUS" -eq 0 ] || fail "packaging failed: $OUT"
signed="$WORK/signed/unzipped/$NAME"
if cmp -s "$EXE" "$signed"; then fail "the exe in the zip is not signed"; fi
check_signature "$signed" "$(shown_time "$source_time")"
check_digest signed
osslsigncode remove-signature -in "$signed" -out "$WORK/signed/removed.exe" >"$WORK/signed/remove.log" 2>&1 ||
  fail "remove-signature failed: $(cat "$WORK/signed/remove.log")"
cmp "$EXE" "$WORK/signed/removed.exe" || fail "without its signature the exe is not the built one"

# --- signed again: the same zip, byte for byte ------------------------------
CASE="signed again"
package again "${SIGN[@]}"
[ "$STATUS" -eq 0 ] || fail "packaging failed: $OUT"
cmp "$WORK/signed/download.zip" "$WORK/again/download.zip" || fail "signing twice gave two zips"

# --- SOURCE_DATE_EPOCH is the signing time when it is set -------------------
CASE=SOURCE_DATE_EPOCH
package epoch "${SIGN[@]}" SOURCE_DATE_EPOCH=1700000000
[ "$STATUS" -eq 0 ] || fail "packaging failed: $OUT"
check_signature "$WORK/epoch/unzipped/$NAME" "Nov 14 22:13:20 2023 GMT"

# --- asked for wrongly: no zip, a message that says why ---------------------
# One row per mistake: the environment (VAR=value, comma separated; KEYS is
# the certificate's folder) and a part of the message.
while IFS='|' read -r vars says; do
  [ -z "$vars" ] && continue
  CASE="wrong: $vars"
  IFS=, read -r -a assignments <<<"${vars//KEYS/$KEYS}"
  package wrong "${assignments[@]}"
  [ "$STATUS" -ne 0 ] || fail "packaging succeeded"
  [ ! -e "$WORK/wrong/download.zip" ] || fail "a zip was left"
  # CMake wraps its messages: compared with the line breaks as spaces.
  grep -qF -- "$says" <<<"$(tr -s ' \n' '  ' <<<"$OUT")" || fail "no '$says' in: $OUT"
done <<'EOF2'
RAVELIND_SIGN_PKCS12=KEYS/cert.p12,RAVELIND_SIGN_PASSWORD_FILE=KEYS/wrong-password|signing RavelindReset.exe failed
RAVELIND_SIGN_PKCS12=KEYS/cert.p12|RAVELIND_SIGN_PASSWORD_FILE (the file with its password) is not
RAVELIND_SIGN_PASSWORD_FILE=KEYS/password|RAVELIND_SIGN_PKCS12 is not
RAVELIND_SIGN_PKCS12=KEYS/missing.p12,RAVELIND_SIGN_PASSWORD_FILE=KEYS/password|no file
RAVELIND_SIGN_PKCS12=cert.p12,RAVELIND_SIGN_PASSWORD_FILE=KEYS/password|absolute paths
RAVELIND_SIGN_PKCS12=KEYS/cert.p12,RAVELIND_SIGN_PASSWORD_FILE=KEYS/password,SOURCE_DATE_EPOCH=yesterday|SOURCE_DATE_EPOCH is not a number
EOF2

# The signed exe for the end-to-end run.
mkdir -p "$WORK/signed-exe"
cp "$signed" "$WORK/signed-exe/$NAME"

if [ "$FAILURES" -ne 0 ]; then
  echo "sign: $FAILURES check(s) failed"
  exit 1
fi
echo "sign: passed"
