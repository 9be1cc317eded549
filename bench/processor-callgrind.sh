#!/usr/bin/env bash
# Instructions per stereo frame of the whole DelayProcessor::processBlock (engine and
# master stages) at 48 kHz, block 256, on noise at -12 dBFS, counted by callgrind.
# Two lengths per setting; their difference cancels start-up and preparation.
#
# Usage: bench/processor-callgrind.sh [build-dir] [setting ...]   (defaults moving-feedback heavy)
# Settings: defaults, heavy, moving-<parameter id> (one parameter moved every block),
# switching (the character changed every 50 ms), bypassed (the host's bypass on, Trails
# off), bypassed-trails, bypass-toggling; see bench/processor/ProcessorDriver.cpp.
# ANNOTATE=1 also prints the per-function profile of the longer run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true
settings=("$@")
[ ${#settings[@]} -eq 0 ] && settings=(defaults moving-feedback heavy)

cmake --build "$build" --target kavro_processor_callgrind -j2 >/dev/null
driver="$build/bench/processor/kavro_processor_callgrind"
source "$root/bench/callgrind-count.sh"

for s in "${settings[@]}"; do
  a=$(count "$s" 0.5)
  b=$(count "$s" 2.5)
  echo "$s $a $b" | awk '{ printf "%-16s %8.1f instructions per stereo frame\n", $1, ($3 - $2) / (119808 - 23808) }'
  if [ "${ANNOTATE:-0}" = 1 ]; then
    callgrind_annotate --inclusive=no "$work/cg.$s.2.5" 2>/dev/null | sed -n '1,40p' | grep -v '^--' | tail -25
  fi
done
