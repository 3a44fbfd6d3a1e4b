#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/Binding.h"
#include "app/pages/Pages.h"
#include "model/Messages.h"

namespace orbelune::qt {

QScrollArea* MakePageView(Workspace& ws, const char* scrollBox, const char* image, int infoPanel, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setBackgroundRole(QPalette::Dark);
    if (scrollBox)
        if (auto* box = ws.form.TryGet<form::ScrollBox>(scrollBox)) Bind(area, *box);
    if (image)
        if (auto* view = ws.form.TryGet<form::ImageView>(image)) area->setWidget(new ImageWidget(*view));
    const std::string panel = InfoPanelName(infoPanel);
    if (auto* c = ws.form.TryGet<form::Control>(panel)) BindInfoPanel(new QLabel(area->viewport()), *c);
    return area;
}

QWidget* MakeControlColumn(Workspace& ws, std::initializer_list<const char*> names, QWidget* parent) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    for (const char* name : names)
        if (QWidget* w = MakeWidget(ws.form, name, column)) layout->addWidget(w);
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
