/*
 * Turns a file selection into the program's open source: a video, a series of still images, a SER
 * file or one picture. STARTFILESELECTION takes names from the dialog or from BatchArgument, runs
 * its checks, resets what the previous source left behind and hands over to openVideo or
 * openStills. Both fill the SourceState in the workspace, load a first picture and set the range
 * of the preview slider. FinishOpening then derives frame tables, sliders and the frame checklist
 * from that range, while a lone still goes through openSingleImage instead. The order matters
 * throughout, since the steps talk to one another through the workspace and its controls. The rest
 * keeps the recent-files list and answers clicks on the opening controls.
 */
#include "sources/OpenSource.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "model/Helpers.h"
#include "model/Messages.h"
#include "model/RunGuard.h"
#include "model/WorkReset.h"
#include "model/Workspace.h"
#include "platform/IniFile.h"
#include "sources/FrameBrowser.h"
#include "sources/FrameNumber.h"
#include "sources/LoadFrame.h"
#include "sources/SerReader.h"
#include "sources/SourceError.h"
#include "sources/VideoSource.h"

namespace orbelune {

namespace fs = std::filesystem;

namespace {

// The highest frame index, not a count: a slider maximum of MaxFrameNumber stands for MaxFrames
// frames, because numbering starts at 0.
constexpr int MaxFrameNumber = MaxFrames - 1;   // 50000

using Components = std::initializer_list<form::Component*>;

// Compares with lower-case text including the dot, so callers pass the extension through LowerCase
// first; ".NEF" as it stands would not match.
bool isRawExtension(const std::string& ext) {
    return ext == ".nef" || ext == ".arw" || ext == ".crw" || ext == ".cr2" || ext == ".mrw" || ext == ".dng";
}

// A folder gives false, and so does a path that cannot be examined: the error_code overload
// reports failure through ec instead of throwing.
bool fileExists(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Drops both folder and extension: "/data/m42.tif" gives "m42".
std::string stemOf(const std::string& path) {
    const std::string base = BaseName(path);
    return base.substr(0, base.size() - ExtensionOf(base).size());
}

// Keeps the folder, unlike stemOf: "/data/m42.tif" gives "/data/m42", which suits a proposed save
// name beside the source.
std::string withoutExtension(const std::string& path) { return path.substr(0, path.size() - ExtensionOf(path).size()); }

std::string folderOf(const std::string& path) { return PathFromText(path).parent_path().string(); }

// Gives local time as, for example, "20240131_235959", or an empty string when the file's time
// cannot be read. The text sorts in time order.
std::string modificationTimeText(const fs::path& p) {
    std::error_code ec;
    // The file clock may count from another epoch than the system clock. The age of the file by
    // its own clock is therefore added to the present system time, which gives a time that
    // to_time_t can convert.
    const auto ft = fs::last_write_time(p, ec);
    if (ec) return {};
    const auto sys = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        ft - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
    const std::time_t t = std::chrono::system_clock::to_time_t(sys);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
    return buf;
}

// Why a kind cannot be opened by this build; empty when it can.
std::string missingReader(const Workspace& ws, int filterIndex) {
    switch (filterIndex) {
    case fiRAW: return ws.browse.RawDLLAvailable ? "RAW files cannot be read in this version" : std::string();
    case fiFrameList: return "frame lists cannot be read in this version";
    // The range test catches index 0, which FilterIndexOfFile returns for an extension it does not
    // know, as well as any index beyond the known kinds.
    default: return filterIndex >= fiVideo && filterIndex <= fiFrameList ? std::string() : "unknown file type";
    }
}

// Step 5: the state of the previous source, in this order (setting a check box or a radio
// group fires its handler, so later steps override what those handlers set). Returns
// whether PreviewFull was ticked.
bool resetPreviousSource(Workspace& ws) {
    auto& b = ws.browse;
    auto& s = ws.src;

    ws.ui.main.ProjectLoad.SetEnabled(true);
    ws.ui.main.ProjectLoader.SetEnabled(true);
    b.ShiftExtentsKnown = false;
    ws.ui.align.GravityCentre.SetChecked(false);
    ws.ui.main.ProjectSave.SetEnabled(false);
    b.MasterAPSet = false;
    b.UseReferenceFrame = false;
    ws.ui.source.UseReference.SetCaption("Use Reference");
    ws.ui.source.UseReference.SetChecked(false);
    ws.ui.source.UseReference.SetEnabled(false);
    b.ROISelecting = false;
    ws.ui.stack.SetRegionofInterestButton.SetVisible(true);
    ws.ui.stack.SetRegionofInterestButton.SetChecked(false);
    ws.ui.align.ScanFramesbutton.SetEnabled(false);
    ws.ui.align.AlignButton.SetEnabled(true);
    ws.ui.align.AlignButton.SetHint("Press to start image alignment");

    ws.MaxTabPage = 0;
    s.AviFrameOffset = 0;
    ws.regState.CurrentFrame = 0;

    // Read before the box is unticked just below. The value travels through openVideo or
    // openStills to FinishOpening, which ticks the box again once the new image size is known.
    const bool previewFull = ws.ui.settings.PreviewFull.Checked();
    b.PreviewFitted = false;
    ws.ui.settings.PreviewFull.SetChecked(false);
    ws.ui.settings.PreviewFull.SetEnabled(true);
    b.PreviewScale = 1.0;
    b.ProcessViewFitted = false;
    ws.ui.settings.ProcessViewfull.SetChecked(false);
    b.ProcessViewScale = 1.0;
    ws.ui.final.FinalViewFull.SetChecked(false);
    b.FinalViewScale = 1.0;
    if (ws.ui.pages.Aligned_Panel.Visible()) {
        auto& zoom = ws.ui.align.Zoom_Image;
        Bitmap24& z = zoom.Picture;
        // Blacks out at most the top left 255 by 255 pixels, three bytes to a pixel. The two min
        // calls keep the loop and the fill inside a smaller bitmap: at 100 by 80, 80 rows of 300
        // bytes are cleared.
        for (int y = 0; y < std::min(z.height(), 255); ++y)
            std::fill(z.row(y), z.row(y) + 3 * std::min(z.width(), 255), uint8_t{0});
        zoom.PictureChanged();
    }

    ws.ui.stack.OptimizeandStackButton.SetEnabled(true);
    ws.ui.stack.Optimizebutton.SetEnabled(true);
    b.SettingRotationCentre = false;
    b.RotationCentreSet = false;
    ws.ui.align.Indirect_Alignmethod.SetItemIndex(0);
    ws.ResultSaved = false;
    ws.reg.APCount = 1;
    ws.ui.align.Multi.SetChecked(false);
    ws.PlainStackFlag = false;
    for (form::Component* c : Components{&ws.ui.align.QualityMethodlabel, &ws.ui.align.QualityMethodCombo,
                                         &ws.ui.align.Alignmethod, &ws.ui.settings.OptimizeQualitySpin})
        c->SetEnabled(true);
    ws.ui.pages.Registergraph_Panel.SetVisible(false);
    ws.regState.RecalcReference = true;
    ws.regState.FeatureSelected = false;
    b.MasterAPSelecting = false;
    // In batch mode the image keeps its visibility here; otherwise it is hidden until
    // FinishOpening shows it again.
    if (!ws.BatchModeFlag) ws.Loaded_Image.SetVisible(false);
    s.Frame16Bit = false;
    ws.stack.SourceDetails.IsHiAVI = false;

    // The assignments below come after this call so that their values are the ones that remain,
    // whatever the call sets.
    initializesettings(ws);
    s.IndexedSource = true;
    ws.Loaded_Image.SetEnabled(true);
    ws.WorkStage = 0;
    ws.MaxTabPage = 0;
    // AlignButton was enabled further up and ends disabled here, and the loop below does the same
    // to the two optimize buttons. The final state is decided by these later lines, so moving them
    // up would leave the buttons enabled.
    ws.ui.align.AlignButton.SetEnabled(false);
    ws.ui.align.Lowerqualitylabel.SetEnabled(true);
    for (form::Component* c : Components{&ws.ui.align.Manualalignbox, &ws.ui.stack.SetLimitButton,
                                         &ws.ui.stack.Optimizebutton, &ws.ui.stack.OptimizeandStackButton,
                                         &ws.ui.stack.Statisticalstackbutton})
        c->SetEnabled(false);
    return previewFull;
}

// Steps 9 and 10: the recent-files list and the alignment-point files of the source folder.
void noteSourceFolder(Workspace& ws, const std::string& fileName, bool oneFileSelected) {
    const fs::path file = SourcePath(ws, fileName);
    std::vector<std::string> oapFiles;
    std::error_code ec;
    // A folder that cannot be listed sets ec, so the loop does not start and both lists come out
    // empty. Using increment(ec) instead of ++ keeps a failure midway from throwing; the names
    // found so far are kept.
    for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file(ec) && LowerCase(ExtensionOf(name)) == ".oap") oapFiles.push_back(name);
    }
    // Directory iteration has no defined order, so the names are sorted before they are shown.
    std::sort(oapFiles.begin(), oapFiles.end());
    ws.ui.source.FileListBox3.SetLines(oapFiles);
    // A selection of several files is not remembered, because an entry of the list holds one path,
    // which MRUlistClick later opens through BatchArgument.
    if (oneFileSelected) AddToMRUlist(ws, file.string());

    // The comparison ignores case and looks at the beginning of the name: for "m42.avi" the prefix
    // is "M42", so "M42_a.oap" and "m421.oap" are both offered, while "x_m42.oap" appears in
    // FileListBox3 alone.
    const std::string prefix = UpperCase(stemOf(fileName));
    std::vector<std::string> items;
    for (const auto& name : oapFiles)
        if (UpperCase(name).rfind(prefix, 0) == 0) items.push_back(name);
    ws.ui.source.OAPlist.SetItems(items);
    ws.ui.source.Alignpointfiles.SetCaption("Alignpointfiles:" + std::to_string(items.size()));
}

void hideResamplingControls(Workspace& ws) {
    for (form::Component* c : Components{&ws.ui.stack.ResampleSpin, &ws.ui.stack.ResampleMethod,
                                         &ws.ui.stack.Resamplemethodlabel, &ws.ui.stack.Resamplefactorlabel})
        c->SetVisible(false);
}

// The stretch questions of a FITS, RAW or TIFF series.
void askStretch(Workspace& ws, const char* caption, bool& flag) {
    // Index 0 means ask; any other index is a stored answer, where 1 is yes and the rest count as
    // no. The question is then skipped.
    const int mode = ws.ui.source.Fittifstretch.ItemIndex();
    if (mode != 0) {
        flag = mode == 1;
        return;
    }
    const bool yes = CALLMessagedlg(ws, caption, "Stretch intensity-levels ", mbYesNo, true,
                                    "Make my choice the default for TIF/FITS") == mrYes;
    flag = yes;
    // A ticked box turns the answer into the stored choice, 1 or 2, so that the next series is not
    // asked about. Changing the index also runs FittifstretchClick once it is connected, and that
    // writes the same answer to the stretch flags.
    if (ws.MessageDlgCheck) ws.ui.source.Fittifstretch.SetItemIndex(yes ? 1 : 2);
}

void stretchQuestions(Workspace& ws, int fi) {
    SourceState& s = ws.src;
    s.FitStretch = false;
    if (fi == fiFITS) askStretch(ws, "Fit format", s.FitStretch);
    s.FitStretch = false;
    if (fi == fiRAW) askStretch(ws, "16 bit Raw format", s.FitStretch);
    s.TifStretchFlag = false;
    if (fi == fiTIFF) askStretch(ws, "Tiff format", s.TifStretchFlag);
}

// A frame above MaxImageDimension: the warning, and the image and frame sizes cut to it
// (the source size keeps the file's).
void clampOversizeFrame(Workspace& ws, const std::string& warning) {
    SourceState& s = ws.src;
    // Lets the function be called twice for one source: after openStills has cut the sizes, the
    // call in FinishOpening returns here and the user sees one warning. The early call is needed
    // because a single image does not reach FinishOpening.
    if (s.ImageWidth <= MaxImageDimension && s.ImageHeight <= MaxImageDimension) return;
    CALLMessagedlg(ws, "File warning", warning, mbOK);
    // The source size is saved before the image size is cut; the other way round the file's real
    // dimensions would be lost.
    s.SourceWidth = s.ImageWidth;
    s.SourceHeight = s.ImageHeight;
    // Both sides go through ClampDimension even if one alone is too large; a side within the limit
    // keeps its value.
    s.ImageWidth = s.FrameWidth = ClampDimension(s.ImageWidth);
    s.ImageHeight = s.FrameHeight = ClampDimension(s.ImageHeight);
}

// The size pair of the reader that loaded frame 0.
void readerSize(const SourceState& s, int& w, int& h) {
    // The BMP size is the fallback when no reader flag is set. markStillKind sets at most one of
    // the flags, so the order of the tests below does not affect the result.
    w = s.BmpWidth;
    h = s.BmpHeight;
    if (s.SourceIsJPG) w = s.JpegWidth, h = s.JpegHeight;
    if (s.SourceIsFIT) w = s.FitsWidth, h = s.FitsHeight;
    if (s.SourceIsTIF) w = s.TiffWidth, h = s.TiffHeight;
    if (s.SourceIsPNG) w = s.PngWidth, h = s.PngHeight;
    if (s.SourceIsSER) w = s.SerWidth, h = s.SerHeight;
    if (s.SourceIsRAW) w = s.RawWidth, h = s.RawHeight;
}

// One still image: no alignment; the frame is stacked at once and shown on "Wavelet".
void openSingleImage(Workspace& ws, int fi) {
    SourceState& s = ws.src;
    ws.ui.stack.Showstackgraph.SetChecked(false);
    // A grey picture leaves both boxes as they were; this branch can tick them but does not untick
    // them. For the user-facing choice between colour and grey see ColourDecision, which a single
    // image does not pass through.
    if (colourimage(ws.Loaded_Image.Picture)) {
        ws.ui.source.Colourstack.SetChecked(true);
        ws.ui.source.Colourprocess2.SetChecked(true);
    }
    // Has to follow the colour test, which may just have ticked Colourstack. Colourprocess2 keeps
    // its tick.
    if (fi == fiFITS) ws.ui.source.Colourstack.SetChecked(false);

    s.SingleImageOpened = true;
    // Overrides the stage 1 that STARTFILESELECTION set shortly before.
    ws.WorkStage = 5;
    ws.ui.stack.Resampled.SetChecked(false);
    ws.ui.stack.RestartAlign.SetVisible(false);
    ws.ui.settings.Frontpanel.SetVisible(false);
    s.SingleFrameSource = true;
    ws.ui.align.FFT_Group.SetVisible(true);
    ws.Loaded_Image.SetWidth(s.ImageWidth);
    ws.Loaded_Image.SetHeight(s.ImageHeight);
    ws.regState.AlignCentreX = s.ImageWidth / 2;
    ws.regState.AlignCentreY = s.ImageHeight / 2;
    // Uses the sizes after clampOversizeFrame has cut them, as do the centre coordinates above: a
    // 640 by 480 picture is centred at 320, 240.
    Setup_ImageDatasection(ws, s.ImageWidth, s.ImageHeight);

    auto& preview = ws.ui.source.PreviewSlider;
    preview.SetMax(1);
    ShowFrameNumber(ws, 1);
    // The sliders run from 0 to 1 although there is one frame, so the ranking needs two entries.
    // Both point to frame 0 with quality 1, and either slider position therefore leads to the same
    // image.
    if (ws.reg.Ranking.size() < 2) ResizeFrameTables(ws.reg, 2);
    for (int k = 0; k < 2; ++k) {
        ws.reg.Ranking[k].Frame = 0;
        ws.reg.Ranking[k].Quality = 1.0f;
    }
    preview.SetPosition(0);
    auto& stack = ws.ui.stack.StackSlider;
    stack.Tag = 1;
    stack.SetMax(1);
    ws.ui.source.AlignSlider.SetMax(1);
    ws.browse.StackFrameCount = 1;
    ws.ui.stack.Multi_QualSlider.SetMax(1);
    ws.ui.stack.LimitStack.SetValue(2);
    ws.ui.wavelet.SaveBMP2Button.SetEnabled(true);
    stack.SetPosition(0);

    // The stack of the one frame; the page gate then opens "Wavelet" once stacking has
    // moved it (the stacking run sets MaxTabPage).
    if (ws.SetStacksliderHook) ws.SetStacksliderHook();
    if (ws.StackingHook) ws.StackingHook();
    ws.ui.main.Tab_pages.SetItemIndex(3);
    if (ws.ChangeTabPagesHook) ws.ChangeTabPagesHook();
    auto& box = ws.ui.settings.Scrollbox_Wavelet;
    // Puts the middle of the image in the middle of the box: a range of 2000 with a box width of
    // 800 gives 1000 - 400 = 600.
    box.HorzPosition = box.HorzRange / 2 - box.Width() / 2;
    box.VertPosition = box.VertRange / 2 - box.Height() / 2;
    box.Changed();
}

// The kind of the still series, SER or RAW selection: the reader flags, the controls the
// kind hides and the stretch questions.
void markStillKind(Workspace& ws, int fi) {
    SourceState& s = ws.src;
    const bool ser = fi == fiSER;
    // All six reader flags are written on every call, so none survives from an earlier source. For
    // BMP all six are false, which is how readerSize falls back to the BMP size.
    s.IndexedSource = true;
    s.SourceIsFIT = fi == fiFITS;
    s.SourceIsJPG = fi == fiJPG;
    s.SourceIsTIF = fi == fiTIFF;
    s.SourceIsPNG = fi == fiPNG;
    s.SourceIsSER = ser;
    s.SourceIsRAW = fi == fiRAW;
    if (fi == fiFITS || fi == fiTIFF || ser || fi == fiRAW) {
        ws.stack.ChannelFrameCounts = {};
        ws.ui.stack.Resampled.SetChecked(false);
        ws.ui.stack.Resampled.SetVisible(false);
    }
    hideResamplingControls(ws);
    // resetPreviousSource has set Frame16Bit to false, so the other kinds enter here with it
    // cleared.
    if (fi == fiRAW) s.Frame16Bit = true;
    stretchQuestions(ws, fi);

    // A SER file holds its frames itself and has no list of files to save, load or sort, so the
    // three buttons are hidden for it and shown again for the other kinds.
    for (form::Control* c : {&ws.ui.source.SaveFramelistbutton, &ws.ui.source.Loadframelistbutton,
                             &ws.ui.source.SortFramelistbutton})
        c->SetVisible(!ser);
    s.SourceKind = SourceKindOfFilterIndex(fi);
    ws.SettingsRegistry->WriteString("Files", "Lasttype", LasttypeOfFilterIndex(fi));
    ws.Loaded_Image.SetEnabled(true);
}

// The cameras the files of a RAW selection come from, by their extensions.
struct RawCameras {
    bool canon = false, nikon = false;
};
// For another kind than RAW both flags stay false and the pattern choice in openStills is left
// alone. The extensions .arw, .mrw and .dng set neither flag. A mixed selection can set both.
RawCameras rawCamerasOf(int fi, const std::vector<std::string>& accepted) {
    RawCameras c;
    if (fi == fiRAW)
        for (const auto& name : accepted) {
            const std::string ext = LowerCase(ExtensionOf(name));
            if (ext == ".crw" || ext == ".cr2") c.canon = true;
            if (ext == ".nef") c.nikon = true;
        }
    return c;
}

// The folder of the first file becomes the current one; the names the saving offers follow the file.
void noteFirstFile(Workspace& ws, int fi, const std::string& first) {
    // Works on the resolved path of the first accepted file, so the folder goes to the registry,
    // the directory box and currentDir alike. It must run before loadFirstFrame, which opens a SER
    // file by its bare name.
    const std::string folder = folderOf(first);
    ws.SettingsRegistry->WriteString("Files", "Dir", folder);
    ws.browse.SequenceDir.clear();
    ws.ui.settings.DirectoryListBox1.SetText(folder);
    ws.currentDir = PathFromText(folder);
    if (fi == fiRAW) ws.browse.SelectedByDialog = false;
    ws.ui.settings.StackSaveDialog.FileName = withoutExtension(first);
    ws.ui.source.Objectnameedit.SetText(stemOf(first));
    ws.ui.source.Datetimeedit.SetText(modificationTimeText(PathFromText(first)));
}

// Frame 0 (a SER file is opened first) and the sizes its reader found.
void loadFirstFrame(Workspace& ws, bool ser, const std::string& first) {
    SourceState& s = ws.src;
    if (ser) {
        // By its name alone: the folder of the first file is the current one now.
        OpenSerFile(ws, BaseName(first));
        SetWindowCaption(ws, "Orbelune processing SER: " + s.SerFileName + " " + "0");
    } else {
        // A temporary entry, so that LoadFrame has a file to read at index 0. listFrames writes
        // the final order over it; with several files this one normally ends up last.
        s.FileList[0] = first;
        s.FrameChannelTags[0] = NoChannelTag;
        SetWindowCaption(ws, StillSeriesCaption(s) + ws.browse.SequenceDir + first);
    }
    // The open dialog's preview keeps its picture to itself, so frame 0 is always loaded.
    LoadFrame(ws, 0);

    int w = 0, h = 0;
    readerSize(s, w, h);
    // Image, frame and source size all start equal to what the reader found. clampOversizeFrame
    // may then cut the first two, which leaves the source size as the record of the file.
    s.ImageWidth = w;
    s.ImageHeight = h;
    ws.Loaded_Image.SetWidth(w);
    ws.Loaded_Image.SetHeight(h);
    s.FrameWidth = s.SourceWidth = w;
    s.FrameHeight = s.SourceHeight = h;
}

// The frame list (the still files in frame order, or "Frame <k>" for each SER frame) and the
// preview slider's range.
void listFrames(Workspace& ws, bool ser, const std::vector<std::string>& accepted) {
    SourceState& s = ws.src;
    auto& preview = ws.ui.source.PreviewSlider;
    if (!ser) {
        const std::vector<std::string> frames = StillFrameOrder(accepted);
        for (size_t k = 0; k < frames.size(); ++k) {
            s.FileList[k] = frames[k];
            s.FrameChannelTags[k] = NoChannelTag;
        }
        // Takes the number of accepted files, not the capped frame list. With more than MaxFrames
        // files the maximum exceeds MaxFrameNumber, and that is what makes FinishOpening warn and
        // cut it.
        preview.SetMax(static_cast<int>(accepted.size()) - 1);
    } else {
        // The labels stop at MaxFrames, the same limit the still list has, while the slider below
        // gets the full count so that FinishOpening can detect a file that is too long.
        const int n = std::min(s.SerFrameCount, MaxFrames);
        for (int k = 0; k < n; ++k) {
            s.FileList[k] = "Frame " + std::to_string(k);
            s.FrameChannelTags[k] = NoChannelTag;
        }
        preview.SetMax(s.SerFrameCount - 1);
    }
}

// Still series, SER and RAW (filter index 2 to 8). accepted: the selected files the kind
// takes, in selection order.
void openStills(Workspace& ws, int fi, const std::vector<std::string>& accepted, bool previewFullWasTicked) {
    // The caller guarantees that accepted is not empty, which front() below requires. For SER it
    // holds exactly one path.
    const bool ser = fi == fiSER;
    const std::string& first = accepted.front();
    // Comes first because loadFirstFrame and readerSize depend on the flags set here.
    markStillKind(ws, fi);
    const RawCameras cameras = rawCamerasOf(fi, accepted);
    noteFirstFile(ws, fi, first);
    loadFirstFrame(ws, ser, first);
    // When both flags are set the second line wins, as it runs later.
    if (cameras.canon) ws.ui.source.PURE_RAWPATTERN.SetItemIndex(2);
    if (cameras.nikon) ws.ui.source.PURE_RAWPATTERN.SetItemIndex(0);

    const std::string m = std::to_string(MaxImageDimension);
    clampOversizeFrame(ws, "AVI or BMP frames too large (max " + m + "x" + m + " !!!");

    listFrames(ws, ser, accepted);
    ws.ui.stack.Showalignpoints.SetEnabled(true);
    ws.ui.source.AlignSlider.SetMax(1);
    ShowFrameNumber(ws, ws.ui.source.PreviewSlider.Max() + 1);
    ws.ui.stack.RestartAlign.SetVisible(true);
    ws.src.SingleImageOpened = false;

    // A SER file is one accepted file but may hold many frames, so it is excluded here and
    // continues to FinishOpening. With SingleImageWait ticked, a lone file from the dialog arrives
    // twice and also misses this branch.
    if (accepted.size() == 1 && !ser) {
        openSingleImage(ws, fi);
        return;
    }
    FinishOpening(ws, first, previewFullWasTicked);
}

}  // namespace

// Decides by extension alone, without opening the file. Zero means unknown; STARTFILESELECTION
// then leaves the filter index of the dialog unchanged.
int FilterIndexOfFile(const std::string& fileName) {
    const std::string ext = LowerCase(ExtensionOf(fileName));
    if (ext == ".avi" || ext == ".mpg" || ext == ".mpeg") return fiVideo;
    if (ext == ".bmp") return fiBMP;
    if (ext == ".fit" || ext == ".fts" || ext == ".fits") return fiFITS;
    if (ext == ".jpg") return fiJPG;
    if (ext == ".tif" || ext == ".tiff") return fiTIFF;
    if (ext == ".png") return fiPNG;
    if (ext == ".ser") return fiSER;
    if (isRawExtension(ext)) return fiRAW;
    if (ext == ".ofl") return fiFrameList;
    return 0;
}

// The table is indexed by fi - 1, so its order must follow the filter index constants from fiVideo
// to fiRAW. Adding a kind means extending this table and the one in LasttypeOfFilterIndex
// together. Any index outside the range gives skBMP.
uint8_t SourceKindOfFilterIndex(int fi) {
    static const uint8_t kinds[] = {skVideo, skBMP, skFITS, skJPG, skTIFF, skPNG, skSER, skRAW};
    return fi >= fiVideo && fi <= fiRAW ? kinds[fi - 1] : static_cast<uint8_t>(skBMP);
}

const char* LasttypeOfFilterIndex(int fi) {
    static const char* types[] = {"AVI", "BMP", "FIT", "JPG", "TIF", "PNG", "SER", "RAW"};
    return fi >= fiVideo && fi <= fiRAW ? types[fi - 1] : "BMP";
}

// Does not look at the chosen filter index: a .png inside a BMP selection passes. Videos, .ser and
// .ofl fail, as their kinds take other routes.
bool StillExtensionAccepted(const std::string& fileName) {
    const std::string ext = LowerCase(ExtensionOf(fileName));
    return isRawExtension(ext) || ext == ".bmp" || ext == ".jpg" || ext == ".png" || ext == ".fit" ||
           ext == ".fts" || ext == ".fits" || ext == ".tif" || ext == ".tiff";
}

namespace {

// "*" any run of characters, "?" one character; letters without regard to case.
bool nameMatches(const std::string& name, const std::string& pattern) {
    size_t n = 0, p = 0, starP = std::string::npos, starN = 0;
    const auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    while (n < name.size()) {
        // An asterisk in the pattern is kept out of the literal comparison, so it acts as a
        // wildcard even when the name has an asterisk at that place.
        if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && same(pattern[p], name[n])))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string::npos) {
            // Only the latest star needs to be tried again: what earlier stars took already
            // satisfied the pattern before it, and a later star can absorb any difference.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Trailing stars were skipped because they may stand for nothing; any other remaining pattern
    // character means the name was too short.
    return p == pattern.size();
}

}  // namespace

// Looks at the last part of the path alone, so a wildcard in a folder name does not make it a
// pattern. FilesMatching applies the same rule.
bool IsNamePattern(const std::string& name) {
    return fs::path(PathFromText(name)).filename().string().find_first_of("*?") != std::string::npos;
}

// Returns full paths sorted by name. The result is empty for a name without wildcards, a folder
// that cannot be read, or no match, and the caller cannot tell these cases apart.
std::vector<std::string> FilesMatching(const fs::path& pattern) {
    std::vector<std::string> out;
    const std::string mask = pattern.filename().string();
    if (mask.find_first_of("*?") == std::string::npos) return out;
    std::error_code ec;
    for (fs::directory_iterator it(pattern.parent_path(), ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && nameMatches(it->path().filename().string(), mask))
            out.push_back(it->path().string());
    // The iterator yields names in no fixed order; sorting gives the frame order that
    // STARTFILESELECTION then arranges in the dialog's manner.
    std::sort(out.begin(), out.end());
    return out;
}

// Undoes the order of a selection whose last file comes first: c, a, b becomes a, b, c. A single
// file comes back unchanged.
std::vector<std::string> StillFrameOrder(const std::vector<std::string>& selection) {
    std::vector<std::string> frames;
    if (selection.empty()) return frames;
    const size_t n = std::min(selection.size(), static_cast<size_t>(MaxFrames));
    frames.reserve(n);
    // The first entry waits until the others are in. When the selection is larger than MaxFrames
    // the list may already be full by then, and that entry is left out rather than going past the
    // cap.
    for (size_t i = 1; i < selection.size() && frames.size() < n; ++i) frames.push_back(selection[i]);
    if (frames.size() < n) frames.push_back(selection[0]);
    return frames;
}

// Mode 2 forces the Classic reader and 3 rules it out; 0 and 1 go by size. Mode 0 takes files
// below 2147483647 bytes, mode 1 below half of it, 1073741823. Callers pass 0 for a size they
// could not read, which selects Classic in these two modes. Both callers need the same answer, or
// a file would be checked for one reader and opened by the other.
bool UseClassicAviPath(int sizeMode, int64_t fileSize) {
    if (sizeMode == 2) return true;
    if (sizeMode < 0 || sizeMode > 1) return false;
    return fileSize < 2147483647LL / (sizeMode + 1);
}

// Sorts slots 1 to count by exchanging neighbours and uses slot 0 as the spare place for a swap,
// so slot 0 must not hold a file. The strict comparison leaves equal names or dates in their
// present order.
void SortAviFiles(std::vector<TAviFileEntry>& files, int count, bool byDate) {
    // Slot count itself must exist, hence the test with <=. A list that is too short is left
    // unsorted.
    if (count < 2 || static_cast<int>(files.size()) <= count) return;
    for (int pass = 0; pass < count; ++pass)
        for (int j = 1; j < count; ++j) {
            const bool swap = byDate ? files[j].FileDate > files[j + 1].FileDate : files[j].Name > files[j + 1].Name;
            if (swap) {
                files[0] = files[j];
                files[j] = files[j + 1];
                files[j + 1] = files[0];
            }
        }
}

// Gives the files one continuous frame numbering: with 100 and 50 frames the first covers 0 to 99
// and the second 100 to 149. FrameCount must be filled in beforehand, and the result depends on
// the slot order, so it runs after sorting.
void NumberAviFiles(std::vector<TAviFileEntry>& files, int count) {
    for (int j = 1; j <= count && j < static_cast<int>(files.size()); ++j) {
        files[j].FirstFrame = j == 1 ? 0 : files[j - 1].LastFrame + 1;
        files[j].LastFrame = files[j].FirstFrame + files[j].FrameCount - 1;
    }
}

// Compares the three bytes of pixels on a coarse grid of about 100 by 100 points. One sampled
// pixel with unequal bytes is enough for true, so slight colour noise in a grey image counts as
// colour. A picture one pixel wide or high, or empty, gives false.
bool colourimage(const Bitmap24& picture) {
    const int w = picture.width() - 1, h = picture.height() - 1;
    if (w <= 0 || h <= 0) return false;
    const int sx = w / 100, sy = h / 100;
    int nx = 100, ny = 100;
    // Keeps the last sample inside when the width divides evenly: w = 600 gives a step of 6 and nx
    // = 590 / 6 = 98, so sampling ends at 588. With a step of 0 the condition is false because w
    // is positive, and nothing is divided by zero.
    if (w <= 100 * sx) nx = (w - 10) / sx;
    if (h <= 100 * sy) ny = (h - 10) / sy;
    int count = 0;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            const uint8_t* p = picture.pixel(i * sx, j * sy);
            if (p[1] != p[2]) ++count;
            if (p[0] != p[2]) ++count;
        }
    return count > 0;
}

// Brings the colour boxes into line with the picture in Loaded_Image. With automatic detection on
// it acts without asking; otherwise it asks only if the picture and the current setting disagree.
void ColourDecision(Workspace& ws) {
    auto& colour = ws.ui.source.Colourstack;
    const bool isColour = colourimage(ws.Loaded_Image.Picture);
    auto applyColour = [&] {
        colour.SetChecked(true);
        ws.ui.source.Colourprocess2.SetChecked(true);
        ws.ui.source.LRGB.SetEnabled(true);
        ws.ui.source.LRGB2.SetEnabled(true);
    };
    auto applyGrey = [&] {
        colour.SetChecked(false);
        ws.ui.source.Colourprocess2.SetChecked(false);
        ws.ui.source.LRGB.SetChecked(false);
        ws.ui.source.LRGB.SetEnabled(false);
        ws.ui.source.LRGB2.SetEnabled(false);
    };
    const std::string checkText = "Do not ask this again, autodetect colour/B-W ";
    if (ws.ui.source.AutoDetectColour.Checked()) {
        if (isColour) applyColour();
        else applyGrey();
        return;
    }
    if (isColour && !colour.Checked()) {
        if (CALLMessagedlg(ws, "Colourimage", "Image seems to be in colour, process in colour ?", mbYesNo, true,
                           checkText) == mrYes) {
            applyColour();
            // The tick for "do not ask again" takes effect together with a Yes. After a No, both
            // the colour setting and the automatic detection stay as they were.
            ws.ui.source.AutoDetectColour.SetChecked(ws.MessageDlgCheck);
        }
    } else if (!isColour && colour.Checked()) {
        if (CALLMessagedlg(ws, "B/W image", "Image seems to be B/W, process in B/W ?", mbYesNo, true, checkText) ==
            mrYes) {
            applyGrey();
            ws.ui.source.AutoDetectColour.SetChecked(ws.MessageDlgCheck);
        }
    }
}

// The file's modification time as days since 1899-12-30 (the order of recording times).
double fileDate(const fs::path& p) {
    std::error_code ec;
    const auto ft = fs::last_write_time(p, ec);
    // An unreadable time becomes 0, which places the file before the dated ones when sorting by
    // date.
    if (ec) return 0;
    const auto sys = std::chrono::time_point_cast<std::chrono::seconds>(
        ft - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
    // 86400 seconds make a day, and 25569 days lie between 1899-12-30 and 1970-01-01. Midnight UTC
    // on 1970-01-02 therefore gives 25570.
    return static_cast<double>(sys.time_since_epoch().count()) / 86400.0 + 25569.0;
}

// Slots 1 .. count of AviFiles sorted (by name, or by date), each opened at its frame 0
// and numbered on from the one before. A file whose frames have another size than the
// first's is refused.
void orderAviFiles(Workspace& ws, int count, bool byDate) {
    SourceState& s = ws.src;
    SortAviFiles(s.AviFiles, count, byDate);
    std::vector<std::string> names;
    int width = 0, height = 0;
    for (int j = 1; j <= count; ++j) {
        TAviFileEntry& file = s.AviFiles[static_cast<size_t>(j)];
        // Set before each file, since ProcessAVI is about to be given another name than the last
        // time.
        ws.browse.AviReopen = true;
        names.push_back(BaseName(file.Name));
        s.AviFrameOffset = 0;
        ProcessAVI(ws, file.Name, 0);
        const Bitmap24& pic = ws.Loaded_Image.Picture;
        // The first file after sorting sets the reference size, so a different sort order can
        // change which file is named in the error.
        if (j == 1) {
            width = pic.width();
            height = pic.height();
        } else if (pic.width() != width || pic.height() != height) {
            throw SourceError("The frames of " + file.Name + " are " + std::to_string(pic.width()) + "x" +
                              std::to_string(pic.height()) + ", those of " + s.AviFiles[1].Name + " " +
                              std::to_string(width) + "x" + std::to_string(height) +
                              ": the files cannot be one source");
        }
        // Taken straight after ProcessAVI, while the total still belongs to this file; the next
        // round overwrites it.
        file.FrameCount = s.AviFrameTotal;
    }
    NumberAviFiles(s.AviFiles, count);
    ws.ui.source.avifilenamelist.SetItems(names);
}

// The AVI files of a Classic source, in the order of the file names or of their dates.
void openAviFiles(Workspace& ws, const std::vector<std::string>& files) {
    SourceState& s = ws.src;
    // Files occupy slots from 1 because SortAviFiles needs slot 0 for swapping. Subtracting 2
    // leaves that slot and one at the end free; files beyond the limit are not taken.
    const int count = static_cast<int>(std::min<size_t>(files.size(), s.AviFiles.size() - 2));
    for (int i = 0; i < count; ++i) {
        s.AviFiles[static_cast<size_t>(i) + 1] = TAviFileEntry{};
        s.AviFiles[static_cast<size_t>(i) + 1].Name = files[static_cast<size_t>(i)];
        s.AviFiles[static_cast<size_t>(i) + 1].FileDate = fileDate(PathFromText(files[static_cast<size_t>(i)]));
    }
    orderAviFiles(ws, count, ws.ui.source.MultipleAVIsortontime.Checked());
    // Counts the files after the first, so 0 means a single file. Loops over the files therefore
    // run from 1 to AviFileCount + 1, and AviSortClick adds the one back.
    s.AviFileCount = count - 1;
}

// The video branch (filter index 1): the Classic reader or frame by number, by extension and size.
void openVideo(Workspace& ws, const std::vector<std::string>& accepted, bool previewFullWasTicked) {
    SourceState& s = ws.src;
    const std::string& first = accepted.front();
    s.IndexedSource = false;
    s.SourceIsJPG = s.SourceIsFIT = s.SourceIsTIF = s.SourceIsPNG = s.SourceIsSER = s.SourceIsRAW = false;
    hideResamplingControls(ws);
    for (form::Control* c : {&ws.ui.source.SaveFramelistbutton, &ws.ui.source.Loadframelistbutton,
                             &ws.ui.source.SortFramelistbutton})
        c->SetVisible(false);
    s.SourceKind = skVideo;
    ws.SettingsRegistry->WriteString("Files", "Lasttype", "AVI");
    ws.browse.AviReopen = true;
    s.Video.reset();
    // A failure here leaves ec set and counts as size 0 below, the same way the check in
    // STARTFILESELECTION handles it.
    std::error_code ec;
    const auto size = fs::file_size(PathFromText(first), ec);
    const std::string ext = LowerCase(ExtensionOf(first));
    // The first file alone decides the reader for the whole selection. Only an .avi can be
    // Classic, so the filtered list below holds at least that file and slot 1 of AviFiles is
    // filled.
    const bool classic = ext == ".avi" && UseClassicAviPath(ws.ui.source.AviSizeMode.ItemIndex(),
                                                            ec ? 0 : static_cast<int64_t>(size));
    {
        // The opening reads the file itself, not through the switch's handler.
        ScopedFlag opening(ws.browse.OpeningSource, true);
        ws.ui.source.Avi_processing_mode.SetItemIndex(classic ? 0 : 1);
    }
    noteFirstFile(ws, fiVideo, first);
    auto& preview = ws.ui.source.PreviewSlider;
    if (classic) {
        ws.ui.settings.Videomode.SetCaption("Extended Mode:Off");
        std::vector<std::string> avis;
        for (const auto& name : accepted)
            if (LowerCase(ExtensionOf(name)) == ".avi") avis.push_back(name);
        openAviFiles(ws, avis);
        // orderAviFiles has gone through all files and left the last one loaded. The first in
        // order is opened again so that the picture and the numbering start at frame 0.
        s.AviFrameOffset = 0;
        ws.browse.AviReopen = true;
        ProcessAVI(ws, s.AviFiles[1].Name, 0);
        const bool several = s.AviFileCount > 0;
        for (form::Component* c : Components{&ws.ui.source.avifilenamelist, &ws.ui.source.AviSort,
                                             &ws.ui.source.AviSortRecord})
            c->SetVisible(several);
        ws.ui.source.PanelInFramelist.SetHeight(several ? 140 : 90);
        ws.browse.AviReopen = false;
        // Summed in a wider type, because several files can exceed an int. Two files of 300 and
        // 200 frames give a slider maximum of 499. FinishOpening applies the much lower frame
        // limit afterwards.
        long long total = 0;
        for (int j = 1; j <= s.AviFileCount + 1; ++j) total += s.AviFiles[static_cast<size_t>(j)].FrameCount;
        preview.SetMax(static_cast<int>(std::min<long long>(total - 1, INT32_MAX)));
    } else {
        OpenIndexedVideo(ws, first);
        GrabVideoFrame(ws, 0);
        const Bitmap24& pic = ws.Loaded_Image.Picture;
        s.SourceWidth = pic.width();
        s.SourceHeight = pic.height();
        // Cut here without a warning; the size check in FinishOpening then finds nothing left to
        // cut. The source size keeps the real dimensions.
        s.ImageWidth = s.FrameWidth = ClampDimension(pic.width());
        s.ImageHeight = s.FrameHeight = ClampDimension(pic.height());
    }
    // Several files are named by the first in frame order.
    const std::string& named = classic ? s.AviFiles[1].Name : first;
    const std::string kind = ws.stack.SourceDetails.IsHiAVI ? "Orbelune processing HI-AVI: " : "Orbelune processing AVI: ";
    SetWindowCaption(ws, kind + named + " (" + s.AviCodecText + ")");
    ShowFrameNumber(ws, preview.Max() + 1);
    s.SourceLoaded = true;
    FinishOpening(ws, named, previewFullWasTicked);
}

void STARTFILESELECTION(Workspace& ws) {
    auto& b = ws.browse;
    auto& dialog = ws.ui.source.Addbitmapdialog;

    b.ProjectDataLoaded = false;
    b.SelectedByDialog = false;
    ws.ui.stack.SetRegionofInterestButton.SetChecked(false);
    b.ROISelecting = false;

    if (!ws.BatchModeFlag) {
        // A cancelled dialog leaves the open source in place: just the image is shown again and
        // the reference flag cleared. The few resets above have already happened by then.
        if (!ws.host.ExecuteFileDialog(dialog)) {
            ws.regState.RecalcReference = false;
            ws.Loaded_Image.SetVisible(true);
            return;
        }
        b.SelectedByDialog = true;
    }

    ws.ui.align.PreFilter_Alignpagebutton.SetEnabled(true);
    if (!ws.BatchModeFlag && dialog.FilterIndex == fiRAW && !b.RawDLLAvailable) return;

    std::vector<std::string> files = dialog.Files;
    if (files.empty() && !dialog.FileName.empty()) files.push_back(dialog.FileName);
    // A doubled entry makes a lone still look like a series of two frames, so openStills goes to
    // FinishOpening instead of stacking at once. The file is then not added to the recent files
    // either, because the count is no longer 1. Batch mode replaces the list below.
    if (ws.ui.source.SingleImageWait.Checked() && files.size() == 1) files.push_back(files[0]);

    bool batchAvi = false;
    std::string recorded;   // the name the batch line records, when not the first file
    if (ws.BatchModeFlag) {
        dialog.FileName = ws.BatchArgument;
        files = {ws.BatchArgument};
        // A name pattern selects its files as the dialog hands them: the last first, so
        // that the frames follow the names.
        if (IsNamePattern(ws.BatchArgument)) {
            std::vector<std::string> matched = FilesMatching(SourcePath(ws, ws.BatchArgument));
            // Without a match FileName keeps the pattern itself, which is then reported as a
            // missing file by the existence check.
            if (!matched.empty()) {
                // Rotating backwards by one moves the last name to the front: a, b, c becomes c,
                // a, b. StillFrameOrder later turns that into a, b, c again.
                std::rotate(matched.rbegin(), matched.rbegin() + 1, matched.rend());
                files = std::move(matched);
                dialog.FileName = files.front();
                recorded = ws.BatchArgument;
            }
        }
        dialog.Files = files;
        // An unknown extension gives 0 and leaves the filter index from the previous selection in
        // force.
        if (const int fi = FilterIndexOfFile(ws.BatchArgument)) dialog.FilterIndex = fi;
        batchAvi = LowerCase(ExtensionOf(ws.BatchArgument)) == ".avi";
        // The RAW check of a dialog selection, for the kind the argument names.
        if (dialog.FilterIndex == fiRAW && !b.RawDLLAvailable) return;
    }
    const std::string fileName = dialog.FileName;
    const int fi = dialog.FilterIndex;

    // Everything that can refuse the selection is checked before the previous work is
    // reset or the selection recorded, so a stale recent file or a mistyped batch
    // argument leaves the open source as it was.
    if (fileName.empty() || !fileExists(SourcePath(ws, fileName))) {
        CALLMessagedlg(ws, "Missing file", "non existing file :" + fileName, mbOK);
        dialog.FileName.clear();
        return;
    }
    if (const std::string why = missingReader(ws, fi); !why.empty()) {
        CALLMessagedlg(ws, "Error", "Cannot open " + fileName + ": " + why, mbOK);
        return;
    }
    if (fi == fiVideo) {
        // An AVI the Classic reader would read must open before the previous source goes.
        std::error_code ec;
        // Goes through every selected file, since the existence check above covers FileName alone.
        // Files for the other reader are passed over. An unreadable size counts as 0, so unless
        // the mode rules Classic out, AviFileProblem still gets to examine the file.
        for (const auto& name : files) {
            const fs::path path = SourcePath(ws, name);
            const auto size = fs::file_size(path, ec);
            if (LowerCase(ExtensionOf(name)) != ".avi" ||
                !UseClassicAviPath(ws.ui.source.AviSizeMode.ItemIndex(), ec ? 0 : static_cast<int64_t>(size)))
                continue;
            if (const std::string why = AviFileProblem(path); !why.empty()) {
                CALLMessagedlg(ws, "Error", "Cannot open " + name + ": " + why, mbOK);
                return;
            }
        }
    }
    std::vector<std::string> accepted;
    // One SER file is opened at a time; further files of the selection are ignored.
    if (fi == fiSER) {
        accepted.push_back(SourcePath(ws, files.front()).string());
    } else if (fi == fiVideo) {
        for (const auto& name : files) accepted.push_back(SourcePath(ws, name).string());
    } else {
        // A file of another kind is skipped; the frames are numbered without gaps.
        for (const auto& name : files)
            if (StillExtensionAccepted(name)) accepted.push_back(SourcePath(ws, name).string());
        if (accepted.empty()) {
            CALLMessagedlg(ws, "Error", "Cannot open " + fileName + ": unknown file type", mbOK);
            return;
        }
    }

    // Written after the checks, so a refused selection leaves no line. For a pattern the pattern
    // itself is recorded rather than the file names it matched.
    ws.ui.main.BatchMemo.Add("SELECT " + (recorded.empty() ? fileName : recorded));
    // From here on there is no way back to the previous source, so a new check that can refuse a
    // selection belongs above this line.
    const bool previewFullWasTicked = resetPreviousSource(ws);
    if (batchAvi) ws.src.IndexedSource = false;

    noteSourceFolder(ws, fileName, files.size() == 1);

    ws.WorkStage = 1;
    ws.ui.source.CreateDarkframe1.SetEnabled(true);
    ws.ui.source.CreateFlatfield1.SetEnabled(true);
    ws.reg.RankingSorted = false;
    b.LimitFrame = 0;
    b.LimitApplied = false;
    ws.Loaded_Image.SetEnabled(false);
    ws.ProgStatus = 0;
    ws.work.CursorBox = IntPoint{-1, -1};
    ws.src.SourceLoaded = true;
    std::error_code ec;
    // The error_code form keeps a failed deletion from ending the opening with an exception.
    fs::remove(ws.cacheDir / "temp.oap", ec);
    ws.ui.source.UseFramesign.BrushColor = clGreen;
    ws.ui.source.UseFramesign.Changed();
    // Must be reset before opening: openVideo fills it in for Classic files alone, and the other
    // routes rely on the 0.
    ws.src.AviFileCount = 0;

    // A failure such as the SourceError from orderAviFiles arrives here. It is passed on after the
    // flag is cleared, so the caller still has to report it.
    try {
        if (fi == fiVideo) openVideo(ws, accepted, previewFullWasTicked);
        else openStills(ws, fi, accepted, previewFullWasTicked);
    } catch (...) {
        // The previous source is gone and the new one is not complete.
        ws.src.SourceLoaded = false;
        throw;
    }
}

// Expects the image sizes, the source kind and the preview slider's maximum to be set. That
// maximum plus one is the number of frames, from which the tables, the other sliders and the
// checklist are derived.
void FinishOpening(Workspace& ws, const std::string& firstFile, bool previewFullWasTicked) {
    SourceState& s = ws.src;
    auto& preview = ws.ui.source.PreviewSlider;

    if (!ws.BatchModeFlag) ws.Loaded_Image.SetEnabled(true);
    ws.regState.RecalcReference = false;
    ws.Loaded_Image.SetVisible(true);

    clampOversizeFrame(ws, "AVI or BMP frame too large !!!!");
    const std::string size = std::to_string(s.ImageWidth) + "x" + std::to_string(s.ImageHeight);
    SetWindowCaption(ws, ws.browse.WindowCaption + " (" + size + ")");
    // Written before the frame limit is applied, so for a longer source this shows the count
    // before the cut.
    ws.host.SetStatusText(3, "Frames : " + std::to_string(preview.Max() + 1) + " Imagesize : " + size);
    Setup_ImageDatasection(ws, s.ImageWidth, s.ImageHeight);
    // Tiles larger than the new image are reduced to it; smaller ones keep the size they had.
    if (ws.work.TileWidth > s.ImageWidth) ws.work.TileWidth = s.ImageWidth;
    if (ws.work.TileHeight > s.ImageHeight) ws.work.TileHeight = s.ImageHeight;

    if (s.SourceLoaded) {
        // The frame cap comes before the tables are sized, so they never exceed 50001 entries.
        if (preview.Max() > MaxFrameNumber) {
            CALLMessagedlg(ws, "Too many frames",
                           "Warning : maximum processing limit is " + std::to_string(MaxFrameNumber) + " frames ",
                           mbOK);
            preview.SetMax(MaxFrameNumber);
        }
        // Read after the possible cut. Everything below uses this one value, which keeps tables,
        // sliders and checklist the same length.
        const int max = preview.Max();
        ResizeFrameTables(ws.reg, max + 1);

        auto& stack = ws.ui.stack.StackSlider;
        stack.Tag = max;
        stack.SetMax(max);
        ws.ui.source.AlignSlider.SetMax(max);
        // A video with IndexedSource set keeps the full path; every other source is stored by its
        // bare file name.
        s.AviFileName = s.SourceKind == skVideo && s.IndexedSource ? firstFile : BaseName(firstFile);
        ws.ui.stack.differencecutslider.SetPosition(1000);
        ws.Loaded_Image.SetWidth(s.ImageWidth);
        ws.Loaded_Image.SetHeight(s.ImageHeight);
        preview.SetMin(0);

        ShowFrameNumber(ws, max + 1);
        preview.SetPosition(0);
        ChangePreviewSlider(ws);

        // Looks at the picture in Loaded_Image, so it comes after the preview has moved to the
        // first frame. For SER no colour question is asked here.
        if (!s.SourceIsSER) ColourDecision(ws);

        stack.Tag = max;
        stack.SetMin(0);
        stack.SetMax(max);
        ws.ui.stack.LimitStack.SetValue(stack.Max() + 1);
        ws.ui.stack.Multi_QualSlider.SetMax(stack.Max());

        std::vector<std::string> items;
        items.reserve(static_cast<size_t>(max) + 1);
        for (int k = 0; k <= max; ++k) {
            ws.reg.FrameRecords[k].Excluded = false;
            // Stills are listed by file name and SER frames by the labels from listFrames, which
            // count from 0. Videos have no such entries and get labels counted from 1.
            items.push_back(s.IndexedSource && s.SourceKind != skVideo ? BaseName(s.FileList[k])
                                                                      : "Frame" + FrameNumberText(k + 1));
        }
        auto& list = ws.ui.source.Selected_FramesChecklist;
        list.SetItems(std::move(items));
        // All frames start ticked, matching the cleared Excluded marks and the UsedFrames total
        // below. The three have to change together.
        list.SetCheckedList(std::vector<bool>(list.Count(), true));
        ws.browse.UsedFrames = max + 1;
    }

    // Waits until the image and its size are in place, because ticking the box runs its handler.
    if (previewFullWasTicked) ws.ui.settings.PreviewFull.SetChecked(true);
    if (ws.ui.settings.ShowGraphbox.Checked()) ws.ui.pages.Registergraph_Panel.SetVisible(true);
    ws.work.FeatureClickBlocked = false;
}

void SelectFileButtonClick(Workspace& ws) { STARTFILESELECTION(ws); }

void Filesused1Click(Workspace& ws) { SelectFileButtonClick(ws); }

// Reopens a recent file through the batch route: while BatchModeFlag is set, STARTFILESELECTION
// reads BatchArgument and shows no file dialog. BatchArgument must therefore be filled before the
// call, and it keeps the name afterwards.
void MRUlistClick(Workspace& ws, const std::string& fileName) {
    ws.browse.SelectedByDialog = false;
    ws.Loaded_Image.SetEnabled(true);
    ws.BatchArgument = fileName;
    ScopedFlag batch(ws.BatchModeFlag);
    STARTFILESELECTION(ws);
}

// Sorts an open Classic source again and renumbers its files. It does nothing for stills, videos
// with IndexedSource set, or a single file. The total number of frames stays the same, so the
// sliders and tables need no change.
void AviSortClick(Workspace& ws) {
    SourceState& s = ws.src;
    if (s.SourceKind != skVideo || s.IndexedSource || s.AviFileCount < 1) return;
    orderAviFiles(ws, s.AviFileCount + 1, ws.ui.source.AviSortRecord.Checked());
    // Set again after the loop, since the slots may now be in another order than before.
    ws.browse.AviReopen = true;
}

// Changes the caption alone; the reader is chosen when a file is opened. Modes 0 and 1 depend on
// the file size, so they leave the caption as it is.
void AviSizeModeClick(Workspace& ws) {
    const int mode = ws.ui.source.AviSizeMode.ItemIndex();
    if (mode == 2) ws.ui.settings.Videomode.SetCaption("Extended Mode:Off");
    if (mode == 3) ws.ui.settings.Videomode.SetCaption("Extended Mode:On");
}

void FittifstretchClick(Workspace& ws) {
    // Index 0, which means ask, and index 2, which means no, both switch the stretch off.
    // askStretch puts the question later when the index is 0.
    const bool on = ws.ui.source.Fittifstretch.ItemIndex() == 1;
    ws.src.FitStretch = on;
    ws.src.TifStretchFlag = on;
    ws.stack.SourceDetails.SerStretch = on;
}

// Moves a known file to the top instead of listing it twice: adding b to a, b, c gives b, a, c.
// The comparison is exact, so a path in different case counts as another file. The list is saved
// at once.
void AddToMRUlist(Workspace& ws, const std::string& fileName) {
    auto& list = ws.ui.source.MRUlist;
    std::vector<std::string> lines = list.Lines();
    lines.erase(std::remove(lines.begin(), lines.end(), fileName), lines.end());
    lines.insert(lines.begin(), fileName);
    if (lines.size() > MRUListMax) lines.resize(MRUListMax);
    list.SetLines(std::move(lines));
    SaveMRUlist(ws);
}

// Without an ini file name the list in the window stays untouched. Empty values are skipped, and
// entries beyond MRUListMax are dropped.
void LoadMRUlist(Workspace& ws) {
    if (ws.browse.MRUIniFile.empty()) return;
    IniFile ini(ws.browse.MRUIniFile);
    std::vector<std::string> lines;
    for (const auto& [key, value] : ini.ReadSectionValues("LAST"))
        if (!value.empty() && lines.size() < MRUListMax) lines.push_back(value);
    ws.ui.source.MRUlist.SetLines(std::move(lines));
}

void SaveMRUlist(Workspace& ws) {
    if (ws.browse.MRUIniFile.empty()) return;
    IniFile ini(ws.browse.MRUIniFile);
    ini.SetFileName(ws.browse.MRUIniFile);
    // Clears the section first; otherwise a list that has become shorter would leave old FileN
    // keys behind, and LoadMRUlist would bring them back.
    ini.EraseSection("LAST");
    const auto& lines = ws.ui.source.MRUlist.Lines();
    // Keys count from 1 with the latest file as File1.
    for (size_t i = 0; i < lines.size() && i < MRUListMax; ++i)
        ini.WriteString("LAST", "File" + std::to_string(i + 1), lines[i]);
    ini.UpdateFile();
}

// The handlers hold ws by reference, so the workspace must outlive them.
void ConnectOpeningHandlers(Workspace& ws) {
    ws.ui.source.SelectButton.OnClick.connect([&ws] { SelectFileButtonClick(ws); });
    ws.ui.source.AviSizeMode.OnClick.connect([&ws] { AviSizeModeClick(ws); });
    ws.ui.source.AviSort.OnClick.connect([&ws] { AviSortClick(ws); });
    ws.ui.source.Fittifstretch.OnClick.connect([&ws] { FittifstretchClick(ws); });
}

}  // namespace orbelune
