# Sourced by the callgrind scripts, after they set $driver: a scratch folder $work, and
# `count ARG...`, which runs "$driver" ARG... under callgrind and prints its total
# instructions. The profile stays in "$work/cg.ARG.ARG..." for a closer look.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

count() {
  local IFS=.
  local out="$work/cg.$*"
  valgrind --tool=callgrind --callgrind-out-file="$out" "$driver" "$@" >/dev/null 2>&1
  callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }'
}
