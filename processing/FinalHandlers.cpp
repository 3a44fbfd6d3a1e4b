#include "processing/FinalHandlers.h"

#include <string>

#include "model/Numeric.h"
#include "model/Workspace.h"

namespace orbelune {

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
    BuildFinalImage(ws.ProcessedImage48, processed.width(), processed.height(), FinalOptionsOf(ws),
                    ws.stack.Loaded_ResampledImage, f.Rotate_Image.Picture, ws.wavelet.HueHistogram);
    f.Rotate_Image.PictureChanged();
    f.HueHistoImage.Picture = HueHistogramGraph(ws.wavelet.HueHistogram);
    f.HueHistoImage.PictureChanged();
}

void ComboBox2Change(Workspace& ws) {
    auto& f = ws.ui.final;
    if (f.ComboBox2.ItemIndex() >= 0) f.RxSpinEdit4.SetValue(f.ComboBox2.ItemIndex() * 15.0);
}

void JvDialButton1Change(Workspace& ws) {
    auto& f = ws.ui.final;
    f.degx10label.SetCaption(std::to_string(Round(f.JvDialButton1.Position()) / 10) + " degrees");
}

void JvDialButton1MouseUp(Workspace& ws) {
    auto& f = ws.ui.final;
    f.RxSpinEdit4.SetValue(f.JvDialButton1.Position() / 10.0);
}

void HueSliderChanged(Workspace& ws) {
    auto& f = ws.ui.final;
    f.Huelabel.SetCaption("Hue :" + std::to_string(f.HueSlider.Position()));
    f.Saturationlabel.SetCaption("Saturation :" + std::to_string(f.SaturationSlider.Position()));
    f.Lightnesslabel.SetCaption("Lightness :" + std::to_string(f.Lightnessslider.Position()));
    Update_FinalBitmap(ws);
}

void ConnectFinalHandlers(Workspace& ws) {
    auto& f = ws.ui.final;
    const auto on = [&ws](form::Event& e, void (*handler)(Workspace&)) { e.connect([&ws, handler] { handler(ws); }); };
    on(f.RxSpinEdit4.OnChange, Update_FinalBitmap);
    on(f.FlipX.OnClick, Update_FinalBitmap);
    on(f.FlipY.OnClick, Update_FinalBitmap);
    on(f.ComboBox2.OnChange, ComboBox2Change);
    on(f.JvDialButton1.OnChange, JvDialButton1Change);
}

}  // namespace orbelune
