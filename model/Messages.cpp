#include "model/Messages.h"

#include <fstream>

#include "model/Helpers.h"
#include "model/Workspace.h"

namespace orbelune {

namespace {
constexpr unsigned BeepMessageBox = 0x20;
}

int CALLMessagedlg(Workspace& ws, const std::string& caption, const std::string& text, unsigned buttons,
                   bool showCheck, const std::string& checkText) {
    if (auto* sounds = ws.form.TryGet<form::CheckBox>("ProjectSounds"); sounds && sounds->Checked())
        ws.host.Beep(BeepMessageBox);
    MessageRequest req{caption, text, buttons, showCheck, checkText};
    const MessageAnswer a = ws.host.MessageBox(req);
    if (showCheck) ws.MessageDlgCheck = a.checked;
    return a.result;
}

int BinaryFileSize(Workspace& ws, const std::string& fileName) {
    std::ifstream in(PathFromText(fileName), std::ios::binary | std::ios::ate);
    if (!in) {
        CALLMessagedlg(ws, "Error", "Fatal Error: Cannot open " + fileName + " (binary)", mbOK);
        return 0;
    }
    return static_cast<int>(in.tellg());
}

}  // namespace orbelune
