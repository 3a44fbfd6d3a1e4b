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

// The render panels of the "Wavelet" page: contrast and brightness, gamma, histogram and
// stretch, RGB balance, RGB alignment, colour mixer.
QWidget* BuildRenderPanels(Workspace& ws, QWidget* parent);

// A page view: the scroll box (bound when given) around an image view (when given), with
// the page's info panel (1 .. 5) over it.
QScrollArea* MakePageView(Workspace& ws, form::ScrollBox* scrollBox, form::ImageView* image, int infoPanel,
                          QWidget* parent);
// A column of controls.
QWidget* MakeControlColumn(std::initializer_list<form::Component*> controls, QWidget* parent);
// A page: a column of controls on the left, the view on the right.
QWidget* MakeViewPage(QWidget* column, QWidget* view, QWidget* parent);

}  // namespace orbelune::qt
