#include "app/pages/Pages.h"

namespace orbelune::qt {

QWidget* BuildFinalPage(Workspace& ws, QWidget* parent) {
    return MakeViewPage(nullptr,
                        MakePageView(ws, &ws.ui.settings.ScrollBox_Final, &ws.ui.final.Rotate_Image, 5, nullptr),
                        parent);
}

}  // namespace orbelune::qt
