/*
 * Connects the controls and mouse of the final view to the building of the final image. A change
 * of angle, flip or colour ends in Update_FinalBitmap, which rebuilds picture and hue histogram
 * from the processed words. A mouse press either sets the rotation centre or opens a drag in
 * CropDragRect; moving extends it, and releasing turns it into CropRect. For 16-bit output,
 * FinalRegion yields the region that FinalImage16 then cuts.
 */
#include "processing/FinalHandlers.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/Workspace.h"
#include "processing/CropRegion.h"
#include "registration/AlignRun.h"

namespace orbelune {

// The curve pointers refer to tables inside ws.wavelet, so the result is for immediate use and
// must not outlive ws or a resizing of those tables.
FinalOptions FinalOptionsOf(const Workspace& ws) {
    const auto& f = ws.ui.final;
    FinalOptions o;
    o.Angle = f.RxSpinEdit4.Value();
    o.CentreSet = ws.browse.RotationCentreSet;
    o.CentreX = ws.browse.RotationCentreX;
    o.CentreY = ws.browse.RotationCentreY;
    o.Hue = f.HueSlider.Position();
    o.Saturation = f.SaturationSlider.Position();
    o.Lightness = f.Lightnessslider.Position();
    o.HueCurve = ws.wavelet.HueCurveTable.data();
    o.SaturationCurve = ws.wavelet.SaturationCurveTable.data();
    o.LightnessCurve = ws.wavelet.LightnessCurveTable.data();
    o.FlipX = f.FlipX.Checked();
    o.FlipY = f.FlipY.Checked();
    return o;
}

void Update_FinalBitmap(Workspace& ws) {
    auto& f = ws.ui.final;
    const Bitmap24& processed = ws.Process_Image.Picture;
    // The image before the flips goes to Loaded_ResampledImage and the mirrored one to the view.
    // The size comes from the processed picture, the colours from the 48-bit words.
    BuildFinalImage(ws.ProcessedImage48, processed.width(), processed.height(), FinalOptionsOf(ws),
                    ws.stack.Loaded_ResampledImage, f.Rotate_Image.Picture, ws.wavelet.HueHistogram);
    f.Rotate_Image.PictureChanged();
    f.HueHistoImage.Picture = HueHistogramGraph(ws.wavelet.HueHistogram);
    f.HueHistoImage.PictureChanged();
}

void ComboBox2Change(Workspace& ws) {
    auto& f = ws.ui.final;
    // Items are 15 degrees apart, so item 3 sets 45; -1 means no selection. The rebuild follows
    // from the OnChange of the spin edit.
    if (f.ComboBox2.ItemIndex() >= 0) f.RxSpinEdit4.SetValue(f.ComboBox2.ItemIndex() * 15.0);
}

void JvDialButton1Change(Workspace& ws) {
    auto& f = ws.ui.final;
    // The dial counts tenths of a degree and the label shows whole ones: 455 reads 45 degrees.
    f.degx10label.SetCaption(std::to_string(Round(f.JvDialButton1.Position()) / 10) + " degrees");
}

void JvDialButton1MouseUp(Workspace& ws) {
    auto& f = ws.ui.final;
    // The angle is handed over only on release, so turning the dial updates the label without
    // rebuilding the image at each step.
    f.RxSpinEdit4.SetValue(f.JvDialButton1.Position() / 10.0);
}

void HueSliderChanged(Workspace& ws) {
    auto& f = ws.ui.final;
    f.Huelabel.SetCaption("Hue :" + std::to_string(f.HueSlider.Position()));
    f.Saturationlabel.SetCaption("Saturation :" + std::to_string(f.SaturationSlider.Position()));
    f.Lightnesslabel.SetCaption("Lightness :" + std::to_string(f.Lightnessslider.Position()));
    // One handler serves all three sliders, so every caption is refreshed whichever of them moved.
    Update_FinalBitmap(ws);
}

bool FinalRegion(Workspace& ws, IntRect& region) {
    const Bitmap24& shown = ws.ui.final.Rotate_Image.Picture;
    // Starts as the whole image, which is the answer without cropping. CropRegion leaves it so
    // when it fails, so callers must go by the return value and not by region.
    region = IntRect{0, 0, shown.width(), shown.height()};
    if (!ws.ui.resize.Cropping.Checked()) return !shown.empty();
    if (CropRegion(ws.work.CropRect, shown.width(), shown.height(), region)) return true;
    CALLMessagedlg(ws, "Cropping", "The crop rectangle holds no part of the final image", mbOK);
    return false;
}

void FinalImage16(const Workspace& ws, const IntRect& region, TTIFFBitMap& out) {
    const Bitmap24& processed = ws.Process_Image.Picture;
    // Takes the same options and size as Update_FinalBitmap, so the cut matches the picture on
    // screen.
    Make_Final16bit(ws.ProcessedImage48, processed.width(), processed.height(), FinalOptionsOf(ws), region, out);
}

void RxSpeedButton1Click(Workspace& ws) {
    // The angle goes to 0 first, so that the rotation does not displace the pixel the user clicks
    // as the new centre.
    ws.ui.final.RxSpinEdit4.SetValue(0);
    ShowInfoPanel(ws, 5, "Click to Set Center of Rotation", 10);
    ws.browse.SettingRotationCentre = true;
}

void Rotate_ImageMouseDown(Workspace& ws, int button, unsigned shift, int X, int Y) {
    if (ws.browse.SettingRotationCentre) {
        ws.browse.RotationCentreX = X;
        ws.browse.RotationCentreY = Y;
        ws.browse.RotationCentreSet = true;
        // The mode stays on until the button is released, so the rest of this click cannot start
        // or extend a crop.
        return;
    }
    if (button != mbLeftButton || shift != 0) return;
    // A drag begins with no extent. A Left of 0 or more is what marks it as active for the move
    // and release handlers.
    ws.work.CropDragRect = IntRect{X, Y, X, Y};
    ws.ui.final.Rotate_Image.Changed();
    PlaceHuePoint(ws, X, Y, false);
}

void Rotate_ImageMouseMove(Workspace& ws, int X, int Y, bool leftHeld) {
    if (ws.browse.SettingRotationCentre) return;
    ws.ui.final.Croppedarea.SetCaption(std::to_string(X) + "," + std::to_string(Y));
    IntRect& d = ws.work.CropDragRect;
    if (leftHeld && d.Left >= 0) {
        ws.host.SetStatusText(3, "X=" + std::to_string(d.Left) + " ,Y=" + std::to_string(d.Top) + " W=" +
                                     std::to_string(std::abs(X - d.Left)) + " H=" + std::to_string(std::abs(Y - d.Top)));
        // The moving corner is stored as it comes, even left of or above the start; ordering waits
        // for the release. Dragging from 50 to 20 already reports W=30.
        d.Right = X;
        d.Bottom = Y;
        ws.ui.final.Rotate_Image.Changed();
    }
    PlaceHuePoint(ws, X, Y, true);
}

void PlaceHuePoint(Workspace& ws, int X, int Y, bool hideElsewhere) {
    if (!ws.ui.pages.HLS_Panel.Visible()) return;
    auto& h = ws.wavelet.huepoint;
    // Kept for comparison at the end, so the hue view is repainted only when the marker really
    // changed.
    const auto before = h;
    const TTIFFBitMap& t = ws.ProcessedImage48;
    // The words are read only where the processed image holds the pixel.
    const bool inside = X >= 0 && Y >= 0 && X < ws.src.ImageWidth && Y < ws.src.ImageHeight && X < t.Width() &&
                        Y < t.Height();
    // Only at angle 0 does a view position stand for the same position in the processed words.
    if (inside && ws.ui.final.RxSpinEdit4.Value() == 0) {
        const double r = t.Word(X, Y, 0), g = t.Word(X, Y, 1), b = t.Word(X, Y, 2);
        double H = 0, S = 0, V = 0;
        // The words are passed unscaled: hue depends only on ratios of the channels, and V stays
        // on the 16-bit scale.
        RGBToHSV(r, g, b, H, S, V);
        h.Left = static_cast<int32_t>(Round(H)) + WaveletState::HuePointMargin;
        h.Visible = V >= 100;
    } else if (hideElsewhere) {
        h.Visible = false;
    }
    if (!(h == before)) ws.ui.final.Hueview.Changed();
}

void Rotate_ImageMouseUp(Workspace& ws) {
    if (!ws.browse.SettingRotationCentre && ws.work.CropDragRect.Left >= 0) {
        IntRect d = ws.work.CropDragRect;
        if (d.Left > d.Right) std::swap(d.Left, d.Right);
        if (d.Top > d.Bottom) std::swap(d.Top, d.Bottom);
        auto& r = ws.ui.resize;
        // A plain click fails this test and leaves an earlier CropRect as it was.
        if (IsCropDrag(d)) {
            ws.work.CropRect = d;
            r.Cropping.SetChecked(true);
            r.Cropping.SetVisible(true);
        }
        // The spins show the crop kept (each spin writes its own side back).
        if (r.Cropping.Checked()) {
            // Works on a copy, because setting one spin can write to CropRect before the remaining
            // sides have been read.
            const IntRect c = ws.work.CropRect;
            r.FinalCropXlo.SetValue(c.Left);
            r.FinalCropXhi.SetValue(c.Right);
            r.FinalCropYlo.SetValue(c.Top);
            r.FinalCropYhi.SetValue(c.Bottom);
        }
        // Back to the unset rectangle, which ends the drag: later moves no longer extend it.
        ws.work.CropDragRect = IntRect{};
        ws.ui.final.Rotate_Image.Changed();
    }
    // Cleared last, since the test above needs it to tell the release of a centre click from the
    // end of a drag.
    ws.browse.SettingRotationCentre = false;
}

void ConnectFinalHandlers(Workspace& ws) {
    auto& f = ws.ui.final;
    // The connected functions hold ws by reference, so ws must live as long as these events can
    // fire.
    const auto on = [&ws](form::Event& e, void (*handler)(Workspace&)) { e.connect([&ws, handler] { handler(ws); }); };
    on(f.RxSpinEdit4.OnChange, Update_FinalBitmap);
    on(f.FlipX.OnClick, Update_FinalBitmap);
    on(f.FlipY.OnClick, Update_FinalBitmap);
    on(f.ComboBox2.OnChange, ComboBox2Change);
    on(f.JvDialButton1.OnChange, JvDialButton1Change);
    on(f.RxSpeedButton1.OnClick, RxSpeedButton1Click);
    auto& view = f.Rotate_Image;
    view.OnMouseDown.connect([&ws, &view] {
        const auto& m = view.LastMouse;
        // A press reported as a double click is ignored, so it neither opens a drag nor sets a
        // centre.
        if (!m.doubleClick) Rotate_ImageMouseDown(ws, m.button, m.shift, m.x, m.y);
    });
    view.OnMouseMove.connect([&ws, &view] {
        const auto& m = view.LastMouse;
        Rotate_ImageMouseMove(ws, m.x, m.y, m.button == mbLeftButton);
    });
    view.OnMouseUp.connect([&ws] { Rotate_ImageMouseUp(ws); });
}

}  // namespace orbelune
