#!/usr/bin/env python3
"""Draws the installer's artwork and writes it as XPM C++ sources.

  gui/images/logo_xpm.cpp        logo strip, 493 x 52, 35 colours, 1 char/pixel
  gui/images/icon_green_xpm.cpp  window icon, 48 x 48, 663 colours (one of
                                 them transparent), 2 chars/pixel

Everything is drawn here from scratch: a green disc emblem with a "D" and two
signal arcs, the name "DIRoverizo" in a small pixel font defined below, and
the word "Setup". Pixels are supersampled (4 x 4) for smooth edges and the
colours are then reduced by median cut to exactly the wanted count, so the
output is the same on every run.

Usage: scripts/make-artwork.py [project root]   (default: the script's parent)
"""
import math
import os
import sys

SS = 4  # supersamples per pixel along each axis

# ---------------------------------------------------------------- pixel font
# Rows top-down; '#' filled. Capitals and x-height letters share a baseline
# at row 6; rows 7-8 are the descender.
FONT = {
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "I": ["###", ".#.", ".#.", ".#.", ".#.", ".#.", "###"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "v": [".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "i": ["#", ".", "#", "#", "#", "#", "#"],
    "z": [".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"],
    "t": [".#.", ".#.", "###", ".#.", ".#.", ".#.", "..#"],
    "u": [".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"],
    "p": [".....", ".....", "####.", "#...#", "#...#", "####.", "#....",
          "#....", "#...."],
}
CORNER = 0.32  # rounding of outer stroke corners, in cells


def glyph_filled(rows, r, c):
    return 0 <= r < len(rows) and 0 <= c < len(rows[r]) and rows[r][c] == "#"


def text_mask(text, cell, gap):
    """Returns (width in cells, inside(x, y)) for a text in cell units."""
    placed = []
    x = 0
    for ch in text:
        rows = FONT[ch]
        placed.append((x, rows))
        x += len(rows[0]) + gap
    width = x - gap

    def inside(px, py):
        # px, py in cells from the text's top-left corner
        for gx, rows in placed:
            c = math.floor(px - gx)
            r = math.floor(py)
            if not glyph_filled(rows, r, c):
                continue
            u = px - gx - c
            v = py - r
            for cu, cv, du, dv in ((CORNER, CORNER, -1, -1),
                                   (1 - CORNER, CORNER, 1, -1),
                                   (CORNER, 1 - CORNER, -1, 1),
                                   (1 - CORNER, 1 - CORNER, 1, 1)):
                in_corner = (u - cu) * du > 0 and (v - cv) * dv > 0
                if (in_corner and not glyph_filled(rows, r, c + du)
                        and not glyph_filled(rows, r + dv, c)
                        and math.hypot(u - cu, v - cv) > CORNER):
                    return False
            return True
        return False

    return width, inside


# ------------------------------------------------------------------ emblem
def emblem_color(x, y):
    """Colour (r, g, b) and coverage part of the emblem at unit-disc
    coordinates (x right, y down; radius 1). None outside the disc."""
    d = math.hypot(x, y)
    if d > 1.0:
        return None
    # The disc: light green at the top left, deep green at the bottom right.
    t = max(0.0, min(1.0, (x + y + 1.6) / 3.2))
    light, dark = (126, 217, 87), (22, 110, 48)
    col = tuple(light[i] + (dark[i] - light[i]) * t for i in range(3))
    shade = 1.0 - 0.25 * d * d
    col = tuple(c * shade for c in col)
    if d > 0.92:  # rim
        col = (16, 80, 40)
    white = (250, 255, 245)
    cx = -0.22  # centre of the D's bowl and of the arcs
    bowl = math.hypot(x - cx, y)
    in_d = (-0.5 <= x <= -0.3 and abs(y) <= 0.46) or (
        x >= cx and 0.28 <= bowl <= 0.46) or (
        -0.3 <= x <= cx and abs(abs(y) - 0.37) <= 0.09)
    angle = abs(math.degrees(math.atan2(y, x - cx)))
    in_arc = x > cx and angle < 42 and (0.58 <= bowl <= 0.66 or
                                        0.74 <= bowl <= 0.82)
    if in_d or in_arc:
        col = white
    return col


# ------------------------------------------------------------------ images
def render(width, height, paint):
    """paint(x, y) -> (r, g, b) or None (transparent) at real coordinates.
    Returns rows of (r, g, b, coverage) with 0..255 components."""
    out = []
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0]
            hits = 0
            for sy in range(SS):
                for sx in range(SS):
                    c = paint(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    if c is not None:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits:
                row.append(tuple(int(round(a / hits)) for a in acc) +
                           (hits / (SS * SS),))
            else:
                row.append((0, 0, 0, 0.0))
        out.append(row)
    return out


def logo_paint():
    name_cell, name_gap = 3.55, 1
    name_w, name_in = text_mask("DIRoverizo", name_cell, name_gap)
    tag_cell, tag_gap = 2.1, 1
    tag_w, tag_in = text_mask("Setup", tag_cell, tag_gap)
    name_x, name_y = 66.0, 13.0
    tag_x = name_x + name_w * name_cell + 14.0
    tag_y = name_y + 7 * name_cell - 7 * tag_cell  # same baseline
    ex, ey, er = 30.0, 26.0, 21.5

    def paint(x, y):
        # Background: deep green to teal from left to right, lit at the top.
        t = x / 493.0
        left, right = (10, 58, 40), (24, 118, 96)
        bg = [left[i] + (right[i] - left[i]) * t for i in range(3)]
        lift = 1.0 + 0.22 * (1.0 - y / 52.0)
        bg = [min(255.0, c * lift) for c in bg]
        if y >= 49.0:  # bright rule along the bottom
            bg = [120, 210, 120]
        e = emblem_color((x - ex) / er, (y - ey) / er)
        if e is not None:
            return e
        if name_in((x - name_x) / name_cell, (y - name_y) / name_cell):
            return (255, 255, 255)
        if name_in((x - name_x - 1.2) / name_cell, (y - name_y - 1.2) / name_cell):
            return tuple(c * 0.45 for c in bg)  # shadow
        if tag_in((x - tag_x) / tag_cell, (y - tag_y) / tag_cell):
            return (196, 245, 190)
        return tuple(bg)

    return paint


def icon_paint():
    def paint(x, y):
        return emblem_color((x - 24.0) / 23.5, (y - 24.0) / 23.5)
    return paint


# ------------------------------------------------------------- median cut
def median_cut(counts, k):
    """counts: {(r, g, b): pixels}. Returns {(r, g, b): (r', g', b')} with
    exactly min(k, len(counts)) distinct results."""
    boxes = [sorted(counts)]
    while len(boxes) < k:
        best, best_key = None, None
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            spans = [max(c[a] for c in box) - min(c[a] for c in box)
                     for a in range(3)]
            key = (max(spans) * sum(counts[c] for c in box), -i)
            if best_key is None or key > best_key:
                best, best_key = i, key
        if best is None:
            break
        box = boxes.pop(best)
        spans = [max(c[a] for c in box) - min(c[a] for c in box)
                 for a in range(3)]
        axis = spans.index(max(spans))
        box.sort(key=lambda c: (c[axis], c))
        # Split at the pixel median, on a change of value along the axis so
        # that the two halves do not overlap there.
        total = sum(counts[c] for c in box)
        run, cut = 0, 1
        for j, c in enumerate(box):
            run += counts[c]
            if run * 2 >= total:
                cut = j + 1
                break
        while cut < len(box) and box[cut][axis] == box[cut - 1][axis]:
            cut += 1
        if cut >= len(box):
            cut = len(box) - 1
            while cut > 0 and box[cut][axis] == box[cut - 1][axis]:
                cut -= 1
        boxes[best:best] = [box[:cut], box[cut:]]
    mapping = {}
    for box in boxes:
        total = sum(counts[c] for c in box)
        mean = tuple(int(round(sum(c[a] * counts[c] for c in box) / total))
                     for a in range(3))
        for c in box:
            mapping[c] = mean
    return mapping


ALPHABET = (".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
            "0123456789+@-=")


def to_xpm(name, pixels, colours, cpp, transparent):
    """pixels: rows of (r, g, b) or None. Writes the XPM source text."""
    counts = {}
    for row in pixels:
        for p in row:
            if p is not None:
                counts[p] = counts.get(p, 0) + 1
    want = colours - (1 if transparent else 0)
    mapping = median_cut(counts, want)
    palette = sorted(set(mapping.values()))
    if len(palette) != want:
        sys.exit(f"{name}: {len(palette)} colours, wanted {want}")
    codes = []
    for i in range(len(palette) + (1 if transparent else 0)):
        code = ""
        n = i
        for _ in range(cpp):
            code = ALPHABET[n % len(ALPHABET)] + code
            n //= len(ALPHABET)
        codes.append(code)
    code_of = {c: codes[i + (1 if transparent else 0)]
               for i, c in enumerate(palette)}
    height, width = len(pixels), len(pixels[0])
    lines = [f"{width} {height} {len(codes)} {cpp}"]
    if transparent:
        lines.append(f"{codes[0]}\tc None")
    for c in palette:
        lines.append(f"{code_of[c]}\tc #{c[0]:02X}{c[1]:02X}{c[2]:02X}")
    for row in pixels:
        lines.append("".join(codes[0] if p is None else code_of[mapping[p]]
                             for p in row))
    body = ",\n".join(f'"{line}"' for line in lines)
    return ("/* XPM */\n"
            "// Generated by scripts/make-artwork.py; edit the script, not this file.\n"
            '#include "gui/images/images.h"\n\n'
            f"const char* {name}[] = {{\n{body}}};\n")


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(
        os.path.dirname(os.path.abspath(__file__)))
    out = os.path.join(root, "gui", "images")
    os.makedirs(out, exist_ok=True)

    logo = render(493, 52, logo_paint())
    logo_px = [[p[:3] for p in row] for row in logo]
    with open(os.path.join(out, "logo_xpm.cpp"), "w") as f:
        f.write(to_xpm("logo_xpm", logo_px, 35, 1, False))

    icon = render(48, 48, icon_paint())
    icon_px = [[p[:3] if p[3] >= 0.5 else None for p in row] for row in icon]
    with open(os.path.join(out, "icon_green_xpm.cpp"), "w") as f:
        f.write(to_xpm("icon_green_xpm", icon_px, 663, 2, True))


if __name__ == "__main__":
    main()
