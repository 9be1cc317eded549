#!/usr/bin/python3
"""Draws what each delay character does to its echoes into docs/characters.png, with the
figures behind it in docs/characters.md.

Every picture is measured from audio rendered through the plug-in by kavro-render at
48 kHz: for each character, the spectra of its first three echoes (of a noise burst,
relative to the burst) and their pitch wobble (of a 1 kHz tone); and the drive's spectrum
of a steady tone at a few settings. The same renders, numpy and Pillow make the same files.

    tools/plots/make_plots.py --render build/tools/render/kavro-render [--out docs]

Uses Debian's python3-numpy and python3-pil (run with /usr/bin/python3).
"""

import argparse
import os
import struct
import subprocess
import tempfile

import numpy as np
from PIL import Image, ImageDraw, ImageFont

RATE = 48000
CHARACTERS = ["Digital", "Tape", "Analog", "Multi-Head", "Lo-Fi"]
# Settings every render shares: the wet signal alone, in Stereo layout, with nothing
# after the engine changing it.
COMMON = {"sync": "off", "stereo": "Stereo", "mix": "100", "duck": "0", "width": "100",
          "gain_match": "off", "compare": "off", "output": "0", "pan": "0", "pitch": "0",
          "diffuse": "0", "reverse": "off", "hold": "off", "offset": "0"}

# ---------------------------------------------------------------- audio files


def write_wav(path, samples):
    """A mono 24-bit WAV file at RATE."""
    ints = np.clip(np.round(samples * 8388607.0), -8388608, 8388607).astype("<i4")
    data = ints.view(np.uint8).reshape(-1, 4)[:, :3].tobytes()
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 3, 3, 24)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_wav(path):
    """The first channel of a PCM or float WAV file, as float64."""
    with open(path, "rb") as f:
        blob = f.read()
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(blob):
        tag, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = blob[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
            if fmt[0] == 0xFFFE:  # extensible: the subformat's first two bytes
                fmt = (struct.unpack("<H", body[24:26])[0],) + fmt[1:]
        elif tag == b"data":
            data = body
        pos += 8 + size + (size & 1)
    kind, channels, _, _, _, bits = fmt
    if kind == 3:
        x = np.frombuffer(data, dtype="<f4").astype(np.float64)
    elif bits == 24:
        raw = np.frombuffer(data, dtype=np.uint8).reshape(-1, 3)
        x = (raw[:, 0].astype(np.int32) | (raw[:, 1].astype(np.int32) << 8)
             | (raw[:, 2].astype(np.int8).astype(np.int32) << 16)) / 8388608.0
    else:
        x = np.frombuffer(data, dtype="<i2") / 32768.0
    return x[0::channels] if channels > 1 else x


class Renderer:
    def __init__(self, exe, work):
        self.exe, self.work, self.count = exe, work, 0

    def __call__(self, samples, settings, tail):
        self.count += 1
        src = os.path.join(self.work, "in%d.wav" % self.count)
        dst = os.path.join(self.work, "out%d.wav" % self.count)
        write_wav(src, samples)
        args = [self.exe, "--force", "--tail", str(tail)]
        for key, value in {**COMMON, **settings}.items():
            args += ["--set", "%s=%s" % (key, value)]
        subprocess.run(args + [src, dst], check=True, stdout=subprocess.DEVNULL)
        return read_wav(dst)

# ---------------------------------------------------------------- measurements


def noise(n, seed):
    return np.random.RandomState(seed).uniform(-1.0, 1.0, n)


def smoothed_db(power, freqs, centres, fraction=6):
    """Mean power in bands of 1/fraction octave around each centre, in dB."""
    out = []
    for c in centres:
        lo, hi = c * 2 ** (-0.5 / fraction), c * 2 ** (0.5 / fraction)
        sel = (freqs >= lo) & (freqs < hi)
        out.append(10 * np.log10(max(power[sel].mean(), 1e-20)))
    return np.array(out)


def pitch_cents(x, f0, hop=64):
    """The pitch of a tone near f0 over time, in cents: shifted down by f0, low-passed by
    three moving averages two periods long, and read off the phase advance per hop."""
    n = np.arange(len(x))
    z = x * np.exp(-2j * np.pi * f0 * n / RATE)
    length = int(round(2 * RATE / f0))
    kernel = np.ones(length) / length
    for _ in range(3):
        z = np.convolve(z, kernel, mode="valid")
    turn = np.angle(z[hop::hop] * np.conj(z[:-hop:hop])) / (2 * np.pi)
    return 1200 * np.log2((f0 + turn * RATE / hop) / f0)


def kaiser_spectrum(x):
    """Power spectrum (dB re a full-scale sine) of x with a Kaiser window (beta 20)."""
    w = np.kaiser(len(x), 20.0)
    magnitude = np.abs(np.fft.rfft(x * w)) * 2 / w.sum()
    return np.fft.rfftfreq(len(x), 1 / RATE), 20 * np.log10(np.maximum(magnitude, 1e-12))


def echo_spectra(render, mode):
    """Responses of the first three echoes to an 80 ms noise burst, in dB re the burst."""
    period = 0.5
    burst = int(0.08 * RATE)
    x = np.zeros(int(0.3 * RATE))
    x[:burst] = 0.25 * noise(burst, 1)
    # Multi-Head's first three echoes are its heads, a third of the delay apart: without
    # feedback, so its repeats do not overlap them.
    multi = mode == "Multi-Head"
    y = render(x, {"mode": mode, "time_ms": str(int(period * 1000)), "feedback": "0" if multi else "60"}, 1.8)
    spacing = period / 3 if multi else period
    # Each echo whole (the burst and the filters' tails), zero-padded; so is the burst.
    before, length, fft = int(0.005 * RATE), int(0.15 * RATE), 16384
    freqs = np.fft.rfftfreq(fft, 1 / RATE)
    ref = np.abs(np.fft.rfft(x[:length], fft)) ** 2
    centres = 1000 * 2 ** (np.arange(-26, 25) / 6.0)
    centres = centres[(centres >= 50) & (centres <= 22000)]
    curves = []
    for k in (1, 2, 3):
        start = int(k * spacing * RATE) - before
        seg = np.abs(np.fft.rfft(y[start:start + length], fft)) ** 2
        curves.append(smoothed_db(seg, freqs, centres) - smoothed_db(ref, freqs, centres))
    return centres, curves


def echo_wobble(render, mode):
    """Pitch of the first three echoes of a 1 kHz tone, in cents over time. Multi-Head's
    heads come a third of the delay apart, so its tone is short enough not to overlap them
    (and without feedback)."""
    multi = mode == "Multi-Head"
    length, spacing = (0.6, 2.0 / 3) if multi else (1.6, 2.0)
    tone = 0.25 * np.sin(2 * np.pi * 1000 * np.arange(int(length * RATE)) / RATE)
    y = render(tone, {"mode": mode, "time_ms": "2000", "feedback": "0" if multi else "60"}, 6.5)
    traces = []
    for k in (1, 2, 3):
        start = int((spacing * k + 0.05) * RATE)
        traces.append(pitch_cents(y[start:start + int((length - 0.15) * RATE)], 1000.0))
    return traces


def drive_spectrum(render, hz, drive):
    """The steady echo of a sine at -3 dBFS through Digital at a drive, wide open filters."""
    x = 0.70794578 * np.sin(2 * np.pi * hz * np.arange(int(1.5 * RATE)) / RATE)
    y = render(x, {"mode": "Digital", "time_ms": "100", "feedback": "0", "mod": "0",
                   "hpf": "20", "lpf": "20000", "drive": str(drive)}, 0.2)
    return kaiser_spectrum(y[int(0.5 * RATE):int(0.5 * RATE) + 32768])


def harmonic_levels(freqs, db, f0):
    """The level of each harmonic of f0 below Nyquist, in dB re the fundamental."""
    fund = db[np.argmin(np.abs(freqs - f0))]
    out = []
    for h in range(1, int(RATE / 2 / f0)):
        sel = np.abs(freqs - h * f0) <= 10
        out.append(db[sel].max() - fund)
    return out


def peaks(db, floor):
    """Indices of local maxima above a floor, at least 20 bins from a stronger one."""
    idx = [i for i in range(1, len(db) - 1) if db[i] > floor and db[i] >= db[i - 1] and db[i] >= db[i + 1]]
    return [i for i in idx if db[i] >= db[max(0, i - 20):i + 21].max()]


def strongest_inharmonic(freqs, db, f0, top=20000.0):
    """The strongest component away from every harmonic of f0, in dB re the fundamental."""
    fund = db[np.argmin(np.abs(freqs - f0))]
    away = np.abs(freqs - np.round(freqs / f0) * f0) > 25
    sel = away & (freqs > 20) & (freqs <= top)
    i = np.argmax(np.where(sel, db, -400))
    return db[i] - fund, freqs[i]

# ---------------------------------------------------------------- drawing

INK = (34, 36, 40)
GRID = (222, 224, 228)
GRID_DARK = (170, 172, 178)
AXIS = (120, 124, 132)
ECHO_COLOURS = [(214, 92, 38), (46, 120, 196), (70, 150, 90)]
DRIVE_COLOURS = [(150, 150, 150), (70, 150, 90), (46, 120, 196), (214, 92, 38)]


class Panel:
    """A plot area with linear or logarithmic x and linear y."""

    def __init__(self, draw, font, box, xrange, yrange, logx, title, xlabel, ylabel):
        self.d, self.font, self.box = draw, font, box
        self.x0, self.x1 = xrange
        self.y0, self.y1 = yrange
        self.logx = logx
        left, top, right, bottom = box
        draw.rectangle(box, outline=AXIS, fill=(255, 255, 255))
        draw.text((left, top - 20), title, font=font, fill=INK)
        draw.text((right - draw.textlength(xlabel, font=font), bottom + 20), xlabel, font=font, fill=AXIS)
        draw.text((left - 44, top - 20), ylabel, font=font, fill=AXIS)

    def px(self, x, y):
        left, top, right, bottom = self.box
        if self.logx:
            fx = (np.log10(x) - np.log10(self.x0)) / (np.log10(self.x1) - np.log10(self.x0))
        else:
            fx = (x - self.x0) / (self.x1 - self.x0)
        fy = (y - self.y0) / (self.y1 - self.y0)
        return left + fx * (right - left), bottom - fy * (bottom - top)

    def grid(self, xticks, yticks, xfmt, yfmt):
        left, top, right, bottom = self.box
        for x in xticks:
            px, _ = self.px(x, self.y0)
            self.d.line([(px, top), (px, bottom)], fill=GRID)
            label = xfmt(x)
            self.d.text((px - self.d.textlength(label, font=self.font) / 2, bottom + 3), label, font=self.font, fill=AXIS)
        for y in yticks:
            _, py = self.px(self.x0, y)
            self.d.line([(left, py), (right, py)], fill=GRID)
            label = yfmt(y)
            self.d.text((left - 6 - self.d.textlength(label, font=self.font), py - 7), label, font=self.font, fill=AXIS)
        self.d.rectangle(self.box, outline=AXIS)

    def curve(self, xs, ys, colour, width=2):
        left, top, right, bottom = self.box
        pts = []
        for x, y in zip(xs, ys):
            px, py = self.px(x, min(max(y, self.y0), self.y1))
            pts.append((px, py))
        self.d.line(pts, fill=colour, width=width, joint="curve")

    def legend(self, items):
        left, top, right, _ = self.box
        x = right - 8
        for label, colour in reversed(items):
            w = self.d.textlength(label, font=self.font)
            x -= w
            self.d.text((x, top + 6), label, font=self.font, fill=colour)
            x -= 16


def khz(x):
    return ("%g k" % (x / 1000)) if x >= 1000 else "%g" % x


def draw(results, path):
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 13)
    bold = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 16)
    width, row = 1600, 290
    height = 90 + row * (len(CHARACTERS) + 1) + 30
    img = Image.new("RGB", (width, height), (246, 246, 244))
    d = ImageDraw.Draw(img)
    d.text((40, 20), "KAVRO Delay: the first three echoes of each character at 48 kHz, and the drive",
           font=bold, fill=INK)
    d.text((40, 44), "Rendered by kavro-render with the plug-in's defaults (Mod 20 %, Drive 15 %, HPF 120 Hz, "
           "LPF 9 kHz), Stereo, Mix 100 %, Feedback 60 %. Regenerate with ./kavro plots.", font=font, fill=AXIS)
    for i, name in enumerate(CHARACTERS):
        top = 100 + row * i
        centres, curves = results["spectra"][name]
        p = Panel(d, font, (90, top, 770, top + row - 70), (50, 22000), (-60, 6), True,
                  "%s: echo spectra (re the input)" % name, "Hz", "dB")
        p.grid([50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000], range(-60, 1, 10), khz, str)
        for k, c in enumerate(curves):
            p.curve(centres, c, ECHO_COLOURS[k])
        p.legend([("echo %d" % (k + 1), ECHO_COLOURS[k]) for k in range(3)])

        traces = results["wobble"][name]
        span = max(10, int(np.ceil(max(np.abs(t).max() for t in traces) / 10.0)) * 10)
        q = Panel(d, font, (880, top, 1560, top + row - 70), (0, 1.45), (-span, span), False,
                  "%s: pitch of each echo of a 1 kHz tone" % name, "seconds into the echo", "cents")
        q.grid([0, 0.25, 0.5, 0.75, 1.0, 1.25], np.linspace(-span, span, 5), lambda x: "%g" % x, lambda y: "%+g" % y if y else "0")
        for k, t in enumerate(traces):
            q.curve(np.arange(len(t)) * 64 / RATE, t, ECHO_COLOURS[k])
        q.legend([("echo %d" % (k + 1), ECHO_COLOURS[k]) for k in range(3)])

    top = 100 + row * len(CHARACTERS)
    p = Panel(d, font, (90, top, 770, top + row - 70), (0, 24000), (-140, 5), False,
              "Drive: odd harmonics of a 1 kHz sine at -3 dBFS through Digital, re the fundamental", "Hz", "dB")
    p.grid(range(0, 24001, 4000), range(-140, 1, 20), khz, str)
    for k, (drive, (freqs, db)) in enumerate(results["drive1k"]):
        levels = harmonic_levels(freqs, db, 1000.0)[0::2]  # tanh makes odd harmonics only
        hs = [h * 1000.0 for h in range(1, 2 * len(levels), 2)]
        p.curve(hs, levels, DRIVE_COLOURS[k], width=1)
        for h, level in zip(hs, levels):
            if level > -140:
                x, y = p.px(h, level)
                d.ellipse((x - 3, y - 3, x + 3, y + 3), fill=DRIVE_COLOURS[k])
    p.legend([("drive %d %%" % dv, DRIVE_COLOURS[k]) for k, (dv, _) in enumerate(results["drive1k"])])

    freqs, db = results["drive5k"]
    q = Panel(d, font, (880, top, 1560, top + row - 70), (0, 24000), (-140, 5), False,
              "Drive 100 %: a 5 kHz sine at -3 dBFS, re the fundamental; red: aliasing", "Hz", "dB")
    q.grid(range(0, 24001, 4000), range(-140, 1, 20), khz, str)
    fund = db[np.argmin(np.abs(freqs - 5000))]
    q.curve(freqs, db - fund, GRID_DARK, width=1)
    for i in peaks(db - fund, -140):
        x, y = q.px(freqs[i], db[i] - fund)
        harmonic = abs(freqs[i] - round(freqs[i] / 5000) * 5000) <= 25
        colour = ECHO_COLOURS[1] if harmonic else ECHO_COLOURS[0]
        d.ellipse((x - 3, y - 3, x + 3, y + 3), fill=colour)
    q.legend([("harmonic", ECHO_COLOURS[1]), ("aliasing", ECHO_COLOURS[0])])
    img.save(path, optimize=True)

# ---------------------------------------------------------------- the page


def write_markdown(results, path):
    lines = [
        "# The characters, measured",
        "",
        "![Echo spectra, pitch wobble and drive of each character](characters.png)",
        "",
        "`./kavro plots` renders test signals through the plug-in with `kavro-render` at 48 kHz",
        "and draws this picture from them (`tools/plots/make_plots.py`). Every render uses the",
        "defaults (Mod 20 %, Drive 15 %, HPF 120 Hz, LPF 9 kHz) with Stereo layout, Mix 100 %",
        "and Feedback 60 %, so each echo is one more pass through the character's repeat path.",
        "",
        "- **Left**: the spectrum of the first three echoes of an 80 ms noise burst, relative to",
        "  the burst (1/6-octave bands). Multi-Head's first three echoes are its three heads",
        "  (rendered without feedback, so its repeats do not overlap them).",
        "- **Right**: the pitch of the first three echoes of a 1.6 s tone at 1 kHz, in cents: the",
        "  wow, flutter and drift of the character.",
        "- **Bottom**: the drive's spectrum for a steady sine through Digital with the filters wide",
        "  open. Harmonics are the drive's sound; anything between them is aliasing.",
        "",
        "| character | level at 1 / 5 / 10 kHz, first echo (dB) | wobble of the first echo, RMS / peak (cents) |",
        "|---|---|---|",
    ]
    for name in CHARACTERS:
        centres, curves = results["spectra"][name]
        at = [curves[0][np.argmin(np.abs(centres - f))] for f in (1000, 5000, 10000)]
        t = results["wobble"][name][0]
        t = t - t.mean()
        lines.append("| %s | %.1f / %.1f / %.1f | %.1f / %.1f |" % (name, at[0], at[1], at[2],
                                                                   np.sqrt((t ** 2).mean()), np.abs(t).max()))
    lines += ["", "| drive (1 kHz, Digital) | 3rd harmonic (dB) | 5th harmonic (dB) | 7th harmonic (dB) |",
              "|---|---|---|---|"]
    for drive, (freqs, db) in results["drive1k"]:
        h = harmonic_levels(freqs, db, 1000.0)
        lines.append("| %d %% | %.1f | %.1f | %.1f |" % (drive, h[2], h[4], h[6]))
    freqs, db = results["drive5k"]
    level, hz = strongest_inharmonic(freqs, db, 5000.0)
    level_all, hz_all = strongest_inharmonic(freqs, db, 5000.0, top=24000.0)
    lines += ["", "A 5 kHz sine at drive 100 %%: the strongest inharmonic component below 20 kHz is"
              " %.1f dB re the fundamental, at %.1f kHz; up to 24 kHz %.1f dB, at %.1f kHz."
              % (level, hz / 1000, level_all, hz_all / 1000), ""]
    with open(path, "w") as f:
        f.write("\n".join(lines))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--render", required=True, help="the kavro-render executable")
    ap.add_argument("--out", default="docs", help="folder for characters.png and characters.md")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as work:
        render = Renderer(args.render, work)
        results = {"spectra": {}, "wobble": {}}
        for name in CHARACTERS:
            results["spectra"][name] = echo_spectra(render, name)
            results["wobble"][name] = echo_wobble(render, name)
        results["drive1k"] = [(dv, drive_spectrum(render, 1000, dv)) for dv in (0, 15, 50, 100)]
        results["drive5k"] = drive_spectrum(render, 5000, 100)
    os.makedirs(args.out, exist_ok=True)
    draw(results, os.path.join(args.out, "characters.png"))
    write_markdown(results, os.path.join(args.out, "characters.md"))
    print("wrote %s and %s" % (os.path.join(args.out, "characters.png"), os.path.join(args.out, "characters.md")))


if __name__ == "__main__":
    main()
