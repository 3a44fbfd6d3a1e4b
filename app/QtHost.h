#pragma once
// Host on Qt: the message box, file dialogs, status bar, caption, clipboard, beeps.
#include <QPointer>

#include "model/Host.h"

class QWidget;

namespace orbelune::qt {

class MainWindow;

class QtHost : public Host {
public:
    void SetWindow(MainWindow* window) { window_ = window; }

    MessageAnswer MessageBox(const MessageRequest& request) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool ExecuteFileDialog(form::FileDialog& dialog) override;
    // The panels are bound to their controls; nothing more to do here.
    void ShowInfoPanel(int, const std::string&, int) override {}
    void ProcessMessages() override;
    void SetStatusText(int field, const std::string& text) override;
    void SetProgress(int position, int max) override;
    bool DeliversClicks() const override { return true; }
    bool PumpsAtPace() const override { return true; }
    void WaitForEvents() override;
    void SetWindowCaption(const std::string& caption) override;
    void Beep(unsigned kind) override;
    bool WindowInFront() override;
    void FlashWindow(int count) override;
    bool ClipboardHasBitmap() override;
    bool ClipboardBitmap(Bitmap24& out) override;
    void SetClipboardBitmap(const Bitmap24& bitmap) override;
    void OpenUrl(const std::string& url) override;

private:
    QWidget* parentWidget() const;
    QPointer<MainWindow> window_;
};

// "Desc|*.bmp;*.dib|Other|*.jpg" -> "Desc (*.bmp *.dib);;Other (*.jpg)".
QString QtFilter(const std::string& filter);

}  // namespace orbelune::qt
