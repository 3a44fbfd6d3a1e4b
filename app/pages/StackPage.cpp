#include "app/pages/Pages.h"

namespace orbelune::qt {

QWidget* BuildStackPage(Workspace& ws, QWidget* parent) {
    QWidget* column = MakeControlColumn(ws, {"Resampled", "ResampleSpin", "Drizzling", "FastStack", "ShowStacking",
                                             "Seams", "SeamWidths"}, nullptr);
    return MakeViewPage(column, MakePageView(ws, "ScrollBox_Stack", "Stack_Image", 3, nullptr), parent);
}

}  // namespace orbelune::qt
