#!/usr/bin/python3
"""Reads a FITS file we wrote with astropy.

usage: fits_readback.py FILE OUT

Prints the header's cards, every message of verify('warn') as "VERIFY: ..." and the
shape and BITPIX as "SHAPE h w bitpix"; writes the physical values (BZERO and BSCALE
applied by astropy) as float64, file rows first, to OUT.
"""
import sys
import warnings

import numpy as np
from astropy.io import fits

path, out = sys.argv[1], sys.argv[2]
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    with fits.open(path) as f:
        f.verify("warn")
        hdu = f[0]
        data = np.array(hdu.data, dtype=np.float64)
        bitpix = hdu.header["BITPIX"]
        for card in hdu.header.cards:
            print("CARD:", str(card.image).rstrip())
for w in caught:
    print("VERIFY:", str(w.message).replace("\n", " "))
print("SHAPE", data.shape[0], data.shape[1], bitpix)
data.tofile(out)
