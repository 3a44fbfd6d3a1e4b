/*
 * Paints what a running optimizer shows: image patches, captions, a movement plot and a progress
 * marker. Images are copied pixel by pixel with clipping, so a box that hangs over an image edge
 * leaves the display's own pixels standing there. The two patch displays read their shifts from
 * the frame record, so they have to be called after the search has stored its result. The main-box
 * display draws into a picture that the run has already sized, while the point display sizes and
 * whitens its picture itself. Those drawing routines end by signalling the view, whereas the small
 * helpers leave that to their caller.
 */
#include "registration/OptimizerDisplay.h"

#include <algorithm>

#include "model/Numeric.h"
#include "model/Workspace.h"

namespace orbelune {

void CopySquare(const Bitmap24& src, int sx, int sy, int size, Bitmap24& dst, int dx, int dy) {
    for (int y = 0; y < size; ++y) {
        const int ys = sy + y, yd = dy + y;
        // A row or column outside either image is skipped rather than ending the loop, because a
        // square starting at a negative coordinate still has valid pixels further on.
        if (ys < 0 || yd < 0 || ys >= src.height() || yd >= dst.height()) continue;
        for (int x = 0; x < size; ++x) {
            const int xs = sx + x, xd = dx + x;
            if (xs < 0 || xd < 0 || xs >= src.width() || xd >= dst.width()) continue;
            const uint8_t* a = src.pixel(xs, ys);
            uint8_t* b = dst.pixel(xd, yd);
            b[0] = a[0];
            b[1] = a[1];
            b[2] = a[2];
        }
    }
}

void WhiteDisplay(form::ImageView& view, int w, int h) {
    // Negative sizes count as 0, which gives an empty picture. The view is not told of the change
    // here; the caller signals once it has drawn on the white.
    view.Picture.setSize(std::max(w, 0), std::max(h, 0));
    std::fill(view.Picture.data(), view.Picture.data() + view.Picture.byteSize(), uint8_t{255});
    view.Texts.clear();
}

void PutText(form::ImageView& view, int x, int y, const std::string& text) {
    // The match is on the exact position, so the captions repeated for every frame overwrite
    // themselves and the list does not grow during a run. A caption whose position changes by one
    // pixel would be added beside the old one.
    for (auto& t : view.Texts)
        if (t.x == x && t.y == y) {
            t.text = text;
            return;
        }
    view.Texts.push_back({x, y, text});
}

namespace {

std::string processingText(int number) { return " Processing " + std::to_string(number) + std::string(12, ' '); }

int enlarged(double v, double f) { return static_cast<int>(Round(v * f)); }

// The captions of an enlarged display: reference, current and processing at h, 3h and 2h.
void enlargedCaptions(form::ImageView& view, int h, const std::string& current, int number) {
    PutText(view, h, 2 * h + 15, " Reference ");
    PutText(view, 3 * h, 2 * h + 15, current);
    PutText(view, 2 * h, 2 * h + 30, processingText(number));
}

}  // namespace

void ShowFramePatch(Workspace& ws, int frame, const SearchedBox& box, bool resampled) {
    if (frame < 0 || frame >= static_cast<int>(ws.reg.FrameRecords.size())) return;
    const TAPBlock& b = ws.reg.FrameRecords[static_cast<size_t>(frame)].Blocks[0];
    const Bitmap24& from = resampled ? ws.stack.Loaded_ResampledImage : ws.Loaded_Image.Picture;
    const int n = box.Size, h = box.Half;
    const int at = resampled ? 2 * h + 10 : n + 10;
    auto& view = ws.ui.source.Align_Image;
    // The display is made by the run; a search on its own leaves the view as it is.
    if (view.Picture.width() < at + 2 || view.Picture.height() < 2 * h + 1) return;
    CopySquare(from, box.CentreX + b.ShiftX - h, box.CentreY + b.ShiftY - h, 2 * h + 1, view.Picture, at, 0);
    if (resampled) {
        enlargedCaptions(view, h, " Current ", frame);
    } else {
        PutText(view, n / 4 - 8, n + 15, " Reference ");
        PutText(view, n / 4 + n, n + 15, " Current ");
        PutText(view, n - n / 4 - 16, n + 40, processingText(frame));
    }
    view.PictureChanged();
}

PointDisplayLayout PointDisplayLayoutOf(const RegistrationTables& t) {
    PointDisplayLayout l;
    l.Shown = std::clamp(t.APCount, 0, 3);
    for (int k = 1; k <= l.Shown; ++k) {
        // For sizes 64 and 128, column 1 starts at 0 and column 2 at 2 * 64 + 20 = 148. The width
        // ends at 148 + 276 = 424 and the height at 128 + 70 = 198.
        const int n = t.APFFTSizes[static_cast<size_t>(k)];
        l.Column[static_cast<size_t>(k)] = l.Width;
        l.Width += 2 * n + 20;
        l.Height = std::max(l.Height, n + 70);
    }
    return l;
}

void ShowPointPatches(Workspace& ws, int frame, double factor) {
    if (frame < 0 || frame >= static_cast<int>(ws.reg.FrameRecords.size())) return;
    const RegistrationTables& t = ws.reg;
    const TFrameRecord& rec = t.FrameRecords[static_cast<size_t>(frame)];
    const PointDisplayLayout l = PointDisplayLayoutOf(t);
    // The record needs block 0 and one block for each shown point, as blocks 1..Shown are read
    // below without another check.
    if (l.Shown < 1 || static_cast<int>(rec.Blocks.size()) <= l.Shown) return;
    auto& view = ws.ui.source.Align_Image;
    view.SetVisible(true);
    if (factor > 0) {
        // Point 1 alone, both boxes enlarged: the display holds them whatever the columns.
        const int n = t.APFFTSizes[1], big = enlarged(n, factor);
        // The padding comes off before enlarging: size 64, padding 16 and factor 1.5 give a
        // half-size of 24, the same half-size the search uses.
        const int h = enlarged(n / 2 - t.APZeroPadding[1], factor);
        const int cx = enlarged(t.APPositions[1].X, factor), cy = enlarged(t.APPositions[1].Y, factor);
        WhiteDisplay(view, std::max(l.Width, 2 * big + 20), std::max(l.Height, big + 70));
        CopySquare(ws.regState.Reference_ResampledImage, cx - big / 2, cy - big / 2, big + 1, view.Picture, 0, 0);
        const TAPBlock& b = rec.Blocks[1];
        CopySquare(ws.stack.Loaded_ResampledImage, cx + b.ShiftX - h, cy + b.ShiftY - h, 2 * h + 1, view.Picture,
                   2 * h + 10, 0);
        enlargedCaptions(view, h, "   Current ", frame + 1);
    } else {
        WhiteDisplay(view, l.Width, l.Height);
        for (int k = l.Shown; k >= 1; --k) {
            const auto i = static_cast<size_t>(k);
            const int n = t.APFFTSizes[i], h = n / 2 - t.APZeroPadding[i], col = l.Column[i];
            const APPoint at = t.APPositions[i];
            const TAPBlock& b = rec.Blocks[i];
            CopySquare(ws.regState.Filtered_Reference_Image, at.X - n / 2, at.Y - n / 2, n + 1, view.Picture, col, 0);
            CopySquare(ws.Loaded_Image.Picture, at.X + b.ShiftX - h, at.Y + b.ShiftY - h, 2 * h + 1, view.Picture,
                       col + n + 10, 0);
            PutText(view, col, n + 15, " Reference AP" + std::to_string(k));
            if (k == 1) PutText(view, col + n + 10, n + 15, "   Current ");
            PutText(view, n - n / 4 - 16, n + 40, processingText(frame + 1));
        }
    }
    view.PictureChanged();
}

void ClearMovements(Workspace& ws) {
    auto& view = ws.ui.stack.Moveimage;
    const int w = std::max(view.Width(), 0), h = std::max(view.Height(), 0);
    WhiteDisplay(view, w, h);
    Bitmap24& p = view.Picture;
    if (p.empty()) return;
    for (int x = 0; x < w; ++x) {
        p.setPixel(x, 0, 0, 0, 0);
        p.setPixel(x, h - 1, 0, 0, 0);
    }
    for (int y = 0; y < h; ++y) {
        p.setPixel(0, y, 0, 0, 0);
        p.setPixel(w - 1, y, 0, 0, 0);
    }
    view.PictureChanged();
}

void PlotMovement(Workspace& ws, int x, int y) {
    auto& view = ws.ui.stack.Moveimage;
    Bitmap24& p = view.Picture;
    const int px = x + 100, py = y + 100;
    // A shift that falls outside the plot is dropped, not moved to the border.
    if (px < 0 || py < 0 || px >= p.width() || py >= p.height()) return;
    p.setPixel(px, py, 255, 0, 0);
    view.PictureChanged();
}

void PlaceOptimizerPointer(Workspace& ws, int counter, int total) {
    auto& pointer = ws.ui.stack.Showgraph2pointer;
    const double width = ws.ui.stack.Optimizer_chart.Width();
    // With a chart 400 wide, frame 25 of 100 puts the pointer at 105. A total of 0 is taken as 1
    // to avoid a division by zero.
    pointer.SetLeft(static_cast<int>(Round(width * counter / std::max(total, 1) + 5.0)));
    pointer.Changed();
}

void PlaceOptimizerPointerAtEnd(Workspace& ws) {
    auto& pointer = ws.ui.stack.Showgraph2pointer;
    pointer.SetLeft(ws.ui.stack.Optimizer_chart.Width() + 5);
    pointer.Changed();
}

}  // namespace orbelune
