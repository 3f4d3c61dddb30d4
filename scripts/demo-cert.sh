#!/usr/bin/env bash
# Usage: scripts/demo-cert.sh DIR
#
# Makes sure DIR holds a self-signed certificate for the local demo portal:
#   DIR/cert.pem   EC P-256, CN=localhost, SANs localhost and 127.0.0.1
#   DIR/key.pem    its private key (mode 0600; generated here, never committed)
#   DIR/spki.txt   base64 SHA-256 of the certificate's SubjectPublicKeyInfo, the value the
#                  browser is given in --ignore-certificate-errors-spki-list
# Prints that hash on stdout. Reuses what is there while it is complete and not about to
# expire, so the hash stays stable across builds. Safe to run concurrently (tests do).
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir=$1
mkdir -p "$dir"
cert="$dir/cert.pem"
key="$dir/key.pem"
spki="$dir/spki.txt"

spki_of() {
  openssl x509 -in "$1" -pubkey -noout |
    openssl pkey -pubin -outform der |
    openssl dgst -sha256 -binary |
    base64
}

is_usable() {
  [ -s "$cert" ] && [ -s "$key" ] || return 1
  # Still valid for at least 30 days.
  openssl x509 -in "$cert" -noout -checkend 2592000 >/dev/null 2>&1 || return 1
  # The key belongs to the certificate.
  local cert_pub key_pub
  cert_pub=$(openssl x509 -in "$cert" -pubkey -noout 2>/dev/null) || return 1
  key_pub=$(openssl pkey -in "$key" -pubout 2>/dev/null) || return 1
  [ "$cert_pub" = "$key_pub" ]
}

# Parallel test processes may call this at once: serialise on a lock file in DIR.
exec 9>"$dir/.lock"
flock 9

if ! is_usable; then
  tmp=$(mktemp -d "$dir/.new.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  (
    umask 077
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
      -keyout "$tmp/key.pem" -out "$tmp/cert.pem" -days 1095 -sha256 \
      -subj "/CN=localhost" \
      -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
      -addext "basicConstraints=critical,CA:FALSE" \
      -addext "keyUsage=critical,digitalSignature" \
      -addext "extendedKeyUsage=serverAuth" 2>/dev/null
  )
  chmod 0644 "$tmp/cert.pem"
  chmod 0600 "$tmp/key.pem"
  spki_of "$tmp/cert.pem" >"$tmp/spki.txt"
  # Each rename is atomic; readers that skip the lock see either the old or the new file,
  # and a reader racing a regeneration is told apart by is_usable() on its next call.
  mv -f "$tmp/key.pem" "$key"
  mv -f "$tmp/cert.pem" "$cert"
  mv -f "$tmp/spki.txt" "$spki"
elif [ ! -s "$spki" ] || [ "$(cat "$spki")" != "$(spki_of "$cert")" ]; then
  # Only the recorded hash is off: rewrite it and keep the key, which builds already trust.
  spki_of "$cert" >"$spki.new"
  mv -f "$spki.new" "$spki"
fi
chmod 0600 "$key"
cat "$spki"
