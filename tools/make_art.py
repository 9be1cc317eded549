#!/usr/bin/python3
"""Draws the panel artwork of KAVRO Delay into resources/*.png.

Every image is computed from seeded noise and closed-form shapes, so the same
numpy/Pillow produce the same files. The pictures are authored at twice their
on-screen size; the drawing code relies on a few proportions, kept here as
named constants (lamp lens 0.234 of the width, screw head 0.33 of the width,
knob radii around a 100-pixel cap, plates with 22-pixel corners).

    tools/make_art.py [--out resources] [--sheet docs/art-contact-sheet.png]

Uses Debian's python3-numpy and python3-pil (run with /usr/bin/python3).
"""

import argparse
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFont

# ---------------------------------------------------------------- helpers


def grid(w, h, cx=None, cy=None, ss=1):
    """Sample coordinates in image pixels relative to (cx, cy), default the
    image centre; ss x ss samples per pixel, averaged away by Layers.image."""
    cx = w / 2 if cx is None else cx
    cy = h / 2 if cy is None else cy
    y, x = np.mgrid[0:h * ss, 0:w * ss].astype(np.float64)
    return (x + 0.5) / ss - cx, (y + 0.5) / ss - cy


def polar(x, y):
    return np.hypot(x, y), np.arctan2(y, x)


def clamp01(a):
    return np.clip(a, 0.0, 1.0)


def smoothstep(e0, e1, x):
    t = clamp01((x - e0) / (e1 - e0))
    return t * t * (3 - 2 * t)


SS = 3  # samples per pixel and axis for the round parts


def cover(d, ss=1):
    """Anti-aliased coverage of a shape whose signed distance (negative inside)
    is d, for ss samples per pixel."""
    return clamp01(0.5 - d * ss)


def ring(r, r0, r1, ss=1):
    """Coverage of the annulus r0 <= r <= r1."""
    return clamp01(np.minimum(r - r0, r1 - r) * ss + 0.5)


def rrect_sdf(x, y, x0, y0, x1, y1, radius):
    """Signed distance to a rounded rectangle, negative inside."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius
    qx, qy = np.abs(x - cx) - hx, np.abs(y - cy) - hy
    outside = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0))
    inside = np.minimum(np.maximum(qx, qy), 0)
    return outside + inside - radius


def sdf_normal(d):
    """Unit gradient of a distance field (points outwards)."""
    gy, gx = np.gradient(d)
    n = np.hypot(gx, gy) + 1e-9
    return gx / n, gy / n


def gauss_blur(a, sx, sy, wrap=False):
    """Gaussian blur through the FFT; wrap=True keeps a tile seamless."""
    if sx <= 0 and sy <= 0:
        return a
    h, w = a.shape
    pad = 0 if wrap else int(3 * max(sx, sy)) + 2
    src = a if wrap else np.pad(a, pad, mode="edge")
    fy = np.fft.fftfreq(src.shape[0])[:, None]
    fx = np.fft.fftfreq(src.shape[1])[None, :]
    kernel = np.exp(-2 * (np.pi ** 2) * ((fx * sx) ** 2 + (fy * sy) ** 2))
    out = np.real(np.fft.ifft2(np.fft.fft2(src) * kernel))
    return out if wrap else out[pad:pad + h, pad:pad + w]


def unit(a):
    a = a - a.mean()
    return a / (a.std() + 1e-12)


def angular_noise(rng, theta, bins, sigma):
    """Noise that depends on the angle only: radial streaks of a turned surface."""
    n = rng.standard_normal(bins)
    f = np.fft.fftfreq(bins)
    n = unit(np.real(np.fft.ifft(np.fft.fft(n) * np.exp(-2 * (np.pi * f * sigma) ** 2))))
    pos = (theta / (2 * np.pi) % 1.0) * bins
    i0 = np.floor(pos).astype(int) % bins
    t = pos - np.floor(pos)
    return n[i0] * (1 - t) + n[(i0 + 1) % bins] * t


def radial_noise(rng, r, rmax, sigma):
    """Noise that depends on the radius only: concentric turning marks."""
    n = unit(gauss_blur(rng.standard_normal((1, int(rmax) + 4)), sigma, 0)[0])
    pos = np.clip(r, 0, rmax + 2)
    i0 = np.floor(pos).astype(int)
    t = pos - i0
    return n[i0] * (1 - t) + n[i0 + 1] * t


class Layers:
    """Premultiplied RGBA canvas in floats 0..1, painted back to front."""

    def __init__(self, w, h, ss=1):
        self.ss = ss
        self.rgb = np.zeros((h * ss, w * ss, 3))
        self.a = np.zeros((h * ss, w * ss))

    def over(self, colour, alpha):
        """Paints colour (h, w, 3 array or rgb triple, 0..1) with coverage alpha."""
        alpha = clamp01(alpha)
        colour = np.broadcast_to(np.asarray(colour, dtype=np.float64), self.rgb.shape)
        self.rgb = colour * alpha[..., None] + self.rgb * (1 - alpha[..., None])
        self.a = alpha + self.a * (1 - alpha)

    def image(self, rng):
        rgb, a = self.rgb, self.a[..., None]
        if self.ss > 1:  # box-filter the samples, still premultiplied
            n = self.ss
            h, w = self.a.shape[0] // n, self.a.shape[1] // n
            rgb = rgb.reshape(h, n, w, n, 3).mean(axis=(1, 3))
            a = a.reshape(h, n, w, n, 1).mean(axis=(1, 3))
        rgb = np.where(a > 1e-6, rgb / np.maximum(a, 1e-6), 0)
        return to_image(np.concatenate([rgb, a], axis=2), rng)


def to_image(arr, rng):
    """Floats 0..1 to 8-bit with a little dither so gradients do not band."""
    dither = rng.uniform(-0.5, 0.5, arr.shape) / 255.0
    out = np.clip(np.round((arr + dither) * 255.0), 0, 255).astype(np.uint8)
    if out.shape[2] == 4:
        out[..., 3] = np.where(arr[..., 3] <= 0.0, 0, out[..., 3])
        return Image.fromarray(out, "RGBA")
    return Image.fromarray(out, "RGB")


def grey(v, tint=(1.0, 1.0, 1.0)):
    return clamp01(v[..., None] * np.asarray(tint))


# ---------------------------------------------------------------- the plate

PLATE_SIZE = (1024, 512)
PLATE_MEAN = np.array([17.0, 35.0, 27.0])


def rack_plate(rng):
    """Dark green brushed plate; every texture is periodic, so it tiles both ways."""
    w, h = PLATE_SIZE
    long_fibres = unit(gauss_blur(rng.standard_normal((h, w)), 90, 0.55, wrap=True))
    short_fibres = unit(gauss_blur(rng.standard_normal((h, w)), 12, 0.45, wrap=True))
    grain = unit(gauss_blur(rng.standard_normal((h, w)), 1.2, 0.35, wrap=True))
    mottle = unit(gauss_blur(rng.standard_normal((h, w)), 110, 45, wrap=True))

    # A few hundred long scratches in the brushing direction, wrapping round.
    scratches = np.zeros((h, w))
    xs = np.arange(w)
    for _ in range(420):
        row = rng.integers(0, h)
        start = rng.uniform(0, w)
        length = rng.uniform(60, 520)
        depth = rng.uniform(0.4, 1.0) * rng.choice([-1.0, 1.0], p=[0.35, 0.65])
        along = (xs - start) % w
        profile = np.where(along < length, np.sin(np.pi * np.minimum(along / length, 1.0)) ** 0.6, 0.0)
        scratches[row] += depth * profile
    scratches = gauss_blur(scratches, 1.5, 0.3, wrap=True)

    shade = (0.085 * long_fibres + 0.06 * short_fibres + 0.035 * grain
             + 0.045 * mottle + 0.09 * scratches)
    base = PLATE_MEAN / 255.0
    # Highlights of the streaks pick up a little grey, as bare metal would.
    sheen = np.clip(shade, 0, None)[..., None] * np.array([0.030, 0.028, 0.028])
    rgb = base[None, None, :] * (1.0 + shade[..., None]) + sheen
    rgb *= (base / rgb.reshape(-1, 3).mean(axis=0))[None, None, :]
    return to_image(rgb, rng)


# ---------------------------------------------------------------- buttons

BUTTON_SIZE = (200, 64)
BUTTON_INSET = 3.0
BUTTON_RADIUS = 12.0


def button(rng, pressed):
    """Raised (or pressed) dark plate for toggles and selector segments.

    Drawn as a nine-slice with 22-pixel corners, so the texture varies only
    along y and the rounded corners stay within the corner cells."""
    w, h = BUTTON_SIZE
    x, y = grid(w, h, 0, 0)
    i = BUTTON_INSET
    d = rrect_sdf(x, y, i, i, w - i, h - i, BUTTON_RADIUS)
    nx, ny = sdf_normal(d)
    depth = -d  # distance inside the plate

    out = Layers(w, h)
    # Soft shadow outside the plate, heavier below it.
    ds = rrect_sdf(x, y, i, i + (1.2 if not pressed else 0.4), w - i, h - i + 0.8, BUTTON_RADIUS)
    shadow = np.exp(-np.maximum(ds, 0) ** 2 / (2 * 1.3 ** 2)) * (0.55 if not pressed else 0.4)
    out.over((0, 0, 0), shadow * (ds > -2))

    body = (45.0 if not pressed else 39.0) / 255.0
    yy = (y - i) / (h - 2 * i)
    fibres = unit(gauss_blur(rng.standard_normal((h, 1)), 0, 0.6))[:, 0][:, None]
    v = body * (1.10 - 0.20 * yy) + 0.006 * fibres
    if pressed:
        # Pressed in: the upper wall shades the plate just below it.
        v -= 0.05 * np.exp(-np.maximum(depth, 0) / 3.0) * clamp01(-ny)
        v -= 0.025 * smoothstep(14, 2, y - i)
    # Bevel: the upper rim catches the light, the lower rim falls away.
    top_light = clamp01(-ny) ** 1.5
    bottom = clamp01(ny) ** 1.5
    lip = np.exp(-((depth - 2.4) ** 2) / (2 * 0.7 ** 2))
    v += (0.30 if not pressed else 0.11) * lip * top_light
    v -= 0.10 * np.exp(-((depth - 1.0) ** 2) / (2 * 1.0 ** 2)) * bottom
    v -= 0.06 * np.exp(-((depth - 0.6) ** 2) / 0.8)  # dark outer edge all round
    out.over(grey(v, (1.0, 1.0, 1.03)), cover(d))
    return out.image(rng)


# ---------------------------------------------------------------- lamps

LAMP_SIZE = 48
LAMP_LENS = 0.234 * LAMP_SIZE  # 11.23: the toggle scales the image by this
GLOW_RADIUS = 21.0


def lamp_off(rng):
    s = LAMP_SIZE
    x, y = grid(s, s, ss=SS)
    r, th = polar(x, y)
    out = Layers(s, s, SS)

    rs = np.hypot(x, y - 1.2)
    shadow = 0.62 * (1 - smoothstep(12.8, 18.0, rs))
    out.over((0, 0, 0), shadow)

    # Bezel: a thin turned ring lit from above.
    light = 0.5 - 0.5 * (y / np.maximum(r, 1e-6))
    bead = np.exp(-((r - 12.55) ** 2) / (2 * 0.45 ** 2))
    bezel = 0.30 + 0.50 * bead * (0.45 + 0.55 * light)
    out.over(grey(bezel), ring(r, 11.35, 13.3, SS))

    # Dark glass lens: warm-black body, darker at the rim, faint Fresnel rings.
    t = r / LAMP_LENS
    glass = 0.12 - 0.07 * t ** 2 + 0.012 * np.cos(r * 2.2) * (t < 0.85)
    lens = grey(glass, (1.0, 0.88, 0.80))
    out.over(lens, cover(r - LAMP_LENS, SS))
    # Reflections of the room: a soft window at upper left, a faint crescent below.
    hx, hy = x + 3.6, y + 4.2
    spot = np.exp(-(hx ** 2 / (2 * 2.6 ** 2) + hy ** 2 / (2 * 1.8 ** 2)))
    out.over((1, 1, 1), 0.42 * spot * cover(r - LAMP_LENS, SS))
    crescent = ring(r, 8.4, 10.2, SS) * clamp01(y / np.maximum(r, 1e-6) * 1.4 - 0.3)
    out.over((1, 1, 1), 0.07 * crescent)
    return out.image(rng)


def lamp_glow(rng):
    s = LAMP_SIZE
    x, y = grid(s, s)
    r = np.hypot(x, y)
    # Linear fall-off; the four centre pixels (r = 0.71) get the full 246.
    a = (246.0 / 255.0) * clamp01((GLOW_RADIUS - r) / (GLOW_RADIUS - 0.75))
    rgba = np.dstack([np.ones_like(a), np.ones_like(a), np.ones_like(a), a])
    return to_image(rgba, rng)


# ---------------------------------------------------------------- knob

KNOB_SIZE = 320
KNOB_UNIT = 100.0  # the knob radius k of the drawing code, in image pixels
CAP_R = 85.0
COLLAR_R = 105.0
RIM_IN, RIM_OUT = 109.0, 113.0
SKIRT_R = 125.0
SHADOW_END = 158.0


def rack_knob(rng):
    s = KNOB_SIZE
    x, y = grid(s, s, ss=SS)
    r, th = polar(x, y)
    ny = y / np.maximum(r, 1e-6)
    light = 0.5 - 0.5 * ny  # 1 at the top, 0 at the bottom
    out = Layers(s, s, SS)

    rs = np.hypot(x, y - 7.0)
    shadow = 0.7 * (1 - smoothstep(SKIRT_R - 10, SHADOW_END - 7, rs)) ** 1.6
    out.over((0, 0, 0), shadow)

    # Outer skirt: dark anodised metal with a lit upper chamfer.
    turn = radial_noise(rng, r, s, 0.8)
    skirt = 0.11 + 0.05 * light + 0.008 * turn
    skirt += 0.22 * np.exp(-((r - (SKIRT_R - 1.6)) ** 2) / 1.2) * light ** 2
    skirt -= 0.05 * np.exp(-((r - (RIM_OUT + 1.0)) ** 2) / 2.0)
    out.over(grey(skirt, (1.0, 1.0, 1.04)), cover(r - SKIRT_R, SS))

    # Bright metal rim, a rounded bead lit from above.
    bead = np.cos(clamp01((r - RIM_IN) / (RIM_OUT - RIM_IN)) * np.pi - np.pi / 2)
    rim = 0.42 + 0.40 * bead * (0.35 + 0.65 * light) + 0.02 * turn
    rim += 0.12 * np.exp(-((r - (RIM_IN + 1.2)) ** 2) / 0.6) * light
    out.over(grey(rim, (1.0, 1.01, 1.04)), ring(r, RIM_IN, RIM_OUT, SS))

    # Dark collar between the cap and the rim, with fine turning marks.
    collar = 0.085 + 0.03 * light + 0.012 * radial_noise(rng, r, s, 0.6)
    collar -= 0.05 * np.exp(-(r - CAP_R) / 3.0) * (r > CAP_R)  # occlusion under the cap
    collar += 0.05 * np.exp(-((r - (RIM_IN - 1.0)) ** 2) / 1.5) * (1 - light)
    out.over(grey(collar, (1.0, 1.0, 1.05)), ring(r, CAP_R - 1, RIM_IN, SS))

    # Silver cap, brushed in circles: the highlight runs along radii (conical look).
    streaks = angular_noise(rng, th, 1024, 1.0)
    fine = angular_noise(rng, th, 4096, 1.0)
    rings = radial_noise(rng, r, s, 0.5)
    lobes = np.cos(2 * (th + np.pi / 4))  # bright along upper-left and lower-right
    sharp = np.sign(lobes) * np.abs(lobes) ** 1.7
    centre_fade = smoothstep(2.0, 14.0, r)
    cap = (0.60 + 0.20 * sharp + 0.05 * np.cos(4 * th + 0.4) + 0.04 * light
           + centre_fade * (0.045 * streaks + 0.03 * fine) + 0.012 * rings)
    # Chamfer round the cap edge, lit on the upper side.
    chamfer = smoothstep(CAP_R - 5.0, CAP_R - 1.5, r)
    cap = cap * (1 - chamfer) + chamfer * (0.30 + 0.62 * light ** 1.4)
    cap -= 0.08 * np.exp(-r ** 2 / (2 * 2.2 ** 2))  # centre dimple of the turning
    out.over(grey(cap, (0.985, 0.995, 1.03)), cover(r - CAP_R, SS))
    return out.image(rng)


# ---------------------------------------------------------------- screw

SCREW_SIZE = 56
SCREW_HEAD = 0.33 * SCREW_SIZE  # 18.48: the rack slot scales the image by this
SLOT_ANGLE = np.radians(28.0)


def screw(rng):
    s = SCREW_SIZE
    x, y = grid(s, s, ss=SS)
    r, th = polar(x, y)
    out = Layers(s, s, SS)
    R = SCREW_HEAD

    sh = gauss_blur(cover(np.hypot(x - 0.6, y - 2.0) - R, SS), 2.4 * SS, 2.4 * SS)
    out.over((0, 0, 0), 0.65 * sh)

    # Cheese head: nearly flat on top, rounding off towards the edge; lit
    # from the upper left, with fine turning marks.
    t = clamp01(r / R)
    tilt = np.minimum(0.22 * t + 0.7 * smoothstep(0.62, 1.0, t), 0.95)
    ux_r, uy_r = x / np.maximum(r, 1e-6), y / np.maximum(r, 1e-6)
    nxs, nys, nz = tilt * ux_r, tilt * uy_r, np.sqrt(1 - tilt ** 2)
    lx, ly, lz = -0.42, -0.62, 0.66
    lam = clamp01(nxs * lx + nys * ly + nz * lz)
    hvx, hvy, hvz = lx, ly, lz + 1
    hn = np.sqrt(hvx ** 2 + hvy ** 2 + hvz ** 2)
    specular = clamp01((nxs * hvx + nys * hvy + nz * hvz) / hn) ** 12
    turn = radial_noise(rng, r, s, 0.35)
    head = 0.10 + 0.42 * lam + 0.22 * specular + 0.012 * turn
    metal = grey(head, (1.0, 1.0, 1.04))

    # The slot: a dark channel across the head; the wall facing the light shows.
    ux, uy = np.cos(SLOT_ANGLE), np.sin(SLOT_ANGLE)
    across = -x * uy + y * ux  # distance across the slot
    half = 2.1
    slot_cov = clamp01((half - np.abs(across)) * SS + 0.5) * cover(r - (R - 0.6), SS)
    wall = smoothstep(-half, half, across)  # 0 on the shaded wall, 1 on the lit one
    slot_v = 0.05 + 0.16 * wall ** 3
    metal = metal * (1 - slot_cov[..., None]) + grey(slot_v) * slot_cov[..., None]
    # A bright lip along the slot's lower edge, a dark one along the upper.
    lip = np.exp(-((across - half - 0.6) ** 2) / 0.5) * cover(r - R, SS)
    metal = clamp01(metal + 0.12 * lip[..., None])
    out.over(metal, cover(r - R, SS))
    return out.image(rng)


# ---------------------------------------------------------------- glass

GLASS_SIZE = (512, 320)
GLASS_MAX_ALPHA = 76


def glass(rng):
    """White reflection layer: a diagonal sheen over the upper half only."""
    w, h = GLASS_SIZE
    x, y = grid(w, h, 0, 0)
    # Edge of the reflected window: from (0, 0.56 h) up to (w, 0.14 h).
    edge = 0.56 * h - 0.42 * h * (x / w)
    above = edge - y
    slope = np.hypot(1.0, 0.42 * h / w)
    dist = above / slope
    band = cover(-dist) * (0.22 + 0.78 * np.exp(-np.maximum(dist, 0) / 55.0))
    # A thin secondary streak, as from a second pane.
    streak_edge = 0.56 * h - 0.42 * h * (x / w) - 0.17 * h
    sd = (streak_edge - y) / slope
    streak = np.exp(-((sd - 0.0) ** 2) / (2 * 3.0 ** 2)) * 0.35
    a = clamp01(band * (1 - 0.3 * streak) + streak)
    a *= 1 - smoothstep(0.55 * w, 1.0 * w, x) * 0.35  # sheen thins to the right
    a *= (GLASS_MAX_ALPHA - 1) / 255.0
    a = np.where(y > 0.6 * h, 0.0, a)
    rgba = np.dstack([np.ones_like(a), np.ones_like(a), np.ones_like(a), a])
    return to_image(rgba, rng)


# ---------------------------------------------------------------- recess

RECESS_SIZE = 320
RECESS_BORDER = 9.0
RECESS_RADIUS = 14.0
RECESS_SHADOW = 18.0  # the inner shadow ends inside the 28-pixel corner cells


def recess(rng):
    s = RECESS_SIZE
    x, y = grid(s, s, 0, 0)
    out = Layers(s, s)
    outer = rrect_sdf(x, y, 0.5, 0.5, s - 0.5, s - 0.5, RECESS_RADIUS)
    b = RECESS_BORDER
    inner = rrect_sdf(x, y, b, b, s - b, s - b, RECESS_RADIUS - b * 0.6)
    nx, ny = sdf_normal(inner)

    # Frame: the sloped wall of the recess, dark, its lower side catching light.
    frame_v = 0.035 + 0.05 * clamp01(ny) ** 2 + 0.004 * unit(rng.standard_normal((s, s)))
    frame_cov = cover(outer) * clamp01(inner + 0.5)
    out.over(grey(frame_v, (1.0, 1.0, 1.04)), frame_cov)
    lip = np.exp(-((outer + 0.8) ** 2) / 0.5) * clamp01(ny) ** 1.5
    out.over((1, 1, 1), 0.16 * lip * cover(outer))

    # Inner shadow: deepest under the upper wall, gone after RECESS_SHADOW.
    depth = np.maximum(-inner, 0)
    upper = 0.55 + 0.45 * clamp01(-ny)
    shade = 0.72 * (1 - smoothstep(0, RECESS_SHADOW, depth)) ** 2 * upper
    out.over((0, 0, 0), shade * cover(inner))
    return out.image(rng)


# ---------------------------------------------------------------- main

ART = [
    ("button_up.png", lambda rng: button(rng, False), BUTTON_SIZE, "RGBA"),
    ("button_down.png", lambda rng: button(rng, True), BUTTON_SIZE, "RGBA"),
    ("lamp_off.png", lamp_off, (LAMP_SIZE, LAMP_SIZE), "RGBA"),
    ("lamp_glow.png", lamp_glow, (LAMP_SIZE, LAMP_SIZE), "RGBA"),
    ("rack_knob.png", rack_knob, (KNOB_SIZE, KNOB_SIZE), "RGBA"),
    ("rack_plate.png", rack_plate, PLATE_SIZE, "RGB"),
    ("screw.png", screw, (SCREW_SIZE, SCREW_SIZE), "RGBA"),
    ("glass.png", glass, GLASS_SIZE, "RGBA"),
    ("recess2.png", recess, (RECESS_SIZE, RECESS_SIZE), "RGBA"),
]


def contact_sheet(images, path):
    """All images on one page, each over the plate colour and at 1:1."""
    pad, label_h = 16, 22
    order = [name for name, *_ in ART]
    cols = [["rack_plate.png"], ["rack_knob.png", "recess2.png"],
            ["glass.png", "button_up.png", "button_down.png", "lamp_off.png",
             "lamp_glow.png", "screw.png"]]
    assert sorted(sum(cols, [])) == sorted(order)
    col_w = [max(images[n].width for n in c) + 2 * pad for c in cols]
    col_h = [sum(images[n].height + label_h + pad for n in c) + pad for c in cols]
    sheet = Image.new("RGB", (sum(col_w), max(col_h)), (38, 40, 39))
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 13)
    draw = ImageDraw.Draw(sheet)
    x0 = 0
    for c, cw in zip(cols, col_w):
        y = pad
        for n in c:
            im = images[n]
            draw.text((x0 + pad, y), f"{n}  {im.width}x{im.height} {im.mode}",
                      fill=(220, 226, 220), font=font)
            y += label_h
            backdrop = Image.new("RGB", im.size, (17, 35, 27))
            if n == "lamp_glow.png":
                backdrop = Image.new("RGB", im.size, (10, 10, 10))
            if n == "glass.png":
                backdrop = Image.new("RGB", im.size, (8, 12, 9))
            if im.mode == "RGBA":
                backdrop.paste(im, (0, 0), im)
            else:
                backdrop = im
            sheet.paste(backdrop, (x0 + pad, y))
            y += im.height + pad
        x0 += cw
    sheet.save(path, optimize=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "resources"))
    parser.add_argument("--sheet", help="also write a contact sheet of all images here")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    images = {}
    for index, (name, draw, size, mode) in enumerate(ART):
        im = draw(np.random.default_rng(1000 + index))
        assert im.size == tuple(size) and im.mode == mode, (name, im.size, im.mode)
        im.save(os.path.join(args.out, name), optimize=True)
        images[name] = im
        print(f"{name}: {im.width}x{im.height} {im.mode}")
    if args.sheet:
        contact_sheet(images, args.sheet)
        print(f"contact sheet: {args.sheet}")


if __name__ == "__main__":
    main()
