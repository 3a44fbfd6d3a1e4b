#include "app/pages/Pages.h"

namespace orbelune::qt {

QWidget* BuildWaveletPage(Workspace& ws, QWidget* parent) {
    QWidget* column = MakeControlColumn(ws, {"Layer1Slider", "Layer2slider", "Layer3slider", "layer4slider",
                                             "Layer5slider", "Layer6slider", "ContrastSlider", "Brightnessslider",
                                             "Gamma1spin", "Autoprocessbox", "ProcessButton", "Processarea"},
                                        nullptr);
    return MakeViewPage(column, MakePageView(ws, "Scrollbox_Wavelet", "Process_Image", 4, nullptr), parent);
}

}  // namespace orbelune::qt
