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
    // Without a person at the screen (a script run on a machine without a display): every
    // box takes its default button and is written to standard error, dialogs are
    // cancelled and nothing waits for a click.
    void SetUnattended(bool on) { unattended_ = on; }
    bool Unattended() const { return unattended_; }

    MessageAnswer MessageBox(const MessageRequest& request) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool ExecuteFileDialog(form::FileDialog& dialog) override;
    // The panels are bound to their controls; nothing more to do here.
    void ShowInfoPanel(int, const std::string&, int) override {}
    void ProcessMessages() override;
    void SetStatusText(int field, const std::string& text) override;
    void SetProgress(int position, int max) override;
    bool DeliversClicks() const override { return !unattended_; }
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
    bool unattended_ = false;
};

// Whether the platform shows nothing a person could answer ("offscreen", "minimal").
bool PlatformWithoutDisplay();

// "Desc|*.bmp;*.dib|Other|*.jpg" -> "Desc (*.bmp *.dib);;Other (*.jpg)".
QString QtFilter(const std::string& filter);

}  // namespace orbelune::qt
