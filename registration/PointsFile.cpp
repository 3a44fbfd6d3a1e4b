/*
 * Turns the INI text of an alignment-points file into checked points and writes grid rows back in
 * the same form. Reading goes from the loaded INI through a case-folded map of the "Points"
 * section to a sorted list of the indices present. Every index then ends as a point, as a dropped
 * entry with its reason, or in the one entry that counts what lies beyond the limit. Unusable
 * settings fall back to a default with a note, so a damaged file still gives a usable result. The
 * dropped entries and notes are later joined into one message for the user.
 */
#include "registration/PointsFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <unordered_map>

#include "model/FrameRecords.h"
#include "registration/AlignPoints.h"

namespace orbelune {

namespace {

// Accepts the text only when it is a whole number from end to end: "12 " and "1.5" give nothing,
// nor does a value outside 32 bits. from_chars takes a minus sign but no plus sign, so a leading
// plus is stepped over first.
std::optional<int32_t> ParseWhole(const std::string& text) {
    const char* b = text.data();
    const char* e = b + text.size();
    if (b != e && *b == '+') ++b;
    int32_t v = 0;
    const auto r = std::from_chars(b, e, v);
    if (b == e || r.ec != std::errc() || r.ptr != e) return std::nullopt;
    return v;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The index of a point key "X12", "Y12", "FFT12" or "ZP12" (upper case), written as the
// writer writes it; 0 for any other key.
int64_t PointKeyIndex(const std::string& key) {
    size_t n = 0;
    if (key.rfind("FFT", 0) == 0) n = 3;
    else if (key.rfind("ZP", 0) == 0) n = 2;
    else if (key.rfind("X", 0) == 0 || key.rfind("Y", 0) == 0) n = 1;
    else return 0;
    const std::string digits = key.substr(n);
    // A leading zero is refused because "X01" would otherwise claim index 1, whose values are
    // later looked up as "X1". Ten digits at most keep stoll within range; 9999999999 still needs
    // the 64-bit result.
    if (digits.empty() || digits.size() > 10 || digits[0] == '0') return 0;
    for (char c : digits)
        if (c < '0' || c > '9') return 0;
    return std::stoll(digits);
}

}  // namespace

AlignPointsFile ParseAlignPoints(const IniFile& ini, int32_t width, int32_t height, int32_t lastFrame) {
    AlignPointsFile f;
    f.Readable = true;
    // The default goes in as text, so a missing key parses to the default without a note; a note
    // means that text was there but unusable.
    const auto whole = [&](const std::string& section, const std::string& key, int32_t def) {
        const std::string text = ini.ReadString(section, key, std::to_string(def));
        const auto v = ParseWhole(text);
        if (!v) f.Notes.push_back("\"" + section + "\"/\"" + key + "\" is not a whole number (" + text + "): " + std::to_string(def) + " used");
        return v.value_or(def);
    };
    f.FilterRadius = whole("Filter", "FFT", 10);
    const int32_t frame = whole("Frame", "Number", 0);
    // The inner max keeps the upper bound at 0 or more when the video has no frames (lastFrame
    // -1), since clamp needs its bounds in order.
    f.Frame = std::clamp(frame, 0, std::max(lastFrame, 0));
    if (f.Frame != frame) f.Notes.push_back("frame " + std::to_string(frame) + " is not in the video: frame " + std::to_string(f.Frame) + " used");
    const int32_t n = whole("Points", "Number", 0);

    // The section once into a map: the file decides how many keys there are, the highest
    // index tried is "Number", and only the indices present can give a point.
    std::unordered_map<std::string, std::string> values;
    std::vector<int64_t> indices;
    for (const auto& [key, value] : ini.ReadSectionValues("Points")) {
        const std::string k = Upper(key);
        // Keys that differ only in case fold to the same name; the first one wins and a later one
        // adds neither a value nor an index.
        if (!values.emplace(k, value).second) continue;
        const int64_t i = PointKeyIndex(k);
        // The bound by the 32-bit "Number" also makes the narrowing cast in the loop below
        // lossless.
        if (i >= 1 && i <= n) indices.push_back(i);
    }
    std::sort(indices.begin(), indices.end());
    // A full point brings its index up to four times, from X, Y, FFT and ZP. Sorting puts the
    // repeats side by side, so that index 3 is tried once and the points come out in key order.
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    const auto text = [&](const char* name, int64_t i) {
        // A missing key reads as "-1", the same as a "-1" written in the file, so the checks below
        // handle both alike.
        const auto it = values.find(name + std::to_string(i));
        return it == values.end() ? std::string("-1") : it->second;
    };

    for (size_t at = 0; at < indices.size(); ++at) {
        const int32_t i = static_cast<int32_t>(indices[at]);
        if (static_cast<int32_t>(f.Points.size()) >= MaxAlignPoints) {
            // One entry stands for the whole remainder. With 5 indices left it says 5 more points,
            // counted before any of them is checked for validity.
            f.Dropped.push_back({i, std::to_string(indices.size() - at) + " more points beyond " +
                                        std::to_string(MaxAlignPoints) + " left out"});
            break;
        }
        const std::string xs = text("X", i), ys = text("Y", i), fs = text("FFT", i);
        std::string zs = text("ZP", i);
        // A point without a padding entry gets 0 silently; the note further down is kept for
        // padding that was given but does not fit.
        if (zs == "-1") zs = "0";
        if (xs == "-1") {
            f.Dropped.push_back({i, "no X"});
            continue;
        }
        const auto x = ParseWhole(xs), y = ParseWhole(ys), size = ParseWhole(fs);
        if (!x || !y) {
            f.Dropped.push_back({i, "position is not a whole number"});
            continue;
        }
        // The far edges are inclusive: x equal to the width and y equal to the height are
        // accepted, so users of a point must allow for a centre one past the last pixel.
        if (*x < 0 || *y < 0 || *x > width || *y > height) {
            f.Dropped.push_back({i, "(" + xs + ", " + ys + ") is outside the frame"});
            continue;
        }
        const int32_t index = size ? APSizeIndexOf(*size) : -1;
        if (index < 0) {
            f.Dropped.push_back({i, "box size " + fs + " is not 32, 64, 128, 256 or 512"});
            continue;
        }
        auto zp = ParseWhole(zs);
        // Padding is taken from both sides and has to leave some of the box: for size 64, 31 per
        // side passes (62 < 64) and 32 is replaced by 0. The point itself is kept.
        if (!zp || *zp < 0 || 2 * *zp >= *size) {
            f.Notes.push_back("point " + std::to_string(i) + ": padding " + zs + " does not fit its box: 0 used");
            zp = 0;
        }
        f.Points.push_back({*x, *y, *size, index, *zp});
    }
    return f;
}

AlignPointsFile ReadAlignPointsFile(const std::filesystem::path& file, int32_t width, int32_t height, int32_t lastFrame) {
    IniFile ini;
    const bool readable = ini.Load(file);
    // After a failed load an empty INI is parsed, so the result holds nothing but defaults.
    // ParseAlignPoints reports Readable as true, which is why the flag is set again afterwards.
    AlignPointsFile f = ParseAlignPoints(readable ? ini : IniFile(), width, height, lastFrame);
    f.Readable = readable;
    return f;
}

IniFile AlignPointsIni(int32_t frame, const std::vector<PointsFileRow>& rows, int32_t filterRadius, bool scratch) {
    IniFile ini;
    ini.WriteInteger("Frame", "Number", frame);
    ini.WriteInteger("Points", "Number", static_cast<int>(rows.size()) + (scratch ? 0 : 1));
    for (size_t r = 0; r < rows.size(); ++r) {
        // A skipped row still uses up its index. Three rows with the second empty give X1 and X3,
        // with "Number" 3 in a scratch file and 4 in a saved one; the reader takes that number as
        // an upper bound, so gaps do no harm.
        if (rows[r].X.empty()) continue;
        const std::string i = std::to_string(r + 1);
        ini.WriteString("Points", "X" + i, rows[r].X);
        ini.WriteString("Points", "Y" + i, rows[r].Y);
        ini.WriteString("Points", "FFT" + i, rows[r].FFT);
        ini.WriteString("Points", "ZP" + i, rows[r].ZP);
    }
    // A scratch file read back therefore reports the default radius 10, not the radius in use when
    // it was written.
    if (!scratch) ini.WriteInteger("Filter", "FFT", filterRadius);
    return ini;
}

bool WriteAlignPointsFile(const std::filesystem::path& file, int32_t frame, const std::vector<PointsFileRow>& rows,
                          int32_t filterRadius, bool scratch) {
    return AlignPointsIni(frame, rows, filterRadius, scratch).SaveAs(file);
}

std::string DroppedPointsMessage(const AlignPointsFile& f) {
    if (f.Dropped.empty() && f.Notes.empty()) return {};
    std::string msg;
    if (!f.Dropped.empty()) msg = std::to_string(f.Dropped.size()) + " alignment point(s) of the file were not loaded:";
    constexpr size_t Shown = 10;
    for (size_t i = 0; i < f.Dropped.size() && i < Shown; ++i)
        msg += "\npoint " + std::to_string(f.Dropped[i].Index) + ": " + f.Dropped[i].Reason;
    if (f.Dropped.size() > Shown) msg += "\n... and " + std::to_string(f.Dropped.size() - Shown) + " more";
    // The line break is left out while the message is still empty, so a load with notes but no
    // dropped points does not start with a blank line.
    for (size_t i = 0; i < f.Notes.size() && i < Shown; ++i) msg += (msg.empty() ? "" : "\n") + f.Notes[i];
    if (f.Notes.size() > Shown) msg += "\n... and " + std::to_string(f.Notes.size() - Shown) + " more notes";
    return msg;
}

}  // namespace orbelune
