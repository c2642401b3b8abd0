#!/usr/bin/env bash
# The release test material of one build tree, made once (a fresh clone gets
# new material; a new key on every run would force a rebuild):
#   BUILD_DIR/release-test/  release key pair (the secret key stays here), its
#                            id, a test CA and a server certificate for 127.0.0.1
#   release-test-material.sh BUILD_DIR               makes what is missing
#   release-test-material.sh BUILD_DIR --cmake-args  also prints the settings
#                            that point a Windows build at the test fixture
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mkdir -p "$1"
dir="$(cd "$1" && pwd)/release-test"
mkdir -p "$dir"
chmod 700 "$dir"

tool="$dir/release_key_tool"
source_file="$root/tests/release/release_key_tool.c"
if [ ! -x "$tool" ] || [ "$source_file" -nt "$tool" ]; then
  # shellcheck disable=SC2046
  cc -O1 -Wall -o "$tool" "$source_file" $(pkg-config --cflags --libs libsodium)
fi
if [ ! -s "$dir/release-public.b64" ] || [ ! -s "$dir/release-secret.b64" ] || [ ! -s "$dir/release-key-id" ]; then
  "$tool" keygen "$dir"
fi

if [ ! -s "$dir/server.pem" ] || [ ! -s "$dir/ca.der" ]; then
  (
    cd "$dir"
    openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -subj "/CN=Vell Test Release CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
      -keyout ca.key -out ca.pem 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=127.0.0.1" -keyout server.key -out server.csr 2>/dev/null
    # WinHTTP under Wine matches no IP-address SAN: the name is also a DNS SAN.
    printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
      "extendedKeyUsage=serverAuth" "subjectAltName=DNS:127.0.0.1,IP:127.0.0.1" > server.ext
    openssl x509 -req -sha256 -days 3650 -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
      -extfile server.ext -out server.pem 2>/dev/null
    openssl x509 -in ca.pem -outform der -out ca.der
    rm -f server.csr server.ext
    chmod 600 ca.key server.key
  )
fi

if [ "${2:-}" = "--cmake-args" ]; then
  echo "-DVELL_RELEASE_PUBLIC_KEY=$(cat "$dir/release-public.b64") -DVELL_RELEASE_KEY_ID=$(cat "$dir/release-key-id")" \
       "-DVELL_RELEASE_HOST=127.0.0.1 -DVELL_DOCS_HOST=127.0.0.1"
fi
