#!/usr/bin/python3
"""Writes a SER video from the published layout, and the samples it holds.

usage: ser_write.py SER EXPECTED COLORID FLAG ORDER WIDTH HEIGHT DEPTH FRAMES DECLARED EXTRA SEED

ORDER is "le" or "be": the byte order of the 16-bit words, written independently of
FLAG (the header's LittleEndian field). Samples are random values below 2^DEPTH (the
first frame starts with 0 and 2^DEPTH - 1) stored in the top bits of each word.
FRAMES frames are written, the header announces DECLARED, and EXTRA bytes of a cut-off
frame follow. EXPECTED receives the samples of every written frame as uint16
little-endian, in file order (three per pixel for ColorID 100 and 101).
"""
import struct
import sys

import numpy as np

(ser, expected, colorid, flag, order, width, height, depth, frames, declared, extra, seed) = sys.argv[1:13]
colorid, flag, width, height = int(colorid), int(flag), int(width), int(height)
depth, frames, declared, extra = int(depth), int(frames), int(declared), int(extra)
rng = np.random.default_rng(int(seed))

spp = 3 if colorid in (100, 101) else 1
samples = rng.integers(0, 2**depth, (frames, height, width * spp), dtype=np.uint16)
samples[0, 0, 0] = 0
samples[0, 0, 1] = 2**depth - 1

header = b"LUCAM-RECORDER"
header += struct.pack("<7i", 0, colorid, flag, width, height, depth, declared)
header += b"observer".ljust(40, b"\0") + b"instrument".ljust(40, b"\0") + b"telescope".ljust(40, b"\0")
header += struct.pack("<2q", 0, 0)
assert len(header) == 178

if depth == 8:
    data = samples.astype(np.uint8).tobytes()
else:
    words = (samples.astype(np.uint32) << (16 - depth)).astype(np.uint16)
    data = words.astype("<u2" if order == "le" else ">u2").tobytes()

with open(ser, "wb") as f:
    f.write(header)
    f.write(data)
    f.write(bytes(rng.integers(0, 256, extra, dtype=np.uint8)))
samples.astype("<u2").tofile(expected)
