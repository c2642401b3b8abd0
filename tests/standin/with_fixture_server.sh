#!/usr/bin/env bash
# Runs a command while the fixture HTTP server listens on a free port of
# 127.0.0.1 (used as the test emulator prefix of the engine tests):
#   with_fixture_server.sh <command...>
# The command sees VELL_FIXTURE_PORT and VELL_FIXTURE_REQUEST_LOG (the request
# log as a Windows path, for programs under Wine).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dir="$(mktemp -d)"
python3 "$here/fixture_server.py" --port-file "$dir/port" --request-log "$dir/requests.jsonl" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
for _ in $(seq 1 200); do
  [ -s "$dir/port" ] && break
  sleep 0.05
done
if [ ! -s "$dir/port" ]; then
  echo "with_fixture_server: the fixture server did not start" >&2
  exit 1
fi
export VELL_FIXTURE_PORT="$(cat "$dir/port")"
export VELL_FIXTURE_REQUEST_LOG="Z:${dir//\//\\}\\requests.jsonl"
status=0
"$@" || status=$?
exit "$status"
