#pragma once
// The six pages of the main window, one file each: later work adds its panels there.
#include <QScrollArea>
#include <QWidget>

#include "model/Workspace.h"

class QLabel;
class QScrollArea;

namespace orbelune::qt {

QWidget* BuildAlignPage(Workspace& ws, QWidget* parent);
QWidget* BuildOptimizePage(Workspace& ws, QWidget* parent);
QWidget* BuildStackPage(Workspace& ws, QWidget* parent);
QWidget* BuildWaveletPage(Workspace& ws, QWidget* parent);
QWidget* BuildFinalPage(Workspace& ws, QWidget* parent);
QWidget* BuildAboutPage(Workspace& ws, QWidget* parent);

// A page view: the scroll box (bound when the form has one of that name) around an
// image view (when named), with the page's info panel over it.
QScrollArea* MakePageView(Workspace& ws, const char* scrollBox, const char* image, int infoPanel, QWidget* parent);
// A column of controls by name (those the form does not have are left out).
QWidget* MakeControlColumn(Workspace& ws, std::initializer_list<const char*> names, QWidget* parent);
// A page: a column of controls on the left, the view on the right.
QWidget* MakeViewPage(QWidget* column, QWidget* view, QWidget* parent);

}  // namespace orbelune::qt
