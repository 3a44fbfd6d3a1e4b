/*
 * Sizes and frees the 48-bit pixel block, and through SetSize the 24-bit bitmap too, once
 * SetSize48 has accepted the dimensions.
 */
#include "model/TTIFFBitMap.h"

#include <stdexcept>
#include <string>

namespace orbelune {

void TTIFFBitMap::SetSize48(int w, int h) {
    // Checked before anything changes, so a refused size leaves the old pixels and dimensions
    // intact. Zero is accepted and gives an empty block.
    if (w < 0 || h < 0 || w > MaxColumns || h > MaxRows)
        throw std::length_error("48-bit buffer of " + std::to_string(w) + " x " + std::to_string(h) +
                                " exceeds the largest allowed (" + std::to_string(MaxColumns) + " x " +
                                std::to_string(MaxRows) + ")");
    // Release the old block first, then allocate the new one zero-filled.
    pixels_.clear();
    pixels_.shrink_to_fit();
    pixels_.assign(static_cast<size_t>(w) * h * 3, 0);
    w48_ = w;
    h48_ = h;
    BitsPerPixel = 48;
}

void TTIFFBitMap::SetSize(int w, int h) {
    SetSize48(w, h);
    Bitmap.setSize(w, h);
}

void TTIFFBitMap::Release() {
    pixels_.clear();
    pixels_.shrink_to_fit();
    w48_ = h48_ = 0;
}

}  // namespace orbelune
