#!/usr/bin/python3
"""How close stacks of the benchmark capture come to the scene they were made from.

    make_capture --frames 1000 --out cap.ser --truth truth.tif
    (stack cap.ser with any stacker: stack.tif, ...)
    /usr/bin/python3 bench/compare_to_truth.py truth.tif stack.tif [more.tif ...]

Each stack is placed on the truth by the best shift (an integer search, then a sub-pixel
refinement that minimises the difference, the truth resampled by a cubic spline), its
brightness mapped to the truth's by a least-squares gain and offset. Over the disk (the
truth's bright object, out to --radius of its radius) it prints the RMS difference in grey
levels (0..255) and the sharpness: the mean squared gradient of the mapped stack (noise
counts as sharpness too, so read it with the RMS). Mono and colour images both count as
grey (the mean of their channels). Any size of stack (a cropped one too) and any 8- or
16-bit TIFF, PNG or FITS the installed readers know. Needs numpy and scipy; reads images
with OpenCV, tifffile, imageio or PIL, whichever is there. The last line is one JSON line.
"""
import argparse
import json
import sys

import numpy as np
from scipy import ndimage, optimize


def read_grey(path):
    """The image as a float array of grey values, whatever reader is installed."""
    errors = []
    try:
        import cv2
        img = cv2.imread(path, cv2.IMREAD_UNCHANGED)
        if img is not None:
            return to_grey(img)
        errors.append("OpenCV cannot read it")
    except ImportError:
        pass
    for name in ("tifffile", "imageio", "PIL"):
        try:
            if name == "tifffile":
                import tifffile
                return to_grey(tifffile.imread(path))
            if name == "imageio":
                import imageio
                return to_grey(imageio.imread(path))
            from PIL import Image
            return to_grey(np.asarray(Image.open(path)))
        except ImportError:
            continue
        except Exception as e:  # a reader that knows the format but not this file
            errors.append(f"{name}: {e}")
    sys.exit(f"compare_to_truth: cannot read {path} ({'; '.join(errors) or 'no image reader installed'})")


def to_grey(img):
    img = np.asarray(img, dtype=np.float64)
    if img.ndim == 3:
        img = img[..., :3].mean(axis=2)
    if img.ndim != 2:
        sys.exit("compare_to_truth: an image of one or three channels is expected")
    return img


def disk_of(truth):
    """Centre and radius of the bright object: the pixels well above the sky at the border."""
    border = np.concatenate([truth[0], truth[-1], truth[:, 0], truth[:, -1]])
    sky = np.median(border)
    bright = truth > sky + 0.25 * (np.percentile(truth, 99) - sky)
    bright = ndimage.binary_fill_holes(ndimage.binary_opening(bright, iterations=2))
    if bright.sum() < 100:
        sys.exit("compare_to_truth: the truth shows no bright object")
    cy, cx = ndimage.center_of_mass(bright)
    return cx, cy, np.sqrt(bright.sum() / np.pi)


def fit_gain(stack_values, truth_values):
    """Least-squares truth ~ gain x stack + offset; the mapped stack and the residual RMS."""
    a = np.vstack([stack_values, np.ones_like(stack_values)]).T
    (gain, offset), *_ = np.linalg.lstsq(a, truth_values, rcond=None)
    mapped = gain * stack_values + offset
    return gain, offset, np.sqrt(np.mean((mapped - truth_values) ** 2))


def integer_shift(stack, truth, mask, search):
    """The integer (dy, dx) with stack[y, x] best correlated to truth[y + dy, x + dx] over mask:
    a cross-correlation by FFT of the fine detail (the limb and the sky taken out, so that they
    cannot pull it) picks the candidates, the correlation coefficient decides."""
    ys, xs = np.nonzero(mask)
    y0, y1, x0, x1 = ys.min(), ys.max() + 1, xs.min(), xs.max() + 1
    t = truth[y0:y1, x0:x1]
    m = mask[y0:y1, x0:x1]
    tv = t[m] - t[m].mean()

    def score(dy, dx):
        sy0, sx0 = y0 - dy, x0 - dx
        if sy0 < 0 or sx0 < 0 or sy0 + (y1 - y0) > stack.shape[0] or sx0 + (x1 - x0) > stack.shape[1]:
            return -np.inf
        sv = stack[sy0:sy0 + (y1 - y0), sx0:sx0 + (x1 - x0)][m]
        sv = sv - sv.mean()
        return np.dot(sv, tv) / (np.linalg.norm(sv) * np.linalg.norm(tv) + 1e-12)

    h = max(stack.shape[0], truth.shape[0]) + 2 * search
    w = max(stack.shape[1], truth.shape[1]) + 2 * search
    a = np.zeros((h, w))
    a[:stack.shape[0], :stack.shape[1]] = stack - ndimage.gaussian_filter(stack, 4)
    b = np.zeros((h, w))
    b[y0:y1, x0:x1] = np.where(m, t - ndimage.gaussian_filter(truth, 4)[y0:y1, x0:x1], 0)
    corr = np.fft.irfft2(np.conj(np.fft.rfft2(a)) * np.fft.rfft2(b), s=(h, w))
    # corr[dy, dx] = sum a[y, x] b[y + dy, x + dx]; negative shifts wrap round.
    # Only shifts that keep the disk inside the stack.
    fits = np.zeros((h, w), dtype=bool)
    for dy in range(-search, search + 1):
        if 0 <= y0 - dy and y1 - dy <= stack.shape[0]:
            for dx in range(-search, search + 1):
                if 0 <= x0 - dx and x1 - dx <= stack.shape[1]:
                    fits[dy % h, dx % w] = True
    if not fits.any():
        return None
    candidates = []
    for k in np.argsort(np.where(fits, corr, -np.inf), axis=None)[::-1][:5]:
        dy, dx = np.unravel_index(k, corr.shape)
        candidates.append((int(dy - h if dy > h // 2 else dy), int(dx - w if dx > w // 2 else dx)))
    best, best_score = None, -np.inf
    for cy, cx in candidates:
        for dy in range(cy - 2, cy + 3):
            for dx in range(cx - 2, cx + 3):
                sc = score(dy, dx)
                if sc > best_score:
                    best, best_score = (dy, dx), sc
    return best


def compare(stack, truth, disk, radius_fraction, search):
    cx, cy, r = disk
    ty, tx = np.mgrid[0:truth.shape[0], 0:truth.shape[1]]
    truth_mask = (tx - cx) ** 2 + (ty - cy) ** 2 < (radius_fraction * r) ** 2
    start = integer_shift(stack, truth, truth_mask, search)
    if start is None:
        return None
    dy, dx = start

    # The stack's pixels whose place on the truth lies on the disk, a pixel inside the
    # stack's edge so that the gradient is defined.
    sy, sx = np.mgrid[0:stack.shape[0], 0:stack.shape[1]]
    inner = np.zeros(stack.shape, dtype=bool)
    inner[1:-1, 1:-1] = True
    mask = inner & ((sx + dx - cx) ** 2 + (sy + dy - cy) ** 2 < (radius_fraction * r) ** 2)
    qy, qx = sy[mask].astype(np.float64), sx[mask].astype(np.float64)
    values = stack[mask]
    coeffs = ndimage.spline_filter(truth, order=3)

    def residual(shift):
        t = ndimage.map_coordinates(coeffs, [qy + shift[0], qx + shift[1]], order=3, prefilter=False,
                                    mode="nearest")
        return fit_gain(values, t)

    found = optimize.minimize(lambda s: residual(s)[2], x0=[dy, dx], method="Nelder-Mead",
                              bounds=[(dy - 1, dy + 1), (dx - 1, dx + 1)],
                              options={"xatol": 1e-3, "fatol": 1e-6, "initial_simplex":
                                       [[dy - 0.5, dx], [dy, dx - 0.5], [dy + 0.5, dx + 0.5]]})
    gain, offset, rms = residual(found.x)
    mapped = gain * stack + offset
    gy, gx = np.gradient(mapped)
    sharpness = np.mean((gx ** 2 + gy ** 2)[mask])
    return {"shift": [round(float(found.x[1]), 3), round(float(found.x[0]), 3)],
            "gain": float(gain), "offset": float(offset), "pixels": int(mask.sum()),
            "rms": float(rms), "sharpness": float(sharpness)}


def main():
    parser = argparse.ArgumentParser(description="RMS difference and sharpness of stacks against the truth")
    parser.add_argument("truth", help="the truth image written by make_capture --truth")
    parser.add_argument("stacks", nargs="+", help="stacks of the capture")
    parser.add_argument("--radius", type=float, default=0.95,
                        help="part of the disk's radius compared (default 0.95: the limb left out)")
    parser.add_argument("--search", type=int, default=64, help="largest integer shift searched (pixels)")
    args = parser.parse_args()
    if not 0 < args.radius <= 1.2 or args.search < 0:
        sys.exit("compare_to_truth: --radius from 0 to 1.2, --search 0 or more")

    truth = read_grey(args.truth) / 256.0   # 16-bit truth: grey levels 0..255
    disk = disk_of(truth)
    ty, tx = np.mgrid[0:truth.shape[0], 0:truth.shape[1]]
    truth_mask = (tx - disk[0]) ** 2 + (ty - disk[1]) ** 2 < (args.radius * disk[2]) ** 2
    tgy, tgx = np.gradient(truth)
    result = {"truth": args.truth, "disk": [round(v, 2) for v in disk], "radius": args.radius,
              "truth_sharpness": float(np.mean((tgx ** 2 + tgy ** 2)[truth_mask])), "stacks": []}
    for path in args.stacks:
        r = compare(read_grey(path), truth, disk, args.radius, args.search)
        if r is None:
            print(f"{path}: the disk does not fit this stack at any shift up to {args.search}")
            result["stacks"].append({"file": path, "rms": None, "sharpness": None})
            continue
        r["file"] = path
        result["stacks"].append(r)
        print(f"{path}: shift {r['shift'][0]:+.3f},{r['shift'][1]:+.3f}  RMS {r['rms']:.3f}  "
              f"sharpness {r['sharpness']:.2f} (truth {result['truth_sharpness']:.2f})")
    print(json.dumps(result))


if __name__ == "__main__":
    main()
