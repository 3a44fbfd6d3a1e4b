/*
 * Runs the start-up sequence FormCreate on an App built over two temporary folders, then checks
 * what it leaves in the workspace, the controls, the window shell and the files on disk. Tests
 * that need stored settings write orbelune.ini in the work folder or registry.ini in the config
 * folder before FormCreate, since that call reads them. Python's configparser serves as a second
 * reader and writer, so the file format is not judged by the program's own parser alone. The last
 * tests leave FormCreate out and call the dialog index map and the form value storage directly.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/core/FormStorage.h"
#include "app/core/RegistryFiles.h"
#include "appcore/AppFixture.h"
#include "platform/IniFile.h"

using namespace orbelune;
using namespace orbelune::test;

namespace {

// Binary mode keeps "\n" and "\r\n" exactly as the test spells them. The stream is a temporary
// that closes at the end of the statement, so the file is complete before start-up or Python opens
// it.
void writeText(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Prints "section|key|value" for every value of an INI file, read by Python's configparser.
std::string pythonIniDump(const std::filesystem::path& file) {
    // Strict mode makes a repeated section or key an error, and the raw parser leaves "%" in
    // values alone. Setting optionxform to str keeps the case of the keys, which configparser
    // would otherwise turn to lower case.
    const auto r = runPython(R"(import configparser, sys
c = configparser.RawConfigParser(strict=True)
c.optionxform = str
with open(sys.argv[1], encoding="utf-8") as f:
    c.read_file(f)
for s in c.sections():
    for k, v in c.items(s):
        print(s + "|" + k + "|" + v)
)",
                             {file.string()});
    // An ASSERT cannot stand in a function that returns a value, so a failed script is only
    // recorded here and the caller goes on with whatever was printed.
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
}

// Declare this ahead of the App in a test: locals are destroyed in reverse order, so the folders
// then outlive the App that works in them.
struct StartFolders {
    TempDir work, config;
};

}  // namespace

TEST(Startup, FirstStartInAnEmptyFolderGivesTheStartValues) {
    StartFolders d;
    App app(d.work.path(), d.config.path());
    Workspace& ws = *app.ws;
    std::vector<std::string> order;
    std::vector<bool> initialising;
    // The returned handler copies name, because the parameter is gone once record returns, but
    // reads the workspace by reference. FormInitializing is therefore sampled when the handler
    // runs, and order and initialising grow in step, entry for entry.
    auto record = [&](const char* name) {
        return [&, name] {
            order.push_back(name);
            initialising.push_back(ws.FormInitializing);
        };
    };
    // In place of the quality module's handler, so the flags stay as start-up set them.
    app.ui().align.QualityMethodCombo.OnChange.clear();
    app.ui().align.QualityMethodCombo.OnChange.connect(record("ChangeQualityMethod"));
    ws.ChangeTabPagesHook = record("Change_TabPages");
    std::vector<int> fftSizes;
    ws.SetFFTSizeHook = [&](int n) { fftSizes.push_back(n); };
    ASSERT_TRUE(ws.FormInitializing);

    FormCreate(*app.mf);

    // The first check compares the steps run with the published list, in order. It would still
    // pass if a step vanished from both, which is why the size of the list is fixed as well.
    EXPECT_EQ(app.mf->StepsRun, FormCreateStepNames());
    EXPECT_EQ(FormCreateStepNames().size(), 48u);
    // Option handlers ran while initialising; the page logic after it was cleared.
    ASSERT_EQ(order, (std::vector<std::string>{"ChangeQualityMethod", "Change_TabPages"}));
    EXPECT_EQ(initialising, (std::vector<bool>{true, false}));
    EXPECT_FALSE(ws.FormInitializing);
    EXPECT_FALSE(ws.BatchModeFlag);
    // Repeats count here: start-up has to set the size exactly twice, with 128 each time.
    EXPECT_EQ(fftSizes, (std::vector<int>{128, 128}));

    EXPECT_EQ(ws.AppDir, d.work.path());
    EXPECT_EQ(ws.work.BmpFileHeaderSize, 14);
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(ws.reg.APEnabled[i]) << i;
    EXPECT_EQ(ws.stack.DrizzleFactor, 2.0f);
    EXPECT_EQ(ws.stack.ResampleFactor, 2.0f);
    EXPECT_EQ(ws.WorkStage, 0);
    EXPECT_EQ(ws.MaxTabPage, 0);
    EXPECT_EQ(ws.ProgStatus, 0);
    EXPECT_TRUE(ws.regState.QualClassic);
    EXPECT_FALSE(ws.regState.QualHumanVisual || ws.regState.QualFiltered || ws.regState.QualLocalContrast ||
                 ws.regState.QualGradient || ws.regState.QualDeviation || ws.regState.QualUserDLL ||
                 ws.regState.QualGradient2 || ws.regState.QualBlurDif);
    EXPECT_EQ(ws.stack.FilterKernel, (TFilterKernel{9, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(ws.stack.SourceDetails.LRGBWeights, (std::array<float, 3>{0.299f, 0.587f, 0.114f}));
    EXPECT_EQ(ws.regState.LuminanceWeights, (std::array<float, 3>{0.299f, 0.587f, 0.114f}));
    // The sliders hold the weights in thousandths: 0.299 becomes 299, and the three positions add
    // up to 1000.
    EXPECT_EQ(app.ui().settings.RedLRGBSlider.Position(), 299);
    EXPECT_EQ(app.ui().settings.GreenLRGBSlider.Position(), 587);
    EXPECT_EQ(app.ui().settings.BLueLRGBSlider.Position(), 114);
    EXPECT_EQ(ws.work.ColourBalance, (std::array<double, 3>{1.0, 1.0, 1.0}));
    EXPECT_EQ(ws.work.ProcessingAreaSize, 512);
    EXPECT_EQ(ws.work.TileWidth, 512);
    EXPECT_EQ(ws.work.TileHeight, 512);
    EXPECT_EQ(ws.src.AviFileName, "none");
    EXPECT_EQ(ws.work.CursorBox.X, -1);
    EXPECT_EQ(ws.work.CursorBox.Y, -1);
    // FFT_Group starts on "128": the box sits at 176 - 64, 144 - 64.
    EXPECT_EQ(ws.regState.AlignBoxLeft, 112);
    EXPECT_EQ(ws.regState.AlignBoxTop, 80);
    EXPECT_EQ(ws.regState.AlignCentreX, 0);
    EXPECT_EQ(ws.stack.StackCentreY, 0);
    EXPECT_EQ(ws.work.StretchMin, 0);
    EXPECT_EQ(ws.work.StretchMax, 255.0);
    EXPECT_EQ(ws.work.StretchBaseMax, 255.0);
    auto& set = app.ui().settings;
    for (const form::TrackBar* s : {&set.Layer1Slider, &set.Layer2slider, &set.Layer3slider, &set.layer4slider,
                                    &set.Layer5slider, &set.Layer6slider})
        EXPECT_EQ(s->Position(), 10) << s->Name;
    EXPECT_EQ(app.ui().settings.ContrastSlider.Position(), 250);
    EXPECT_EQ(app.ui().settings.Brightnessslider.Position(), 0);
    EXPECT_EQ(app.ui().settings.Gamma1spin.Value(), 1.0);
    for (const form::CheckBox* s : {&set.ShowLayer1, &set.Showlayer2, &set.Showlayer3, &set.Showlayer4,
                                    &set.Showlayer5, &set.Showlayer6})
        EXPECT_TRUE(s->Checked()) << s->Name;
    // Entry i holds log10(i), so 1000 gives 3. The table needs 65537 entries for index 65536 to be
    // valid, and the ASSERT stops the test before a shorter table is read past its end.
    ASSERT_EQ(ws.work.Log10Table.size(), 65537u);
    EXPECT_FLOAT_EQ(ws.work.Log10Table[1], 0.0f);
    EXPECT_FLOAT_EQ(ws.work.Log10Table[1000], 3.0f);
    EXPECT_FLOAT_EQ(ws.work.Log10Table[65536], static_cast<float>(std::log10(65536.0)));
    // These two are ASSERTs because the checks below index entries 99 and 0 directly.
    ASSERT_EQ(ws.reg.FrameRecords.size(), 100u);
    ASSERT_EQ(ws.reg.Ranking.size(), 100u);
    EXPECT_EQ(ws.reg.FrameRecords[99].OptimizerGain, 90.0f);
    EXPECT_EQ(ws.reg.FrameRecords[0].Blocks[0].Quality, 0.0f);
    // Buffers of the 2 x 2 start size, layer planes of the processing area.
    EXPECT_EQ(ws.StackPlanes[0].width(), 12);
    EXPECT_EQ(ws.SigmaPlane.height(), 12);
    EXPECT_EQ(ws.ProcessedImage48.Width(), 3);
    EXPECT_EQ(ws.MonoFramePlane.width(), 2);
    // 517 is the processing area of 512 plus 5; the held area of 256 gives 261 by the same sum.
    EXPECT_EQ(ws.work.LayerPlanes[20].width(), 517);
    // Quality list: the seven names, the stored choice ("Gradient2").
    EXPECT_EQ(app.ui().align.QualityMethodCombo.Items().size(), 7u);
    // "Gradient2" is index 5 of the list, the same number that the first start stores as
    // CopyAlignmethods_ItemIndex.
    EXPECT_EQ(app.ui().align.QualityMethodCombo.Text(), "Gradient2");
    EXPECT_EQ(app.ui().source.Addbitmapdialog.Title, "Open file(s)");
    EXPECT_EQ(app.ui().main.Tab_pages.TabColours[5], 0xC0DCC0u);
    // No RAW decoder: reported, and RAW cannot be chosen.
    EXPECT_TRUE(app.host.shownText("Cannot open Orbelune_DCRAW.DLL file.\n\r RAW processing disabled"));
    EXPECT_EQ(app.ui().source.Addbitmapdialog.FilterIndex, 0);
    EXPECT_EQ(app.host.statusText[2], "");
    EXPECT_EQ(app.host.statusText[3], "");
}

TEST(Startup, FirstStartWritesTheSettingsDefaultsThatPythonReads) {
    StartFolders d;
    App app(d.work.path(), d.config.path());
    FormCreate(*app.mf);

    const std::string registry = pythonIniDump(d.config / "registry.ini");
    const std::string dir = d.work.path().string();
    // The line end added to each search text fixes where the value stops, so "AVI" would not be
    // found in a longer value that merely begins with it.
    for (const std::string& line : std::vector<std::string>{"Files|Dir|" + dir, "Files|SaveDir|" + dir, std::string("Files|Lasttype|AVI"),
                                   std::string("Files|Laststacksavetype|BMP"), std::string("Files|Lastwaveletsavetype|BMP"),
                                   std::string("Files|LastDarkFlattype|BMP"), std::string("Files|LastReferencetype|BMP"),
                                   std::string("Files|LastResizetype|BMP")})
        EXPECT_NE(registry.find(line + "\n"), std::string::npos) << line << "\n" << registry;
    // The two mask keys are not among the defaults written at a first start. The dump keeps the
    // case of the keys, so the lower-case "l" in the second name matters.
    EXPECT_EQ(registry.find("LastSaveMask"), std::string::npos);
    EXPECT_EQ(registry.find("LastloadMask"), std::string::npos);

    const std::string stored = pythonIniDump(d.work / "orbelune.ini");
    // One value prints as one line, so 64 line ends are the 62 stored properties plus ShowCmd and
    // NormPos. Adding or removing a stored property changes this number.
    EXPECT_EQ(std::count(stored.begin(), stored.end(), '\n'), 64) << stored;   // 62 values and the placement
    for (const std::string& line : std::vector<std::string>{"Form|ShowCmd|1", "Form|NormPos|0,0,1024,768", "Form|LevelStep_Value|1",
                                   "Form|Processarea_Text|512", "Form|Processarea_ItemIndex|2",
                                   "Form|Autoprocessbox_Alignment|taRightJustify", "Form|Trackobject_Checked|True",
                                   "Form|ProjectSounds_Checked|False", "Form|ResampleSpin_Value|2",
                                   "Form|CopyAlignmethods_ItemIndex|5", "Form|Languagebox_Text|Languagebox"})
        EXPECT_NE(stored.find(line + "\n"), std::string::npos) << line << "\n" << stored;
}

namespace {

// A value for each stored property that is not its start value.
std::string changedValue(const std::string& prop, const std::string& now) {
    // Keeps the part after the dot: "Trackobject.Checked" gives "Checked". Without a dot, find
    // returns npos, adding 1 wraps to 0, and the whole name stays.
    const std::string p = prop.substr(prop.find('.') + 1);
    if (p == "Checked") return now == "True" ? "False" : "True";
    if (p == "Alignment") return "taLeftJustify";
    // The properties named in full have to come before the general ItemIndex rule, which would
    // give Processarea.ItemIndex 1 instead of 3.
    if (prop == "Processarea.Text") return "256";
    if (prop == "Processarea.ItemIndex") return "3";
    if (prop == "Languagebox.Text") return "lang_de";
    if (prop == "VersionNo.Caption") return "http://127.0.0.1/versionno.txt";
    if (prop == "ResampleSpin.Value") return "1.5";
    if (prop == "SearchArea.Value") return "7";
    if (p == "ItemIndex") return now == "1" ? "0" : "1";
    // A start value of "50" becomes "53". std::stoi throws on text that does not begin with a
    // number and drops a fraction, so a new stored property of either kind needs its own line
    // above.
    return std::to_string(std::stoi(now) + 3);   // integer spins, inside their ranges
}

}  // namespace

TEST(Startup, SecondStartRestoresTheStoredValuesWrittenByPython) {
    StartFolders d;
    // changedValue stores "lang_de" as the language, and this file gives that name something to
    // match in the work folder.
    writeText(d.work / "lang_de.txt", "[Translations]\n");
    std::map<std::string, std::string> expected;
    {
        // The first start creates orbelune.ini and supplies the start values from which the
        // changed ones are made. The block destroys this App before Python edits the file and the
        // second App opens the same folders.
        App first(d.work.path(), d.config.path());
        FormCreate(*first.mf);
        for (const auto& prop : StoredProperties()) {
            const std::string now = *StoredValue(first.form(), prop);
            expected[prop] = changedValue(prop, now);
        }
    }
    // Python rewrites the file with its own layout ("key = value").
    std::string assignments;
    // The script unpacks each line into exactly two parts at the tab, so neither a key nor a value
    // may contain a tab or a line break.
    for (const auto& [prop, value] : expected) assignments += StorageKey(prop) + "\t" + value + "\n";
    const std::string list = (d.work / "changes.txt").string();
    writeText(list, assignments);
    // configparser's read passes over a missing file without an error, but set then raises because
    // there is no "Form" section. A first start that wrote nothing thus shows up as a non-zero
    // status.
    const auto r = runPython(R"(import configparser, sys
c = configparser.RawConfigParser()
c.optionxform = str
c.read(sys.argv[1], encoding="utf-8")
for line in open(sys.argv[2], encoding="utf-8"):
    k, v = line.rstrip("\n").split("\t")
    c.set("Form", k, v)
with open(sys.argv[1], "w", encoding="utf-8") as f:
    c.write(f)
)",
                             {(d.work / "orbelune.ini").string(), list});
    ASSERT_EQ(r.status, 0) << r.output;

    App second(d.work.path(), d.config.path());
    FormCreate(*second.mf);
    for (const auto& [prop, value] : expected) EXPECT_EQ(*StoredValue(second.form(), prop), value) << prop;
    // The held processing area of "256" gives tiles of 256; "Automatic" language picked lang_de.
    EXPECT_EQ(second.ws->work.ProcessingAreaSize, 256);
    EXPECT_EQ(second.ws->work.TileWidth, 256);
    EXPECT_EQ(second.ui().main.Languagebox.ItemIndex(), 0);
    // CopyAlignmethods.ItemIndex started at 5, which changedValue turned into 1, and the quality
    // list shows that same choice.
    EXPECT_EQ(second.ui().align.QualityMethodCombo.ItemIndex(), 1);
}

TEST(Startup, ProcessingAreaFollowsTheStoredTextOnlyWhenHeld) {
    for (const bool held : {true, false}) {
        StartFolders d;
        // Only these two keys are present, so the other properties keep their start values and the
        // Hold box alone decides between 256 and 512.
        writeText(d.work / "orbelune.ini", std::string("[Form]\r\nProcessarea_Text=256\r\nHoldprocesarea_Checked=") +
                                               (held ? "True" : "False") + "\r\n");
        App app(d.work.path(), d.config.path());
        FormCreate(*app.mf);
        EXPECT_EQ(app.ws->work.TileWidth, held ? 256 : 512) << held;
        EXPECT_EQ(app.ws->work.TileHeight, held ? 256 : 512) << held;
        EXPECT_EQ(app.ws->work.LayerPlanes[0].width(), (held ? 256 : 512) + 5) << held;
    }
}

TEST(Startup, WindowPlacementFromTheStoredTexts) {
    struct Case {
        std::string showCmd, normPos;
        bool maximized;
        WindowPlacement expected;
    };
    // normPos gives left, top, right and bottom, and expected lists them in that order after its
    // first number. The two corrections differ: an edge beyond the 1920 x 1080 screen is cut,
    // which shrinks the window, while a top of -30 moves the whole window down by 30, so bottom
    // 570 becomes 600 and the height stays 600. For "3" the window is maximized and the start
    // placement 0,0,1024,768 stays, as it also does for "0" and "2".
    const Case cases[] = {
        {"3", "10,20,800,600", true, {3, 0, 0, 1024, 768}},
        {"1", "10,20,810,620", false, {1, 10, 20, 810, 620}},
        {"1", "1920,20,2500,600", false, {1, 0, 0, 1024, 768}},   // left edge beyond the screen: not applied
        {"1", "1500,100,2500,1300", false, {1, 1500, 100, 1920, 1080}},   // cut at the right and bottom edges
        {"1", "10,-30,810,570", false, {1, 10, 0, 810, 600}},     // a negative top becomes 0
        {"0", "10,20,810,620", false, {1, 0, 0, 1024, 768}},
        {"2", "0", false, {1, 0, 0, 1024, 768}},
    };
    for (const auto& c : cases) {
        StartFolders d;
        writeText(d.work / "orbelune.ini", "[Form]\nShowCmd=" + c.showCmd + "\nNormPos=" + c.normPos + "\n");
        App app(d.work.path(), d.config.path());
        FormCreate(*app.mf);
        const auto& p = app.shell.placement;
        EXPECT_EQ(app.shell.maximized, c.maximized) << c.normPos;
        EXPECT_EQ(p.Left, c.expected.Left) << c.showCmd << " " << c.normPos;
        EXPECT_EQ(p.Top, c.expected.Top) << c.normPos;
        EXPECT_EQ(p.Right, c.expected.Right) << c.normPos;
        EXPECT_EQ(p.Bottom, c.expected.Bottom) << c.normPos;
    }
}

TEST(Startup, QualityListRestoredWithTheDeveloperItemsIsCutToSeven) {
    StartFolders d;
    App app(d.work.path(), d.config.path());
    // The list has to be replaced before FormCreate, so that start-up finds these items instead of
    // the usual ones and must itself bring the list to seven.
    app.ui().align.QualityMethodCombo.SetItems(app.ui().settings.CopyAlignmethods.Items());
    FormCreate(*app.mf);
    const auto& items = app.ui().align.QualityMethodCombo.Items();
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items.back(), "BlurDif");
    // The choice survives the cut because index 5 lies within the seven entries, 0 to 6.
    EXPECT_EQ(app.ui().align.QualityMethodCombo.ItemIndex(), 5);
}

TEST(Startup, FilesSectionPresetsEachDialogWithItsOwnMap) {
    StartFolders d;
    TempDir source;
    writeText(d.config / "registry.ini",
              "[Files]\nDir=" + source.path().string() + "\nSaveDir=/no/such/folder\nLasttype=MPEG\n"
              "Laststacksavetype=TIF\nLastwaveletsavetype=TIF\nLastDarkFlattype=FTR\nLastReferencetype=JPG\n"
              "LastResizetype=PNG\nLastSaveMask=PNG\nLastloadMask=PNG\n");
    App app(d.work.path(), d.config.path());
    // Replaced before FormCreate so that start-up finds a RAW decoder. The message about the
    // missing file then stays away, and the source dialog keeps index 1 for "MPEG".
    app.mf->ops.LoadRawDLL = [] { return true; };
    FormCreate(*app.mf);
    auto& set = app.ui().settings;
    auto& dialog = app.ui().source.Addbitmapdialog;
    EXPECT_EQ(set.DirectoryListBox1.Text(), source.path().string());
    EXPECT_EQ(dialog.InitialDir, source.path().string());
    // The stored folder is handed on as it is, although it does not exist.
    EXPECT_EQ(set.StackSaveDialog.InitialDir, "/no/such/folder");
    EXPECT_EQ(dialog.FilterIndex, 1);
    // The same type has a different number in each dialog: "TIF" is 6 here and 4 in the wavelet
    // dialog, and "PNG" is 3 for resizing and 2 for masks.
    EXPECT_EQ(set.StackSaveDialog.FilterIndex, 6);
    EXPECT_EQ(set.WaveletSave.FilterIndex, 4);
    EXPECT_EQ(set.OpenDialog.FilterIndex, 2);
    EXPECT_EQ(set.Resize_SaveDialog.FilterIndex, 3);
    EXPECT_EQ(set.MaskSaveDialog.FilterIndex, 2);
    // The reference type says 3, the mask says 2: the mask is applied last.
    EXPECT_EQ(set.OpenPictureDialog1.FilterIndex, 2);
    EXPECT_FALSE(app.host.shownText("Orbelune_DCRAW"));
}

TEST(Startup, FilterIndexMapsDifferPerDialog) {
    struct Case {
        TypeDialog dialog;
        const char* type;
        int index;
    };
    // Indices count from 1, and 0 means that the dialog has no entry for the type, as with "XYZ"
    // or a "TIF" reference. Several names may share an index: the three video types give 1, and
    // the mask dialogs treat "none" like "BMP".
    const Case cases[] = {
        {TypeDialog::Source, "AVI", 1},        {TypeDialog::Source, "MPG", 1},      {TypeDialog::Source, "MPEG", 1},
        {TypeDialog::Source, "BMP", 2},        {TypeDialog::Source, "FIT", 3},      {TypeDialog::Source, "JPG", 4},
        {TypeDialog::Source, "TIF", 5},        {TypeDialog::Source, "PNG", 6},      {TypeDialog::Source, "SER", 7},
        {TypeDialog::Source, "RAW", 8},        {TypeDialog::Source, "XYZ", 0},      {TypeDialog::StackSave, "BMP", 1},
        {TypeDialog::StackSave, "JPG", 2},     {TypeDialog::StackSave, "FIT", 3},   {TypeDialog::StackSave, "TIF", 6},
        {TypeDialog::StackSave, "PNG", 7},     {TypeDialog::WaveletSave, "FIT", 3}, {TypeDialog::WaveletSave, "TIF", 4},
        {TypeDialog::WaveletSave, "PNG", 5},   {TypeDialog::DarkFlat, "BMP", 1},    {TypeDialog::DarkFlat, "FTR", 2},
        {TypeDialog::DarkFlat, "FIT", 3},      {TypeDialog::DarkFlat, "PNG", 4},    {TypeDialog::Reference, "BMP", 1},
        {TypeDialog::Reference, "PNG", 2},     {TypeDialog::Reference, "JPG", 3},   {TypeDialog::Reference, "TIF", 0},
        {TypeDialog::ResizeSave, "JPG", 2},    {TypeDialog::ResizeSave, "PNG", 3},  {TypeDialog::MaskSave, "none", 1},
        {TypeDialog::MaskSave, "BMP", 1},      {TypeDialog::MaskSave, "PNG", 2},    {TypeDialog::MaskLoad, "none", 1},
        {TypeDialog::MaskLoad, "PNG", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilterIndexForType(c.dialog, c.type), c.index) << static_cast<int>(c.dialog) << " " << c.type;
}

TEST(FormStorage, WorkFilesKeepTheProgramsOwnSettings) {
    ScriptedHost host;
    Workspace ws(host);
    IniFile ini;
    ini.LoadFromText("[Form]\nVersionNo_Caption=http://elsewhere\nLanguagebox_Text=lang_xx\nAutolanguage_Checked=True\n"
                     "Colourstack_Checked= True \nSeamWidths_Value=9\nLevelStep_Value=not a number\n");
    // 4 differs from the start value 1, so the check below can tell a value that was left alone
    // from one that was reset.
    ws.ui.settings.LevelStep.SetValue(4);
    const int applied = RestoreStoredValues(ws.form, ini, FormSection, StoredProperties(), FormValueSource::WorkFile);
    // Six keys are in the text, but only Colourstack, whose blanks around "True" are ignored, and
    // SeamWidths are applied. Three belong to the program's own settings and are passed over for a
    // work file, and the LevelStep text is not a number.
    EXPECT_EQ(applied, 2);
    EXPECT_EQ(ws.ui.main.VersionNo.Caption(), "");
    EXPECT_EQ(ws.ui.main.Languagebox.Text(), "Languagebox");
    EXPECT_FALSE(ws.ui.main.Autolanguage.Checked());
    EXPECT_TRUE(ws.ui.source.Colourstack.Checked());
    EXPECT_EQ(ws.ui.stack.SeamWidths.AsInteger(), 9);
    EXPECT_EQ(ws.ui.settings.LevelStep.AsInteger(), 4);   // unfit value: kept
    EXPECT_EQ(ws.ui.settings.Refframes.AsInteger(), 50);  // missing key: kept

    // The same text read as the settings file now sets the three properties that the work file
    // could not touch.
    RestoreStoredValues(ws.form, ini, FormSection, StoredProperties(), FormValueSource::SettingsFile);
    EXPECT_EQ(ws.ui.main.VersionNo.Caption(), "http://elsewhere");
    EXPECT_EQ(ws.ui.main.Languagebox.Text(), "lang_xx");
    EXPECT_TRUE(ws.ui.main.Autolanguage.Checked());
}

TEST(FormStorage, FloatsAreWrittenWithAPointWhateverTheLocale) {
    ScriptedHost host;
    Workspace ws(host);
    ws.ui.stack.ResampleSpin.SetValue(1.5);
    // A fraction is kept as it is, while a whole value is stored without a point: the first start
    // writes 2 for this same spin.
    EXPECT_EQ(*StoredValue(ws.form, "ResampleSpin.Value"), "1.5");
    EXPECT_EQ(*StoredValue(ws.form, "Colourstack.Checked"), "False");
    // The dot of a property name becomes an underscore in the INI key, which is the form the
    // hand-written settings in these tests use.
    EXPECT_EQ(StorageKey("Autoprocessbox.Alignment"), "Autoprocessbox_Alignment");
}
