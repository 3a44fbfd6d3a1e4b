/*
 * Checks where settings are kept and that they survive a new store object. The folder test changes
 * environment variables through a scoped guard, and the other test works inside a temporary
 * directory. Values written by one store are read by a second one on the same folder, so they can
 * only have come from the file. Python's own parser then reads that file as an outside check of
 * its format.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/SettingsStore.h"
#include "support/TestSupport.h"

using namespace orbelune;
using namespace orbelune::test;

namespace {

// Sets an environment variable for one scope.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvVar() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; string literals do.
    const char* name_;
    // Empty means the variable was not set, so the destructor removes it instead of leaving an
    // empty value.
    std::optional<std::string> old_;
};

}  // namespace

TEST(SettingsStore, FolderFollowsXdgThenHome) {
    {
        EnvVar xdg("XDG_CONFIG_HOME", "/tmp/cfg-test");
        EXPECT_EQ(SettingsStore::DefaultFolder(), std::filesystem::path("/tmp/cfg-test/orbelune"));
    }
    {
        EnvVar xdg("XDG_CONFIG_HOME", "relative/not/allowed");
        EnvVar home("HOME", "/home/someone");
        EXPECT_EQ(SettingsStore::DefaultFolder(), std::filesystem::path("/home/someone/.config/orbelune"));
    }
}

TEST(SettingsStore, EveryWriteReachesTheFileAtOnce) {
    TempDir dir;
    const auto folder = dir / "orbelune";
    SettingsStore store(folder);
    // Reading a missing key returns the default and creates no file.
    EXPECT_EQ(store.ReadString("Files", "Dir", "nonex"), "nonex");
    EXPECT_FALSE(std::filesystem::exists(folder / "registry.ini"));
    store.WriteString("Files", "Lasttype", "SER");
    store.WriteBool("Settings", "usecolour", true);
    store.WriteInteger("Settings", "SearchArea", 4);
    EXPECT_TRUE(store.LastWriteStored());

    SettingsStore other(folder);   // a second instance, as after a restart
    EXPECT_EQ(other.ReadString("FILES", "LASTTYPE", "none"), "SER");
    EXPECT_EQ(other.ReadString("settings", "UseColour", ""), "1");
    EXPECT_TRUE(other.ReadBool("Settings", "usecolour", false));
    EXPECT_EQ(other.ReadInteger("Settings", "SearchArea", 0), 4);
    other.WriteString("files", "lasttype", "AVI");   // one value, whatever the spelling
    EXPECT_EQ(SettingsStore(folder).ReadString("Files", "Lasttype", ""), "AVI");

    // The parser keeps section names case sensitive, so a separate "files" section would leave SER
    // under "Files" and fail the comparison.
    const auto r = runPython(R"(import configparser, sys
c = configparser.RawConfigParser(strict=True)
c.read(sys.argv[1], encoding="utf-8")
print(c["Files"]["lasttype"], c["Settings"]["usecolour"], c["Settings"]["searcharea"])
)",
                             {(folder / "registry.ini").string()});
    EXPECT_EQ(r.output, "AVI 1 4\n");
}
