#pragma once
// Host: how operations reach the person at the screen. app/ implements it with Qt;
// tests and the headless runner use ScriptedHost.
#include <chrono>
#include <cstdint>
#include <string>

#include "model/Bitmap24.h"

namespace orbelune {

namespace form { class FileDialog; }

// Modal results, as the message box returns them.
enum ModalResult : int {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7, mrAll = 8
};

// Button sets of the message box.
enum MsgButtons : unsigned {
    mbOK = 1u << 0, mbCancel = 1u << 1, mbAbort = 1u << 2, mbRetry = 1u << 3, mbIgnore = 1u << 4,
    mbYes = 1u << 5, mbNo = 1u << 6, mbAll = 1u << 7,
};
constexpr unsigned mbYesNo = mbYes | mbNo;
constexpr unsigned mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr unsigned mbOKIgnoreAll = mbOK | mbIgnore | mbAll;

struct MessageRequest {
    std::string caption, text;
    unsigned buttons = mbOK;
    bool showCheck = false;
    std::string checkText;
};

struct MessageAnswer {
    int result = mrOk;
    bool checked = false;
};

class Host {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~Host() = default;

    virtual MessageAnswer MessageBox(const MessageRequest& request) = 0;
    // An input box: false when cancelled; value is in and out.
    virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
    // Runs a file dialog: false when cancelled; on acceptance the dialog's FileName (and Files) are set.
    virtual bool ExecuteFileDialog(form::FileDialog& dialog) = 0;

    // Told by ShowInfoPanel (model/Messages.h), which operations call: it places the panel and arms the timer.
    virtual void ShowInfoPanel(int panel, const std::string& text, int seconds) = 0;
    virtual void ProcessMessages() = 0;
    // field 2, 3, 4: the status bar's three text fields (item progress and cursor read-outs;
    // stage, frame count and image size; time used and time left), after the progress bar.
    virtual void SetStatusText(int field, const std::string& text) = 0;
    virtual void SetProgress(int position, int max) = 0;
    virtual void SetWindowCaption(const std::string& caption) = 0;

    virtual void Beep(unsigned kind) = 0;
    virtual bool WindowInFront() = 0;
    virtual void FlashWindow(int count) = 0;     // 0 stops a flashing

    virtual bool ClipboardHasBitmap() = 0;
    virtual bool ClipboardBitmap(Bitmap24& out) = 0;
    virtual void SetClipboardBitmap(const Bitmap24& bitmap) = 0;
    virtual void OpenUrl(const std::string& url) = 0;

    virtual Clock::time_point Now() { return Clock::now(); }
};

}  // namespace orbelune
