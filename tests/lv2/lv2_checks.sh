#!/usr/bin/env bash
# The LV2 bundle seen through Debian's LV2 tools.
#
#   lv2_checks.sh info BUNDLE        lv2info finds the plug-in, its ports and presets
#   lv2_checks.sh validate BUNDLE    lv2_validate finds no error of our making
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
    for symbol in audio_in_1 audio_in_2 audio_out_1 audio_out_2 in out latency freeWheeling enabled; do
      grep -q "Symbol: *$symbol$" <<<"$out" || fail "port $symbol"
    done
    [ "$(grep -c "^	Port [0-9]*:$" <<<"$out")" -eq 9 ] || fail "expected 9 ports"
    for preset in "Start: Default" "Vocals: Vocal Slap" "Bass: Dub Bass Echo" "FX: Octave Up Echo"; do
      grep -q "^	 *$preset$" <<<"$out" || fail "preset $preset"
    done
    presets="$(sed -n '/Presets:/,/^$/p' <<<"$out" | grep -c ':' || true)"
    [ "$presets" -eq 18 ] || fail "expected 17 presets, counted $((presets - 1))" # the heading has a colon too
    echo "lv2info: plug-in, 9 ports and 17 presets found" ;;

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
    # What JUCE's own Turtle generator writes and this project cannot change:
    #  - doap:maintainer and doap:release on a plug-in not also typed doap:Project;
    #  - ui:noUserResize listed as extension data and opts:interface as a feature of the UI;
    #  - lv2:portProperty on parameters (lv2:Parameter), where it is defined for ports;
    #  - presets storing the program under an undeclared property plug:Program.
    grep -v -E \
      -e 'Subject not in domain <http://usefulinc.com/ns/doap#Project>' \
      -e 'Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData>.*ui#noUserResize' \
      -e 'Object not in range <http://lv2plug.in/ns/lv2core#Feature>.*options#interface' \
      -e 'Subject not in domain <http://lv2plug.in/ns/lv2core#Port>.*lv2core#portProperty' \
      -e 'Use of undefined property.*plugins/delay:Program' \
      -e 'Property <https://kavro.audio/plugins/delay:Program> has no label' \
      "$WORK/findings" >"$WORK/ours" || true
    echo "lv2_validate: $(wc -l <"$WORK/findings") findings, all from JUCE's Turtle generator unless listed:"
    if [ -s "$WORK/ours" ]; then cat "$WORK/ours"; fail "lv2_validate found errors in our metadata"; fi ;;

  render)
    LV2RENDER="$3"; WAVTOOL="$4"; KAVRO_RENDER="$5"
    # Settings that leave mix, width and output at their defaults: kavro-render sets
    # everything before it prepares the processor, an LV2 host only after activating
    # it, so a smoothed control would ramp in one and not the other.
    check() {
      local rate="$1" block="$2" preset="$3"; shift 3
      local sets=() lv2sets=()
      for s in "$@"; do sets+=(--set "$s"); lv2sets+=("$s"); done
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
    check 96000 1000 "Drums: Lo-Fi Drums" mix=30 drive=80 stereo=1 ;;

  *)
    echo "usage: lv2_checks.sh info|validate|render BUNDLE ..." >&2; exit 2 ;;
esac
