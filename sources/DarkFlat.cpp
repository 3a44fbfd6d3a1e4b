/*
 * Reads a dark or flat frame from a FITS, BMP or PNG file into three float planes, and serves the
 * menu items and check boxes that load, switch and create such frames. A dark is stored in the
 * workspace as read, while a flat is first turned into per-pixel gains by FlatGains. Loading from
 * the file dialog and loading by a stored name both go through readInto, and both call refuse when
 * it returns false. Dark and flat share these functions; a Kind carries what differs between them.
 */
#include "sources/DarkFlat.h"

#include <fstream>
#include <vector>

#include "model/Helpers.h"
#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/Workspace.h"
#include "sources/BmpReader.h"
#include "sources/FileBytes.h"
#include "sources/FitsIO.h"
#include "sources/PngReader.h"
#include "sources/SourceError.h"

namespace orbelune {

namespace {

constexpr float DarkStep = 128.0f;   // dark values per 8-bit step

bool fitsType(int type) { return type == dfOwnFits || type == dfFits; }

void sizePlanes(std::array<T2d_Varray, 3>& planes, int w, int h) {
    for (T2d_Varray& p : planes) {
        p.release();
        p.setSize(w, h);
    }
}

// Fills bitpix and fileSize before the checks, so a refused file still reports them. An
// unsupported depth or a refused size returns through out.outcome with no planes filled; an
// unopenable file throws.
void readFits(const std::filesystem::path& file, int type, bool dark, bool refuseLarge, DarkFlatImage& out) {
    const std::string name = file.string();
    const int64_t size = GetFileSize64(file);
    std::ifstream in(file, std::ios::binary);
    if (!in) throw SourceError(name + ": the file cannot be opened");
    const FitsHeader header = ReadFitsHeader(in, size, name);
    out.bitpix = header.bitpix;
    out.valuesPerPixel = 1;
    out.fileSize = {header.naxis1, header.naxis2};
    if (header.bitpix != 16 && header.bitpix != 32 && header.bitpix != -32) {
        out.outcome = DarkFlatOutcome::Unsupported;
        return;
    }
    if (refuseLarge && (header.naxis1 > MaxImageDimension || header.naxis2 > MaxImageDimension)) {
        out.outcome = DarkFlatOutcome::TooLarge;
        return;
    }
    T2d_Varray samples;
    ReadFitsData(in, size, header, samples, name);
    // A dark of type dfFits is multiplied up to the 128-per-step scale, so a sample of 10 becomes
    // 1280. A dfOwnFits dark keeps its values. A flat needs no scaling, since FlatGains divides by
    // the mean and a common factor cancels out.
    if (dark && type == dfFits)
        for (int y = 0; y < samples.height(); ++y) {
            float* row = samples.row(y);
            for (int x = 0; x < samples.width(); ++x) row[x] *= DarkStep;
        }
    // One channel serves all three planes. The braced list is evaluated left to right, so both
    // copies are taken before samples is moved from.
    out.planes = {samples, samples, std::move(samples)};
}

// BMP and PNG: decoded into an image of their own, red, green, blue into planes 0, 1, 2.
void readPicture(const std::filesystem::path& file, int type, DarkFlatImage& out) {
    if (type == dfPNG) {
        const std::vector<uint8_t> bytes = ReadWholeFile(file, file.string());
        const PngImage png = DecodePng(bytes.data(), bytes.size());
        out.fileSize = png.fileSize;
        const int w = png.bitmap.width(), h = png.bitmap.height();
        sizePlanes(out.planes, w, h);
        // Both depths land on the same scale: an 8-bit 200 gives 200 x 128 = 25600, and the 16-bit
        // word 51200 (200 x 256) gives 51200 x 0.5 = 25600. Bitmap pixels are stored blue first,
        // hence the index 2 - c; the words are indexed by c directly.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    out.planes[static_cast<size_t>(c)](x, y) =
                        png.sixteenBit ? png.words.Word(x, y, c) * (DarkStep / 256.0f)
                                       : png.bitmap.pixel(x, y)[2 - c] * DarkStep;
        return;
    }
    Bitmap24 picture;
    // The planes take the size of the decoded picture, which ReadBmpFile cuts to MaxImageDimension
    // a side, while fileSize keeps the size of the file. readInto compares fileSize with the limit
    // to warn about the cut.
    out.fileSize = ReadBmpFile(file, picture);
    const int w = picture.width(), h = picture.height();
    sizePlanes(out.planes, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) out.planes[static_cast<size_t>(c)](x, y) = picture.pixel(x, y)[2 - c] * DarkStep;
}

}  // namespace

// Callers must check outcome before using the planes: an unsupported or too large FITS file
// returns normally, whereas an unknown type throws SourceError. refuseLarge applies to FITS files
// and is not passed on for BMP and PNG.
DarkFlatImage ReadDarkFlatFile(const std::filesystem::path& file, int type, bool dark, bool refuseLarge) {
    DarkFlatImage out;
    if (fitsType(type)) readFits(file, type, dark, refuseLarge, out);
    else if (type == dfBMP || type == dfPNG) readPicture(file, type, out);
    else throw SourceError(file.string() + ": unknown dark or flat file type " + std::to_string(type));
    return out;
}

// The gain is mean / value, so with a mean of 100 a pixel of 50 gets 2 and one of 200 gets 0.5.
// One mean covers the first valuesPerPixel planes together, so a channel brighter than the others
// gets lower gains and the colour balance is corrected too. Returns the number of pixels left at
// gain 1 as unusable. gains must not be the array passed as values, because it is released before
// values is read again.
long long FlatGains(const std::array<T2d_Varray, 3>& values, int valuesPerPixel, std::array<T2d_Varray, 3>& gains) {
    const int w = values[0].width(), h = values[0].height();
    double sum = 0;
    for (int c = 0; c < valuesPerPixel; ++c)
        for (int y = 0; y < h; ++y) {
            const float* row = values[static_cast<size_t>(c)].row(y);
            for (int x = 0; x < w; ++x) sum += row[x];
        }
    const double count = static_cast<double>(w) * h * valuesPerPixel;
    double mean = count > 0 ? sum / count : 0;
    // Keeps the division below defined when the planes are empty or sum to zero.
    if (mean == 0) mean = 1;

    sizePlanes(gains, w, h);
    long long dead = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // All three planes are tested, so one channel of 0 or less gives the whole pixel gain
            // 1 and counts it once. Correcting the other channels alone would tint it.
            bool usable = true;
            for (const T2d_Varray& v : values) usable = usable && v(x, y) > 0;
            if (!usable) ++dead;
            for (size_t c = 0; c < 3; ++c)
                gains[c](x, y) = usable ? static_cast<float>(1.0 / (values[c](x, y) / mean)) : 1.0f;
        }
    return dead;
}

// ---- Operations ----

namespace {

// What differs between the dark and the flat handling. The check box is reached through a function
// because it belongs to the Workspace passed at each call, while the two Kind objects are
// constants.
struct Kind {
    bool dark;
    form::CheckBox& (*use)(Workspace&);
    // Index of the matching entry in the main window's ActiveOptions list.
    int activeOption;
    const char* useCaption;
    const char* loadCaption;
    const char* what;   // "darkframe", "flatfield"
};

form::CheckBox& darkUse(Workspace& ws) { return ws.ui.settings.UseDarkframe; }
form::CheckBox& flatUse(Workspace& ws) { return ws.ui.settings.UseFlatfield; }
const Kind DarkKind{true, darkUse, 0, "Use Darkframe:", "Load Darkframe", "darkframe"};
const Kind FlatKind{false, flatUse, 1, "Use Flatfield:", "Load Flatfield", "flatfield"};

form::Control& loadItem(Workspace& ws, const Kind& k) {
    return k.dark ? ws.ui.source.LoadDarkframe1 : ws.ui.source.LoadFlatfield1;
}

// The caption of the "Unsupported fits format" box (and of a damaged file's message).
const char* fitsErrorCaption(const Kind& k, bool fromDialog) {
    if (k.dark) return fromDialog ? "Fits format error" : "Fits error";
    return fromDialog ? "Fits file error" : "Fits format error";
}

// A load that read nothing usable: the "Use" item off and disabled, so no plane of the
// wrong size is applied.
void refuse(Workspace& ws, const Kind& k) {
    form::CheckBox& use = k.use(ws);
    use.SetChecked(false);
    use.SetEnabled(false);
    ws.ui.main.ActiveOptions.SetChecked(static_cast<size_t>(k.activeOption), false);
    if (k.dark) {
        ws.ui.source.Rawdark.SetChecked(false);
        ws.ui.source.Rawdark.SetEnabled(false);
    }
    // Comes last because the tick is worked out from the check boxes changed above.
    UpdateFlatDarkReferenceTick(ws);
}

// Reads the file into the planes; false when nothing usable was read (the user was told).
bool readInto(Workspace& ws, const Kind& k, const std::string& fileName, int type, bool fromDialog) {
    // Reading goes into a local image, so a failure leaves the workspace planes as they were on
    // entry. Just SourceError is turned into a message; other exceptions pass through.
    DarkFlatImage image;
    try {
        image = ReadDarkFlatFile(PathFromText(fileName), type, k.dark, fromDialog);
    } catch (const SourceError& e) {
        CALLMessagedlg(ws, fitsType(type) ? fitsErrorCaption(k, fromDialog) : "File error", e.what(), mbOK);
        return false;
    }
    if (fitsType(type)) ws.ui.source.Colourstack.SetChecked(false);   // one channel
    if (image.outcome == DarkFlatOutcome::Unsupported) {
        CALLMessagedlg(ws, fitsErrorCaption(k, fromDialog), "Unsupported fits format", mbOK);
        return false;
    }
    if (image.outcome == DarkFlatOutcome::TooLarge) {
        if (k.dark) CALLMessagedlg(ws, "Frame size error", " Darkframe too large !!", mbOK);
        else CALLMessagedlg(ws, "Flatfield warning", " Flatfield too large !!", mbOK);
        return false;
    }
    // Tests the size stated by the file, as the planes have already been cut. A too large FITS
    // file from the dialog has been refused by now, so the warning is for pictures.
    const bool large = image.fileSize.Width > MaxImageDimension || image.fileSize.Height > MaxImageDimension;
    if (fromDialog && large && !fitsType(type)) {
        if (k.dark) CALLMessagedlg(ws, "Frame size error", " Warning : darkframe too large , truncated !", mbOK);
        else CALLMessagedlg(ws, "Flatfield error", " Warning: flatfield too large , truncated !", mbOK);
    }
    if (k.dark) {
        ws.DarkPlanes = std::move(image.planes);
        return true;
    }
    const long long dead = FlatGains(image.planes, image.valuesPerPixel, ws.FlatGainPlanes);
    if (dead > 0)
        CALLMessagedlg(ws, "Flatfield warning",
                       " Flatfield has " + std::to_string(dead) +
                           " pixel(s) of 0 or less: they are left uncorrected (gain 1)",
                       mbOK);
    return true;
}

// The own FITS type is told apart for darks alone; a flat of that type is recorded as "FIT".
const char* registryType(const Kind& k, int type) {
    if (type == dfBMP) return "BMP";
    if (type == dfPNG) return "PNG";
    return k.dark && type == dfOwnFits ? "FTR" : "FIT";
}

// The check box is switched off while the dialog is open, and its former state is put back on
// cancel. After a choice the old planes are cleared and the new name and type recorded before
// reading, so they stay recorded even if the file is then refused.
void dialogLoad(Workspace& ws, const Kind& k) {
    form::CheckBox& use = k.use(ws);
    const bool wasChecked = use.Checked(), wasEnabled = use.Enabled();
    use.SetChecked(false);
    use.SetEnabled(false);
    form::FileDialog& dialog = ws.ui.settings.OpenDialog;
    dialog.Filter = DarkFlatFilter;
    dialog.DefaultExt = "FIT";
    if (!ws.host.ExecuteFileDialog(dialog)) {
        // Cancelled: the frame loaded before stays as it was.
        use.SetEnabled(wasEnabled);
        use.SetChecked(wasChecked);
        return;
    }
    const std::string name = dialog.FileName;
    // The filter index is used directly as the file type, so the order of the entries in
    // DarkFlatFilter must match the df constants.
    const int type = dialog.FilterIndex;

    auto& planes = k.dark ? ws.DarkPlanes : ws.FlatGainPlanes;
    for (T2d_Varray& p : planes) ClearArray2D(p);
    (k.dark ? ws.DarkFileName : ws.FlatFileName) = name;
    (k.dark ? ws.DarkFileType : ws.FlatFileType) = type;
    ws.ui.main.ActiveOptions.SetChecked(static_cast<size_t>(k.activeOption), true);
    use.SetCaption(k.useCaption + PathFromText(name).filename().string());
    use.SetEnabled(true);
    use.SetChecked(true);
    if (k.dark) ws.ui.source.Rawdark.SetEnabled(true);

    if (!readInto(ws, k, name, type, true)) refuse(ws, k);
    UpdateFlatDarkReferenceTick(ws);
    ws.SettingsRegistry->WriteString("Files", "LastDarkFlattype", registryType(k, type));
}

// Loads a frame by name and type without a dialog. On success the check box keeps its checked
// state, so the caller decides whether the frame is in use.
void storedLoad(Workspace& ws, const Kind& k, const std::string& fileName, int type) {
    form::CheckBox& use = k.use(ws);
    use.SetEnabled(true);
    std::error_code ec;
    // The error_code overload does not throw, so a path that cannot be examined is handled like a
    // missing file.
    if (!std::filesystem::is_regular_file(PathFromText(fileName), ec)) {
        const std::string text = std::string("Warning : ") + k.what + " " + fileName + " missing ";
        CALLMessagedlg(ws, k.dark ? "Missing file" : "File missing", text, mbOK);
        use.SetChecked(false);
        loadItem(ws, k).SetCaption(k.loadCaption);
        return;
    }
    if (k.dark) ws.DarkFileType = type;
    else ws.FlatFileType = type;
    (k.dark ? ws.DarkFileName : ws.FlatFileName) = fileName;
    if (!readInto(ws, k, fileName, type, false)) refuse(ws, k);
}

void useClick(Workspace& ws, const Kind& k) {
    const bool on = k.use(ws).Checked();
    // Switching the dark on switches Rawdark off, so the two are not left checked together by this
    // click.
    if (k.dark && on && ws.ui.source.Rawdark.Checked()) ws.ui.source.Rawdark.SetChecked(false);
    ws.ui.main.ActiveOptions.SetChecked(static_cast<size_t>(k.activeOption), on);
    UpdateFlatDarkReferenceTick(ws);
}

}  // namespace

void LoadDarkframeClick(Workspace& ws) { dialogLoad(ws, DarkKind); }
void FlatfieldbuttonClick(Workspace& ws) { dialogLoad(ws, FlatKind); }
void Load_DarkframeFile(Workspace& ws, const std::string& fileName, int type) { storedLoad(ws, DarkKind, fileName, type); }
void Load_FlatfieldFile(Workspace& ws, const std::string& fileName, int type) { storedLoad(ws, FlatKind, fileName, type); }
void UsedarkframeClick(Workspace& ws) { useClick(ws, DarkKind); }
void UseFlatfieldClick(Workspace& ws) { useClick(ws, FlatKind); }

// Must be called after any change to the reference setting or to either check box, since the tick
// is recomputed from them and not linked to them.
void UpdateFlatDarkReferenceTick(Workspace& ws) {
    ws.ui.source.FlatDarkReferenceMenu.SetChecked(ws.browse.UseReferenceFrame || ws.ui.settings.UseDarkframe.Checked() ||
                                                     ws.ui.settings.UseFlatfield.Checked());
}

// Also serves "Create Flatfield": both are a plain stack of all frames, with the usual ranking
// replaced by equal block values and the frames in file order.
void CreateDarkframeClick(Workspace& ws) {
    ws.PlainStackFlag = true;
    ws.MaxTabPage = 2;
    ws.src.FitStretch = false;
    ws.ui.stack.Statisticalstackbutton.SetEnabled(true);
    const int max = ws.ui.source.PreviewSlider.Max();
    RegistrationTables& t = ws.reg;
    // The slider's maximum is the last frame index, so there are max + 1 frames; a maximum of -1
    // gives none. The tables are grown when too short and never shrunk here.
    const size_t n = static_cast<size_t>(std::max(max + 1, 0));
    if (t.FrameRecords.size() < n) t.FrameRecords.resize(n);
    if (t.Ranking.size() < n) t.Ranking.resize(n);
    for (int i = 0; i <= max; ++i) {
        TFrameRecord& r = t.FrameRecords[static_cast<size_t>(i)];
        r.Blocks[0].Quality = 1.0f;
        r.Blocks[0].Difference = 1.0f;
        r.FieldBlock.Difference = 1.0f;
        // The ranking becomes the identity: with max = 2, places 0, 1 and 2 hold frames 0, 1 and 2
        // with qualities 1, 2 and 3.
        t.Ranking[static_cast<size_t>(i)].Frame = i;
        t.Ranking[static_cast<size_t>(i)].Quality = static_cast<float>(i + 1);
    }
    ws.ui.main.Tab_pages.SetItemIndex(2);
    if (ws.ChangeTabPagesHook) ws.ChangeTabPagesHook();
    auto& slider = ws.ui.stack.StackSlider;
    // The range is raised first so that the position max lies within it; a larger existing range
    // is kept. The position must be set before StackingHook runs.
    if (slider.Max() < max) slider.SetMax(max);
    slider.SetPosition(max);
    if (ws.StackingHook) ws.StackingHook();
}

// The handlers hold ws by reference, so the workspace must outlive these connections.
void ConnectDarkFlatHandlers(Workspace& ws) {
    ws.ui.source.LoadDarkframe1.OnClick.connect([&ws] { LoadDarkframeClick(ws); });
    ws.ui.source.LoadFlatfield1.OnClick.connect([&ws] { FlatfieldbuttonClick(ws); });
    ws.ui.source.CreateDarkframe1.OnClick.connect([&ws] { CreateDarkframeClick(ws); });
    ws.ui.source.CreateFlatfield1.OnClick.connect([&ws] { CreateDarkframeClick(ws); });
    ws.ui.settings.UseDarkframe.OnClick.connect([&ws] { UsedarkframeClick(ws); });
    ws.ui.settings.UseFlatfield.OnClick.connect([&ws] { UseFlatfieldClick(ws); });
}

}  // namespace orbelune
