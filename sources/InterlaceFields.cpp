/*
 * Fills every second line or column of a bitmap in place from the two beside it; the last line or
 * column is left as it is.
 */
#include "sources/InterlaceFields.h"

#include <algorithm>
#include <cstdint>

namespace orbelune {

void InterpolateFieldLines(Bitmap24& b, int first, bool columns, int width, int height) {
    const int w = std::min(width, b.width()), h = std::min(height, b.height());
    if (!columns) {
        for (int y = first; y <= h - 2; y += 2) {
            const uint8_t* above = b.row(y - 1);
            const uint8_t* below = b.row(y + 1);
            uint8_t* row = b.row(y);
            for (int i = 0; i < 3 * w; ++i) row[i] = static_cast<uint8_t>((above[i] + below[i]) >> 1);
        }
        return;
    }
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b.row(y);
        for (int x = first; x <= w - 2; x += 2)
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = static_cast<uint8_t>((row[3 * (x - 1) + c] + row[3 * (x + 1) + c]) >> 1);
    }
}

}  // namespace orbelune
