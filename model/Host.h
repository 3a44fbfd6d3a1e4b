#pragma once
// Host: how operations reach the person at the screen. app/ implements it with Qt,
// HeadlessHost serves batch runs and benchmarks, tests use a scripted one.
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
    int defaultResult = mrNone;   // the default button's result; mrNone: the first offered (see DefaultResult)
};

struct MessageAnswer {
    int result = mrOk;
    bool checked = false;
};

// The answer of a box closed with its default button: the request's default when offered,
// else the first offered of OK, Yes, Ignore, All, No, Cancel, Retry, Abort (OK when none).
int DefaultResult(const MessageRequest& request);

// What a long run needs: progress, status texts, pending messages (where a Cancel click
// arrives) and a clock. A kernel that reports progress takes a RunHost.
class RunHost {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~RunHost() = default;

    virtual void ProcessMessages() = 0;
    // field 2, 3, 4: the status bar's three text fields (item progress and cursor read-outs;
    // stage, frame count and image size; time used and time left), after the progress bar.
    virtual void SetStatusText(int field, const std::string& text) = 0;
    virtual void SetProgress(int position, int max) = 0;
    virtual Clock::time_point Now() { return Clock::now(); }
    // Whether a person can click while an operation runs; where not, nothing waits for a click.
    virtual bool DeliversClicks() const = 0;
    // Handles pending messages, sleeping until at least one arrives: how a wait for the
    // person's click or Cancel spends its time. Returns at once on a host without clicks.
    virtual void WaitForEvents() = 0;
    // Whether a pump is dear (a window repaints in it): long runs then pump at a
    // RefreshPacer's pace, else every few frames.
    virtual bool PumpsAtPace() const { return false; }
};

// What only a window offers besides: dialogs, the caption, the clipboard, sounds.
class Host : public RunHost {
public:
    virtual MessageAnswer MessageBox(const MessageRequest& request) = 0;
    // An input box: false when cancelled; value is in and out.
    virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
    // Runs a file dialog: false when cancelled; on acceptance the dialog's FileName (and Files) are set.
    virtual bool ExecuteFileDialog(form::FileDialog& dialog) = 0;

    // Told by ShowInfoPanel (model/Messages.h), which operations call: it places the panel and arms the timer.
    virtual void ShowInfoPanel(int panel, const std::string& text, int seconds) = 0;
    virtual void SetWindowCaption(const std::string& caption) = 0;

    virtual void Beep(unsigned kind) = 0;
    virtual bool WindowInFront() = 0;
    virtual void FlashWindow(int count) = 0;     // 0 stops a flashing

    virtual bool ClipboardHasBitmap() = 0;
    virtual bool ClipboardBitmap(Bitmap24& out) = 0;
    virtual void SetClipboardBitmap(const Bitmap24& bitmap) = 0;
    virtual void OpenUrl(const std::string& url) = 0;
};

}  // namespace orbelune
