/*
 * Turns a rectangle dragged in any direction into ordered, clamped edges and copies the pixels
 * inside them. CropBitmap checks nothing itself, so its region must come from CropRegion for the
 * same image size.
 */
#include "processing/CropRegion.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace orbelune {

bool IsCropDrag(const IntRect& drag) {
    return std::abs(drag.Right - drag.Left) >= 2 && std::abs(drag.Bottom - drag.Top) >= 2;
}

bool CropRegion(const IntRect& r, int W, int H, IntRect& region) {
    if (r.Left < 0 && r.Top < 0 && r.Right < 0 && r.Bottom < 0) return false;
    int l = r.Left, rt = r.Right, t = r.Top, b = r.Bottom;
    if (l > rt) std::swap(l, rt);
    if (t > b) std::swap(t, b);
    l = std::clamp(l, 0, W);
    rt = std::clamp(rt, 0, W);
    t = std::clamp(t, 0, H);
    b = std::clamp(b, 0, H);
    // On an image 100 wide, a drag from 120 back to 90 gives 90 to 100, ten columns. One from 110
    // to 120 clamps to 100 and 100 and is refused, with region left untouched.
    if (rt - l < 1 || b - t < 1) return false;
    region = IntRect{l, t, rt, b};
    return true;
}

Bitmap24 CropBitmap(const Bitmap24& b, const IntRect& region) {
    Bitmap24 out(region.Right - region.Left, region.Bottom - region.Top);
    for (int y = 0; y < out.height(); ++y) std::copy_n(b.pixel(region.Left, region.Top + y), 3 * out.width(), out.row(y));
    return out;
}

}  // namespace orbelune
