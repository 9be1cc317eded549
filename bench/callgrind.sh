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
source "$root/bench/callgrind-count.sh"

short=0.5
long=1.5
frames() { awk -v s="$1" 'BEGIN { printf "%d", int(s * 48000 / 256) * 256 }'; }

for s in "${settings[@]}"; do
  a=$(count "$s" $short)
  b=$(count "$s" $long)
  fa=$(frames $short)
  fb=$(frames $long)
  awk -v s="$s" -v a="$a" -v b="$b" -v fa="$fa" -v fb="$fb" \
    'BEGIN { printf "%-10s %8.1f instructions per stereo frame\n", s, (b - a) / (fb - fa) }'
  if [ "${ANNOTATE:-0}" = 1 ]; then
    # Self cost per function over the longer run, as instructions per frame.
    callgrind_annotate --inclusive=no "$work/cg.$s.$long" 2>/dev/null \
      | awk -v f="$fb" '/^ *[0-9][0-9,]* .*:/ { n = $1; gsub(",", "", n); $1 = ""; if (n / f >= 1) printf "%8.1f %s\n", n / f, substr($0, 1, 110) }' \
      | grep -v 'PROGRAM TOTALS' | head -12
  fi
done
