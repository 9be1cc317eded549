#!/usr/bin/python3
"""Turns the peer benchmark's results (name|instructions per frame|rt factor lines)
into a Markdown table with our ratios and a bar chart PNG."""
import sys
from PIL import Image, ImageDraw, ImageFont

results, table_path, chart_path = sys.argv[1:4]
rows = []
for line in open(results):
    name, ipf, rt = line.rstrip("\n").split("|")
    rows.append((name, float(ipf), float(rt) if rt not in ("", "inf") else float("inf")))

if not rows:
    sys.exit("peers: no plug-in ran")

ours = {name: ipf for name, ipf, _ in rows if name.startswith("KAVRO")}
default_ipf = ours.get("KAVRO Delay (defaults)")
heavy_ipf = ours.get("KAVRO Delay (heavy)")

out = ["# KAVRO Delay against peer delays", "",
       "Same offline LV2 host, same job: 10 s stereo pink noise at -12 dBFS, 48 kHz, block 256,",
       "delay about 375 ms, feedback 40 %. Instructions per stereo frame counted by callgrind with",
       "the host's own pass-through cost subtracted; real-time factor from interleaved timed passes",
       "(noisy machine: read the instruction counts). Ratio = ours / theirs (below 1: we are cheaper).",
       "Produced by `./kavro bench --peers`.", "",
       "| Plug-in | Instructions / frame | Real-time factor | Ours (defaults) / it | Ours (heavy) / it |",
       "|---|---:|---:|---:|---:|"]
for name, ipf, rt in rows:
    r1 = "%.2f" % (default_ipf / ipf) if default_ipf and ipf > 0 else "-"
    r2 = "%.2f" % (heavy_ipf / ipf) if heavy_ipf and ipf > 0 else "-"
    out.append("| %s | %.1f | %.0f | %s | %s |" % (name, ipf, rt, r1, r2))
open(table_path, "w").write("\n".join(out) + "\n")

# Horizontal bars on a log-free linear scale, ours highlighted.
W, row_h, left, right_pad = 900, 34, 230, 90
H = 60 + row_h * len(rows) + 30
img = Image.new("RGB", (W, H), (24, 30, 27))
d = ImageDraw.Draw(img)
try:
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 14)
    bold = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 16)
except OSError:
    font = bold = ImageFont.load_default()
d.text((20, 18), "Instructions per stereo frame (callgrind, lower is cheaper)", fill=(223, 232, 224), font=bold)
top = max(ipf for _, ipf, _ in rows) or 1
for i, (name, ipf, _) in enumerate(sorted(rows, key=lambda r: r[1])):
    y = 60 + i * row_h
    colour = (93, 255, 142) if name.startswith("KAVRO") else (166, 154, 135)
    w = int((W - left - right_pad) * ipf / top)
    d.text((20, y + 6), name, fill=(223, 232, 224), font=font)
    d.rectangle([left, y + 4, left + max(w, 1), y + row_h - 8], fill=colour)
    d.text((left + w + 8, y + 6), "%.0f" % ipf, fill=(223, 232, 224), font=font)
img.save(chart_path)
