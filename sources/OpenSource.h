#pragma once
#include <filesystem>
// Opening a source: from the open dialog, a recent file or a batch "SELECT" line.
#include <cstdint>
#include <string>
#include <vector>

#include "model/Bitmap24.h"
#include "model/SourceState.h"

namespace orbelune {

struct Workspace;

// Kinds of the open dialog by filter index (1-based).
enum OpenFilterIndex : int {
    fiVideo = 1, fiBMP = 2, fiFITS = 3, fiJPG = 4, fiTIFF = 5, fiPNG = 6, fiSER = 7, fiRAW = 8, fiFrameList = 9
};

// Filter index of a file name by its lower-cased extension; 0 for any other extension.
int FilterIndexOfFile(const std::string& fileName);
// SourceKind and registry "Lasttype" of filter index 1..8.
uint8_t SourceKindOfFilterIndex(int filterIndex);
const char* LasttypeOfFilterIndex(int filterIndex);
// True for the extensions a still series takes (".bmp", ".jpg", ".fit", ".tif", RAW, ...).
bool StillExtensionAccepted(const std::string& fileName);

// The frames of a still selection: the files after the first, then the first, at most
// 50001 of them (a, b, c gives b, c, a).
std::vector<std::string> StillFrameOrder(const std::vector<std::string>& selection);

// A batch name whose file-name part holds "*" or "?" names the matching files of its
// folder (letters compare without regard to case), in name order; empty for a plain name
// or when nothing matches.
std::vector<std::string> FilesMatching(const std::filesystem::path& pattern);
bool IsNamePattern(const std::string& name);

// Video path by file size: true for the AVI file interface, false for DirectShow.
// sizeMode is the item of AviSizeMode: 0 "Avi >2Gb", 1 "Avi >1Gb", 2 "Never", 3 "Always".
bool UseClassicAviPath(int sizeMode, int64_t fileSize);

// Slots 1..count of AviFiles ordered by name (ordinal) or by file date, slot 0 the
// swap slot; then the frames numbered without gaps from 0 (FrameCount already set).
void SortAviFiles(std::vector<TAviFileEntry>& files, int count, bool byDate);
void NumberAviFiles(std::vector<TAviFileEntry>& files, int count);

// The colour test on a 24-bit picture: samples at most 101 x 101 pixels.
bool colourimage(const Bitmap24& picture);
// Asks (or, with AutoDetectColour ticked, decides) whether to process in colour.
void ColourDecision(Workspace& ws);

void STARTFILESELECTION(Workspace& ws);
void SelectFileButtonClick(Workspace& ws);
void Filesused1Click(Workspace& ws);
void MRUlistClick(Workspace& ws, const std::string& fileName);
void AviSizeModeClick(Workspace& ws);
// Sorts the files of an open Classic video again (by date when AviSortRecord is ticked) and
// numbers their frames anew; the frame count and the tables keep their size.
void AviSortClick(Workspace& ws);
void FittifstretchClick(Workspace& ws);

// The end of every opening (checks of size and frame count, frame tables, checklist,
// first frame, colour decision); the frame-list, drop and clipboard openings share it.
void FinishOpening(Workspace& ws, const std::string& firstFile, bool previewFullWasTicked);

// The recent-files list: MRUlist's lines, newest first, at most 10, kept in the INI file
// ws.browse.MRUIniFile, section "LAST" ("File1" .. "File10").
constexpr int MRUListMax = 10;
void AddToMRUlist(Workspace& ws, const std::string& fileName);
void LoadMRUlist(Workspace& ws);
void SaveMRUlist(Workspace& ws);

// Connects the handlers of the opening controls.
void ConnectOpeningHandlers(Workspace& ws);

}  // namespace orbelune
