/*
 * Collects a sigma pass's events in memory between begin and end, then writes them as INI text in
 * one go.
 */
#include "registration/SigmaEvents.h"

#include <fstream>
#include <system_error>

#include "model/Workspace.h"

namespace orbelune {

void BeginSigmaEvents(Workspace& ws) {
    const std::filesystem::path file = ws.currentDir / SigmaEventFileName;
    std::error_code ec;
    // The error code keeps a failed delete from throwing; its result is ignored.
    std::filesystem::remove(file, ec);
    // A list still open is replaced and its unwritten entries dropped.
    ws.stack.EventIniFile.emplace();
    ws.stack.EventIniFile->FileName = file;
}

bool EndSigmaEvents(Workspace& ws, std::string* error) {
    if (!ws.stack.EventIniFile) return true;
    const bool ok = SaveSigmaEventList(*ws.stack.EventIniFile, ws.stack.EventIniFile->FileName, error);
    // Released even when saving failed, so a second call finds no list and returns true.
    ws.stack.EventIniFile.reset();
    return ok;
}

std::string SigmaEventText(const TSigmaEventList& list) {
    std::string text;
    for (const auto& section : list.Sections) {
        text += "[" + section.Name + "]\r\n";
        for (const auto& kv : section.Keys) text += kv.first + "=" + std::to_string(kv.second) + "\r\n";
        text += "\r\n";
    }
    return text;
}

bool SaveSigmaEventList(const TSigmaEventList& list, const std::filesystem::path& file, std::string* error) {
    const std::string text = SigmaEventText(list);
    // Binary mode keeps Windows from turning CRLF into CR CR LF.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing first flushes the buffer, so the test below also catches late write failures.
    out.close();
    if (!out) {
        if (error) *error = "Cannot write " + file.string();
        return false;
    }
    return true;
}

}  // namespace orbelune
