#!/usr/bin/env bash
# Instructions per editor timer tick (its work plus the repaint it causes; idle and
# playing) and per full repaint, at each size, counted by callgrind. Two counts per case; their
# difference cancels start-up and the first paint.
#
# Usage: bench/editor/callgrind.sh [build-dir] [percent ...]   (defaults 75 100 200)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(75 100 200)

cmake --build "$build" --target kavro_editor_callgrind -j2 >/dev/null
driver="$build/bench/editor/kavro_editor_callgrind"
source "$root/bench/callgrind-count.sh"

for size in "${sizes[@]}"; do
  for what in idle playing paint; do
    if [ "$what" = paint ]; then few=1; many=4; else few=10; many=70; fi
    a=$(count "$what" "$size" "$few")
    b=$(count "$what" "$size" "$many")
    echo "$size $what $a $b $few $many" | awk '{ printf "%4d %%  %-7s %12.0f instructions each\n", $1, $2, ($4 - $3) / ($6 - $5) }'
  done
done
