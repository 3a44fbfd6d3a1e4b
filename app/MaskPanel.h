#pragma once
// The mask panel of the "Wavelet" page: the histogram of the mask source with its clip
// slider and spins, what the view shows, and the mask pictures loaded and saved.
#include "model/Workspace.h"

class QWidget;

namespace orbelune::qt {

class PanelDock;

PanelDock* BuildMaskDock(Workspace& ws, QWidget* page);

}  // namespace orbelune::qt
