#pragma once
// The event list of a recording sigma pass, "Sigmaini.ini" in the current folder.
#include <filesystem>
#include <string>

#include "model/StackState.h"

namespace orbelune {

struct Workspace;

inline constexpr const char* SigmaEventFileName = "Sigmaini.ini";

// Deletes the old list and opens an empty one (ws.stack.EventIniFile).
void BeginSigmaEvents(Workspace& ws);
// Writes the open list and releases it; false (with the reason in error) when the file
// cannot be written. Nothing to do when no list is open.
bool EndSigmaEvents(Workspace& ws, std::string* error = nullptr);

// INI text: "[Section]" lines, then "Key=Value" lines, CRLF line ends.
std::string SigmaEventText(const TSigmaEventList& list);
bool SaveSigmaEventList(const TSigmaEventList& list, const std::filesystem::path& file, std::string* error = nullptr);

}  // namespace orbelune
