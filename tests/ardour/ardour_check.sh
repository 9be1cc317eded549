#!/usr/bin/env bash
# The plug-in in a real DAW: headless Ardour 7 (ardour7-lua, "None (Dummy)" backend)
# in a private HOME, through session.lua in separate processes (one export each).
#
#   ardour_check.sh VST3|LV2 BUNDLE PLUGIN_VIEW KAVRO_RENDER
#
# BUNDLE is the built .vst3 or .lv2 folder, PLUGIN_VIEW the kavro_plugin_view tool
# (what the plug-in holds, as Lua) and KAVRO_RENDER the offline renderer whose output
# the export must equal. KAVRO_ARDOUR_LV2_PORTS=1 turns on the LV2 checks that need
# the LV2's own control ports (see session.lua); KAVRO_ARDOUR_KEEP=1 keeps the work folder.
set -euo pipefail

FORMAT="$1"; PLUGIN_VIEW="$3"; KAVRO_RENDER="$4"
BUNDLE="$(cd "$2" 2>/dev/null && pwd)" || { echo "FAIL: no bundle at $2" >&2; exit 1; }
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
WORK="$(mktemp -d)"
# KAVRO_ARDOUR_KEEP=1 keeps the session, logs and audio for a look afterwards.
if [ "${KAVRO_ARDOUR_KEEP:-0}" = 1 ]; then echo "work folder: $WORK"; else trap 'rm -rf "$WORK"' EXIT; fi
fail() { echo "FAIL: $*" >&2; exit 1; }

command -v ardour7-lua >/dev/null || fail "ardour7-lua is missing (Debian package ardour; ./kavro test installs it)"

# A HOME of our own: Ardour's settings, caches and plug-in paths, and only our copy of
# the plug-in, so an installed one cannot stand in for the build.
export HOME="$WORK/home"
CONFIG="$HOME/.config/ardour7"
mkdir -p "$CONFIG/scripts" "$CONFIG/export" "$CONFIG/plugin_metadata" "$HOME/.vst3" "$HOME/.lv2"
case "$FORMAT" in
  VST3)
    cp -R "$BUNDLE" "$HOME/.vst3/"
    installed="$HOME/.vst3/$(basename "$BUNDLE")"
    module="$(find "$installed/Contents" -name '*.so' | head -1)"
    # Ardour reads VST3 plug-ins from its scanner's cache only, for the modules its
    # scan log names; the cache counts as current when it is newer than the module,
    # and the scanner stamps it with the module's time in whole seconds.
    touch -d "@$(($(date +%s) - 10))" "$module"
    LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q "$installed" ||
      fail "Ardour's VST3 scanner refused the bundle"
    cat >"$CONFIG/plugin_metadata/scan_log" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<PluginScanLog version="1">
  <PluginScanLogEntry type="VST3" path="$installed" scan-log="" scan-result="0"/>
</PluginScanLog>
EOF
    ;;
  LV2)
    cp -R "$BUNDLE" "$HOME/.lv2/" ;;
  *)
    fail "FORMAT must be VST3 or LV2" ;;
esac
cat >"$CONFIG/config" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="plugin-path-vst3" value="$HOME/.vst3"/>
  </Config>
</Ardour>
EOF

# Exports as 32-bit float WAV at the session rate, nothing added or trimmed.
cat >"$CONFIG/export/kavro-float.format" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<ExportFormatSpecification name="KAVRO float WAV" id="6b1f3c2e-5a0d-4d1e-9c4e-2f7a8b9c0d11" with-cue="false" with-toc="false" with-mp4chaps="false" command="" analyse="false" soundcloud-upload="false">
  <Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" has-sample-format="true" channel-limit="256"/>
  <SampleRate rate="1"/>
  <SRCQuality quality="SRC_SincBest"/>
  <EncodingOptions>
    <Option name="sample-format" value="SF_Float"/>
    <Option name="dithering" value="D_None"/>
    <Option name="tag-metadata" value="false"/>
    <Option name="tag-support" value="false"/>
    <Option name="broadcast-info" value="false"/>
  </EncodingOptions>
  <Processing>
    <Normalize enabled="false" loudness="no" dbfs="0" lufs="-23" dbtp="-1"/>
    <Silence>
      <Start><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></Start>
      <End><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></End>
    </Silence>
  </Processing>
</ExportFormatSpecification>
EOF
cat >"$CONFIG/export/kavro-float.preset" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="0c6f7d4a-8e2b-4b7a-a1d3-5e6f7a8b9c22" name="KAVRO float WAV">
  <ExportFormat id="6b1f3c2e-5a0d-4d1e-9c4e-2f7a8b9c0d11"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
EOF

cp "$HERE/kavro_signal.lua" "$CONFIG/scripts/"
cp "$HERE/kavro_signal.lua" "$WORK/"
"$PLUGIN_VIEW" >"$WORK/view.lua"
mkdir -p "$WORK/export"

status=0
# One step in its own ardour7-lua process; its verdict is its RESULT line, since
# Ardour may crash while it shuts down (also with no plug-in at all). Ardour 7.3 also
# crashes now and then around an export with JUCE's LV2 wrapper (about one reopen in
# ten here): a step that dies of a signal before its result runs once more.
run_step() {
  local step="$1" try code result
  for try in 1 2; do
    code=0
    timeout 300 ardour7-lua "$HERE/session.lua" "$step" "$FORMAT" "$WORK" >"$WORK/$step.log" 2>&1 || code=$?
    grep -v -E "^(\[WARNING\]: Falling back to Reasonable Synth|Butler drops pool trash|lua/unknown direct dispatch)" "$WORK/$step.log" | sed "s/^/[$step] /"
    result="$(grep -E "^RESULT [0-9]+ passed, [0-9]+ failed$" "$WORK/$step.log" | tail -1 || true)"
    [ -z "$result" ] && [ "$code" -gt 128 ] && [ "$try" = 1 ] || break
    echo "[$step] ardour7-lua died of signal $((code - 128)) before its result; running the step again"
    rm -rf "$WORK/export" && mkdir -p "$WORK/export"
    [ "$step" != create ] || rm -rf "$WORK/session"
    [ "$step" != bypass ] || { rm -rf "$WORK/bypass-session" "$WORK/bypass-export"; mkdir -p "$WORK/bypass-export"; }
  done
  [ -n "$result" ] || fail "$step: ardour7-lua ended (status $code) before it gave a result"
  [[ "$result" == *" 0 failed" ]] || status=1
}

run_step create
mapfile -t render_args <"$WORK/render-args"
"$KAVRO_RENDER" "$WORK/input.wav" "$WORK/reference.wav" --force --bits 32 --tail 1 "${render_args[@]}" >/dev/null ||
  fail "kavro-render could not make the reference"
run_step reopen
run_step compare
mkdir -p "$WORK/bypass-export"
run_step bypass
run_step bypassed
exit $status
