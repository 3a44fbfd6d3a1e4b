#pragma once
// The ".OAP" alignment-points files and the scratch "temp.oap": INI text with the frame
// the points were set on, the points (X, Y, box size, padding per side) and, in saved
// files, the FFT filter radius.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/IniFile.h"

namespace orbelune {

// One row of the points grid as text: X, Y, box size, zero padding.
struct PointsFileRow {
    std::string X, Y, FFT, ZP;
};

struct LoadedAlignPoint {
    int32_t X = 0, Y = 0, BoxSize = 64, SizeIndex = 1, ZeroPadding = 0;
};
struct DroppedAlignPoint {
    int32_t Index = 0;   // the key index in the file
    std::string Reason;
};

struct AlignPointsFile {
    bool Readable = false;
    int32_t Frame = 0;           // clamped to 0..last frame
    int32_t FilterRadius = 10;   // "Filter"/"FFT"
    std::vector<LoadedAlignPoint> Points;   // at most MaxAlignPoints, in key order
    std::vector<DroppedAlignPoint> Dropped;
    std::vector<std::string> Notes;         // values replaced by their defaults
};

// Reads a points file for a frame of width x height and frames 0..lastFrame. Points
// without X, outside the frame, with a box size other than 32..512 or with text that is no
// number are dropped and listed; a padding that is no number or does not fit the box reads
// as 0 (noted); reading stops at MaxAlignPoints points. A missing file reads as defaults.
AlignPointsFile ReadAlignPointsFile(const std::filesystem::path& file, int32_t width, int32_t height, int32_t lastFrame);
AlignPointsFile ParseAlignPoints(const IniFile& ini, int32_t width, int32_t height, int32_t lastFrame);

// The INI of the grid rows (row i of the list is grid row i + 1; rows with an empty X are
// left out, so the key indices keep the grid's): "Points"/"Number" is the row count
// (points + 1) in a saved file, the number of rows in the scratch file, which has no
// "Filter" section.
IniFile AlignPointsIni(int32_t frame, const std::vector<PointsFileRow>& rows, int32_t filterRadius, bool scratch);
// Writes through a new file renamed over the old one; false (the old file whole) on failure.
bool WriteAlignPointsFile(const std::filesystem::path& file, int32_t frame, const std::vector<PointsFileRow>& rows,
                          int32_t filterRadius, bool scratch);

// One text of the message that lists what a load dropped; empty when nothing was.
std::string DroppedPointsMessage(const AlignPointsFile& f);

}  // namespace orbelune
