#!/usr/bin/env bash
# The LV2 bundle seen through Debian's LV2 tools.
#
#   lv2_checks.sh info BUNDLE        lv2info finds the plug-in, its ports and presets
#   lv2_checks.sh validate BUNDLE    lv2_validate finds nothing to object to
#   lv2_checks.sh render BUNDLE LV2RENDER WAVTOOL KAVRO_RENDER
#                                    the lilv host's render equals kavro-render's
set -euo pipefail

URI="https://kavro.audio/plugins/delay"
cmd="$1"
BUNDLE="$2"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

case "$cmd" in
  info)
    # Only our bundle on the path, so an installed copy cannot answer for it.
    out="$(LV2_PATH="$(dirname "$BUNDLE")" lv2info "$URI")" || fail "lv2info cannot find $URI"
    echo "$out"
    grep -q "Name: *KAVRO Delay$" <<<"$out" || fail "name"
    grep -q "Author Email: *mailto:support@kavro.audio$" <<<"$out" || fail "author e-mail"
    grep -q "Author Homepage: *https://kavro.audio$" <<<"$out" || fail "homepage"
    for symbol in audio_in_1 audio_in_2 audio_out_1 audio_out_2 events latency mode feedback compare; do
      grep -q "Symbol: *$symbol$" <<<"$out" || fail "port $symbol"
    done
    grep -q "Has latency: *yes" <<<"$out" || fail "no latency port"
    for preset in "Start: Default" "Vocals: Vocal Slap" "Bass: Dub Bass Echo" "FX: Octave Up Echo"; do
      grep -q "^	 *$preset$" <<<"$out" || fail "preset $preset"
    done
    presets="$(sed -n '/Presets:/,/^$/p' <<<"$out" | grep -c ':' || true)"
    [ "$presets" -eq 18 ] || fail "expected 17 presets, counted $((presets - 1))" # the heading has a colon too
    echo "lv2info: plug-in, its ports and 17 presets found" ;;

  validate)
    # lv2_validate splits its arguments at spaces: check a copy under a plain name.
    mkdir -p "$WORK/kavro.lv2"
    cp "$BUNDLE"/*.ttl "$WORK/kavro.lv2/"
    (cd "$WORK" && lv2_validate kavro.lv2/*.ttl >"$WORK/report" 2>&1) || true
    grep "^Found" "$WORK/report" || fail "lv2_validate produced no verdict: $(cat "$WORK/report")"
    # One line per finding: the message with its subject, predicate and object.
    awk '/^(error|warning)/ { if (f) print f; f = $0; next }
         /^       / && f { sub(/^ +/, ""); f = f " | " $0; next }
         /^$/ { next }
         { if (f) print f; f = "" }
         END { if (f) print f }' "$WORK/report" >"$WORK/findings"
    echo "lv2_validate: $(wc -l <"$WORK/findings") findings"
    if [ -s "$WORK/findings" ]; then cat "$WORK/findings"; fail "lv2_validate found errors in the bundle's Turtle"; fi ;;

  render)
    LV2RENDER="$3"; WAVTOOL="$4"; KAVRO_RENDER="$5"
    # Settings that leave mix, width and output at their defaults: kavro-render sets
    # everything before it prepares the processor, an LV2 host only after activating
    # it, so a smoothed control would ramp in one and not the other.
    # bpm=N is the host's tempo (a time:Position for the LV2).
    check() {
      local rate="$1" block="$2" preset="$3"; shift 3
      local sets=() lv2sets=()
      for s in "$@"; do
        if [[ "$s" == bpm=* ]]; then sets+=(--bpm "${s#bpm=}"); lv2sets+=(--bpm "${s#bpm=}")
        else sets+=(--set "$s"); lv2sets+=("$s"); fi
      done
      "$WAVTOOL" make "$WORK/in.wav" 3 "$rate"
      "$KAVRO_RENDER" "$WORK/in.wav" "$WORK/ref.wav" --force --bits 32 --tail 2 --block "$block" \
        --preset "$preset" "${sets[@]}" >/dev/null
      "$LV2RENDER" "$BUNDLE" "$URI" "$WORK/in.wav" "$WORK/lv2.wav" --tail 2 --block "$block" \
        --preset "$preset" "${lv2sets[@]}"
      echo -n "$preset $* at $rate Hz, blocks of $block: "
      "$WAVTOOL" diff "$WORK/ref.wav" "$WORK/lv2.wav" || fail "the LV2 render differs from kavro-render's"
    }
    check 48000 512 "Guitar: Ambient Multi-Head" pitch=-7 reverse=1 sync=0 time_ms=250
    check 44100 64 "BGV: Wide Doubler" feedback=70 diffuse=60 hold=0 offset=-30
    check 96000 1000 "Drums: Lo-Fi Drums" mix=30 drive=80 stereo=1
    check 48000 256 "FX: Dub Spiral" bpm=93 feedback=60 ;;

  *)
    echo "usage: lv2_checks.sh info|validate|render BUNDLE ..." >&2; exit 2 ;;
esac
