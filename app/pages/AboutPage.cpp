/*
 * Builds a page with the program's title in large bold type, a line of description and four
 * controls, stacked from the top.
 */
#include <QLabel>
#include <QVBoxLayout>

#include "app/Binding.h"
#include "app/pages/Pages.h"
#include "model/Messages.h"

namespace orbelune::qt {

QWidget* BuildAboutPage(Workspace& ws, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(ApplicationTitle, page);
    QFont f = title->font();
    // Relative to the default font: 9 points become 18.
    f.setPointSize(f.pointSize() * 2);
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);
    layout->addWidget(new QLabel("Free software for alignment/stacking/processing of images", page));
    const auto& m = ws.ui.main;
    AddWidgets(layout, page, {&m.Languagebox, &m.Autolanguage, &m.Checkupdates, &m.ProjectSounds});
    // Takes the spare height, so the rows stay together at the top.
    layout->addStretch(1);
    return page;
}

}  // namespace orbelune::qt
