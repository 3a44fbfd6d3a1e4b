#pragma once
// A Host without a screen: answers dialogs from queues and records everything shown.
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/Host.h"

namespace orbelune {

class ScriptedHost : public Host {
public:
    struct Shown { MessageRequest request; MessageAnswer answer; };
    struct Panel { int panel; std::string text; int seconds; };

    // Answers, taken in order; when the queue is empty the default answer is given
    // (DefaultResult: the first button offered of OK, Yes, Ignore, All, No, Cancel).
    std::deque<MessageAnswer> answers;
    // File dialog answers: a file name, or nullopt for Cancel. Empty queue: Cancel.
    std::deque<std::optional<std::vector<std::string>>> fileAnswers;
    std::deque<std::optional<std::string>> inputAnswers;

    std::vector<Shown> messages;
    std::vector<Panel> panels;
    std::vector<std::string> fileDialogsShown;     // names of the dialogs shown
    std::map<int, std::string> statusText;
    std::vector<std::string> captions;
    int progressPosition = 0, progressMax = 0;
    int processMessagesCalls = 0;
    int waitCalls = 0;
    std::vector<unsigned> beeps;
    int flashCount = -1;
    bool inFront = true;
    bool deliversClicks = true;
    bool pumpsAtPace = false;   // pumps as dear as a window's
    std::optional<Bitmap24> clipboard;
    std::vector<std::string> urlsOpened;
    // Called from ProcessMessages and WaitForEvents: lets a test act while an operation runs
    // (press Cancel, click).
    std::function<void()> onProcessMessages;
    // A test clock (steady_clock when unset).
    std::optional<Clock::time_point> clock;

    void answer(int result, bool checked = false) { answers.push_back({result, checked}); }
    void answerFile(const std::string& name) { fileAnswers.push_back(std::vector<std::string>{name}); }
    void answerFiles(std::vector<std::string> names) { fileAnswers.push_back(std::move(names)); }
    void cancelFile() { fileAnswers.push_back(std::nullopt); }
    const Shown* lastMessage() const { return messages.empty() ? nullptr : &messages.back(); }
    bool shownText(const std::string& fragment) const;

    MessageAnswer MessageBox(const MessageRequest& request) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool ExecuteFileDialog(form::FileDialog& dialog) override;
    void ShowInfoPanel(int panel, const std::string& text, int seconds) override { panels.push_back({panel, text, seconds}); }
    void ProcessMessages() override { ++processMessagesCalls; if (onProcessMessages) onProcessMessages(); }
    void SetStatusText(int field, const std::string& text) override { statusText[field] = text; }
    void SetProgress(int position, int max) override { progressPosition = position; progressMax = max; }
    void SetWindowCaption(const std::string& caption) override { captions.push_back(caption); }
    bool DeliversClicks() const override { return deliversClicks; }
    bool PumpsAtPace() const override { return pumpsAtPace; }
    void WaitForEvents() override { ++waitCalls; if (onProcessMessages) onProcessMessages(); }
    void Beep(unsigned kind) override { beeps.push_back(kind); }
    bool WindowInFront() override { return inFront; }
    void FlashWindow(int count) override { flashCount = count; }
    bool ClipboardHasBitmap() override { return clipboard.has_value(); }
    bool ClipboardBitmap(Bitmap24& out) override { if (!clipboard) return false; out = *clipboard; return true; }
    void SetClipboardBitmap(const Bitmap24& bitmap) override { clipboard = bitmap; }
    void OpenUrl(const std::string& url) override { urlsOpened.push_back(url); }
    Clock::time_point Now() override { return clock ? *clock : Clock::now(); }
};

}  // namespace orbelune
