/*
 * Saves and loads the filter's spin edits through the panel's own buttons, with the file name and
 * the answers to questions queued on a scripted host before each click. FilterFileProperties()
 * supplies the names and their order, and the fixture cuts the two digits out of each name to
 * reach the control on the form, so files and controls are checked against the same list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/Assemble.h"
#include "app/core/FilterFile.h"
#include "model/Workspace.h"
#include "support/ScriptedHost.h"
#include "support/TestSupport.h"

using namespace orbelune;
using namespace orbelune::test;

namespace fs = std::filesystem;

namespace {

struct FilterFixture {
    ScriptedHost host;
    Workspace ws{host};
    TempDir dir;
    FilterFixture() {
        ws.AppDir = dir.path();
        ws.currentDir = dir.path();
        AssembleWorkspace(ws);
    }
    // The name has to be that of a spin edit on the form: a cast that does not fit gives null,
    // which is dereferenced here.
    form::SpinEdit& spin(const std::string& xy) { return *dynamic_cast<form::SpinEdit*>(ws.form.Find("Filter" + xy)); }
    void fill() {
        int v = 1;
        // Gives the values 1 to 25 in stored order, each different, so a value under the wrong key
        // is noticed. "Filter40.Value" has its digits at offset 6, which gives "40".
        for (const std::string& p : FilterFileProperties()) spin(p.substr(6, 2)).SetValue(v++);
    }
};

// A file that cannot be opened reads as an empty string.
std::string text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The 25 values in their stored order and key style; loading them back sets the spins.
TEST(FilterFile, SaveLoadRoundTripInTheStoredOrder) {
    FilterFixture fx;
    fx.fill();
    fx.host.answerFile((fx.dir / "k.olf").string());
    fx.ws.ui.batch.SaveFilter.Click();
    const std::string saved = text(fx.dir / "k.olf");
    ASSERT_EQ(saved.rfind("[Form]", 0), 0u) << saved;
    size_t at = 0;
    int v = 1;
    for (const std::string& p : FilterFileProperties()) {
        const std::string line = "Filter" + p.substr(6, 2) + "_Value=" + std::to_string(v++);
        // Each search starts where the key before was found, so a key out of order is not found.
        // The property's dot is an underscore in the file: Filter40.Value is stored as
        // Filter40_Value.
        const size_t next = saved.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << " in\n" << saved;
        at = next;
    }
    // Each save also leaves the same text as savefilter.ini in the application's folder.
    EXPECT_EQ(text(fx.dir / "savefilter.ini"), saved);
    EXPECT_EQ(FilterFileProperties().size(), 25u);
    EXPECT_EQ(FilterFileProperties()[20], "Filter40.Value");
    EXPECT_EQ(FilterFileProperties()[24], "Filter42.Value");

    // A second workspace that was never filled, so matching values can only have come through the
    // file.
    FilterFixture other;
    fs::copy_file(fx.dir / "k.olf", other.dir / "k.olf");
    other.host.answerFile((other.dir / "k.olf").string());
    other.ws.ui.batch.Loadfilter.Click();
    for (const std::string& p : FilterFileProperties())
        EXPECT_EQ(other.spin(p.substr(6, 2)).Value(), fx.spin(p.substr(6, 2)).Value()) << p;
    EXPECT_TRUE(fs::exists(other.dir / "savefilter.ini"));
}

// Keys in either style, in any section, are taken; a file without any changes nothing.
TEST(FilterFile, LoadAcceptsEitherKeyStyleAndToldWhenEmptyOrMissing) {
    FilterFixture fx;
    std::ofstream(fx.dir / "other.olf") << "[TMainForm]\nFilter11.Value=7\n[x]\nfilter42_value=-3\n";
    fx.host.answerFile((fx.dir / "other.olf").string());
    fx.ws.ui.batch.Loadfilter.Click();
    EXPECT_EQ(fx.spin("11").Value(), 7);
    EXPECT_EQ(fx.spin("42").Value(), -3);

    std::ofstream(fx.dir / "none.olf") << "[Form]\nOther=1\n";
    fx.host.answerFile((fx.dir / "none.olf").string());
    fx.ws.ui.batch.Loadfilter.Click();
    EXPECT_TRUE(fx.host.shownText("No filter values"));
    // A file without filter keys brings a message and leaves the 7 of the load before.
    EXPECT_EQ(fx.spin("11").Value(), 7);
    fx.host.answerFile((fx.dir / "absent.olf").string());
    fx.ws.ui.batch.Loadfilter.Click();
    EXPECT_TRUE(fx.host.shownText("absent.olf"));
}

// Saving over a file asks; No keeps the old file, Yes leaves only this save's values.
TEST(FilterFile, OverwriteAsksAndReplacesTheWholeFile) {
    FilterFixture fx;
    std::ofstream(fx.dir / "k.olf") << "[Form]\nStale_Value=1\n";
    fx.host.answerFile((fx.dir / "k.olf").string());
    // The second answer is for the overwrite question that follows the file dialog.
    fx.host.answer(mrNo);
    fx.ws.ui.batch.SaveFilter.Click();
    EXPECT_EQ(text(fx.dir / "k.olf"), "[Form]\nStale_Value=1\n");
    EXPECT_TRUE(fx.host.shownText("Overwrite existing projectfile"));
    fx.host.answerFile((fx.dir / "k.olf").string());
    fx.host.answer(mrYes);
    fx.ws.ui.batch.SaveFilter.Click();
    EXPECT_EQ(text(fx.dir / "k.olf").find("Stale"), std::string::npos);
}

// Python's configparser reads the filter file.
TEST(FilterFile, ConfigparserReadsTheFile) {
    // Skips where Python is not installed, so the missing tool does not count as a failure.
    if (!toolAvailable(python())) GTEST_SKIP() << "independent tool missing: python3";
    FilterFixture fx;
    fx.fill();
    fx.host.answerFile((fx.dir / "k.olf").string());
    fx.ws.ui.batch.SaveFilter.Click();
    const CommandResult r = runPython(
        "import configparser, sys\n"
        "c = configparser.ConfigParser()\n"
        "c.read(sys.argv[1])\n"
        "print(len(c['Form']), c['Form']['filter00_value'], c['Form']['filter42_value'])\n",
        {(fx.dir / "k.olf").string()});
    ASSERT_EQ(r.status, 0) << r.output;
    // The number of keys in the section, then the first and the last value given by fill().
    // configparser lowers key names, which is why the script may ask for 'filter00_value'.
    EXPECT_NE(r.output.find("25 1 25"), std::string::npos) << r.output;
}
