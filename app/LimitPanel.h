#pragma once
// The limit step on the "Align" page: the quality percentage (OptimizeQualitySpin), which
// moves the frame slider to the first ranked frame at or below it, and "Limit"
// (SetLimitButton), which cuts the ranking at the slider and opens the next pages.
#include <QWidget>

#include "model/Workspace.h"

namespace orbelune::qt {

class LimitPanel : public QWidget {
public:
    explicit LimitPanel(Workspace& ws, QWidget* parent = nullptr);
};

}  // namespace orbelune::qt
