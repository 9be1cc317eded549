#!/usr/bin/env bash
# Instructions per stereo frame of the drive's candidate methods alone, counted by
# callgrind at 48 kHz on noise, at drive 15 % and 100 %. Two lengths per run; their
# difference cancels start-up; the "none" run (the same loop without a drive) is
# subtracted, so each figure is the method's own cost.
#
# Usage: bench/drive-callgrind.sh [build-dir] [method ...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true
methods=("$@")
[ ${#methods[@]} -eq 0 ] && methods=(today adaa 2x-o5 2x-o5-adaa 2x-o9 2x-o9-o13 2x 4x engine)

cmake --build "$build" --target kavro_drive_callgrind -j2 >/dev/null
driver="$build/bench/kavro_drive_callgrind"
source "$root/bench/callgrind-count.sh"

perFrame() { # method drive
  local a b
  a=$(count "$1" "$2" 0.5)
  b=$(count "$1" "$2" 1.5)
  awk -v a="$a" -v b="$b" 'BEGIN { printf "%.1f", (b - a) / 48000 }'
}

base15=$(perFrame none 0.15)
base100=$(perFrame none 1)
printf "%-12s %12s %12s   (instructions per stereo frame, the loop's own %s / %s subtracted)\n" method "drive 15 %" "drive 100 %" "$base15" "$base100"
for m in "${methods[@]}"; do
  a=$(perFrame "$m" 0.15)
  b=$(perFrame "$m" 1)
  awk -v m="$m" -v a="$a" -v b="$b" -v x="$base15" -v y="$base100" \
    'BEGIN { printf "%-12s %12.1f %12.1f\n", m, a - x, b - y }'
done
