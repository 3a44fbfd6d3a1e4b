#include "app/pages/Pages.h"

namespace orbelune::qt {

QWidget* BuildFinalPage(Workspace& ws, QWidget* parent) {
    return MakeViewPage(nullptr, MakePageView(ws, "ScrollBox_Final", "Rotate_Image", 5, nullptr), parent);
}

}  // namespace orbelune::qt
