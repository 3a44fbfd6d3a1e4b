/*
 * Stands in for the person at the screen: requests are answered at once and the run goes on.
 * Message boxes are kept in the order shown, and the error queries search that list afresh instead
 * of keeping a flag. Status texts and the percentage are remembered, so that repeats stay out of
 * the log.
 */
#include "model/HeadlessHost.h"

#include <iostream>

#include "model/form/Components.h"

namespace orbelune {

// OK with Cancel (1 | 2 = 3) leaves bit 2 after the mask and is a question; an empty button set
// counts as an error too.
bool HeadlessHost::Shown::error() const { return (request.buttons & ~static_cast<unsigned>(mbOK)) == 0; }

HeadlessHost::HeadlessHost(std::ostream& log) : log_(log) {}

HeadlessHost::HeadlessHost() : HeadlessHost(std::cerr) {}

// A caller that noted messages().size() before a step can pass it as from to get that step's
// failures alone.
std::vector<HeadlessHost::Shown> HeadlessHost::errors(size_t from) const {
    std::vector<Shown> out;
    for (size_t i = from; i < messages_.size(); ++i)
        if (messages_[i].error()) out.push_back(messages_[i]);
    return out;
}

bool HeadlessHost::failed() const { return lastError() != nullptr; }

// The pointer goes into messages_, so a later MessageBox call may invalidate it.
const HeadlessHost::Shown* HeadlessHost::lastError() const {
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it)
        if (it->error()) return &*it;
    return nullptr;
}

MessageAnswer HeadlessHost::MessageBox(const MessageRequest& request) {
    const int result = DefaultResult(request);
    messages_.push_back({request, result});
    log_ << "message: " << request.caption << ": " << request.text << '\n';
    return {result, false};
}

bool HeadlessHost::InputQuery(const std::string& caption, const std::string& prompt, std::string&) {
    log_ << "input not asked: " << caption << ": " << prompt << '\n';
    return false;
}

bool HeadlessHost::ExecuteFileDialog(form::FileDialog& dialog) {
    if (selection_.empty()) {
        log_ << "file dialog cancelled: " << dialog.Name << '\n';
        return false;
    }
    dialog.Files = std::move(selection_);
    // A selection serves one dialog; the next is cancelled unless selectFiles is called again.
    selection_.clear();
    dialog.FileName = dialog.Files.front();
    return true;
}

void HeadlessHost::ShowInfoPanel(int, const std::string& text, int) {
    panels_.push_back(text);
    if (!text.empty()) log_ << "notice: " << text << '\n';
}

void HeadlessHost::SetStatusText(int field, const std::string& text) {
    // A new field starts as an empty entry, so an empty first text counts as unchanged.
    std::string& shown = status_[field];
    if (shown == text) return;
    shown = text;
    if (!text.empty()) log_ << "status " << field << ": " << text << '\n';
}

void HeadlessHost::SetProgress(int position, int max) {
    // One line per percent, so a long run does not flood the log.
    const int percent = max > 0 ? static_cast<int>(100LL * position / max) : 0;
    // percent_ starts at -1, so a first call at 0% is still logged.
    if (percent == percent_) return;
    percent_ = percent;
    log_ << "progress: " << percent << "%\n";
}

void HeadlessHost::OpenUrl(const std::string& url) { log_ << "not opened: " << url << '\n'; }

}  // namespace orbelune
