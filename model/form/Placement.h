#pragma once
// Placing the markers of the window: the stage marker under the button of the stage it
// marks, and a pointer over a chart at a slider's position.
#include "model/Numeric.h"
#include "model/form/Components.h"

namespace orbelune::form {

// The marker just below the button, shown.
inline void PlaceStageMarker(Component& marker, const Component& button) {
    marker.SetLeft(button.Left());
    marker.SetTop(button.Top() + button.Height());
    marker.SetVisible(true);
    marker.Changed();
}

// The left edge of c at position of max along the chart's plot width (the chart's width less 4).
inline void PlaceOnChart(Component& c, const Component& chart, int position, int max) {
    c.SetLeft(static_cast<int>(Round(position / (max + 0.001) * (chart.Width() - 4))));
    c.Changed();
}

}  // namespace orbelune::form
