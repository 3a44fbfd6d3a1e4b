#pragma once
// The open dialog of a source (Addbitmapdialog): Qt's own file dialog (so the preview
// pane can sit beside the list) with multi-selection, the form dialog's filters shown
// exactly as they are written, and a pane that previews the file selected: its first
// frame as a thumbnail and a line of facts, read into an image of its own so the open
// source is left as it is.
#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <string>
#include <vector>

#include "model/Workspace.h"

class QLabel;

namespace orbelune::qt {

// One filter of a form dialog's "Description|patterns|..." text.
struct DialogFilter {
    QString description;   // as written
    QStringList patterns;  // "*.fit", "*.fits", ...
};
std::vector<DialogFilter> ParseDialogFilter(const std::string& filter);
// As Qt name filters: the description followed by "(patterns)", which the dialog hides.
QStringList NameFilters(const std::string& filter);

class OpenDialog : public QFileDialog {
    Q_OBJECT

public:
    static constexpr int PreviewWidth = 200, PreviewHeight = 150;

    OpenDialog(Workspace& ws, form::FileDialog& dialog, QWidget* parent = nullptr);
    form::FileDialog& Component() { return dialog_; }

    // Shows the dialog as its component says; on acceptance sets its FileName, Files and
    // FilterIndex. False when cancelled.
    bool Execute();
    // The selection changed to this file: the preview pane shows it (or is emptied).
    void Preview(const QString& file);

    QLabel* PreviewPicture() const { return picture_; }
    QLabel* PreviewText() const { return text_; }
    // The filters as the dialog lists them.
    QStringList ShownFilters() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    int filterIndex() const;
    void clearPreview();
    Workspace& ws_;
    form::FileDialog& dialog_;
    QLabel* picture_ = nullptr;
    QLabel* text_ = nullptr;
};

// Stands for a form open dialog in the window: the page that offers the dialog makes
// one; the host finds it by the component and runs it. The dialog itself is built on its
// first use and kept, so it remembers its folder and size.
class OpenDialogSource : public QObject {
    Q_OBJECT

public:
    OpenDialogSource(Workspace& ws, form::FileDialog& dialog, QWidget* owner);
    static OpenDialogSource* Find(QObject* window, const form::FileDialog& dialog);
    OpenDialog& Dialog();
    bool Execute() { return Dialog().Execute(); }

private:
    Workspace& ws_;
    form::FileDialog& component_;
    QWidget* owner_;
    QPointer<OpenDialog> dialog_;
};

}  // namespace orbelune::qt
