#!/usr/bin/env bash
# Runs a command against an X server of its own: a fresh Xvfb on a free
# display number, reachable only with this run's cookie, stopped when the
# command ends (whatever its result) or this script is interrupted.
#   scripts/with-xvfb.sh ctest --test-dir build-asan
set -euo pipefail
[[ $# -gt 0 ]] || { echo "usage: $0 command [argument...]" >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-xvfb.XXXXXX")
xvfb_pid=""
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The server accepts every cookie in its file whatever display it is filed
# under; the client looks its cookie up by the display number, known only
# once the server has chosen one.
cookie=$(mcookie)
touch "$dir/server.auth" "$dir/client.auth"
xauth -q -f "$dir/server.auth" add :0 . "$cookie"
mkfifo "$dir/displayfd"
Xvfb -displayfd 3 -auth "$dir/server.auth" -nolisten tcp -noreset \
  -screen 0 "${QUARNEL_XVFB_SCREEN:-1600x1000x24}" 3>"$dir/displayfd" >"$dir/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
# Xvfb writes the number once it accepts clients; the read ends at EOF
# without one when it fails to start.
read -r -t 60 display <"$dir/displayfd" || true
if [[ ! "$display" =~ ^[0-9]+$ ]]; then
  echo "Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
xauth -q -f "$dir/client.auth" add ":$display" . "$cookie"

export DISPLAY=":$display"
export XAUTHORITY="$dir/client.auth"
# Tells the window tests that this display is theirs to click on and capture.
export QUARNEL_XVFB_DISPLAY=":$display"
status=0
"$@" || status=$?
exit "$status"
