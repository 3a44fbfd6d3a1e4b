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
    f.setPointSize(f.pointSize() * 2);
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);
    layout->addWidget(new QLabel("Free software for alignment/stacking/processing of images", page));
    for (const char* name : {"Languagebox", "Autolanguage", "Checkupdates", "ProjectSounds"})
        if (QWidget* w = MakeWidget(ws.form, name, page)) layout->addWidget(w);
    layout->addStretch(1);
    return page;
}

}  // namespace orbelune::qt
