#!/usr/bin/python3
"""Reference demosaicing of small mosaics, written apart from the program with numpy.

usage: debayer_reference.py CASES

CASES is a text file of lines "8 NAME W H pattern green colour pass dark" (an 8-bit case)
or "16 NAME W H pattern colour pass bitdepth" (a 16-bit case). For an 8-bit case
NAME.in holds the B, G, R bytes of the frame (rows top first, no padding) and, with
dark 1, NAME.dark the three dark planes (red, green, blue; float32, rows top first);
the result's bytes go to NAME.out. For a 16-bit case NAME.in holds the grey words
(uint16); the result's R, G, B words go to NAME.out48 and the 8-bit view to NAME.out.

Patterns: 0 "GR", 1 "RG", 2 "BG", 3 "GB" (the colours of the top row). The column right
of the frame repeats the column two to its left, for the samples and the greens.
"""
import sys

import numpy as np

B, G, R = 0, 1, 2


def colour_map(h, w, pattern):
    """Channel (0 blue, 1 green, 2 red) of the sample at every site."""
    top = {0: "GR", 1: "RG", 2: "BG", 3: "GB"}[pattern]
    other = {"GR": "BG", "RG": "GB", "BG": "GR", "GB": "RG"}[top]
    code = {"R": R, "G": G, "B": B}
    cell = np.array([[code[top[0]], code[top[1]]], [code[other[0]], code[other[1]]]])
    return np.tile(cell, ((h + 1) // 2, (w + 2) // 2))[:h, :w + 1]


def samples(img, pattern):
    """Each site's sample from its own channel, one spare column on the right."""
    h, w, _ = img.shape
    cmap = colour_map(h, w, pattern)
    padded = np.concatenate([img, img[:, w - 2:w - 1, :]], axis=1).astype(np.int64)
    return np.take_along_axis(padded, cmap[:, :, None], axis=2)[:, :, 0], cmap


def spare(plane):
    return np.concatenate([plane, plane[:, -2:-1]], axis=1)


def steps(h, w, pattern):
    hp, k = h - 4, (w - 4) // 2
    roff = 1 if pattern in (2, 3) else 0
    coff = 1 if pattern in (1, 3) else 0
    for y in range(2, hp + 1):
        r = y + roff
        for kk in range(1, k + 1):
            x = 2 * kk + coff
            if y % 2 == 0:
                yield y, r, x, x + 1   # green, then the red site
            else:
                yield y, r, x + 1, x   # blue site first: green at x + 1


def green_value(c, y, r, s, method, exact_all):
    cs = c[r, s]
    l1, r1, l2, r2 = c[r, s - 1], c[r, s + 1], c[r, s - 2], c[r, s + 2]
    u1, u2, d1, d2 = c[r - 1, s], c[r - 2, s], c[r + 1, s], c[r + 2, s]
    Dh = 2 * cs - l2 - r2
    Dv = 2 * cs - u2 - d2
    if method in (0, 3):
        dh = abs(Dh) + abs(l1 - r1)
        dv = abs(Dv) + abs(u1 - d1)
    if method == 0:
        if dh < dv:
            num, den = l1 + r1 + Dh, 2
        elif dh > dv:
            num, den = u1 + d1 + Dv, 2
        else:
            num, den = l1 + r1 + u1 + d1 + Dh + Dv, 4
        if exact_all or y % 2 == 1:
            return np.rint(num / den)
        return float(np.trunc(num / den))
    if method == 1:
        hg = abs(2 * l1 - l2 - 2 * r1 + r2) / 2
        vg = abs(2 * u1 - u2 - 2 * d1 + d2) / 2
        he = (l1 + r1 + Dh) / 2
        ve = (u1 + d1 + Dv) / 2
        if hg < vg:
            return np.rint(0.8333 * ve + 0.1667 * he)
        if hg > vg:
            return np.rint(0.1667 * ve + 0.8333 * he)
        return np.rint((ve + he) / 2)
    if method == 2:
        return np.rint((4 * cs + 2 * (l1 + r1 + u1 + d1) - (l2 + r2 + u2 + d2)) / 8)
    if dh < dv:
        return np.rint((l1 + r1) / 2 + Dh / 4)
    if dh > dv:
        return np.rint((u1 + d1) / 2 + Dv / 4)
    return np.rint((l1 + r1 + u1 + d1) / 4 + (Dh + Dv) / 8)


def colours(c, Gr, r, g, s, method):
    """(row-neighbour colour at g, column-neighbour colour at g, opposite colour at s)."""
    if method == 0:
        row = (c[r, g - 1] + c[r, g + 1]) / 2 + (2 * Gr[r, g] - Gr[r, g - 1] - Gr[r, g + 1]) / 4
        col = (c[r - 1, g] + c[r + 1, g]) / 2 + (2 * Gr[r, g] - Gr[r - 1, g] - Gr[r + 1, g]) / 4
        ul, ur, dl, dr = c[r - 1, s - 1], c[r - 1, s + 1], c[r + 1, s - 1], c[r + 1, s + 1]
        gul, gur, gdl, gdr = Gr[r - 1, s - 1], Gr[r - 1, s + 1], Gr[r + 1, s - 1], Gr[r + 1, s + 1]
        d1 = abs(ul - dr) + abs(2 * Gr[r, s] - gul - gdr)
        d2 = abs(ur - dl) + abs(2 * Gr[r, s] - gur - gdl)
        if d1 > d2:
            opp = (ur + dl) / 2 + (2 * Gr[r, s] - gur - gdl) / 2
        elif d1 < d2:
            opp = (ul + dr) / 2 + (2 * Gr[r, s] - gul - gdr) / 2
        else:
            opp = (ul + ur + dl + dr) / 4 + (4 * Gr[r, s] - gul - gur - gdl - gdr) / 4
        return row, col, opp
    diag = Gr[r - 1, g - 1] + Gr[r - 1, g + 1] + Gr[r + 1, g - 1] + Gr[r + 1, g + 1]
    row = (5 * Gr[r, g] + (Gr[r - 2, g] + Gr[r + 2, g]) / 2 - Gr[r, g - 2] - Gr[r, g + 2] - diag
           + 4 * (c[r, g - 1] + c[r, g + 1])) / 8
    col = (5 * Gr[r, g] + (Gr[r, g - 2] + Gr[r, g + 2]) / 2 - Gr[r - 2, g] - Gr[r + 2, g] - diag
           + 4 * (c[r - 1, g] + c[r + 1, g])) / 8
    opp = (6 * c[r, s] - 1.5 * (c[r - 2, s] + c[r + 2, s] + c[r, s - 2] + c[r, s + 2])
           + 2 * (c[r - 1, s - 1] + c[r - 1, s + 1] + c[r + 1, s - 1] + c[r + 1, s + 1])) / 8
    return row, col, opp


def clamp_round(v, top):
    return int(min(max(np.rint(v), 0), top))


def debayer8(img, pattern, green, colour, colour_pass, dark):
    h, w, _ = img.shape
    if w < 6 or h < 6:
        return img.copy()
    work = np.zeros_like(img)
    frame = img
    if dark is not None:
        d = np.stack([dark[2], dark[1], dark[0]], axis=2).astype(np.float64) * 0.0078125
        frame = np.clip(np.rint(img.astype(np.float64) - d), 0, 255).astype(np.uint8)
        work = frame.copy()
    c, _ = samples(frame, pattern)
    for y, r, g, s in steps(h, w, pattern):
        work[r, g, G] = c[r, g]
        work[r, s, G] = clamp_round(green_value(c, y, r, s, green, False), 255)
    if colour_pass:
        Gr = spare(work[:, :, G].astype(np.int64))
        for y, r, g, s in steps(h, w, pattern):
            row, col, opp = colours(c, Gr, r, g, s, 0 if colour == 0 else 1)
            first, second = (R, B) if y % 2 == 0 else (B, R)
            work[r, g, first] = clamp_round(row, 255)
            work[r, g, second] = clamp_round(col, 255)
            work[r, s, first] = c[r, s]
            work[r, s, second] = clamp_round(opp, 255)
    out = img.copy()
    hp, k = h - 4, (w - 4) // 2
    out[0:hp, 0:2 * k] = work[2:hp + 2, 2:2 * k + 2]
    return out


def debayer16(mosaic, pattern, colour, colour_pass, bitdepth):
    h, w = mosaic.shape
    out48 = np.zeros((h, w, 3), np.int64)      # R, G, B words
    view = np.zeros((h, w, 3), np.uint8)       # the program's view starts black
    if w < 6 or h < 6:
        return out48, view
    p = 1
    while p < bitdepth:
        p *= 2
    D = max(p // 256, 1)
    work = np.zeros((h, w, 3), np.int64)       # B, G, R bytes
    grey = np.stack([mosaic] * 3, axis=2)
    c, _ = samples(grey, pattern)
    for y, r, g, s in steps(h, w, pattern):
        for x, v in ((g, int(c[r, g])), (s, clamp_round(green_value(c, y, r, s, 0, True), 65535))):
            out48[r, x, :] = v
            work[r, x, :] = min(v // D, 255)
    if colour_pass and colour == 0:
        Gr = spare(out48[:, :, 1].copy())
        for y, r, g, s in steps(h, w, pattern):
            row, col, opp = colours(c, Gr, r, g, s, 0)
            first, second = (R, B) if y % 2 == 0 else (B, R)
            for x, ch, v in ((g, first, clamp_round(row, 65535)), (g, second, clamp_round(col, 65535)),
                             (s, first, int(c[r, s])), (s, second, clamp_round(opp, 65535))):
                out48[r, x, 2 - ch] = v
                work[r, x, ch] = min(v // D, 255)
    hp, k = h - 4, (w - 4) // 2
    view[0:hp, 0:2 * k] = work[1:hp + 1, 1:2 * k + 1]
    return out48, view


def main():
    for line in open(sys.argv[1]):
        f = line.split()
        if not f:
            continue
        name, w, h = f[1], int(f[2]), int(f[3])
        if f[0] == "8":
            pattern, green, colour, cpass, dark = map(int, f[4:9])
            img = np.fromfile(name + ".in", np.uint8).reshape(h, w, 3)
            d = np.fromfile(name + ".dark", np.float32).reshape(3, h, w) if dark else None
            debayer8(img, pattern, green, colour, cpass, d).tofile(name + ".out")
        else:
            pattern, colour, cpass, bitdepth = map(int, f[4:8])
            mosaic = np.fromfile(name + ".in", np.uint16).reshape(h, w).astype(np.int64)
            out48, view = debayer16(mosaic, pattern, colour, cpass, bitdepth)
            out48.astype(np.uint16).tofile(name + ".out48")
            view.tofile(name + ".out")


main()
