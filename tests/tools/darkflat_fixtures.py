#!/usr/bin/python3
"""Writes dark and flat fixtures (FITS with astropy, BMP and PNG by hand) and the planes
the reader must give.

usage: darkflat_fixtures.py OUTDIR

For every fixture it writes NAME.expected: the three planes (red, green, blue) as
float32, rows top first, for the dark reading (scale 128 per 8-bit step), and a line
"NAME FILE TYPE width height dataoffset" in OUTDIR/manifest.txt (TYPE: 1 BMP, 2 own FITS,
3 FITS, 4 PNG; dataoffset: where a FITS file's data begin, 0 otherwise). A flat reads the
FITS samples as stored (the expected planes of type 3 divided by 128).
"""
import struct
import sys
import warnings
import zlib

import numpy as np
from astropy.io import fits

out = sys.argv[1]
rng = np.random.default_rng(5)
manifest = []


def add(name, file, ftype, planes, offset=0):
    planes = np.asarray(planes, np.float32)
    planes.tofile(f"{out}/{name}.expected")
    manifest.append(f"{name} {file} {ftype} {planes.shape[2]} {planes.shape[1]} {offset}")


def data_offset(path):
    raw = open(path, "rb").read()
    for i in range(0, len(raw), 80):
        if raw[i:i + 3] == b"END":
            return (i // 2880 + 1) * 2880
    raise ValueError("no END")


def fits_expected(image_rows_file_order, scale):
    """The file's first row is the bottom row of the image."""
    v = np.asarray(image_rows_file_order, np.float64)[::-1] * scale
    return [v, v, v]


with warnings.catch_warnings():
    warnings.simplefilter("ignore")

    # BZERO 32768: astropy stores unsigned words as signed ones minus 32768 (0x8000 is 0).
    words = np.array([[0, 1, 2, 65535], [100, 200, 300, 400], [7, 8, 9, 10]], np.uint16)
    for ftype, scale in ((2, 1), (3, 128)):
        name = f"bzero_type{ftype}"
        fits.PrimaryHDU(words).writeto(f"{out}/{name}.fit", overwrite=True)
        add(name, f"{name}.fit", ftype, fits_expected(words.astype(np.int64), scale),
            data_offset(f"{out}/{name}.fit"))

    # A header of 40 cards: the data start at 5760.
    img = rng.integers(-300, 300, (5, 7)).astype(np.int16)
    hdu = fits.PrimaryHDU(img)
    while len(hdu.header) < 39:
        hdu.header.add_comment(f"filler card {len(hdu.header)}")
    hdu.writeto(f"{out}/long.fit", overwrite=True)
    assert data_offset(f"{out}/long.fit") == 5760
    add("long", "long.fit", 3, fits_expected(img, 128), 5760)

    # Floats with halves (rounded to even), a NaN (0) and a BZERO.
    f = rng.uniform(-50, 50, (4, 6)).astype(np.float32)
    f[0, 0], f[0, 1], f[1, 2], f[2, 3] = 2.5, 3.5, np.nan, -2.5
    hdu = fits.PrimaryHDU(f)
    hdu.header["BZERO"] = 10
    hdu.writeto(f"{out}/float.fit", overwrite=True)
    rounded = np.rint(np.nan_to_num(f, nan=0.0)) + 10
    rounded[np.isnan(f)] = 0
    add("float", "float.fit", 3, fits_expected(rounded, 128), data_offset(f"{out}/float.fit"))

    # 32-bit integers.
    i32 = rng.integers(-100000, 100000, (3, 5)).astype(np.int32)
    fits.PrimaryHDU(i32).writeto(f"{out}/int32.fit", overwrite=True)
    add("int32", "int32.fit", 2, fits_expected(i32, 1), data_offset(f"{out}/int32.fit"))

    # BITPIX 8 and a file too wide for the planes.
    fits.PrimaryHDU(np.zeros((2, 3), np.uint8)).writeto(f"{out}/bitpix8.fit", overwrite=True)
    fits.PrimaryHDU(np.zeros((1, 7000), np.int16)).writeto(f"{out}/wide.fit", overwrite=True)

# A 24-bit BMP, rows bottom-up with padding.
rgb = rng.integers(0, 256, (3, 5, 3)).astype(np.uint8)   # rows, columns, R G B
h, w = rgb.shape[:2]
stride = (w * 3 + 3) & ~3
pixels = b"".join(rgb[y, :, ::-1].tobytes() + b"\0" * (stride - 3 * w) for y in range(h - 1, -1, -1))
header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
header += struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(f"{out}/dark.bmp", "wb").write(header + pixels)
add("bmp", "dark.bmp", 1, [rgb[:, :, c].astype(np.float64) * 128 for c in range(3)])


def png(path, image, depth):
    """A PNG of RGB samples (8 or 16 bits), written from the published layout."""
    hh, ww = image.shape[:2]
    sample = ">u2" if depth == 16 else "u1"
    raw = b"".join(b"\0" + image[y].astype(sample).tobytes() for y in range(hh))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", ww, hh, depth, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    open(path, "wb").write(data)


# 16 bits: a word w is w / 256 steps, so w / 2 on the dark scale.
deep = rng.integers(0, 65536, (4, 6, 3)).astype(np.uint16)
deep[0, 0] = [0x0100, 0x8000, 0xFFFF]
png(f"{out}/dark16.png", deep, 16)
add("png16", "dark16.png", 4, [deep[:, :, c].astype(np.float64) / 2 for c in range(3)])
shallow = rng.integers(0, 256, (3, 4, 3)).astype(np.uint8)
png(f"{out}/dark8.png", shallow, 8)
add("png8", "dark8.png", 4, [shallow[:, :, c].astype(np.float64) * 128 for c in range(3)])

open(f"{out}/manifest.txt", "w").write("\n".join(manifest) + "\n")
