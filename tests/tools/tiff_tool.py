"""TIFF fixtures and reference samples for the TIFF tests, through tifffile.

  tiff_tool.py make W H KIND OUT [KIND OUT ...]   uncompressed TIFFs of random samples
  tiff_tool.py dump IN OUT [IN OUT ...]           for each file: "h w spp photometric bits ncolours"
                                                  and a newline, then every sample and the colour
                                                  map as uint16 little-endian
"""
import sys

import numpy as np
import tifffile


def make(kind, out, w, h):
    rng = np.random.default_rng(sum(map(ord, kind)) + 7 * w + h)
    u8 = lambda *s: rng.integers(0, 256, size=s, dtype=np.uint8)
    u16 = lambda *s: rng.integers(0, 65536, size=s, dtype=np.uint16)
    if kind == "grey8":
        tifffile.imwrite(out, u8(h, w), photometric="minisblack")
    elif kind == "grey8white":
        tifffile.imwrite(out, u8(h, w), photometric="miniswhite")
    elif kind == "grey16":
        tifffile.imwrite(out, u16(h, w), photometric="minisblack")
    elif kind == "grey16big":
        tifffile.imwrite(out, u16(h, w), photometric="minisblack", byteorder=">")
    elif kind == "rgb8":
        tifffile.imwrite(out, u8(h, w, 3), photometric="rgb")
    elif kind == "rgb16":
        tifffile.imwrite(out, u16(h, w, 3), photometric="rgb")
    elif kind == "rgb16big":
        tifffile.imwrite(out, u16(h, w, 3), photometric="rgb", byteorder=">")
    elif kind == "rgba8":
        tifffile.imwrite(out, u8(h, w, 4), photometric="rgb", extrasamples=["unassalpha"])
    elif kind == "cmyk8":
        tifffile.imwrite(out, u8(h, w, 4), photometric="separated")
    elif kind == "palette8":
        tifffile.imwrite(out, u8(h, w), photometric="palette", colormap=u16(3, 256))
    elif kind == "rgb8strips":
        tifffile.imwrite(out, u8(h, w, 3), photometric="rgb", rowsperstrip=3)
    else:
        raise SystemExit("unknown kind " + kind)


def unpack_bits(tif, page):
    # Uncompressed 1- and 4-bit rows, unpacked here (tifffile needs imagecodecs for them).
    h, w, bits = page.imagelength, page.imagewidth, page.bitspersample
    fh = tif.filehandle
    raw = b""
    for offset, count in zip(page.dataoffsets, page.databytecounts):
        fh.seek(offset)
        raw += fh.read(count)
    rowbytes = (w * bits + 7) // 8
    rows = np.frombuffer(raw, dtype=np.uint8)[: h * rowbytes].reshape(h, rowbytes)
    if bits == 1:
        return np.unpackbits(rows, axis=1)[:, :w]
    if bits == 4:
        return np.stack([rows >> 4, rows & 15], axis=2).reshape(h, 2 * rowbytes)[:, :w]
    raise SystemExit("unsupported depth %d" % bits)


def dump(path, out):
    with tifffile.TiffFile(path) as tif:
        page = tif.pages[0]
        spp = page.samplesperpixel
        if page.bitspersample < 8:
            a = unpack_bits(tif, page)
        else:
            a = page.asarray()
        a = a.reshape(page.imagelength, page.imagewidth, spp)
        cmap = page.colormap
        ncolours = 0 if cmap is None else cmap.shape[1]
        with open(out, "wb") as f:
            f.write(("%d %d %d %d %d %d\n" % (a.shape[0], a.shape[1], spp, int(page.photometric),
                                             page.bitspersample, ncolours)).encode())
            f.write(a.astype("<u2").tobytes())
            if cmap is not None:
                f.write(np.asarray(cmap).astype("<u2").tobytes())


if __name__ == "__main__":
    if sys.argv[1] == "make":
        w, h, rest = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
        for kind, out in zip(rest[::2], rest[1::2]):
            make(kind, out, w, h)
    elif sys.argv[1] == "dump":
        rest = sys.argv[2:]
        for path, out in zip(rest[::2], rest[1::2]):
            dump(path, out)
