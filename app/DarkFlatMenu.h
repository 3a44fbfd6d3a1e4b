#pragma once
// The "Flat/Dark/Reference" submenu: dark and flat loading, use and creation, and the
// reference frame.
class QToolButton;
class QWidget;

namespace orbelune {
struct Workspace;
}

namespace orbelune::qt {

QToolButton* MakeFlatDarkReferenceMenu(Workspace& ws, QWidget* parent);

}  // namespace orbelune::qt
