#!/usr/bin/env bash
# standalone_check.sh APP: the Standalone starts on a display without an audio
# device, maps its window at the editor's size, and ends within a few seconds of
# SIGTERM without crashing. Runs itself under xvfb-run when there is no display.
set -euo pipefail

APP="$1"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill -KILL "$pid" 2>/dev/null; exit 1; }

# A home of its own: the Standalone keeps its settings there.
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT

"$APP" >"$HOME/out.log" 2>&1 &
pid=$!

window=""
for _ in $(seq 1 100); do
  window="$(xwininfo -root -tree | awk '/"KAVRO Delay": \("KAVRO Delay"/ { print $1; exit }')"
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the Standalone exited before showing a window: $(cat "$HOME/out.log")"
  sleep 0.1
done
[ -n "$window" ] || fail "no \"KAVRO Delay\" window within 10 s"

info="$(xwininfo -id "$window")"
grep -q "Map State: IsViewable" <<<"$info" || fail "the window is not viewable"
width="$(awk '/Width:/ { print $2 }' <<<"$info")"
height="$(awk '/Height:/ { print $2 }' <<<"$info")"
# The editor is 1112 x 560; the Standalone adds its own title and option bars.
[ "$width" -ge 1112 ] && [ "$height" -ge 560 ] || fail "window of ${width}x${height}, smaller than the editor"
echo "window $window: ${width}x${height}, viewable"

kill -TERM "$pid"
for _ in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "still running 5 s after SIGTERM"
status=0
wait "$pid" || status=$?
# 143 is "ended by SIGTERM"; anything else but 0 is a crash or an abort on the way out.
[ "$status" -eq 0 ] || [ "$status" -eq 143 ] || fail "exit status $status after SIGTERM: $(cat "$HOME/out.log")"
echo "ended with status $status after SIGTERM"
