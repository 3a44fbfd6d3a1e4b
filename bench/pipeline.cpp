// The whole chain as the window runs it, headless: open a source, click the feature,
// align with one box, limit, stack, write the stack as a 16-bit TIFF, and print the time
// of each stage as one JSON line.
//
//   pipeline --source FILE|FOLDER [--box N] [--feature X,Y] [--limit N]
//            [--stack none|resample|drizzle] [--sigma] --out FILE
//            [--wavelet W1,W2,W3,W4,W5,W6] [--gamma G] [--processed FILE] [--video classic|indexed]
//            [--final FILE [--rotate DEG] [--flip h|v]]
//            [--prefilter blur|gradient|stretch] [--quality METHOD] [--gravity] [--points N] [--estimator]
//            [--debayer auto|RG|GR|GB|BG] [--dark FILE] [--flat FILE] [--optimize]
//
// --prefilter ticks one pre-filter at its default setting; --quality picks the quality
// method by its text in the list ("Gradient2", "Classic", ...); --gravity aligns on the
// centre of gravity of the light instead of a feature click.
//
// --points N aligns and stacks at about N alignment points (N from 2 to 400): a grid over the
// bright object, its columns and rows chosen so that about N points lie on it (at least half
// of the box brighter than the frame's mean), the others deleted; boxes of --box (32, 64 or 128).
// --estimator places the points with the alignment-point estimator ("Method2", its default
// settings) instead. The JSON line's "points" is the number of points aligned (0: one box).
//
// --out goes through the stack saver and --processed through the processed-image saver,
// as a batch run does: the extension (".bmp", ".jpg", ".fit", ".tif", ".png") picks the item.
// --final writes the final image through the final page's saver, the item picked the same
// way (16-bit TIFF, 16-bit PNG, FITS, BMP, JPEG); --rotate turns it by DEG degrees and
// --flip mirrors it left-right (h) or upside down (v), as the page's controls do.
//
// --debayer reconstructs the colours of a Bayer mosaic with the default method, the
// pattern from the file (auto) or as given. --dark and --flat load a dark frame or flat
// field (BMP, PNG, ".fito" in the own variant, FITS) and use it in alignment and stacking.
// --optimize refines the shifts of the frames to be stacked with the optimizer before the
// stack, as "Optimize && Stack" does, with the default settings; with --points it runs the
// point flow of the optimizer style (V5 by default: every point of a frame in one pass).
// "optimize_searches_per_s" counts the boxes searched (frames x passes, x points in V5).
// --wavelet sets the six layer weights as the sliders do (1.0 leaves a layer as it is),
// --gamma the gamma panel's value (0.1 to 10); with any of them or --processed the wavelet
// engine and DO ALL run after stacking, and --processed writes the processed image.
//
// A video (.avi, .mpg, .mpeg) opens as the window opens it: an AVI by the size rule of
// "Use  Extended mode for", or by --video (classic: "Never", indexed: "Always"). The JSON
// line's "path" says how its frames were read: "classic" in stream order through the AVI
// reader, "indexed" by number (every other source too).
//
// A folder stands for the series of its still images in name order. A frame that cannot be
// read is left out and told on stderr, as the window does. Exit status: 0 done, 1 bad
// arguments or a refused or failed stage, 2 a source that cannot be read.
#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "app/core/Assemble.h"
#include "app/core/Savers.h"
#include "model/HeadlessHost.h"
#include "model/Helpers.h"
#include "model/Numeric.h"
#include "model/RunGuard.h"
#include "model/Workspace.h"
#include "processing/DoAll.h"
#include "processing/FinalHandlers.h"
#include "processing/Recombine.h"
#include "processing/WaveletHandlers.h"
#include "processing/WaveletLayers.h"
#include "registration/AlignPoints.h"
#include "registration/AlignPointsOps.h"
#include "registration/AlignRun.h"
#include "registration/Limits.h"
#include "registration/OptimizerRuns.h"
#include "registration/Reference.h"
#include "registration/Stacking.h"
#include "registration/StackingRuns.h"
#include "sources/DarkFlat.h"
#include "sources/OpenSource.h"
#include "sources/SourceError.h"

namespace fs = std::filesystem;
using namespace orbelune;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* Usage =
    "usage: pipeline --source FILE|FOLDER [--box N] [--feature X,Y] [--limit N] "
    "[--stack none|resample|drizzle] [--sigma] --out FILE [--wavelet W1,...,W6] [--gamma G] [--processed FILE] "
    "[--final FILE [--rotate DEG] [--flip h|v]] "
    "[--video classic|indexed] [--prefilter blur|gradient|stretch] [--quality METHOD] [--gravity] [--points N] [--estimator] "
    "[--debayer auto|RG|GR|GB|BG] [--dark FILE] [--flat FILE] [--optimize]\n";

struct Options {
    std::string source, out, stack = "none";
    int box = 128;
    std::optional<std::pair<int, int>> feature;
    std::optional<int> limit;
    bool sigma = false;
    bool optimize = false;
    int videoMode = -1;   // AviSizeMode item, -1: as the settings have it
    std::optional<std::array<double, 6>> wavelet;
    std::optional<double> gamma;
    std::string processed;
    std::string final;
    double rotate = 0;
    bool flipX = false, flipY = false;
    std::string prefilter, quality;
    bool gravity = false;
    int points = 0;        // 0: one box
    bool estimator = false;
    std::string debayer;   // "" off, "auto" the file's pattern, or the pattern
    std::string dark, flat;
};

// A failure with its exit status and the message for stderr.
struct Failure {
    int status;
    std::string message;
};

bool parseInt(const std::string& s, int& v) {
    char* end = nullptr;
    const long n = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || n < -1000000 || n > 1000000) return false;
    v = static_cast<int>(n);
    return true;
}

// The saver's item for a file, chosen by its extension as the batch words choose it:
// the stack saver (stack) or the processed-image and final savers, which share their
// dialog. Throws for another extension, naming the option.
int saverItem(const std::string& file, bool stack, const char* option = "--processed") {
    std::string ext = fs::path(file).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const std::vector<std::pair<std::string, int>> items =
        stack ? std::vector<std::pair<std::string, int>>{{".BMP", 1}, {".JPG", 2}, {".FIT", 4}, {".TIF", 6}, {".PNG", 7}}
              : std::vector<std::pair<std::string, int>>{{".BMP", 1}, {".JPG", 2}, {".FIT", 3}, {".TIF", 4}, {".PNG", 5}};
    const auto item = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.first == ext; });
    if (item == items.end())
        throw Failure{1, std::string(stack ? "--out" : option) + " " + file +
                             ": the extension is not one of .bmp, .jpg, .fit, .tif, .png"};
    return item->second;
}

// The frame's mean green: pixels above it belong to the object.
double meanGreen(const Bitmap24& b) {
    double mean = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) mean += b.pixel(x, y)[1];
    return mean / std::max(1, b.width() * b.height());
}

// The bounding box of the pixels brighter than the frame's mean green (the object).
IntRect objectBounds(const Bitmap24& b) {
    const double mean = meanGreen(b);
    IntRect r{b.width(), b.height(), -1, -1};
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            if (b.pixel(x, y)[1] > mean) {
                r.Left = std::min(r.Left, x);
                r.Top = std::min(r.Top, y);
                r.Right = std::max(r.Right, x);
                r.Bottom = std::max(r.Bottom, y);
            }
    if (r.Right < r.Left) r = {0, 0, b.width() - 1, b.height() - 1};
    return r;
}

// Counts of the object's pixels (brighter than the frame's mean) over any box, from a
// summed-area table.
class ObjectCounts {
public:
    ObjectCounts(const Bitmap24& b) : w_(b.width()), h_(b.height()), sums_(static_cast<size_t>(w_ + 1) * (h_ + 1), 0) {
        const double mean = meanGreen(b);
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                at(x + 1, y + 1) = at(x, y + 1) + at(x + 1, y) - at(x, y) + (b.pixel(x, y)[1] > mean ? 1 : 0);
    }
    // A point a user keeps: at least half of its box on the object.
    bool onObject(APPoint p, int box) const {
        const int x0 = std::clamp(p.X - box / 2, 0, w_), x1 = std::clamp(p.X + box / 2, 0, w_);
        const int y0 = std::clamp(p.Y - box / 2, 0, h_), y1 = std::clamp(p.Y + box / 2, 0, h_);
        const long long bright = at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0);
        return 2 * bright >= static_cast<long long>(box) * box;
    }

private:
    long long& at(int x, int y) { return sums_[static_cast<size_t>(y) * (w_ + 1) + x]; }
    long long at(int x, int y) const { return sums_[static_cast<size_t>(y) * (w_ + 1) + x]; }
    int w_, h_;
    std::vector<long long> sums_;
};

// The method "Multi" and a grid of about o.points points on the object, as a user makes it:
// the grid over the object's bounds, its columns and rows chosen so that about o.points of
// its points lie on the object, then the points on the sky deleted from the table.
void placePointGrid(Workspace& ws, const Options& o) {
    const int index = APSizeIndexOf(o.box);
    if (index < 0 || index > 2) throw Failure{1, "--points takes boxes of 32, 64 or 128 (--box)"};
    ws.ui.align.Indirect_Alignmethod.SetItemIndex(1);
    const Bitmap24& frame = ws.Loaded_Image.Picture;
    const int w = ws.src.ImageWidth, h = ws.src.ImageHeight;
    const IntRect r = objectBounds(frame);
    const ObjectCounts object(frame);
    const int margin = std::min({r.Left, w - 1 - r.Right, r.Top, h - 1 - r.Bottom});
    const int edge = std::clamp(margin - o.box / 2, 0, 128);
    PointArea area;
    area.Width = frame.width();
    area.Height = frame.height();
    MatrixSettings m;
    m.EdgeSetting = edge;
    m.BoxSize = o.box;
    int columns = 1, rows = 1;
    double best = 1e30;
    for (int c = 1; c <= 20; ++c)
        for (int rr = 1; rr <= 20; ++rr) {
            m.Columns = c;
            m.Rows = rr;
            const MatrixResult grid = CreateMatrixPoints(m, area);
            const auto kept = std::count_if(grid.Points.begin(), grid.Points.end(),
                                            [&](APPoint p) { return object.onObject(p, o.box); });
            const double miss = std::abs(static_cast<double>(kept) - o.points) + 0.01 * std::abs(c - rr);
            if (miss < best) best = miss, columns = c, rows = rr;
        }
    auto& pc = ws.ui.points;
    pc.OtherMatrixFFT.SetItemIndex(index);
    ws.ui.settings.MatrixEdgesetting.SetValue(edge);
    pc.Matrix_Xvalue.SetValue(columns);
    pc.Matrix_Yvalue.SetValue(rows);
    pc.CreateMatrixButton.Click();
    auto& table = ws.ui.points.Alignmentpoints_Sgrid;
    for (int row = EditedPointCount(ws); row >= 1; --row) {
        if (object.onObject(ws.reg.APPositions[static_cast<size_t>(row)], o.box)) continue;
        table.Row = row;
        AlignmentpointsStringgridDeleteRow(ws);
    }
    if (EditedPointCount(ws) < 1) throw Failure{1, "no alignment point could be placed on the object"};
}

// The method "Multi" and the points of the estimator on the reference frame.
void placeEstimatedPoints(Workspace& ws, const Options& o) {
    if (APSizeIndexOf(o.box) < 0 || APSizeIndexOf(o.box) > 2) throw Failure{1, "--estimator takes boxes of 32, 64 or 128 (--box)"};
    ws.ui.align.Indirect_Alignmethod.SetItemIndex(1);
    ws.ui.points.NewestimateAlignpoints.Click();
    if (EditedPointCount(ws) < 1) throw Failure{1, "the estimator placed no alignment point"};
}

Options parse(int argc, char** argv) {
    Options o;
    bool hasSource = false, hasOut = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw Failure{1, a + " needs a value"};
            return argv[++i];
        };
        if (a == "--source") {
            o.source = value();
            hasSource = true;
        } else if (a == "--out") {
            o.out = value();
            hasOut = true;
        } else if (a == "--box") {
            if (!parseInt(value(), o.box)) throw Failure{1, "--box takes a number"};
        } else if (a == "--limit") {
            int n = 0;
            if (!parseInt(value(), n) || n < 1) throw Failure{1, "--limit takes a number of frames (1 or more)"};
            o.limit = n;
        } else if (a == "--feature") {
            const std::string v = value();
            const size_t comma = v.find(',');
            int x = 0, y = 0;
            if (comma == std::string::npos || !parseInt(v.substr(0, comma), x) || !parseInt(v.substr(comma + 1), y))
                throw Failure{1, "--feature takes X,Y"};
            o.feature = std::make_pair(x, y);
        } else if (a == "--stack") {
            o.stack = value();
            if (o.stack != "none" && o.stack != "resample" && o.stack != "drizzle")
                throw Failure{1, "--stack takes none, resample or drizzle"};
        } else if (a == "--wavelet") {
            std::array<double, 6> w{};
            std::istringstream in(value());
            std::string item;
            int n = 0;
            while (std::getline(in, item, ',')) {
                char* end = nullptr;
                const double v = std::strtod(item.c_str(), &end);
                if (n >= 6 || item.empty() || *end || !(v >= -5.0 && v <= 100.0))
                    throw Failure{1, "--wavelet takes six weights from -5 to 100, W1,W2,W3,W4,W5,W6"};
                w[static_cast<size_t>(n++)] = v;
            }
            if (n != 6) throw Failure{1, "--wavelet takes six weights from -5 to 100, W1,W2,W3,W4,W5,W6"};
            o.wavelet = w;
        } else if (a == "--gamma") {
            const std::string v = value();
            char* end = nullptr;
            const double g = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || !(g >= 0.1 && g <= 10.0)) throw Failure{1, "--gamma takes a value from 0.1 to 10"};
            o.gamma = g;
        } else if (a == "--processed") {
            o.processed = value();
        } else if (a == "--final") {
            o.final = value();
        } else if (a == "--rotate") {
            const std::string v = value();
            char* end = nullptr;
            o.rotate = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || !(o.rotate >= -360.0 && o.rotate <= 360.0))
                throw Failure{1, "--rotate takes an angle from -360 to 360 degrees"};
        } else if (a == "--flip") {
            const std::string v = value();
            if (v != "h" && v != "v") throw Failure{1, "--flip takes h or v"};
            (v == "h" ? o.flipX : o.flipY) = true;
        } else if (a == "--video") {
            const std::string v = value();
            if (v != "classic" && v != "indexed") throw Failure{1, "--video takes classic or indexed"};
            o.videoMode = v == "classic" ? 2 : 3;
        } else if (a == "--sigma") {
            o.sigma = true;
        } else if (a == "--optimize") {
            o.optimize = true;
        } else if (a == "--prefilter") {
            o.prefilter = value();
            if (o.prefilter != "blur" && o.prefilter != "gradient" && o.prefilter != "stretch")
                throw Failure{1, "--prefilter takes blur, gradient or stretch"};
        } else if (a == "--quality") {
            o.quality = value();
        } else if (a == "--points") {
            if (!parseInt(value(), o.points) || o.points < 2 || o.points > 400)
                throw Failure{1, "--points takes a number of points from 2 to 400"};
        } else if (a == "--estimator") {
            o.estimator = true;
        } else if (a == "--gravity") {
            o.gravity = true;
        } else if (a == "--debayer") {
            o.debayer = value();
            if (o.debayer != "auto" && o.debayer != "RG" && o.debayer != "GR" && o.debayer != "GB" && o.debayer != "BG")
                throw Failure{1, "--debayer takes auto, RG, GR, GB or BG"};
        } else if (a == "--dark") {
            o.dark = value();
        } else if (a == "--flat") {
            o.flat = value();
        } else {
            throw Failure{1, "unknown argument " + a};
        }
    }
    if (!hasSource || !hasOut) throw Failure{1, "--source and --out are required"};
    saverItem(o.out, true);
    if (!o.processed.empty()) saverItem(o.processed, false);
    if (!o.final.empty()) saverItem(o.final, false, "--final");
    if (o.final.empty() && (o.rotate != 0 || o.flipX || o.flipY)) throw Failure{1, "--rotate and --flip need --final"};
    int item = -1;
    for (int k = 0, n = 32; k < 5; ++k, n *= 2)
        if (o.box == n) item = k;
    if (item < 0) throw Failure{1, "--box takes 32, 64, 128, 256 or 512"};
    return o;
}

std::string jsonText(const std::string& s) {
    std::string r = "\"";
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            r += '\\';
            r += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            r += buf;
        } else {
            r += static_cast<char>(c);
        }
    }
    return r + "\"";
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A private cache folder, removed at the end.
struct CacheDir {
    fs::path path;
    CacheDir() {
        std::string pattern = (fs::temp_directory_path() / "orbelune-pipeline-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw Failure{1, "cannot create a temporary folder"};
        path = pattern;
    }
    ~CacheDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The message boxes shown since `from`, as one text.
std::string messagesSince(const HeadlessHost& host, size_t from) {
    std::string text;
    for (size_t i = from; i < host.messages().size(); ++i) {
        if (!text.empty()) text += "; ";
        text += host.messages()[i].request.caption + ": " + host.messages()[i].request.text;
    }
    return text;
}

// Saves through the saver as a batch run does.
void saveThroughSaver(Workspace& ws, HeadlessHost& host, const std::string& file, bool stack) {
    const char* option = stack ? "--out" : "--processed";
    auto& dialog = stack ? ws.ui.settings.StackSaveDialog : ws.ui.settings.WaveletSave;
    dialog.FileName = fs::absolute(file).string();
    dialog.FilterIndex = saverItem(file, stack);
    const size_t before = host.messages().size();
    ScopedFlag batch(ws.BatchModeFlag);
    ws.ResultSaved = false;
    if (stack) SaveStackImage(ws);
    else SaveWaveletImage(ws);
    if (!ws.ResultSaved || !host.errors(before).empty())
        throw Failure{1, std::string(option) + " " + file + " was not written: " + messagesSince(host, before)};
}

// The final image as the page shows it, turned and mirrored, saved through the final saver
// (which always shows its dialog: the file is the one picked there).
void saveFinal(Workspace& ws, HeadlessHost& host, const Options& o) {
    auto& f = ws.ui.final;
    f.RxSpinEdit4.SetValue(o.rotate);
    f.FlipX.SetChecked(o.flipX);
    f.FlipY.SetChecked(o.flipY);
    Update_FinalBitmap(ws);
    ws.ui.settings.WaveletSave.FilterIndex = saverItem(o.final, false, "--final");
    host.selectFiles({fs::absolute(o.final).string()});
    const size_t before = host.messages().size();
    ws.ResultSaved = false;
    savefinalbuttonClick(ws);
    if (!ws.ResultSaved || !host.errors(before).empty())
        throw Failure{1, "--final " + o.final + " was not written: " + messagesSince(host, before)};
}

// The still images of a folder in name order, of the kind of the first one.
std::vector<std::string> folderSeries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file(ec) && StillExtensionAccepted(e.path().filename().string())) names.push_back(e.path().string());
    if (ec) throw Failure{2, "cannot read folder " + folder.string() + ": " + ec.message()};
    std::sort(names.begin(), names.end());
    if (names.empty()) throw Failure{2, "no still images in folder " + folder.string()};
    const int kind = FilterIndexOfFile(names.front());
    std::erase_if(names, [kind](const std::string& n) { return FilterIndexOfFile(n) != kind; });
    return names;
}

void openSource(Workspace& ws, HeadlessHost& host, const Options& o) {
    std::error_code ec;
    const fs::path source = o.source;
    if (!fs::exists(source, ec)) throw Failure{2, "cannot read " + o.source + ": no such file or folder"};
    const size_t before = host.messages().size();
    if (o.videoMode >= 0) ws.ui.source.AviSizeMode.SetItemIndex(o.videoMode);
    try {
        if (fs::is_directory(source, ec)) {
            const std::vector<std::string> series = folderSeries(source);
            // The open dialog hands the files after the first, then the first.
            std::vector<std::string> selection{series.back()};
            selection.insert(selection.end(), series.begin(), series.end() - 1);
            auto& dialog = ws.ui.source.Addbitmapdialog;
            dialog.FilterIndex = FilterIndexOfFile(series.front());
            host.selectFiles(selection);
            STARTFILESELECTION(ws);
        } else {
            if (FilterIndexOfFile(source.string()) == 0) throw Failure{2, "cannot read " + o.source + ": unknown file type"};
            ws.BatchArgument = fs::absolute(source).string();
            const ScopedFlag batch(ws.BatchModeFlag);
            STARTFILESELECTION(ws);
        }
    } catch (const Failure&) {
        throw;
    } catch (const std::exception& e) {
        throw Failure{2, "cannot read " + o.source + ": " + e.what()};
    }
    // As in the window, only an opening that left no source stops here; its warnings are on stderr.
    if (!ws.src.SourceLoaded) throw Failure{2, "cannot read " + o.source + ": " + messagesSince(host, before)};
}

// A frame that a handler cannot read is shown by the window's default error display, and the
// user goes on: told on stderr, the run goes on.
template <class Handler>
void goOnAfterUnreadableFrame(Handler&& handler) {
    try {
        handler();
    } catch (const SourceError& e) {
        std::cerr << "pipeline: " << e.what() << "\n";
    }
}

// The dark and flat file type by extension, as the dialog's filter names it.
int darkFlatType(const std::string& file) {
    const std::string ext = LowerCase(fs::path(file).extension().string());
    if (ext == ".bmp") return dfBMP;
    if (ext == ".png") return dfPNG;
    if (ext == ".fito") return dfOwnFits;
    if (ext == ".fit" || ext == ".fits" || ext == ".fts") return dfFits;
    throw Failure{1, file + ": a dark or flat is a .bmp, .png, .fito, .fit or .fits file"};
}

// --debayer, --dark and --flat, applied to the opened source.
void colourAndCorrections(Workspace& ws, const HeadlessHost& host, const Options& o) {
    auto& debayer = ws.ui.source.Avidebay;
    if (o.debayer == "auto" && !debayer.Checked())
        throw Failure{1, "--debayer auto: " + o.source + " names no Bayer pattern; give one (RG, GR, GB or BG)"};
    if (!o.debayer.empty() && o.debayer != "auto") {
        const auto& items = ws.ui.settings.debayergroup.Items();
        ws.ui.settings.debayergroup.SetItemIndex(
            static_cast<int>(std::find(items.begin(), items.end(), o.debayer) - items.begin()));
        debayer.SetChecked(true);
    }
    const auto load = [&](const std::string& file, bool dark) {
        if (file.empty()) return;
        if (!fs::is_regular_file(file)) throw Failure{1, file + ": no such file"};
        const size_t before = host.messages().size();
        form::CheckBox& use = dark ? ws.ui.settings.UseDarkframe : ws.ui.settings.UseFlatfield;
        if (dark) Load_DarkframeFile(ws, file, darkFlatType(file));
        else Load_FlatfieldFile(ws, file, darkFlatType(file));
        if (!use.Enabled()) throw Failure{1, file + " cannot be used: " + messagesSince(host, before)};
        use.SetChecked(true);
    };
    load(o.dark, true);
    load(o.flat, false);
}

int run(const Options& o) {
    const auto t0 = Clock::now();
    HeadlessHost host;
    Workspace ws(host);
    CacheDir cache;
    ws.currentDir = fs::current_path();
    ws.AppDir = ws.currentDir;
    ws.cacheDir = cache.path;
    AssembleWorkspace(ws);

    int item = 0;
    for (int n = 32; n < o.box; n *= 2) ++item;
    ws.ui.align.FFT_Group.SetItemIndex(item);

    if (!o.quality.empty()) {
        auto& methods = ws.ui.align.QualityMethodCombo;
        const auto& items = methods.Items();
        const auto at = std::find(items.begin(), items.end(), o.quality);
        if (at == items.end()) throw Failure{1, "--quality " + o.quality + " is not in the quality list"};
        methods.SetItemIndex(static_cast<int>(at - items.begin()));
        methods.OnChange();
    }

    openSource(ws, host, o);
    colourAndCorrections(ws, host, o);
    if (o.prefilter == "blur") ws.ui.filter.PreBlur.SetChecked(true);
    if (o.prefilter == "gradient") ws.ui.filter.PreGradient.SetChecked(true);
    if (o.prefilter == "stretch") ws.ui.filter.PreStretch.SetChecked(true);
    const auto t1 = Clock::now();
    auto& preview = ws.ui.source.PreviewSlider;
    const int frames = ws.src.SingleFrameSource ? 1 : preview.Max() + 1;

    // Feature click and alignment (a single image is stacked by the opening itself).
    if (frames >= 2) {
        const int w = ws.src.ImageWidth, h = ws.src.ImageHeight, half = o.box / 2;
        if (o.box > w || o.box > h)
            throw Failure{1, "the box (" + std::to_string(o.box) + ") does not fit the frames (" + std::to_string(w) +
                                 "x" + std::to_string(h) + ")"};
        if (o.gravity) {
            ws.ui.align.GravityCentre.SetChecked(true);
            if (!ws.regState.FeatureSelected) throw Failure{1, "the centre of gravity was refused"};
        } else {
            int x = 0, y = 0;
            if (o.feature) {
                x = o.feature->first;
                y = o.feature->second;
            } else {
                Calc_Imagecentre(ws, x, y);
            }
            x = std::clamp(x, half, w - 1 - half);
            y = std::clamp(y, half, h - 1 - half);
            ws.Loaded_Image.LastMouse = {x, y, mbLeftButton};
            ws.Loaded_Image.OnMouseDown();
            if (!ws.regState.FeatureSelected) throw Failure{1, "the feature click at " + std::to_string(x) + "," +
                                                                   std::to_string(y) + " was refused"};
        }
        if (o.estimator) placeEstimatedPoints(ws, o);
        else if (o.points > 0) placePointGrid(ws, o);
        const size_t before = host.messages().size();
        ws.ui.align.AlignButton.Click();
        if (ws.ProgStatus != 2) throw Failure{host.errors(before).empty() ? 1 : 2,
                                              "alignment did not finish: " + messagesSince(host, before)};
    }
    const auto t2 = Clock::now();

    // The frames the alignment dropped (those it could not read): the stack leaves them out.
    const auto dropped = [&ws](int f) {
        return f < static_cast<int>(ws.reg.FrameRecords.size()) && ws.reg.FrameRecords[static_cast<size_t>(f)].Dropped;
    };
    if (frames >= 2) {
        goOnAfterUnreadableFrame([&] {
            preview.SetPosition(o.limit ? std::min(*o.limit, frames) - 1 : preview.Max());
            Setlimit(ws);
        });
    }
    const auto t3 = Clock::now();

    // Options and the stack.
    size_t before = host.messages().size();
    const int style = o.stack == "resample" ? 1 : o.stack == "drizzle" ? 2 : 0;
    auto& group = ws.ui.stack.ResampleDrizzlegroup;
    group.SetItemIndex(style);
    if (group.ItemIndex() != style) throw Failure{1, "--stack " + o.stack + " refused: " + messagesSince(host, before)};
    ws.ui.stack.ActiveSigmastack.SetChecked(o.sigma);
    const auto t3a = Clock::now();
    int optimizerPasses = 0;
    long long optimizerSearches = 0;   // boxes searched: one per frame and pass, every point of a frame in V5
    if (o.optimize) {
        before = host.messages().size();
        const int passesBefore = ws.alignRun.OptimizerPassCount;
        const bool v5 = ws.ui.settings.Optimizerstyle.ItemIndex() == 1;
        const bool points = ws.alignRun.AlignMethodIndex == 1;
        if (points) {
            // The point flow as "Optimize && Stack" runs it, the stack left to the step below.
            auto& autoProcess = ws.ui.settings.AutoProcess;
            const bool wasAuto = autoProcess.Checked();
            autoProcess.SetChecked(false);
            ws.alignRun.MultiOptimtoWavelet = false;
            if (v5)
                NewOptimize_Allalignpoints(ws, NewRun_Optimizer);
            else
                Optimize_AllAlignpoints(ws, Run_Optimizer);
            autoProcess.SetChecked(wasAuto);
            if (ws.CancelRequested) throw Failure{1, "the optimizer did not finish: " + messagesSince(host, before)};
        } else if (!OptimizeForStacking(ws, v5, Run_Optimizer)) {
            throw Failure{1, "the optimizer did not finish: " + messagesSince(host, before)};
        }
        optimizerPasses = ws.alignRun.OptimizerPassCount - passesBefore;
        optimizerSearches = static_cast<long long>(ws.ui.source.AlignSlider.Max() + 1) * optimizerPasses *
                            (points && v5 ? ws.reg.APCount : 1);
    }
    const auto t3b = Clock::now();
    before = host.messages().size();
    const size_t panels = host.panels().size();
    const StackingOutcome stacked = Start_Stacking(ws);
    if (stacked.End != StackingEnd::Finished) {
        std::string why = messagesSince(host, before);
        for (size_t i = panels; i < host.panels().size(); ++i) why += (why.empty() ? "" : "; ") + host.panels()[i];
        throw Failure{stacked.End == StackingEnd::LoadFailed ? 2 : 1, "stacking did not finish: " + why};
    }
    const auto t4 = Clock::now();
    std::string leftOut;
    int leftOutCount = 0;
    for (int f = 0; f < frames; ++f)
        if (dropped(f)) leftOut += (leftOutCount++ ? ", " : "") + std::to_string(f);
    if (leftOutCount) std::cerr << "pipeline: " << leftOutCount << " frame(s) left out: " << leftOut << "\n";

    saveThroughSaver(ws, host, o.out, true);
    const auto t5 = Clock::now();

    // The wavelet page with its default settings, the user's weights, then DO ALL.
    const bool wavelet = o.wavelet || o.gamma || !o.processed.empty() || !o.final.empty();
    if (wavelet) {
        SetGaussian(ws);
        Setwavelet(ws);
        const std::array<double, 6> weights = o.wavelet.value_or(std::array<double, 6>{1, 1, 1, 1, 1, 1});
        for (int n = 1; n <= 6; ++n) LayerSlider(ws, n).SetPosition(static_cast<int>(Round(10 * weights[static_cast<size_t>(n - 1)])));
        if (o.gamma) ws.ui.settings.Gamma1spin.SetValue(*o.gamma);
        Calc_Waveletlayers(ws);
        before = host.messages().size();
        CALL_DOALL(ws);
        if (!ws.wavelet.DoAllDone) throw Failure{1, "DO ALL did not finish: " + messagesSince(host, before)};
    }
    const auto t6 = Clock::now();
    if (!o.processed.empty()) saveThroughSaver(ws, host, o.processed, false);
    const auto t7 = Clock::now();
    if (!o.final.empty()) saveFinal(ws, host, o);
    const auto t8 = Clock::now();

    const double stackSeconds = seconds(t3b, t4);
    const double optimizeSeconds = seconds(t3a, t3b);
    const int lastRanked = ws.ui.source.AlignSlider.Max();
    std::ostringstream json;
    json.precision(6);
    json << "{\"source\": " << jsonText(o.source) << ", \"frames\": " << frames << ", \"stacked\": " << stacked.Listed
         << ", \"width\": " << ws.StackImage48.Width() << ", \"height\": " << ws.StackImage48.Height()
         << ", \"box\": " << o.box << ", \"points\": " << (o.points > 0 || o.estimator ? ws.reg.APCount : 0)
         << ", \"stack\": " << jsonText(o.stack)
         << ", \"sigma\": " << (o.sigma ? "true" : "false")
         << ", \"path\": " << (ws.src.SourceKind == skVideo && !ws.src.IndexedSource ? "\"classic\"" : "\"indexed\"")
         << ", \"open_s\": " << seconds(t0, t1)
         << ", \"align_s\": " << seconds(t1, t2) << ", \"limit_s\": " << seconds(t2, t3)
         << ", \"optimize\": " << (o.optimize ? "true" : "false") << ", \"optimize_passes\": " << optimizerPasses
         << ", \"optimize_s\": " << optimizeSeconds
         << ", \"optimize_fps\": " << (o.optimize ? (lastRanked + 1) * optimizerPasses / std::max(optimizeSeconds, 1e-9) : 0.0)
         << ", \"optimize_searches_per_s\": "
         << (o.optimize ? static_cast<double>(optimizerSearches) / std::max(optimizeSeconds, 1e-9) : 0.0)
         << ", \"stack_s\": " << stackSeconds << ", \"write_s\": " << seconds(t4, t5)
         << ", \"total_s\": " << seconds(t0, t5) << ", \"wavelet_s\": " << (wavelet ? seconds(t5, t6) : 0.0)
         << ", \"final_s\": " << (o.final.empty() ? 0.0 : seconds(t7, t8))
         << ", \"align_fps\": " << (frames >= 2 ? frames / std::max(seconds(t1, t2), 1e-9) : 0.0)
         << ", \"stack_fps\": " << stacked.Listed * (o.sigma ? 2 : 1) / std::max(stackSeconds, 1e-9) << "}";
    std::cout << json.str() << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    try {
        o = parse(argc, argv);
    } catch (const Failure& f) {
        std::cerr << "pipeline: " << f.message << "\n" << Usage;
        return f.status;
    }
    try {
        return run(o);
    } catch (const Failure& f) {
        std::cerr << "pipeline: " << f.message << "\n";
        return f.status;
    } catch (const SourceError& e) {
        // A frame that cannot be read, found by a later stage.
        std::cerr << "pipeline: cannot read " << o.source << ": " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "pipeline: " << e.what() << "\n";
        return 1;
    }
}
