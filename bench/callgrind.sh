#!/usr/bin/env bash
# Instructions per stereo frame of dly::Engine::process at 48 kHz, block 256, for the
# plug-in's defaults (Tape) and the heavy setting, counted by callgrind. Each setting runs
# for two lengths; the difference of the totals over the difference of the frame counts
# cancels the fixed cost (start-up, preparation, noise generation).
#
# Usage: bench/callgrind.sh [build-dir] [setting ...]
#   build-dir defaults to build-dsp next to this script's folder; settings default to
#   "tape heavy" (others: digital analog multihead lofi).
# Set ANNOTATE=1 to also print the per-function profile of the longer run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-dsp}"
shift || true
settings=("$@")
[ ${#settings[@]} -eq 0 ] && settings=(tape heavy)

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKAVRO_WITH_JUCE=OFF >/dev/null
fi
cmake --build "$build" --target kavro_engine_callgrind -j2 >/dev/null
driver="$build/bench/kavro_engine_callgrind"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

short=0.5
long=1.5
count() { # setting seconds -> total instructions
  local out="$work/cg.$1.$2"
  valgrind --tool=callgrind --callgrind-out-file="$out" "$driver" "$1" "$2" >/dev/null 2>&1
  callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }'
}
frames() { python3 -c "print(int($1 * 48000 / 256) * 256)"; }

for s in "${settings[@]}"; do
  a=$(count "$s" $short)
  b=$(count "$s" $long)
  fa=$(frames $short)
  fb=$(frames $long)
  python3 -c "print('%-10s %8.1f instructions per stereo frame' % ('$s', ($b - $a) / ($fb - $fa)))"
  if [ "${ANNOTATE:-0}" = 1 ]; then
    callgrind_annotate --inclusive=no "$work/cg.$s.$long" 2>/dev/null | sed -n '1,40p' | grep -v '^--' | tail -25
  fi
done
