#pragma once
// The options of the "Stack" page that the stacking run reads: the output style (none,
// resampling, drizzling) with its factor and filter, colour and the stack's range, the
// multi-point options, sigma-clipping, the region of interest and the 3 x 3 stack filter
// with its presets. Each widget is bound to its control; the controls' handlers keep the
// options consistent with each other.
#include <QWidget>

#include "model/Workspace.h"

namespace orbelune::qt {

class StackOptionsPanel : public QWidget {
public:
    explicit StackOptionsPanel(Workspace& ws, QWidget* parent = nullptr);
};

}  // namespace orbelune::qt
