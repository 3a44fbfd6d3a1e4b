/*
 * Plays the user for the code under test: a dialog call takes the front entry of its own queue, or
 * falls back to a default or a cancel when that queue is empty. Message boxes and file dialogs are
 * also logged for later checks.
 */
#include "support/ScriptedHost.h"

#include "model/form/Components.h"

namespace orbelune {

bool ScriptedHost::shownText(const std::string& fragment) const {
    for (const auto& m : messages)
        if (m.request.text.find(fragment) != std::string::npos || m.request.caption.find(fragment) != std::string::npos)
            return true;
    return false;
}

MessageAnswer ScriptedHost::MessageBox(const MessageRequest& request) {
    MessageAnswer a;
    if (!answers.empty()) {
        a = answers.front();
        answers.pop_front();
    } else {
        a.result = DefaultResult(request);
    }
    // Cleared before logging, so the log holds exactly what the caller gets.
    if (!request.showCheck) a.checked = false;
    messages.push_back({request, a});
    return a;
}

bool ScriptedHost::InputQuery(const std::string&, const std::string&, std::string& value) {
    if (inputAnswers.empty()) return false;
    auto v = inputAnswers.front();
    inputAnswers.pop_front();
    // A queued nullopt is used up as a cancel and leaves value untouched.
    if (!v) return false;
    value = *v;
    return true;
}

bool ScriptedHost::ExecuteFileDialog(form::FileDialog& dialog) {
    // Logged before an answer is sought, so cancelled dialogs are listed too.
    fileDialogsShown.push_back(dialog.Name);
    if (fileAnswers.empty()) return false;
    auto v = fileAnswers.front();
    fileAnswers.pop_front();
    if (!v || v->empty()) return false;
    dialog.Files = *v;
    dialog.FileName = v->front();
    return true;
}

}  // namespace orbelune
