#!/usr/bin/env bash
# Runs the desktop app against the local demo portal.
#
# Starts the demo HTTPS server on https://localhost:18443 (sign-in required) with the
# certificate in build/demo-cert, runs build/dev/bin/portal with this script's arguments, and
# stops the server when the app exits. Builds nothing: build first, configured with
#   -DPORTAL_ORIGIN=https://localhost:18443
#   -DPORTAL_TRUSTED_SPKI="$(scripts/demo-cert.sh build/demo-cert)"
# PORTAL_APP=PATH runs another binary in place of build/dev/bin/portal.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
port=18443
cert_dir="$root/build/demo-cert"
app="${PORTAL_APP:-$root/build/dev/bin/portal}"
# Debian's interpreter when present: it starts fast and is what scripts/setup.sh installs.
python=python3
if [ -x /usr/bin/python3 ]; then python=/usr/bin/python3; fi

if [ ! -x "$app" ]; then
  echo "run-demo: $app is not built yet (see the README for the build command)" >&2
  exit 1
fi

spki=$("$root/scripts/demo-cert.sh" "$cert_dir")
if [ -f "$root/build/dev/CMakeCache.txt" ] &&
  ! grep -q "^PORTAL_TRUSTED_SPKI:STRING=.*$spki" "$root/build/dev/CMakeCache.txt"; then
  echo "run-demo: warning: build/dev does not trust the demo certificate ($spki);" \
    "the app will show a certificate error. Reconfigure with -DPORTAL_TRUSTED_SPKI=$spki" >&2
fi

# The server's stdin is a pipe held open by this script, so it also stops if this script is
# killed outright and the trap never runs.
coproc server {
  exec "$python" "$root/tests/fixtures/demo_portal/server.py" --port "$port" \
    --cert "$cert_dir/cert.pem" --key "$cert_dir/key.pem" --exit-on-stdin-eof
}
server_pid=$server_PID
server_out=${server[0]}
server_in=${server[1]}
stop_server() {
  kill -TERM "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
}
trap stop_server EXIT

if ! read -r -t 10 listening <&"$server_out"; then
  echo "run-demo: the demo server did not start (is port $port free?)" >&2
  exit 1
fi
echo "run-demo: demo portal at https://localhost:$port/tavrin/login.php (${listening})"
echo "run-demo: demo account: user demo, password demo123"

# The app runs in the background so that a signal to this script is passed on to it at once
# (bash would otherwise run traps only after the app exits). The app gets neither end of the
# server's pipes: only this script keeps the server alive.
"$app" "$@" {server_in}>&- {server_out}<&- &
app_pid=$!
trap 'kill -TERM "$app_pid" 2>/dev/null || true' INT TERM
status=0
wait "$app_pid" || status=$?
# A signal interrupts wait before the app has gone: wait again for its own exit status.
while kill -0 "$app_pid" 2>/dev/null; do
  status=0
  wait "$app_pid" || status=$?
done
exit "$status"
