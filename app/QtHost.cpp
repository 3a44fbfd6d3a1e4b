/*
 * Answers the program's requests to its surroundings with Qt calls, turning std::string into
 * QString on the way in and back on the way out. Two members decide how: window_ is a QPointer
 * that turns null when the window is destroyed, after which status, progress and caption calls do
 * nothing. With unattended_ set, the calls that would wait for a person return at once with a
 * default or a refusal.
 */
#include "app/QtHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <iostream>

#include "app/Binding.h"
#include "app/MainWindow.h"
#include "app/OpenDialog.h"
#include "model/form/Components.h"

namespace orbelune::qt {

QWidget* QtHost::parentWidget() const { return window_.data(); }

// The platform name is known once the QGuiApplication exists, so ask after that.
bool PlatformWithoutDisplay() {
    const QString name = QGuiApplication::platformName();
    return name == "offscreen" || name == "minimal";
}

MessageAnswer QtHost::MessageBox(const MessageRequest& request) {
    // The text still reaches standard error, flushed by endl, and the check box counts as
    // unticked.
    if (unattended_) {
        std::cerr << request.caption << ": " << request.text << std::endl;
        return {DefaultResult(request), false};
    }
    QMessageBox box(parentWidget());
    box.setWindowTitle(QString::fromStdString(request.caption));
    box.setText(QString::fromStdString(request.text));
    box.setIcon(QMessageBox::Information);
    struct Choice {
        unsigned button;
        QMessageBox::StandardButton standard;
        int result;
    };
    // Each row ties a request bit to the Qt button and to the result returned for it. Qt has no
    // plain "All" button, so YesToAll stands in and gets its text replaced below.
    const Choice choices[] = {{mbYes, QMessageBox::Yes, mrYes},       {mbNo, QMessageBox::No, mrNo},
                              {mbOK, QMessageBox::Ok, mrOk},          {mbCancel, QMessageBox::Cancel, mrCancel},
                              {mbAbort, QMessageBox::Abort, mrAbort}, {mbRetry, QMessageBox::Retry, mrRetry},
                              {mbIgnore, QMessageBox::Ignore, mrIgnore}, {mbAll, QMessageBox::YesToAll, mrAll}};
    std::vector<std::pair<QAbstractButton*, int>> buttons;
    for (const auto& c : choices)
        if (request.buttons & c.button) {
            QAbstractButton* b = box.addButton(c.standard);
            if (c.button == mbAll) b->setText(QObject::tr("All"));
            buttons.emplace_back(b, c.result);
        }
    // A request with none of the known bits still gets an OK button, so that the box can be
    // answered.
    if (buttons.empty()) buttons.emplace_back(box.addButton(QMessageBox::Ok), mrOk);
    QCheckBox* check = nullptr;
    if (request.showCheck) {
        check = new QCheckBox(QString::fromStdString(request.checkText));
        check->setObjectName("chkCustom");
        // The box takes ownership of the check box, so its state must be read before the box goes
        // out of scope.
        box.setCheckBox(check);
    }
    box.exec();
    MessageAnswer answer;
    // Closed without a button: Cancel when offered, else No, else OK.
    answer.result = (request.buttons & mbCancel) ? mrCancel : (request.buttons & mbNo) ? mrNo : mrOk;
    // Buttons are matched by pointer, and a match replaces the fallback. With Yes and No offered,
    // a click on Yes gives mrYes; no match leaves mrNo.
    for (const auto& [b, r] : buttons)
        if (box.clickedButton() == b) answer.result = r;
    answer.checked = check && check->isChecked();
    return answer;
}

bool QtHost::InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
    if (unattended_) return false;
    bool ok = false;
    const QString v = QInputDialog::getText(parentWidget(), QString::fromStdString(caption),
                                            QString::fromStdString(prompt), QLineEdit::Normal,
                                            QString::fromStdString(value), &ok);
    // On cancel the caller's value keeps its old text.
    if (ok) value = v.toStdString();
    return ok;
}

QString QtFilter(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    // Takes the parts in pairs, so a description without a pattern at the end is dropped:
    // "A|*.a|B" gives "A (*.a)". An empty filter splits into one empty part and gives an empty
    // string, which ExecuteFileDialog tests for.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        out << parts[i] + " (" + patterns + ")";
    }
    return out.join(";;");
}

bool QtHost::ExecuteFileDialog(form::FileDialog& dialog) {
    if (unattended_) return false;
    // A dialog the window offers with its own pane (the open dialog and its preview).
    if (OpenDialogSource* source = OpenDialogSource::Find(window_.data(), dialog)) return source->Execute();
    QFileDialog d(parentWidget(), QString::fromStdString(dialog.Title), QString::fromStdString(dialog.InitialDir));
    d.setAcceptMode(dialog.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d.setFileMode(dialog.Save ? QFileDialog::AnyFile
                              : dialog.MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    const QString filter = QtFilter(dialog.Filter);
    if (!filter.isEmpty()) {
        d.setNameFilter(filter);
        const QStringList filters = d.nameFilters();
        // FilterIndex counts from 1 while the list counts from 0: 2 selects filters[1]. An index
        // outside the list leaves Qt's own choice.
        if (dialog.FilterIndex >= 1 && dialog.FilterIndex <= filters.size())
            d.selectNameFilter(filters[dialog.FilterIndex - 1]);
    }
    if (!dialog.DefaultExt.empty()) d.setDefaultSuffix(QString::fromStdString(dialog.DefaultExt));
    if (!dialog.FileName.empty()) d.selectFile(QString::fromStdString(dialog.FileName));
    // The dialog object is written only below this point, so a cancelled dialog keeps its files,
    // name and filter index.
    if (d.exec() != QDialog::Accepted) return false;
    const QStringList files = d.selectedFiles();
    if (files.isEmpty()) return false;
    dialog.Files.clear();
    for (const QString& f : files) dialog.Files.push_back(f.toStdString());
    // FileName becomes the first of the chosen files; the empty list has already returned, so
    // front() has an element.
    dialog.FileName = dialog.Files.front();
    // Stores the user's filter back, counted from 1 again. When two filters have the same text,
    // the first one is reported.
    const int index = d.nameFilters().indexOf(d.selectedNameFilter());
    if (index >= 0) dialog.FilterIndex = index + 1;
    return true;
}

void QtHost::ProcessMessages() { QCoreApplication::processEvents(); }

// Sleeps in the event dispatcher until an event (a click, a timer, a close) has been handled.
void QtHost::WaitForEvents() {
    // Without WaitForMoreEvents the call returns when nothing is pending; with it, an unattended
    // run could sleep for a click that never comes.
    if (unattended_) {
        QCoreApplication::processEvents();
        return;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void QtHost::SetStatusText(int field, const std::string& text) {
    if (window_) window_->SetStatusField(field, QString::fromStdString(text));
}

void QtHost::SetProgress(int position, int max) {
    if (window_) window_->SetProgress(position, max);
}

void QtHost::SetWindowCaption(const std::string& caption) {
    if (window_) window_->setWindowTitle(QString::fromStdString(caption));
}

void QtHost::Beep(unsigned) { QApplication::beep(); }

bool QtHost::WindowInFront() { return window_ && window_->isActiveWindow(); }

// The count only decides whether to alert at all: 1 and 10 have the same effect.
void QtHost::FlashWindow(int count) {
    // Qt's alert lasts until the window is activated; it cannot be stopped early.
    if (count > 0 && window_) QApplication::alert(window_.data(), 0);
}

bool QtHost::ClipboardHasBitmap() {
    const QMimeData* m = QApplication::clipboard()->mimeData();
    return m && m->hasImage();
}

// With no image on the clipboard, out is left untouched; an image that converts to an empty bitmap
// also gives false, but out is then already replaced.
bool QtHost::ClipboardBitmap(Bitmap24& out) {
    const QImage img = QApplication::clipboard()->image();
    if (img.isNull()) return false;
    out = BitmapFromImage(img);
    return !out.empty();
}

// copy() gives the clipboard pixels of its own, since it keeps the image after this call while the
// bitmap stays the caller's to change or free.
void QtHost::SetClipboardBitmap(const Bitmap24& bitmap) { QApplication::clipboard()->setImage(WrapBitmap(bitmap).copy()); }

void QtHost::OpenUrl(const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); }

}  // namespace orbelune::qt
