#pragma once
// The wavelet filter file (".olf"): the 25 spins of the "Default" 5 x 5 kernel, in the
// key style of "orbelune.ini" ("[Form]", "Filter00_Value").
#include <string>
#include <vector>

namespace orbelune {

class IniFile;
struct Workspace;

// "Filter00.Value" .. "Filter34.Value", then 40, 41, 43, 44, 42: the order they are stored in.
const std::vector<std::string>& FilterFileProperties();

void WriteFilterValues(const Workspace& ws, IniFile& ini);
// Every spin whose key is found, in any section ("Filter00_Value" or "Filter00.Value"),
// takes its value and its change handler applies it. Returns the number of values taken.
int RestoreFilterValues(Workspace& ws, const IniFile& ini);

// "Save" and "Load" of the filter panel; each also keeps a copy in AppDir/"savefilter.ini".
void SaveFilterClick(Workspace& ws);
void LoadFilterClick(Workspace& ws);

void ConnectFilterFileHandlers(Workspace& ws);

}  // namespace orbelune
