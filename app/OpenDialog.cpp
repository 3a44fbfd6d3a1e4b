/*
 * Runs a file dialog described by a form component and previews the current file beside the list.
 * Execute copies the component's settings into the dialog, blocks in exec(), and writes the choice
 * back only on acceptance. Meanwhile a change of the current file reaches Preview, which fills the
 * pane's text and thumbnail. OpenDialogSource links a component to its window and hands out the
 * one dialog kept for it.
 */
#include "app/OpenDialog.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include <exception>

#include "app/Binding.h"
#include "sources/FrameBrowser.h"

namespace orbelune::qt {

std::vector<DialogFilter> ParseDialogFilter(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split('|');
    std::vector<DialogFilter> out;
    // Parts are taken in pairs and an unpaired last one is dropped: "FITS|*.fit; *.fits|All" gives
    // one filter with the patterns "*.fit" and "*.fits". Empty text gives no filters.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        DialogFilter f;
        f.description = parts[i];
        for (const QString& p : parts[i + 1].split(';')) {
            const QString t = p.trimmed();
            if (!t.isEmpty()) f.patterns << t;
        }
        out.push_back(std::move(f));
    }
    return out;
}

QStringList NameFilters(const std::string& filter) {
    QStringList out;
    // Qt reads the patterns from the brackets, separated by spaces: "Images" with two patterns
    // becomes "Images (*.bmp *.png)".
    for (const DialogFilter& f : ParseDialogFilter(filter)) out << f.description + " (" + f.patterns.join(' ') + ")";
    return out;
}

OpenDialog::OpenDialog(Workspace& ws, form::FileDialog& dialog, QWidget* parent)
    : QFileDialog(parent), ws_(ws), dialog_(dialog) {
    setObjectName(QString::fromStdString(dialog.Name));
    // Beyond the pane, the lookups of "fileTypeCombo" and "fileNameEdit" also depend on Qt's own
    // dialog, as a native one has no such child widgets.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::HideNameFilterDetails, true);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setSizeGripEnabled(true);
    setDirectory(QString::fromStdString(ws.currentDir.string()));

    auto* pane = new QWidget(this);
    pane->setObjectName("PreviewPane");
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(6, 0, 0, 0);
    picture_ = new QLabel(pane);
    picture_->setObjectName("PreviewPicture");
    picture_->setFixedSize(PreviewWidth, PreviewHeight);
    picture_->setFrameShape(QFrame::StyledPanel);
    text_ = new QLabel(pane);
    text_->setObjectName("PreviewText");
    text_->setWordWrap(true);
    text_->setFixedWidth(PreviewWidth);
    column->addWidget(picture_);
    column->addWidget(text_);
    column->addStretch(1);
    // columnCount() is one past the last column, so the pane gets a new column on the right,
    // spanning all the rows.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
    else if (layout())
        layout()->addWidget(pane);

    connect(this, &QFileDialog::currentChanged, this, [this](const QString& file) { Preview(file); });
}

int OpenDialog::filterIndex() const {
    // The list shows the descriptions alone; its place is the filter's index.
    auto* box = findChild<QComboBox*>("fileTypeCombo");
    return box ? box->currentIndex() : -1;
}

QStringList OpenDialog::ShownFilters() const {
    QStringList out;
    if (auto* box = findChild<QComboBox*>("fileTypeCombo"))
        for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

bool OpenDialog::Execute() {
    const form::FileDialog& d = dialog_;
    if (!d.Title.empty()) setWindowTitle(QString::fromStdString(d.Title));
    // An empty InitialDir leaves the dialog in the folder it already shows, which on a later run
    // is the last one used.
    if (!d.InitialDir.empty()) setDirectory(QString::fromStdString(d.InitialDir));
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(d.MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    const QStringList filters = NameFilters(d.Filter);
    setNameFilters(filters);
    // The component counts filters from 1: FilterIndex 2 selects filters[1]. An index out of range
    // selects nothing here.
    if (d.FilterIndex >= 1 && d.FilterIndex <= filters.size()) selectNameFilter(filters[d.FilterIndex - 1]);
    setDefaultSuffix(QString::fromStdString(d.DefaultExt));
    if (!d.FileName.empty()) selectFile(QString::fromStdString(d.FileName));
    // The dialog is reused, so the pane could still show the file from the previous run.
    clearPreview();
    if (exec() != QDialog::Accepted) return false;
    const QStringList files = selectedFiles();
    if (files.isEmpty()) return false;
    // Nothing in the component changes before this point, so a cancelled dialog leaves its earlier
    // files and filter intact.
    dialog_.Files.clear();
    for (const QString& f : files) dialog_.Files.push_back(f.toStdString());
    dialog_.FileName = dialog_.Files.front();
    const int index = filterIndex();
    // Back to counting from 1; -1 means the combo box was not found, and the old index stays.
    if (index >= 0) dialog_.FilterIndex = index + 1;
    return true;
}

void OpenDialog::clearPreview() {
    picture_->clear();
    text_->clear();
}

void OpenDialog::Preview(const QString& file) {
    const QFileInfo info(file);
    const std::string ext = info.suffix().toLower().toStdString();
    // Folders and extensions without a preview empty the pane. The extension is passed in lower
    // case and without its dot.
    if (!info.isFile() || !PreviewExtension(ext)) {
        clearPreview();
        return;
    }
    OpenPreview preview;
    try {
        // A read failure becomes a message in the pane instead of an exception leaving a Qt slot.
        preview = AddbitmapdialogPreview(ws_, info.absoluteFilePath().toStdString(), ext);
    } catch (const std::exception&) {
        preview = OpenPreview{};
        preview.Text = "FILE CANNOT BE LOADED !";
        preview.ClearFileName = true;
    }
    text_->setText(QString::fromStdString(preview.Text));
    if (preview.ClearFileName)
        if (auto* edit = findChild<QLineEdit*>("fileNameEdit")) edit->clear();
    QPixmap pm(PreviewWidth, PreviewHeight);
    // The window colour fills whatever the thumbnail does not cover, or the whole picture when
    // there is no frame.
    pm.fill(palette().color(QPalette::Window));
    if (!preview.Frame.empty()) {
        const PreviewRect r =
            PreviewRectangle(preview.Frame.width(), preview.Frame.height(), PreviewWidth, PreviewHeight);
        QPainter p(&pm);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top), WrapBitmap(preview.Frame));
    }
    picture_->setPixmap(pm);
}

void OpenDialog::showEvent(QShowEvent* e) {
    QFileDialog::showEvent(e);
    // The dialog opens at (180, 350) on the screen, kept on the screen.
    QPoint at(180, 350);
    // Runs at each show, so the position is not remembered. With a bottom edge of 767 and a height
    // of 600, y 350 becomes 167. If the dialog is larger than the screen, the left and top edges
    // win.
    if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        at.setX(std::max(area.left(), std::min(at.x(), area.right() - width())));
        at.setY(std::max(area.top(), std::min(at.y(), area.bottom() - height())));
    }
    move(at);
}

OpenDialogSource::OpenDialogSource(Workspace& ws, form::FileDialog& dialog, QWidget* owner)
    : QObject(owner), ws_(ws), component_(dialog), owner_(owner) {
    setObjectName(QString::fromStdString(dialog.Name) + "Source");
}

OpenDialogSource* OpenDialogSource::Find(QObject* window, const form::FileDialog& dialog) {
    if (!window) return nullptr;
    // Matched by address, so two components with equal settings stay distinct.
    for (OpenDialogSource* s : window->findChildren<OpenDialogSource*>())
        if (&s->component_ == &dialog) return s;
    return nullptr;
}

OpenDialog& OpenDialogSource::Dialog() {
    // The window owns the dialog; if it is destroyed, the QPointer turns null and the next call
    // builds a new one.
    if (!dialog_) dialog_ = new OpenDialog(ws_, component_, owner_->window());
    return *dialog_;
}

}  // namespace orbelune::qt
