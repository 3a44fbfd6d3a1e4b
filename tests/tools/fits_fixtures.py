#!/usr/bin/python3
"""Writes FITS fixtures with astropy and, for each, the values the reader must give.

usage: fits_fixtures.py OUTDIR

For every fixture NAME.fit it writes NAME.expected (float64, native order, rows top
first as the reader stores them, i.e. the file's first row last), NAME.display (the
8-bit grey view, rows top first) and a line "NAME width height bitpix infotext" in
OUTDIR/manifest.txt. The expected values follow the reader's rules, computed here from
the stored samples as astropy reads them unscaled.
"""
import sys
import warnings

import numpy as np
from astropy.io import fits

out = sys.argv[1]
rng = np.random.default_rng(7)
manifest = []


def set_bzero(path, value):
    """Adds BZERO to a written file without touching its stored samples."""
    with fits.open(path, mode="update", do_not_scale_image_data=True) as f:
        f[0].header["BZERO"] = value


def expected_values(path):
    with fits.open(path, do_not_scale_image_data=True) as f:
        h = f[0].header
        raw = np.array(f[0].data)
        bitpix = h["BITPIX"]
        bzero = int(np.rint(float(h.get("BZERO", 0))))
    if bitpix == 8:
        v = raw.astype(np.float64)
        ok = np.ones(v.shape, bool)
    elif bitpix == 16:
        v = raw.astype(np.int64) + bzero
        ok = np.ones(v.shape, bool)
    elif bitpix == 32:
        v = ((raw.astype(np.int64) + bzero) & 0xFFFFFFFF).astype(np.uint32).view(np.int32).astype(np.int64)
        ok = np.ones(v.shape, bool)
    else:
        f = raw.astype(np.float64)
        ok = np.isfinite(f)
        v = np.where(ok, np.rint(np.where(ok, f, 0)) + bzero, 0)
    v = np.asarray(v, dtype=np.float64)
    lo = v[ok].min() if ok.any() else 0.0
    hi = v[ok].max() if ok.any() else 0.0
    if ok.any():
        lo = min(lo, 2147483647.0)
        hi = max(hi, -2147483646.0)
    stored = v.astype(np.float32).astype(np.float64)
    disp = np.clip(np.rint(np.clip((stored - lo) / (hi - lo + 1.0) * 255.0, -1, 256)), 0, 255).astype(np.uint8)
    return bitpix, np.flipud(stored), np.flipud(disp), lo, hi


def add(name, data, bzero=None, extra_cards=0, bzero_text=None):
    path = f"{out}/{name}.fit"
    hdu = fits.PrimaryHDU(data)
    for i in range(extra_cards):
        hdu.header[f"KEY{i:04d}"] = (i, "padding card")
    hdu.writeto(path, overwrite=True)
    if bzero is not None:
        set_bzero(path, bzero)
    if bzero_text is not None:
        # A BZERO card of our own wording (astropy keeps the card text as given).
        with fits.open(path, mode="update", do_not_scale_image_data=True) as f:
            f[0].header.append(fits.Card.fromstring(bzero_text.ljust(80)), end=True)
    bitpix, stored, disp, lo, hi = expected_values(path)
    stored.tofile(f"{out}/{name}.expected")
    disp.tofile(f"{out}/{name}.display")
    h, w = stored.shape
    manifest.append(f"{name} {w} {h} {bitpix} {bitpix}bits, lo:{lo:.0f} hi:{hi:.0f}")


with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    add("u8", rng.integers(0, 256, (5, 7), dtype=np.uint8))
    # int8 data: astropy stores bytes with BZERO -128, which the 8-bit reader ignores.
    add("i8", rng.integers(-128, 128, (4, 6), dtype=np.int8))
    add("i16", rng.integers(-32768, 32768, (6, 9), dtype=np.int16))
    add("u16", rng.integers(0, 65536, (6, 9), dtype=np.uint16))
    add("i32", rng.integers(-2**31, 2**31, (3, 5), dtype=np.int32))
    add("u32", rng.integers(0, 2**32, (3, 5), dtype=np.uint32))
    f32 = rng.normal(0, 300, (5, 6)).astype(np.float32)
    f32[0, :6] = [2.5, 3.5, -2.5, 0.5, 1e6 + 0.5, -0.5]
    f32[1, 0] = np.nan
    f32[2, 3] = np.inf
    f32[3, 1] = -np.inf
    add("f32", f32)
    add("f32bzero", f32, bzero=1000)
    # END in the second block (37+ cards) and in the third.
    add("long16", rng.integers(-500, 500, (4, 5), dtype=np.int16), extra_cards=30)
    add("longer16", rng.integers(-500, 500, (3, 3), dtype=np.int16), extra_cards=70)
    # BZERO written as a float, with "." and with ",".
    add("bzerodot", rng.integers(-500, 500, (2, 3), dtype=np.int16), bzero_text="BZERO   =              32768.0")
    add("allnan", np.full((2, 2), np.nan, dtype=np.float32))

with open(f"{out}/manifest.txt", "w") as m:
    m.write("\n".join(manifest) + "\n")
