#pragma once
// A Host for runs without a window (batch runs, benchmarks): it answers every message box
// with its default button, cancels input boxes and file dialogs (unless the caller named
// the selection beforehand), never waits for a click, and writes progress, status texts,
// notices and every message to a log (standard error by default).
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "model/Host.h"

namespace orbelune {

class HeadlessHost : public Host {
public:
    struct Shown {
        MessageRequest request;
        int result = mrOk;
        // A box that offers OK alone reports something that did not go as asked; a
        // question (more than one button) is answered and is no failure.
        bool error() const;
    };

    explicit HeadlessHost(std::ostream& log);
    HeadlessHost();

    // Every message box shown, in order, and the failures among them.
    const std::vector<Shown>& messages() const { return messages_; }
    std::vector<Shown> errors(size_t from = 0) const;
    bool failed() const;
    const Shown* lastError() const;
    // The panel texts shown (a run's notices that need no answer).
    const std::vector<std::string>& panels() const { return panels_; }

    // The next file dialog accepts these files instead of being cancelled (a selection the
    // batch names beforehand).
    void selectFiles(std::vector<std::string> files) { selection_ = std::move(files); }

    MessageAnswer MessageBox(const MessageRequest& request) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool ExecuteFileDialog(form::FileDialog& dialog) override;
    void ShowInfoPanel(int panel, const std::string& text, int seconds) override;
    void ProcessMessages() override {}
    void SetStatusText(int field, const std::string& text) override;
    void SetProgress(int position, int max) override;
    void SetWindowCaption(const std::string&) override {}
    bool DeliversClicks() const override { return false; }
    void WaitForEvents() override {}
    void Beep(unsigned) override {}
    bool WindowInFront() override { return true; }
    void FlashWindow(int) override {}
    bool ClipboardHasBitmap() override { return false; }
    bool ClipboardBitmap(Bitmap24&) override { return false; }
    void SetClipboardBitmap(const Bitmap24&) override {}
    void OpenUrl(const std::string& url) override;

private:
    std::ostream& log_;
    std::vector<Shown> messages_;
    std::vector<std::string> panels_;
    std::vector<std::string> selection_;
    std::map<int, std::string> status_;
    int percent_ = -1;
};

}  // namespace orbelune
