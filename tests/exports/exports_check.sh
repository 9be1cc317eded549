#!/usr/bin/env bash
# A plug-in binary exports exactly its format's entry points: everything else (our
# code, JUCE) stays inside it, so two builds in one host process never bind to each
# other's symbols.
#
#   exports_check.sh BINARY SYMBOL...
set -euo pipefail
binary="$1"; shift
actual="$(nm -D --defined-only "$binary" | awk '{ print $NF }' | sort)"
expected="$(printf '%s\n' "$@" | sort)"
if [ "$actual" != "$expected" ]; then
  echo "FAIL: $binary exports" >&2
  diff <(echo "$expected") <(echo "$actual") | sed -n 's/^> /  unexpected: /p; s/^< /  missing:    /p' | head -20 >&2
  echo "  ($(wc -l <<<"$actual") symbols in all)" >&2
  exit 1
fi
echo "$(basename "$binary"): exports only $*"
