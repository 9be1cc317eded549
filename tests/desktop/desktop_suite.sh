#!/usr/bin/env bash
# desktop_suite.sh COMMAND [ARGS]: runs COMMAND (the desktop tests) on a desktop of
# its own: a virtual display (xvfb-run picks a free one), the openbox window manager
# and a JACK dummy server, all ended afterwards. The tests find the server through
# JACK_DEFAULT_SERVER and put their files under KAVRO_DESKTOP_WORK.
set -euo pipefail

if [ -z "${KAVRO_DESKTOP_INNER:-}" ]; then
  export KAVRO_DESKTOP_INNER=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$0" "$@"
fi

WORK="$(mktemp -d)"
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [ "${KAVRO_DESKTOP_KEEP:-0}" = 1 ]; then echo "work folder: $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The window manager, in a home of its own (it keeps nothing worth having).
HOME="$WORK/wm" openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || fail "openbox did not start: $(cat "$WORK/openbox.log")"

# A JACK server no one else uses, without real-time rights or sound hardware.
export JACK_DEFAULT_SERVER="${KAVRO_JACK_PREFIX:-kavro-desktop}-$$"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy --rate 48000 --period 256 >"$WORK/jackd.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  jack_lsp >/dev/null 2>&1 && break
  sleep 0.05
done
jack_lsp >/dev/null 2>&1 || fail "the JACK dummy server did not start: $(cat "$WORK/jackd.log")"

export KAVRO_DESKTOP_WORK="$WORK"
status=0
"$@" || status=$?
exit $status
