/*
 * Scales the final or the processed picture, whichever page is shown, into the resize panel, and
 * handles the panel's size, ratio and crop controls. The size paths meet in SetImageResizing,
 * which works out the target size and passes it through fillResizeImage to ResizePicture. The
 * ratio is applied to the final picture's size even when the processed picture is the one being
 * scaled. ws.browse.UpdateBusy has two roles: it is held while the size spins are written, and
 * when held on entry to SetImageResizing it selects the typed size instead of the ratio.
 */
#include "processing/Resize.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/RunGuard.h"
#include "model/Workspace.h"
#include "processing/Final.h"
#include "processing/FinalHandlers.h"
#include "registration/resample.h"

namespace orbelune {

namespace {

constexpr int pgWaveletPage = 3, pgFinalPage = 4;

// The picture the panel scales on the page shown: the final image or the processed one;
// null on other pages.
const Bitmap24* resizeSource(const Workspace& ws) {
    const int page = ws.ui.main.Tab_pages.ItemIndex();
    if (page == pgFinalPage) return &ws.ui.final.Rotate_Image.Picture;
    if (page == pgWaveletPage) return &ws.Process_Image.Picture;
    return nullptr;
}

std::string sizeText(int w, int h) { return "Imagesize: " + std::to_string(w) + "x" + std::to_string(h); }

// Changed() runs only on a real switch, so calling this again with the same state does nothing.
void floatPanel(form::Control& panel, bool floating) {
    if (panel.Floating == floating) return;
    panel.Floating = floating;
    panel.Changed();
}

// Scales the page's picture into the panel at w x h. On another page the picture keeps its
// pixels where the new size overlaps the old.
bool fillResizeImage(Workspace& ws, int w, int h) {
    // A runtime_error from the scaling, such as a side below 2, ends in a message and false;
    // caption and picture notification are then skipped.
    auto& r = ws.ui.resize;
    Bitmap24& view = r.ResizeImage.Picture;
    const Bitmap24* src = resizeSource(ws);
    try {
        if (src) {
            ResizePicture(*src, w, h, r.ResizeFilters.ItemIndex(), r.ResizeFlipx.Checked(), r.ResizeFlipy.Checked(),
                          ws.wavelet.TempImage, view, ws.wavelet.Threads);
        } else if (view.width() != w || view.height() != h) {
            Bitmap24 kept(w, h);
            // Rows are 3 bytes per pixel. Going from 100 x 80 to 50 x 120 copies 80 rows of 150
            // bytes.
            for (int y = 0; y < std::min(h, view.height()); ++y)
                std::copy(view.row(y), view.row(y) + 3 * std::min(w, view.width()), kept.row(y));
            view = std::move(kept);
        }
    } catch (const std::runtime_error& e) {
        CALLMessagedlg(ws, "Resize", e.what(), mbOK);
        return false;
    }
    r.ResizeImage.PictureChanged();
    r.ResizeFilters.SetCaption(" Filters ");
    return true;
}

void cropStatus(Workspace& ws) {
    const IntRect& c = ws.work.CropRect;
    // The edges may be in reverse order while they are being typed, hence the abs: Left 300 and
    // Right 100 show X=300 and W=200.
    ws.host.SetStatusText(3, "X=" + std::to_string(c.Left) + " ,Y=" + std::to_string(c.Top) +
                                 " W=" + std::to_string(std::abs(c.Right - c.Left)) +
                                 " H=" + std::to_string(std::abs(c.Bottom - c.Top)));
}

// Steps 2 to 4 of opening the panel; setSpins: the size spins take the picture's size.
void openPanel(Workspace& ws, bool setSpins) {
    auto& r = ws.ui.resize;
    const auto& st = ws.ui.stack;
    // The factor survives only with Resampled ticked and Drizzle2 not ticked.
    if (!st.Resampled.Checked() || st.Drizzle2.Checked()) ws.stack.ResampleFactor = 1.0f;
    r.ResizeImage_group.SetItemIndex(
        std::clamp(ws.ui.settings.CopyResize.ItemIndex(), 0, static_cast<int>(ResizeRatios.size()) - 1));
    const Bitmap24& final = ws.ui.final.Rotate_Image.Picture;
    const int w = final.width(), h = final.height();
    r.Imagesize.SetCaption(sizeText(w, h));
    if (setSpins) {
        // The block ends before SetImageResizing below, which would otherwise read the held flag
        // as a request for the typed size.
        ScopedFlag busy(ws.browse.UpdateBusy);
        r.ImageSizeX.SetValue(w);
        r.ImageSizey.SetValue(h);
    }
    // ResizePicture throws below 2 pixels a side, so without this test an empty final picture
    // would bring up a message.
    if (w >= 2 && h >= 2) fillResizeImage(ws, w, h);
    SetImageResizing(ws);
}

}  // namespace

// Maps filter items 0 to 3 onto entries 3 to 6 of ResampleFilters; no selection (-1) becomes entry
// 3.
int ResizeFilterIndex(int item) { return std::clamp(item, 0, 3) + 3; }

// Each side is rounded on its own, and an item outside the table takes its nearest end. At a ratio
// of 0.75, a width of 641 gives 480.75, so 481. An empty picture gives 0, which the caller has to
// raise.
void ResizedSize(int W, int H, int item, int& w, int& h) {
    const double r = ResizeRatios[static_cast<size_t>(std::clamp(item, 0, static_cast<int>(ResizeRatios.size()) - 1))];
    w = static_cast<int>(Round(W * r));
    h = static_cast<int>(Round(H * r));
}

// Leaves the scaled picture before flipping in temp and the flipped one in out. The size check and
// the scaling come before out is touched, so a throw there keeps the old picture.
void ResizePicture(const Bitmap24& src, int w, int h, int filterItem, bool flipX, bool flipY, Bitmap24& temp,
                   Bitmap24& out, int threads) {
    if (w < 2 || h < 2) throw std::runtime_error("Destination bitmap too small");
    const TResampleFilter& f = ResampleFilters[static_cast<size_t>(ResizeFilterIndex(filterItem))];
    Bitmap24 scaled(w, h);
    Stretch(src, scaled, f.Filter, f.Width, threads);
    out.setSize(w, h);
    FlipFinalImage(scaled, flipY, flipX, out);
    // Must stay last: the move empties scaled, which the flip reads.
    temp = std::move(scaled);
}

// Returns false when the ratio's size exceeds MaxResizeSide or the scaling fails; both show a
// message.
bool SetImageResizing(Workspace& ws) {
    // Cleared before anything can refuse: a refused size never leaves the flag held.
    const bool useSpins = ws.browse.UpdateBusy;
    ws.browse.UpdateBusy = false;
    auto& r = ws.ui.resize;
    const int item = std::clamp(r.ResizeImage_group.ItemIndex(), 0, static_cast<int>(ResizeRatios.size()) - 1);
    // openPanel reads CopyResize back, so the chosen ratio is there again at the next opening. It
    // is stored before the size limit is tested, so a refused ratio is kept too.
    ws.ui.settings.CopyResize.SetItemIndex(item);
    const Bitmap24& final = ws.ui.final.Rotate_Image.Picture;
    int w = 0, h = 0;
    ResizedSize(final.width(), final.height(), item, w, h);
    if (w > MaxResizeSide || h > MaxResizeSide) {
        CALLMessagedlg(ws, "Resize", ResizeTooLargeMessage, mbOK);
        return false;
    }
    if (useSpins) {
        w = r.ImageSizeX.AsInteger();
        h = r.ImageSizey.AsInteger();
    }
    // 2 is the smallest side ResizePicture accepts; a ratio that rounds a side to 0 or 1 ends here
    // as 2.
    w = std::max(w, 2);
    h = std::max(h, 2);
    r.Imagesize.SetCaption(sizeText(w, h));
    {
        // Writes the final size back to the spins, so a side raised to 2 shows there as well.
        ScopedFlag spins(ws.browse.UpdateBusy);
        r.ImageSizeX.SetValue(w);
        r.ImageSizey.SetValue(h);
    }
    ws.ui.settings.ResizeImage_Panel.SetVisible(true);
    return fillResizeImage(ws, w, h);
}

// Toggles on the panel's own visibility, whereas ResizebuttonClick follows the button's checked
// state. Hiding returns before any scaling.
void ShrinkClick(Workspace& ws) {
    auto& panel = ws.ui.settings.ResizeImage_Panel;
    floatPanel(panel, true);
    ws.ui.resize.Cropping.SetChecked(false);
    panel.SetVisible(!panel.Visible());
    if (!panel.Visible()) return;
    openPanel(ws, true);
}

void ResizebuttonClick(Workspace& ws) {
    auto& button = ws.ui.stack.Resizebutton;
    auto& panel = ws.ui.settings.ResizeImage_Panel;
    button.SetChecked(!button.Checked());
    floatPanel(panel, button.Checked());
    panel.SetVisible(button.Checked());
    // The spins are not preset to the picture's size here; SetImageResizing fills them once the
    // size passes the limit.
    if (button.Checked()) openPanel(ws, false);
}

void ShrinktooriginalClick(Workspace& ws) {
    // The item has to be set first, since SetImageResizing takes the ratio from this group.
    ws.ui.resize.ResizeImage_group.SetItemIndex(4);
    SetImageResizing(ws);
}

void SpTBXButton24Click(Workspace& ws) {
    // Raising the flag makes SetImageResizing use the typed width and height; that call clears it
    // again at its start.
    ScopedFlag busy(ws.browse.UpdateBusy);
    SetImageResizing(ws);
}

void CroppingClick(Workspace& ws) {
    auto& r = ws.ui.resize;
    // Runs before the picture's size is read, so the spin limits below match the picture as the
    // update leaves it.
    Update_FinalBitmap(ws);
    const Bitmap24& final = ws.ui.final.Rotate_Image.Picture;
    const bool on = r.Cropping.Checked();
    for (form::SpinEdit* s : {&r.FinalCropXlo, &r.FinalCropXhi}) s->MaxValue = final.width();
    for (form::SpinEdit* s : {&r.FinalCropYlo, &r.FinalCropYhi}) s->MaxValue = final.height();
    for (form::SpinEdit* s : {&r.FinalCropXlo, &r.FinalCropXhi, &r.FinalCropYlo, &r.FinalCropYhi}) {
        s->SetVisible(on);
        s->Changed();
    }
}

// Stores one edge of the crop rectangle. which must be 0 to 3, as it indexes both arrays
// unchecked.
void FinalCropChange(Workspace& ws, int which) {
    auto& r = ws.ui.resize;
    IntRect& c = ws.work.CropRect;
    // Both arrays share one order, left, right, top, bottom, which ConnectResizeHandlers repeats;
    // which = 1 copies FinalCropXhi to Right. Reordering one of them alone would write the wrong
    // edge.
    form::SpinEdit* spins[4] = {&r.FinalCropXlo, &r.FinalCropXhi, &r.FinalCropYlo, &r.FinalCropYhi};
    int32_t* fields[4] = {&c.Left, &c.Right, &c.Top, &c.Bottom};
    *fields[which] = spins[which]->AsInteger();
    // The view draws the rectangle over the rebuilt image.
    Update_FinalBitmap(ws);
    cropStatus(ws);
}

void ConnectResizeHandlers(Workspace& ws) {
    auto& r = ws.ui.resize;
    // The handler is copied into the connection but ws is held by reference, so ws must outlive
    // the connected events.
    const auto on = [&ws](form::Event& e, auto handler) { e.connect([&ws, handler] { handler(ws); }); };
    on(r.Shrink.OnClick, ShrinkClick);
    on(ws.ui.stack.Resizebutton.OnClick, ResizebuttonClick);
    // Drops the bool result, so that ratio, flip and filter clicks share one plain handler.
    const auto resize = [](Workspace& w) { SetImageResizing(w); };
    on(r.ResizeImage_group.OnClick, resize);
    on(r.ResizeFlipx.OnClick, resize);
    on(r.ResizeFlipy.OnClick, resize);
    on(r.ResizeFilters.OnClick, resize);
    on(r.Shrinktooriginal.OnClick, ShrinktooriginalClick);
    on(r.SpTBXButton24.OnClick, SpTBXButton24Click);
    on(r.Cropping.OnClick, CroppingClick);
    form::SpinEdit* spins[4] = {&r.FinalCropXlo, &r.FinalCropXhi, &r.FinalCropYlo, &r.FinalCropYhi};
    // i is captured by value, so each spin keeps its own index after the loop ends.
    for (int i = 0; i < 4; ++i) spins[i]->OnChange.connect([&ws, i] { FinalCropChange(ws, i); });
    // Lets code that holds only the workspace refresh the panel without calling this unit
    // directly.
    ws.wavelet.ResizeRefreshHook = [&ws] { SetImageResizing(ws); };
}

}  // namespace orbelune
