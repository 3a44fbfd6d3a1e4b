#include "app/pages/Pages.h"

namespace orbelune::qt {

QWidget* BuildWaveletPage(Workspace& ws, QWidget* parent) {
    const auto& set = ws.ui.settings;
    QWidget* column = MakeControlColumn({&set.Layer1Slider, &set.Layer2slider, &set.Layer3slider, &set.layer4slider,
                                         &set.Layer5slider, &set.Layer6slider, &set.ContrastSlider,
                                         &set.Brightnessslider, &set.Gamma1spin, &set.Autoprocessbox,
                                         &set.ProcessButton, &set.Processarea},
                                        nullptr);
    return MakeViewPage(column,
                        MakePageView(ws, &set.Scrollbox_Wavelet, &ws.ui.wavelet.Process_Image, 4, nullptr), parent);
}

}  // namespace orbelune::qt
