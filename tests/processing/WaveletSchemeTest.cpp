/*
 * Drives the save and load of wavelet schemes through the same buttons, batch entry and preset
 * list a user has, against real files in a temporary directory. A fixture sets the controls, a
 * scripted host answers the file and overwrite dialogs, and the tests compare the written text or
 * the controls after a load. Dialog answers have to be queued before the click or call that opens
 * the dialog. The parser is also tested alone on short texts, and a saved file is read back by
 * Python.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "processing/WaveletScheme.h"
#include "support/TestSupport.h"
#include "WaveletFixture.h"

using namespace orbelune;
using namespace orbelune::test;

namespace fs = std::filesystem;

namespace {

// The base builds the workspace and kernels first; this adds a directory of its own, so two
// fixtures in one test share no files.
struct SchemeFixture : WaveletFixture {
    TempDir dir;
    SchemeFixture() {
        ws.AppDir = dir.path();
        ws.currentDir = dir.path();
        // A load ends in a recomputation of the layers, which needs a stack to work on.
        SyntheticStack(ws, 64, 64);
    }
    // Index i stands for layer i + 1, so gauss()[5] is Gausslayer6.
    std::array<form::SpinEdit*, 6> gauss() {
        auto& v = ws.ui.wavelet;
        return {&v.Gausslayer1, &v.Gausslayer2, &v.Gausslayer3, &v.Gausslayer4, &v.Gausslayer5, &v.Gausslayer6};
    }
    // The values are picked for their rounding: 0.125 gives 12.5 and goes to the even 12, 0.127
    // gives 12.7 and goes to 13, and an increment of 0.5 goes to 0 in "step" while "stepvalue"
    // keeps 0.5.
    void setControls() {
        ws.ui.wavelet.Waveletscheme.SetItemIndex(1);
        ws.ui.wavelet.ConvolveMethod.SetItemIndex(1);
        ws.ui.settings.ShowLayer1.SetChecked(true);
        ws.ui.settings.Showlayer2.SetChecked(false);
        ws.ui.settings.Showlayer3.SetChecked(true);
        ws.ui.settings.LevelStep.SetValue(3);
        ws.ui.settings.Multiplicant.SetValue(0.5);
        ws.ui.settings.Layer1Slider.SetPosition(250);
        ws.ui.settings.Layer6slider.SetPosition(-20);
        gauss()[0]->SetValue(0.125);
        gauss()[1]->SetValue(0.127);
        gauss()[5]->SetValue(0.35);
    }
};

// Binary mode keeps the line ends as they are on disk, so a comparison covers the exact bytes.
std::string text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The keys in their sections and order; [Gauss] holds Round(100 w) with halves to even; the
// rounded "step" stays and the exact increment is what a load takes.
TEST(WaveletScheme, SavedKeysAndExactRoundTrip) {
    SchemeFixture fx;
    fx.setControls();
    fx.host.answerFile((fx.dir / "mine.owv").string());
    fx.ws.ui.batch.SaveSchembutton.Click();
    const std::string saved = text(fx.dir / "mine.owv");
    // Each search starts at the previous hit, which checks the order. It also ties a repeated key
    // to its section: once "[slider]" is found, "layer1=250" can only match after it.
    size_t at = 0;
    for (const char* piece : {"[scheme]", "itemindex=1", "initial=3", "step=0", "stepvalue=0.5", "[method]",
                              "itemindex=1", "[checkbox]", "layer1=1", "layer2=0", "layer3=1", "[slider]", "layer1=250",
                              "layer6=-20", "[Gauss]", "layer1=12", "layer2=13", "layer6=35"}) {
        const size_t next = saved.find(piece, at);
        ASSERT_NE(next, std::string::npos) << piece << " in\n" << saved;
        at = next;
    }

    // A second workspace that never had setControls run, so the values below can only come from
    // the file.
    SchemeFixture other;
    fs::copy_file(fx.dir / "mine.owv", other.dir / "mine.owv");
    other.host.answerFile((other.dir / "mine.owv").string());
    other.ws.ui.batch.Loadschemebutton.Click();
    EXPECT_EQ(other.ws.ui.wavelet.Waveletscheme.ItemIndex(), 1);
    EXPECT_EQ(other.ws.ui.wavelet.ConvolveMethod.ItemIndex(), 1);
    EXPECT_TRUE(other.ws.ui.settings.ShowLayer1.Checked());
    EXPECT_FALSE(other.ws.ui.settings.Showlayer2.Checked());
    EXPECT_EQ(other.ws.ui.settings.LevelStep.Value(), 3);
    // Taking "step" would give 0 here.
    EXPECT_EQ(other.ws.ui.settings.Multiplicant.Value(), 0.5);
    EXPECT_EQ(other.ws.ui.settings.Layer1Slider.Position(), 250);
    EXPECT_EQ(other.ws.ui.settings.Layer6slider.Position(), -20);
    // The file holds hundredths, so 0.125 comes back as 12 / 100; the weights are the one part
    // that loses digits.
    EXPECT_DOUBLE_EQ(other.gauss()[0]->Value(), 0.12);
    EXPECT_DOUBLE_EQ(other.gauss()[1]->Value(), 0.13);
    // The load records itself as a batch line with the bare file name, though the dialog gave a
    // full path.
    EXPECT_EQ(other.ws.ui.main.BatchMemo.Lines().back(), "LOADWVS mine.owv");
}

// What a reader takes from files that lack keys or sections, or hold unfit values.
TEST(WaveletScheme, ReadDefaultsAndUnfitValues) {
    struct Case {
        const char* name;
        const char* text;
        SchemeSettings expected;
    };
    // Each expectation starts from the struct's own defaults and changes only what its text should
    // change.
    SchemeSettings defaults;
    SchemeSettings noBoxes = defaults;
    noBoxes.Scheme = 1;
    noBoxes.Initial = 4;
    noBoxes.Step = 2;
    SchemeSettings rounded = defaults;
    // Without "stepvalue" the rounded step is used, and "[Scheme]" and "STEP" match whatever their
    // case.
    rounded.Step = 1;
    SchemeSettings bad = defaults;
    // An unreadable number in layer1 reads as 10, while an absent key leaves the default. Scheme 7
    // and a step of nan fall back to the defaults.
    bad.Gauss[0] = 10;
    for (const Case& c : {Case{"empty", "", defaults},
                          Case{"no checkbox section", "[scheme]\nitemindex=1\ninitial=4\nstep=2\n", noBoxes},
                          Case{"only the rounded step", "[Scheme]\nSTEP=1\n", rounded},
                          Case{"unfit values", "[scheme]\nitemindex=7\nstepvalue=nan\n[Gauss]\nlayer1=x\n", bad}}) {
        SCOPED_TRACE(c.name);
        IniFile ini;
        ini.LoadFromText(c.text);
        const SchemeSettings s = ReadWaveletScheme(ini);
        EXPECT_EQ(s.Scheme, c.expected.Scheme);
        EXPECT_EQ(s.Method, c.expected.Method);
        EXPECT_EQ(s.Layers, c.expected.Layers);
        EXPECT_EQ(s.Initial, c.expected.Initial);
        EXPECT_EQ(s.Step, c.expected.Step);
        EXPECT_EQ(s.Sliders, c.expected.Sliders);
        EXPECT_EQ(s.Gauss, c.expected.Gauss);
    }
}

// A load sets every control under the lock and recomputes once; a missing file is told and
// changes nothing, from the button, the batch and the preset list alike.
TEST(WaveletScheme, LoadHoldsTheLockAndAMissingFileChangesNothing) {
    SchemeFixture fx;
    fx.setControls();
    fx.host.answerFile((fx.dir / "mine.owv").string());
    fx.ws.ui.batch.SaveSchembutton.Click();
    // Moved off the saved 250, so that the load really changes the slider and its handler runs.
    fx.ws.ui.settings.Layer1Slider.SetPosition(10);
    fx.ws.ui.settings.ShowLayer1.SetChecked(false);

    std::vector<bool> lockDuringChange;
    fx.ws.ui.settings.Layer1Slider.OnChange.connect([&] { lockDuringChange.push_back(fx.ws.wavelet.WaveletCalcLock); });
    fx.ws.LayersDirty = true;
    fx.host.answerFile((fx.dir / "mine.owv").string());
    EXPECT_EQ(LoadWscheme(fx.ws), BatchStep::Done);
    // One entry means one change of the slider, and its value that the lock was held at that
    // moment.
    EXPECT_EQ(lockDuringChange, std::vector<bool>{true});
    EXPECT_FALSE(fx.ws.wavelet.WaveletCalcLock);
    EXPECT_FALSE(fx.ws.LayersDirty);   // recomputed after the controls were set
    EXPECT_EQ(fx.ws.ui.settings.Layer1Slider.Position(), 250);

    // 40 is neither the saved 250 nor the earlier 10, so it shows that none of the failed loads
    // below touched the slider.
    fx.ws.ui.settings.Layer1Slider.SetPosition(40);
    const size_t recorded = fx.ws.ui.main.BatchMemo.Lines().size();
    fx.host.answerFile((fx.dir / "gone.owv").string());
    EXPECT_EQ(LoadWscheme(fx.ws), BatchStep::Failed);
    EXPECT_TRUE(fx.host.shownText("gone.owv"));
    fx.host.cancelFile();
    EXPECT_EQ(LoadWscheme(fx.ws), BatchStep::Cancelled);
    // In batch mode the name comes from the dialog's FileName, here a bare one, and no file answer
    // is queued.
    fx.ws.BatchModeFlag = true;
    fx.ws.ui.settings.loadwaveletdialog.FileName = "gone.owv";
    EXPECT_EQ(LoadWscheme(fx.ws), BatchStep::Failed);
    fx.ws.BatchModeFlag = false;
    fx.ws.ui.settings.WaveletChoice.SetItems({"mine.owv"});
    // Removed only after it was listed, so the chosen preset names a file that is gone.
    fs::remove(fx.dir / "mine.owv");
    fx.ws.ui.settings.WaveletChoice.SetItemIndex(0);
    WaveletChoiceChange(fx.ws);
    EXPECT_TRUE(fx.host.shownText("mine.owv"));
    EXPECT_EQ(fx.ws.ui.settings.Layer1Slider.Position(), 40);
    // Still ticked from the one load that succeeded.
    EXPECT_TRUE(fx.ws.ui.settings.ShowLayer1.Checked());
    EXPECT_EQ(fx.ws.ui.main.BatchMemo.Lines().size(), recorded);
}

// Saving over a file asks; No leaves it as it was.
TEST(WaveletScheme, OverwriteAsksFirst) {
    SchemeFixture fx;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // save looks at it.
    std::ofstream(fx.dir / "old.owv") << "[scheme]\ninitial=9\n";
    fx.host.answerFile((fx.dir / "old.owv").string());
    fx.host.answer(mrNo);
    fx.ws.ui.batch.SaveSchembutton.Click();
    EXPECT_EQ(text(fx.dir / "old.owv"), "[scheme]\ninitial=9\n");
    EXPECT_TRUE(fx.host.shownText("overwrite existing waveletsettings"));
    fx.host.answerFile((fx.dir / "old.owv").string());
    fx.host.answer(mrYes);
    fx.ws.ui.batch.SaveSchembutton.Click();
    // The old text had no such section, so finding it shows the file was replaced.
    EXPECT_NE(text(fx.dir / "old.owv").find("[Gauss]"), std::string::npos);
}

// Python's configparser reads a saved scheme (an independent INI reader).
TEST(WaveletScheme, ConfigparserReadsTheFile) {
    if (!toolAvailable(python())) GTEST_SKIP() << "independent tool missing: python3";
    SchemeFixture fx;
    fx.setControls();
    fx.host.answerFile((fx.dir / "mine.owv").string());
    fx.ws.ui.batch.SaveSchembutton.Click();
    const CommandResult r = runPython(
        "import configparser, sys\n"
        "c = configparser.ConfigParser()\n"
        "c.read(sys.argv[1])\n"
        "print(c.sections())\n"
        "print(c['scheme']['step'], c['scheme']['stepvalue'], c['Gauss']['layer1'], c['Gauss']['layer2'],"
        " c['checkbox']['layer3'], c['slider']['layer6'])\n",
        {(fx.dir / "mine.owv").string()});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("['scheme', 'method', 'checkbox', 'slider', 'Gauss']"), std::string::npos) << r.output;
    // In the order printed: the rounded step, the exact step, Gauss layers 1 and 2, the tick of
    // layer 3 and the slider of layer 6.
    EXPECT_NE(r.output.find("0 0.5 12 13 1 -20"), std::string::npos) << r.output;
}
