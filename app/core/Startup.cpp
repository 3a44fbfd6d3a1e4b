// The main window's creation: every subsystem's shared state brought to its start
// values in one fixed order. Handlers fire as controls are set, so the order matters.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <ostream>
#include <system_error>
#include <utility>

#include "app/core/Assemble.h"
#include "app/core/Availability.h"
#include "app/core/Batch.h"
#include "app/core/FormStorage.h"
#include "app/core/MainForm.h"
#include "app/core/RegistryFiles.h"
#include "app/core/Shutdown.h"
#include "model/Helpers.h"
#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/WorkReset.h"
#include "platform/SettingsStore.h"

namespace orbelune {

namespace {

// An empty std::function throws when called; this passes over operations that were not installed.
void call(const std::function<void()>& op) {
    if (op) op();
}

// Names sorted as a file list shows them.
std::vector<std::string> filesIn(const std::filesystem::path& dir, bool (*match)(const std::string&)) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing: the loop ends and
    // the names gathered so far, perhaps none, are returned. The match sees the name alone, so a
    // subfolder with a fitting name is listed too.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (match(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return LowerCase(a) < LowerCase(b);
    });
    return names;
}

// "lang_??.txt", compared without regard to case as the system's pattern does.
bool isLanguageFile(const std::string& name) {
    const std::string l = LowerCase(name);
    // The length is tested first because substr(7) throws on a text shorter than 7. Five
    // characters of prefix, two of language and four of extension make 11: "LANG_de.TXT" passes,
    // "lang_deu.txt" with 12 does not.
    return l.size() == 11 && l.rfind("lang_", 0) == 0 && l.substr(7) == ".txt";
}

bool isWaveletScheme(const std::string& name) { return LowerCase(ExtensionOf(name)) == ".owv"; }

void hide(std::initializer_list<form::Component*> controls) {
    for (form::Component* c : controls) c->SetVisible(false);
}

void sizeLayerPlanes(Workspace& ws, int edge) {
    for (auto& p : ws.work.LayerPlanes) {
        // Released before it is sized again, so the old and the new memory of a plane are not held
        // together.
        p.release();
        p.setSize(edge, edge);
    }
}

// ---- the steps, in their order ----

void StartLibraries(MainForm& mf) {
    // Doubles are the default precision and number texts use their own '.' formats here.
    mf.ws.browse.RawDLLAvailable = mf.ops.LoadRawDLL ? mf.ops.LoadRawDLL() : false;
    mf.ws.host.ProcessMessages();
}

void OpenSidePages(MainForm& mf) {
    auto& m = mf.ws.ui.main;
    hide({&m.HiddenPanelsPage0, &m.HiddenPanelsPage0a, &m.HiddenPanelsPage1, &m.HiddenPanelsPage3,
          &m.HiddenPanelsPage4});
    for (form::TabControl* tabs : {&m.Page1TabsLeft, &m.Page2TabsLeft, &m.Page3TabsLeft, &m.Page4Tabsright})
        tabs->SetItemIndex(0);
}

void RegisterImageFormats(MainForm& mf) { call(mf.ops.RegisterImagePlugins); }

void CheckScreenDepth(MainForm& mf) {
    if (mf.shell.ScreenColourDepth() < 24)
        CALLMessagedlg(mf.ws, "Warning",
                       "Your screen colour settings are less than 24 bits ! You might experience problems due to "
                       "this in OrbeLune, try changing your settings",
                       mbOK);
}

void MarkAboutTab(MainForm& mf) {
    auto& tabs = mf.ws.ui.main.Tab_pages;
    // About has index 5, so the table needs at least six entries. The other tabs get their colours
    // when EndInitialising calls the tab page hook.
    if (tabs.TabColours.size() < 6) tabs.TabColours.resize(6, 0);
    tabs.TabColours[5] = 0xC0DCC0;
    tabs.Changed();
    if (mf.ws.host.ClipboardHasBitmap()) mf.ws.ui.main.Clipboardfront.SetVisible(true);
}

void TakeCommandLine(MainForm& mf) {
    Workspace& ws = mf.ws;
    ws.ui.main.Languagebox.SetItems({});
    ws.work.BmpFileHeaderSize = 14;
    ws.BatchModeFlag = false;
    // Any number of arguments: the table grows with them.
    mf.CommandLineArgs.assign(1, "");
    for (const auto& a : mf.options.arguments) mf.CommandLineArgs.push_back(a);
    // Any argument raises batch mode for the length of start-up, which also keeps RunUpdateNotice
    // quiet. ReadCommandLineFile may decide again for an .oco file, and RunStartupBatch lowers the
    // flag at the end.
    if (!mf.options.arguments.empty()) ws.BatchModeFlag = true;
    // Slot 0 is an empty filler, so the first argument sits in slot 1.
    ws.BatchArgument = mf.CommandLineArgs.size() > 1 ? mf.CommandLineArgs[1] : "";
    for (int i = 0; i < 100; ++i) ws.reg.APEnabled[i] = true;
}

void FillLanguageList(MainForm& mf) {
    std::vector<std::string> items;
    // Seven characters drop the extension: "lang_de.txt" is listed as "lang_de".
    for (const auto& name : filesIn(mf.ws.currentDir, isLanguageFile)) items.push_back(name.substr(0, 7));
    mf.ws.ui.main.Languagebox.SetItems(items);
}

void SelectStartItems(MainForm& mf) {
    Workspace& ws = mf.ws;
    // Entry 2 stands for 512 in the table of ChooseProcessingArea, which settles the size once the
    // stored settings have been read.
    mf.ws.ui.settings.Processarea.SetItemIndex(2);
    mf.ws.ui.stack.ResampleMethod.SetItemIndex(0);
    mf.ws.ui.settings.Filtertype.SetItemIndex(0);
    mf.ws.ui.stack.Stackfiltermethod.SetItemIndex(0);
    mf.ws.ui.align.QualityMethodCombo.SetItemIndex(4);
    ws.regState.fft.SpectrumContour = false;
    ws.stack.DrizzleFactor = 2.0f;
    ws.work.AwaitingFeatureClick = false;
}

void FillVideoCompressors(MainForm& mf) {
    call(mf.ops.readVideo);
    mf.ws.WorkStage = 0;
    // With the gate at 0 the first page is the only work page that can be reached until something
    // raises it.
    mf.ws.MaxTabPage = 0;
    mf.ws.ui.main.Tab_pages.Changed();
}

void SetQualityFlags(MainForm& mf) {
    Workspace& ws = mf.ws;
    auto& r = ws.regState;
    // Exactly one quality method is on: the classic one is set and all the others are cleared, so
    // no flag keeps an earlier value.
    r.QualClassic = true;
    r.QualHumanVisual = r.QualFiltered = r.QualLocalContrast = r.QualGradient = r.QualDeviation = false;
    r.QualUserDLL = r.QualGradient2 = r.QualBlurDif = false;
    ws.ui.source.Addbitmapdialog.Title = "Open file(s)";
    ws.stack.FilterKernel = {9, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    ws.ui.settings.Filtertype.SetItemIndex(0);
    ws.stack.ResampleFactor = 2.0f;
}

void AllocateStartBuffers(MainForm& mf) {
    Workspace& ws = mf.ws;
    // A first allocation from the tile size as it stands. AllocateLayerPlanes sizes the planes
    // again after ChooseProcessingArea has fixed the final size.
    for (auto& p : ws.work.LayerPlanes) p.setSize(ws.work.TileWidth + 5, ws.work.TileHeight + 5);
    ws.ProcessedImage48 = TTIFFBitMap();
    ws.StackImage48 = TTIFFBitMap();
    ws.LoadedFrame48 = TTIFFBitMap();
    // Two by two is enough for the planes to exist with a valid size before an image is loaded;
    // loading has to size them for the real picture.
    Setup_ImageDatasection(ws, 2, 2);
    ws.MonoFramePlane.setSize(2, 2);
    for (auto& p : ws.DarkPlanes) p.setSize(2, 2);
    for (auto& p : ws.FlatGainPlanes) p.setSize(2, 2);
}

void SetColourWeights(MainForm& mf) {
    Workspace& ws = mf.ws;
    // The usual luminance shares of red, green and blue; they add up to 1, so a grey pixel keeps
    // its brightness. The sliders count in thousandths and stand at 299, 587 and 114. Round comes
    // before the cast because a cast to int truncates, and a product just under 299 would become
    // 298.
    const std::array<float, 3> w{0.299f, 0.587f, 0.114f};
    ws.stack.SourceDetails.LRGBWeights = w;
    ws.regState.LuminanceWeights = w;
    ws.ui.settings.RedLRGBSlider.SetPosition(static_cast<int>(Round(w[0] * 1000)));
    ws.ui.settings.GreenLRGBSlider.SetPosition(static_cast<int>(Round(w[1] * 1000)));
    ws.ui.settings.BLueLRGBSlider.SetPosition(static_cast<int>(Round(w[2] * 1000)));
}

void FindWaveletPresets(MainForm& mf) {
    Workspace& ws = mf.ws;
    ws.AppDir = ws.currentDir;
    auto& choice = ws.ui.settings.WaveletChoice;
    choice.SetItems({});
    choice.SetItemIndex(0);
    choice.SetItems(filesIn(ws.AppDir, isWaveletScheme));
    // Skins are not loaded from files here; the window keeps its own style.
}

void WriteTranslationKeys(MainForm& mf) { call(mf.ops.SpeedButton1Click); }

void AppDirFromArguments(MainForm& mf) {
    // With a single argument AppDir becomes the program's folder. FindWaveletPresets has listed
    // the presets from the current folder by then, so the change reaches later users of AppDir,
    // such as PresetWaveletDialogs.
    if (mf.options.arguments.size() == 1) mf.ws.AppDir = mf.options.exePath.parent_path();
}

void WarnDriveRoot(MainForm& mf) {
    auto& dir = mf.ws.AppDir;
    // A path equal to its own root is a drive root. An empty path equals its empty root as well,
    // hence the first test. On Windows "C:\" is reduced to "C:", while "/" has no root name and
    // stays.
    if (!dir.empty() && dir == dir.root_path()) {
        CALLMessagedlg(mf.ws, "Warning", "You are working in the root of a drive this may lead to problems !", mbOK);
        if (dir.has_root_name()) dir = dir.root_name();
    }
}

void PresetWaveletDialogs(MainForm& mf) {
    Workspace& ws = mf.ws;
    ws.ui.settings.loadwaveletdialog.InitialDir = ws.AppDir.string();
    ws.ui.settings.savewaveletdialog.InitialDir = ws.AppDir.string();
    ws.ProgStatus = 0;
}

void LoadLayouts(MainForm& mf) {
    // The layout file lies beside the program whatever AppDir says, and both paths are set before
    // FillLayoutList is called, so it can use them.
    mf.ExeDir = mf.options.exePath.parent_path();
    mf.LayoutFile = mf.ExeDir / "OrbeLune_Layout.ini";
    call(mf.ops.FillLayoutList);
}

void HideStartPanels(MainForm& mf) {
    auto& p = mf.ws.ui.pages;
    auto& set = mf.ws.ui.settings;
    hide({&mf.ws.ui.source.Framelist_Panel, &p.Movements_panel, &p.Registergraph_Panel, &p.FFTSPectrum_Panel,
          &p.Aligned_Panel, &p.WaveletSection_panel, &p.Zoom_Panel, &p.SpecialHisto_panel, &p.Stackgraphs_Panel,
          &set.ResizeImage_Panel, &p.Linegraphpanel, &p.RGBAlign_Panel, &set.ImageInfo_Panel});
}

void RestoreSettingsFile(MainForm& mf) {
    // The window state and position are kept as raw text because they are needed later, by
    // PlaceWindow and EndInitialising. "0" means that nothing was stored.
    IniFile ini(mf.FormSettingsFile());
    mf.StoredShowCmd = ini.ReadString(FormSection, "ShowCmd", "0");
    mf.StoredNormPos = ini.ReadString(FormSection, "Normpos", "0");
    RestoreFormSettings(mf);
}

void PlaceWindow(MainForm& mf) {
    // A maximised window ("3") is left to EndInitialising, and with "0" there is no placement to
    // apply.
    if (mf.StoredShowCmd == "3" || mf.StoredShowCmd == "0" || mf.StoredNormPos == "0") return;
    int v[4] = {0, 0, 0, 0};
    size_t start = 0;
    // Reads left, top, right and bottom. Fewer than four numbers leave the window alone, and text
    // behind a fourth comma is ignored. When the fourth number ends the text, comma is npos and
    // start wraps to 0, but the loop is over by then.
    for (int i = 0; i < 4; ++i) {
        const size_t comma = mf.StoredNormPos.find(',', start);
        const std::string part = mf.StoredNormPos.substr(start, comma == std::string::npos ? std::string::npos
                                                                                          : comma - start);
        try {
            v[i] = std::stoi(part);
        } catch (const std::exception&) {
            return;   // not four integers: the placement stays as it is
        }
        if (comma == std::string::npos && i < 3) return;
        start = comma + 1;
    }
    const int left = v[0], top = v[1];
    const int sw = mf.shell.ScreenWidth(), sh = mf.shell.ScreenHeight();
    // A corner past the right or bottom edge, as after a change to a smaller screen, would put the
    // window out of sight, so the stored place is dropped. A negative top is corrected in
    // EndInitialising.
    if (left >= sw || top >= sh) return;
    // "100,80,1100,880" gives 1000 by 800. On a screen of 1024 by 768 the window would reach 1100
    // and 880, so it is cut to 924 by 688 and the corner stays at 100, 80.
    int width = v[2] - left, height = v[3] - top;
    if (left + width > sw) width = sw - left;
    if (top + height > sh) height = sh - top;
    mf.shell.SetBounds(left, top, width, height);
}

void OpenRecentFiles(MainForm& mf) { call(mf.ops.LoadRecentFiles); }

void RepairQualityMethods(MainForm& mf) {
    auto& copy = mf.ws.ui.settings.CopyAlignmethods;
    auto& combo = mf.ws.ui.align.QualityMethodCombo;
    // The index in the settings' copy of the list is the one that counts. It is read before
    // anything is changed and applied again after the items are replaced, since a new list may
    // lose the selection.
    const int k = copy.ItemIndex();
    combo.SetItemIndex(k);
    if (combo.Items().size() != copy.Items().size() || combo.Items().size() > 5) {
        // Takes the first seven entries at most; min keeps the end iterator inside a shorter list.
        std::vector<std::string> items(copy.Items().begin(),
                                       copy.Items().begin() + std::min<size_t>(7, copy.Items().size()));
        combo.SetItems(items);
    }
    combo.SetItemIndex(k);
    combo.OnChange();   // ChangeQualityMethod: a combo box does not fire when set in code
}

void ResetDarkFlatAndPanels(MainForm& mf) {
    Workspace& ws = mf.ws;
    auto& p = ws.ui.pages;
    // Following RestoreSettingsFile, this overrides ticks that the settings may have brought back,
    // so each start begins without dark frame and flat field.
    ws.ui.settings.UseDarkframe.SetChecked(false);
    ws.ui.settings.UseFlatfield.SetChecked(false);
    hide({&p.StackList_Panel, &ws.ui.source.Framelist_Panel, &p.WaveletFilter_Panel, &p.Gamma_Panel,
          &p.Layer1Filterpanel, &p.Compare_Panel, &p.Histogram_Panel, &ws.ui.settings.ResizeImage_Panel,
          &p.FFTSPectrum_Panel});
    ws.ui.stack.Resampled.SetChecked(false);
    ws.ui.source.Colourprocess2.SetChecked(ws.ui.source.Colourstack.Checked());
    p.Registergraph_Panel.SetVisible(false);
    p.Optimizer_Panel.SetVisible(false);
}

void RunUpdateNotice(MainForm& mf) {
    if (!mf.ws.BatchModeFlag && mf.ws.ui.main.Checkupdates.Checked()) call(mf.ops.newversion);
}

void ChooseProcessingArea(MainForm& mf) {
    Workspace& ws = mf.ws;
    auto& area = ws.ui.settings.Processarea;
    static const int sizes[] = {2048, 1024, 512, 256, 128};
    if (ws.ui.settings.Holdprocesarea.Checked()) {
        // The text is read once, before the loop selects an item and thereby may change it. "1024"
        // selects index 1, giving an area and tiles of 1024 and, in AllocateLayerPlanes, planes
        // with an edge of 1029.
        const std::string text = area.Text();
        for (int i = 0; i < 5; ++i)
            if (text == std::to_string(sizes[i])) area.SetItemIndex(i);
        const int i = area.ItemIndex();
        // A selection outside the table leaves the size as it was, so the array is not read out of
        // bounds.
        if (i >= 0 && i < 5) ws.work.ProcessingAreaSize = sizes[i];
    } else {
        area.SetItemIndex(2);
        ws.work.ProcessingAreaSize = 512;
    }
    ws.work.TileWidth = ws.work.TileHeight = ws.work.ProcessingAreaSize;
}

// Placed after the steps that correct restored values, so the corrected state is what gets written
// back.
void WriteSettingsFile(MainForm& mf) { SaveFormSettings(mf); }

void SetProcessControls(MainForm& mf) {
    Workspace& ws = mf.ws;
    auto& set = ws.ui.settings;
    auto& src = ws.ui.source;
    set.Waveletcentrelabel.SetCaption("Wavelet centre: " + set.Filter22.Text());
    const bool automatic = set.Autoprocessbox.Checked();
    // The same rule as in enterPage of the page gate; a change to one needs the same change in the
    // other.
    set.ProcessButton.SetEnabled(!automatic);
    set.Showbuttonp3.SetVisible(!automatic);
    ws.work.AutoProcessFlag = automatic;
    const bool colour = src.Colourstack.Checked();
    src.LRGB.SetEnabled(colour);
    src.LRGB2.SetEnabled(colour);
    // LRGB needs colour, so its tick is removed together with the means to set it.
    if (!colour) src.LRGB.SetChecked(false);
}

// Must follow ChooseProcessingArea, which may have changed the size since the first allocation.
// The margin of 5 is the same as there.
void AllocateLayerPlanes(MainForm& mf) { sizeLayerPlanes(mf.ws, mf.ws.work.ProcessingAreaSize + 5); }

void SelectResampleMethod(MainForm& mf) {
    auto& method = mf.ws.ui.stack.ResampleMethod;
    // Selects the item whose name the box shows as text, so index and text agree. A text that is
    // none of the four leaves the index alone.
    const std::string text = method.Text();
    const char* names[] = {"Bell", "Bspline", "Lanczos", "Mitchell"};
    for (int i = 0; i < 4; ++i)
        if (text == names[i]) method.SetItemIndex(i);
}

void CreateCurves(MainForm& mf) {
    mf.ws.PlainStackFlag = false;
    call(mf.ops.CreateCurves);
}

void SetVideoDefaults(MainForm& mf) {
    auto& mode = mf.ws.ui.source.AviSizeMode;
    // A negative index means that no item is selected.
    if (mode.ItemIndex() < 0) mode.SetItemIndex(0);
    mf.ws.src.AviFileName = "none";
    mf.ws.work.FrameHaltMarked = false;
}

void BuildWaveletKernels(MainForm& mf) {
    // The settings registry was opened with the main form.
    call(mf.ops.SetGaussian);
    // SetGaussian and Setwavelet run before the kernel is read below, so what they leave in it is
    // what gets normalised.
    call(mf.ops.Setwavelet);
    auto& k = mf.ws.work.WaveletKernel;
    // Scales the kernel to a sum of 1, so filtering keeps the overall brightness: values 1, 2, 1
    // would become 0.25, 0.5, 0.25. A sum of 0 is replaced by 1, which leaves the values unchanged
    // where a division would give infinities or NaN.
    float sum = 0;
    for (float v : k) sum += v;
    if (sum == 0) sum = 1;
    for (float& v : k) v /= sum;
}

void ReadFileSettings(MainForm& mf) {
    mf.ws.work.CursorBox = IntPoint{-1, -1};
    ReadFilesSection(mf.ws);
}

void ReportRawDecoder(MainForm& mf) {
    // StartLibraries stored the result of loading. Because the settings have been read by now,
    // they cannot overwrite the filter index set below.
    if (mf.ws.browse.RawDLLAvailable) return;
    CALLMessagedlg(mf.ws, "Error", "Cannot open Orbelune_DCRAW.DLL file.\n\r RAW processing disabled", mbOK);
    mf.ws.ui.source.Addbitmapdialog.FilterIndex = 0;
}

void ResetGamma(MainForm& mf) {
    if (mf.ops.Calc_GammaLUT) mf.ops.Calc_GammaLUT(1.0);
    call(mf.ops.Reset_Gamma);
}

void SetAlignBox(MainForm& mf) {
    // The returned size n places the corner so that the box is centred on 176, 144; n = 64 puts it
    // at 144, 112.
    const int n = SetFFTSizeFromGroup(mf.ws, true);
    mf.ws.regState.AlignBoxLeft = 176 - n / 2;
    mf.ws.regState.AlignBoxTop = 144 - n / 2;
}

void ResetSourceFlags(MainForm& mf) {
    Workspace& ws = mf.ws;
    auto& p = ws.ui.pages;
    hide({&p.TabSheet1, &p.TabSheet2, &p.TabSheet3, &p.TabSheet4, &p.TabSheet5});
    ws.regState.AlignCentreX = ws.regState.AlignCentreY = 0;
    ws.stack.AlignCentreX = ws.stack.AlignCentreY = 0;
    ws.stack.StackCentreX = ws.stack.StackCentreY = 0;
    ws.work.StretchMin = 0;
    ws.work.StretchMax = 255.0;
    ws.work.StretchBaseMin = 0;
    ws.work.StretchBaseMax = 255.0;
    ws.src.SingleFrameSource = false;
    ws.regState.APBoxSizeChosen = false;
    ws.src.SourceLoaded = false;
    ws.src.IndexedSource = false;
    ws.ui.source.AlignSlider.SetVisible(false);
}

void ResetRenderControls(MainForm& mf) {
    Workspace& ws = mf.ws;
    auto& set = ws.ui.settings;
    for (form::TrackBar* layer : {&set.Layer1Slider, &set.Layer2slider, &set.Layer3slider, &set.layer4slider,
                                  &set.Layer5slider, &set.Layer6slider})
        layer->SetPosition(10);
    set.ContrastSlider.SetPosition(250);
    set.Brightnessslider.SetPosition(0);
    set.Gamma1spin.SetValue(1.0);
    for (form::CheckBox* layer : {&set.ShowLayer1, &set.Showlayer2, &set.Showlayer3, &set.Showlayer4,
                                  &set.Showlayer5, &set.Showlayer6})
        layer->SetChecked(true);
    ws.work.TileOffsetX1 = ws.work.TileOffsetY1 = 0;
    ws.regState.TrackOffsetX = ws.regState.TrackOffsetY = 0;
}

void PresetSourceDialog(MainForm& mf) {
    // The constructor put the current folder into this box; a restored setting may have replaced
    // it since.
    mf.ws.ui.source.Addbitmapdialog.InitialDir = mf.ws.ui.settings.DirectoryListBox1.Text();
}

void ResetFrameTables(MainForm& mf) {
    Workspace& ws = mf.ws;
    ResizeFrameTables(ws.reg, 100);
    ws.regState.BestQualitySoFar = 0;
    ws.regState.BestFrameSoFar = 0;
    ws.work.CursorBox = IntPoint{-1, -1};
    ws.ui.pages.PageControl1.SetItemIndex(0);
}

void ReadCommandLineFile(MainForm& mf) {
    Workspace& ws = mf.ws;
    // With several arguments none is opened as a file here; they stay in CommandLineArgs.
    if (mf.options.arguments.size() != 1) return;
    const std::string& arg = mf.options.arguments[0];
    const std::string ext = LowerCase(ExtensionOf(arg));
    if (ext == ".olp" || ext == ".ofl") {
        mf.shell.ShowWindow();
        // The flag is up only around the call, so the loader can tell this run from a click. The
        // file name and filter are placed in the dialog beforehand, where the operation can find
        // them. Filter entries count from 1.
        mf.LoadingFromCommandLine = true;
        auto& dialog = ws.ui.settings.OpenDialog2;
        dialog.FileName = arg;
        dialog.FilterIndex = ext == ".olp" ? 1 : 2;
        call(mf.ops.LoadProjectClick);
        mf.LoadingFromCommandLine = false;
    } else if (ext == ".oco") {
        std::error_code ec;
        const auto file = mf.ArgumentPath(arg);
        // TakeCommandLine raised batch mode for the argument as such. If it names no regular file,
        // the mode is withdrawn and the program starts as usual.
        ws.BatchModeFlag = std::filesystem::is_regular_file(file, ec);
        if (!ws.BatchModeFlag) return;
        std::ifstream in(file, std::ios::binary);
        std::string line;
        // The lines of the file take the places of command line arguments, from slot 1 to 49, and
        // the first one replaces the path of the file itself. Further lines are not read.
        for (size_t slot = 1; slot < 50 && std::getline(in, line); ++slot) {
            // Binary mode hands over the carriage return of Windows line ends, which would
            // otherwise become part of a file name.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (mf.CommandLineArgs.size() <= slot) mf.CommandLineArgs.resize(slot + 1);
            mf.CommandLineArgs[slot] = line;
        }
        // Slot 1 exists even for an empty file, because TakeCommandLine put the argument there. A
        // first line such as "night.o5b" thereby becomes the script that RunCommandLineBatch
        // starts.
        ws.BatchArgument = mf.CommandLineArgs[1];
    }
}

void FillLog10Table(MainForm& mf) {
    auto& t = mf.ws.work.Log10Table;
    // One entry more than 65536, so a 16-bit word plus one is still a valid index. Entry 0 stays 0
    // because the logarithm of 0 is minus infinity; entry 100 holds 2.
    t.assign(65537, 0.0f);
    for (int i = 1; i <= 65536; ++i) t[i] = static_cast<float>(std::log10(static_cast<double>(i)));
}

void ResetFFTSize(MainForm& mf) { SetFFTSizeFromGroup(mf.ws, false); }

void ApplyLanguage(MainForm& mf) {
    if (!mf.ws.ui.main.Autolanguage.Checked()) return;
    auto& box = mf.ws.ui.main.Languagebox;
    // Copied before the loop, since selecting an item can change the text that is being compared.
    const std::string stored = box.Text();
    for (size_t i = 0; i < box.Items().size(); ++i)
        if (box.Items()[i] == stored) box.SetItemIndex(static_cast<int>(i));
    // Called by hand even when no item matched, because setting the index in code does not fire
    // the event.
    box.OnChange();   // LanguageboxChange
}

void ResetStatusAndOptions(MainForm& mf) {
    Workspace& ws = mf.ws;
    ws.host.SetStatusText(2, "");
    ws.host.SetStatusText(3, "");
    auto& horizontal = ws.ui.settings.Interlacehoriz;
    if (horizontal.Checked()) horizontal.SetVisible(true);
    if (ws.ui.settings.interlaced.Checked() || horizontal.Checked())
        ws.ui.main.ActiveOptions.SetChecked(3, true);
}

void EndInitialising(MainForm& mf) {
    Workspace& ws = mf.ws;
    // Raised in the constructor and lowered here, ahead of the two hooks, so they run as in normal
    // operation.
    ws.FormInitializing = false;
    const WindowPlacement p = mf.shell.Placement();
    // A negative top would put the title bar out of reach. The window is moved down with its size
    // kept: from -20 and 700 to 0 and 720.
    if (p.Top < 0) mf.shell.SetBounds(p.Left, 0, p.Right - p.Left, p.Bottom - p.Top);
    // Maximised after the bounds are set, so that restoring the window returns it to the corrected
    // place.
    if (mf.StoredShowCmd == "3") mf.shell.Maximize();
    call(ws.ShowMemoryUsedHook);
    call(ws.ChangeTabPagesHook);
}

void RunStartupBatch(MainForm& mf) {
    if (mf.ws.BatchModeFlag) RunCommandLineBatch(mf);
    // RunCommandLineBatch lowers the flag too; this covers a start on which it was not called.
    // Being the last step, the batch finds all other state prepared.
    mf.ws.BatchModeFlag = false;
}

using Step = void (*)(MainForm&);
// The order of the table is the order of execution, and FormCreateStepNames reports the same
// order. Some steps rely on earlier ones: PlaceWindow on RestoreSettingsFile, AllocateLayerPlanes
// on ChooseProcessingArea, ReportRawDecoder on StartLibraries, RunStartupBatch on
// ReadCommandLineFile. A new step has to go behind those whose results it reads.
const std::vector<std::pair<std::string, Step>>& steps() {
    static const std::vector<std::pair<std::string, Step>> s = {
        {"StartLibraries", StartLibraries},
        {"OpenSidePages", OpenSidePages},
        {"RegisterImageFormats", RegisterImageFormats},
        {"CheckScreenDepth", CheckScreenDepth},
        {"MarkAboutTab", MarkAboutTab},
        {"TakeCommandLine", TakeCommandLine},
        {"FillLanguageList", FillLanguageList},
        {"SelectStartItems", SelectStartItems},
        {"FillVideoCompressors", FillVideoCompressors},
        {"SetQualityFlags", SetQualityFlags},
        {"AllocateStartBuffers", AllocateStartBuffers},
        {"SetColourWeights", SetColourWeights},
        {"FindWaveletPresets", FindWaveletPresets},
        {"WriteTranslationKeys", WriteTranslationKeys},
        {"AppDirFromArguments", AppDirFromArguments},
        {"WarnDriveRoot", WarnDriveRoot},
        {"PresetWaveletDialogs", PresetWaveletDialogs},
        {"LoadLayouts", LoadLayouts},
        {"HideStartPanels", HideStartPanels},
        {"RestoreSettingsFile", RestoreSettingsFile},
        {"PlaceWindow", PlaceWindow},
        {"OpenRecentFiles", OpenRecentFiles},
        {"RepairQualityMethods", RepairQualityMethods},
        {"ResetDarkFlatAndPanels", ResetDarkFlatAndPanels},
        {"RunUpdateNotice", RunUpdateNotice},
        {"ChooseProcessingArea", ChooseProcessingArea},
        {"WriteSettingsFile", WriteSettingsFile},
        {"SetProcessControls", SetProcessControls},
        {"AllocateLayerPlanes", AllocateLayerPlanes},
        {"SelectResampleMethod", SelectResampleMethod},
        {"CreateCurves", CreateCurves},
        {"SetVideoDefaults", SetVideoDefaults},
        {"BuildWaveletKernels", BuildWaveletKernels},
        {"ReadFileSettings", ReadFileSettings},
        {"ReportRawDecoder", ReportRawDecoder},
        {"ResetGamma", ResetGamma},
        {"SetAlignBox", SetAlignBox},
        {"ResetSourceFlags", ResetSourceFlags},
        {"ResetRenderControls", ResetRenderControls},
        {"PresetSourceDialog", PresetSourceDialog},
        {"ResetFrameTables", ResetFrameTables},
        {"ReadCommandLineFile", ReadCommandLineFile},
        {"FillLog10Table", FillLog10Table},
        {"ResetFFTSize", ResetFFTSize},
        {"ApplyLanguage", ApplyLanguage},
        {"ResetStatusAndOptions", ResetStatusAndOptions},
        {"EndInitialising", EndInitialising},
        {"RunStartupBatch", RunStartupBatch},
    };
    return s;
}

}  // namespace

MainForm::MainForm(Workspace& w, WindowShell& s, StartupOptions o) : ws(w), shell(s), options(std::move(o)) {
    // Raised before the first control is touched, so handlers can tell start-up from user action.
    // Folders and settings registry follow before the two assemble calls, which can then rely on
    // them. The start-up steps are not run here but by FormCreate.
    ws.FormInitializing = true;
    if (!options.currentDir.empty()) ws.currentDir = options.currentDir;
    ws.AppDir = ws.currentDir;
    ws.ui.settings.DirectoryListBox1.SetText(ws.currentDir.string());
    ws.SettingsRegistry = std::make_shared<SettingsStore>(options.configDir.empty() ? SettingsStore::DefaultFolder()
                                                                                    : options.configDir);
    AssembleWorkspace(ws);
    AssembleMainForm(*this);
}

std::filesystem::path MainForm::ArgumentPath(const std::string& text) const {
    const auto p = PathFromText(text);
    // A relative name is resolved against the workspace's current folder, not that of the process:
    // "night.o5b" with /data as current folder gives /data/night.o5b.
    return p.is_absolute() ? p : ws.currentDir / p;
}

const std::vector<std::string>& FormCreateStepNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const auto& s : steps()) n.push_back(s.first);
        return n;
    }();
    return names;
}

void FormCreate(MainForm& mf) {
    // Controls whose operation is not installed stay disabled whatever the steps set.
    ApplyAvailability(mf.ws, mf.ops);
    // A step that throws ends start-up there; the window still opens.
    for (const auto& [name, step] : steps()) {
        // Recorded before the step runs, so after an exception the last name is that of the step
        // that failed.
        mf.StepsRun.push_back(name);
        step(mf);
    }
}

void RunCommandLineBatch(MainForm& mf) {
    Workspace& ws = mf.ws;
    mf.shell.ShowWindow();
    ws.Loaded_Image.Changed();
    ws.stack.MultiPointMode = false;
    std::error_code ec;
    // The error code is ignored on purpose: a file that does not exist is no obstacle to the
    // batch.
    std::filesystem::remove(ws.cacheDir / "temp.oap", ec);
    if (ws.BatchModeFlag && LowerCase(ExtensionOf(ws.BatchArgument)) == ".o5b") {
        const auto script = mf.ArgumentPath(ws.BatchArgument);
        if (std::vector<std::string> lines; ReadBatchFile(script, lines)) {
            ws.ui.main.Batchprocess.SetLines(std::move(lines));
            // Set once the script has been read and before it is started. If reading fails it
            // stays false, and CommandLineScriptStatus reports that.
            mf.CommandLineScriptRan = true;
            call(mf.ops.batchrunClick);
        }
    }
    ws.BatchModeFlag = false;
}

bool NamesCommandLineScript(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return false;
    const std::string ext = LowerCase(ExtensionOf(arguments[0]));
    // An .oco file counts only as the sole argument, matching the condition in
    // ReadCommandLineFile, while an .o5b script may be followed by others. So "a.O5B x" is true
    // and "a.oco x" is false.
    return ext == ".o5b" || (ext == ".oco" && arguments.size() == 1);
}

int CommandLineScriptStatus(const MainForm& mf, std::ostream& err) {
    const BatchState& b = mf.ws.batch;
    // Tested first, because a script that was never started leaves nothing meaningful in the batch
    // state. Each of the three failures writes its reason to err and gives 2; a script that ran
    // through gives 0.
    if (!mf.CommandLineScriptRan) {
        err << "The batch script named on the command line cannot be read";
        if (mf.CommandLineArgs.size() > 1) err << ": " << mf.CommandLineArgs[1];
        err << std::endl;
        return 2;
    }
    if (!b.StopMessage.empty()) {
        err << b.StopMessage << std::endl;
        return 2;
    }
    // A resume line above 0 means that the batch is waiting at a pause, which nobody is there to
    // end, so it counts as incomplete.
    if (b.BatchResumeLine > 0) {
        err << "Batch paused at line " << b.BatchResumeLine << " \"PAUSE\": the lines after it did not run" << std::endl;
        return 2;
    }
    return 0;
}

}  // namespace orbelune
