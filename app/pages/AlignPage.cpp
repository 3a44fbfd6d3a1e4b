#include "app/pages/Pages.h"

namespace orbelune::qt {

QWidget* BuildAlignPage(Workspace& ws, QWidget* parent) {
    QWidget* column = MakeControlColumn(ws, {"FFT_Group", "Trackobject", "predicttrack", "Misalignwarning",
                                             "Ignoredefault", "Colourstack", "interlaced"}, nullptr);
    return MakeViewPage(column, MakePageView(ws, "Scrollbox_preview", "Loaded_Image", 1, nullptr), parent);
}

}  // namespace orbelune::qt
