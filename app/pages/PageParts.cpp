/*
 * Assembles the common frame of a page from a scroll area, a column of controls and the layout
 * that puts them side by side. The parts may be made without a parent, because MakeViewPage takes
 * both over.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/Binding.h"
#include "app/pages/Pages.h"
#include "model/Messages.h"

namespace orbelune::qt {

QScrollArea* MakePageView(Workspace& ws, form::ScrollBox* scrollBox, form::ImageView* image, int infoPanel,
                          QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setBackgroundRole(QPalette::Dark);
    if (scrollBox) Bind(area, *scrollBox);
    if (image) area->setWidget(new ImageWidget(*image));
    // The label is a child of the viewport and not of the picture, so it stays in place while the
    // picture scrolls. When InfoPanel returns null, no label is made.
    if (form::Control* panel = InfoPanel(ws, infoPanel)) BindInfoPanel(new QLabel(area->viewport()), *panel);
    return area;
}

QWidget* MakeControlColumn(std::initializer_list<form::Component*> controls, QWidget* parent) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    AddWidgets(layout, column, controls);
    layout->addStretch(1);
    column->setFixedWidth(240);
    return column;
}

QWidget* MakeViewPage(QWidget* column, QWidget* view, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    if (column) {
        column->setParent(page);
        layout->addWidget(column);
    }
    view->setParent(page);
    layout->addWidget(view, 1);
    return page;
}

}  // namespace orbelune::qt
