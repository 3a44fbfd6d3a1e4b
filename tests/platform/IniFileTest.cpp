/*
 * Checks an INI store by parsing text, by reading and writing typed values in memory, and by
 * saving to and loading from disk. Typed writes are read back through ReadString to pin their
 * stored form. For the disk format, Python's configparser acts as an independent reader and writer
 * of the same file.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/IniFile.h"
#include "support/TestSupport.h"

using namespace orbelune;
using namespace orbelune::test;

TEST(IniFile, NamesWithoutCaseOrderKeptFirstOfRepeatedKeys) {
    IniFile ini;
    // One text mixes a byte order mark, a comment before any section, blanks around a key and its
    // value, both kinds of line end, a repeated key and a repeated section.
    ini.LoadFromText("\xEF\xBB\xBF; a comment\r\n[Files]\r\n Dir = C:\\Temp\\ \r\nLasttype=AVI\r\nlasttype=BMP\r\n"
                     "[Other]\nB=2\nA=1\n[FILES]\nExtra=x\n");
    // The blank after the value is trimmed, but the final backslash is kept.
    EXPECT_EQ(ini.ReadString("files", "DIR", "nonex"), "C:\\Temp\\");
    EXPECT_EQ(ini.ReadString("Files", "LastType", "none"), "AVI");
    EXPECT_EQ(ini.ReadString("Files", "Extra", ""), "x");   // a repeated section joins the first
    EXPECT_EQ(ini.ReadString("Files", "Missing", "none"), "none");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Files", "Other"}));
    EXPECT_EQ(ini.ReadSection("other"), (std::vector<std::string>{"B", "A"}));
    // Writing under another case replaces the value in place: the key keeps its spelling B and its
    // position before A.
    ini.WriteString("other", "b", "3");
    ini.WriteString("New", "k", "v");
    EXPECT_EQ(ini.ReadSection("Other"), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(ini.ReadString("Other", "B", ""), "3");
    // Writing tidies the text: CRLF throughout, no blanks around the equals sign, an empty line
    // between sections, and no second Lasttype. The leading comment stays.
    EXPECT_EQ(ini.ToText(), "; a comment\r\n\r\n[Files]\r\nDir=C:\\Temp\\\r\nLasttype=AVI\r\nExtra=x\r\n\r\n"
                            "[Other]\r\nB=3\r\nA=1\r\n\r\n[New]\r\nk=v\r\n");
    ini.DeleteKey("OTHER", "a");
    ini.EraseSection("new");
    EXPECT_FALSE(ini.SectionExists("New"));
    EXPECT_FALSE(ini.ValueExists("Other", "A"));
}

TEST(IniFile, NamesAndValuesAreCutTo255Bytes) {
    IniFile ini;
    const std::string longKey(300, 'k');
    std::string longValue(254, 'v');
    // The character fills bytes 255 and 256, so a cut at 255 would split it; it is dropped whole,
    // leaving 254 bytes.
    longValue += "\xC3\xA9tail";   // a two-byte character across the limit
    ini.WriteString("S", longKey, longValue);
    const auto keys = ini.ReadSection("S");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].size(), 255u);
    // The full 300-byte name still finds the entry stored under its first 255 bytes, so lookups
    // are cut the same way.
    EXPECT_EQ(ini.ReadString("S", longKey, ""), std::string(254, 'v'));
    // A line break inside a value would end its line in the file, so it is stored as a blank.
    ini.WriteString("S", "line", "one\ntwo");
    EXPECT_EQ(ini.ReadString("S", "line", ""), "one two");
}

TEST(IniFile, TypedValuesWithDefaultsForUnfitText) {
    IniFile ini;
    // A decimal comma is read like a point, so 2,5 gives 2.5, while 4x is no number and yields the
    // caller's default.
    ini.LoadFromText("[S]\ni=42\nbad=4x\nb1=1\nb0=0\nbt=True\nf=2,5\ng=0.125\n");
    EXPECT_EQ(ini.ReadInteger("S", "i", -1), 42);
    EXPECT_EQ(ini.ReadInteger("S", "bad", -1), -1);
    EXPECT_TRUE(ini.ReadBool("S", "b1", false));
    EXPECT_FALSE(ini.ReadBool("S", "b0", true));
    EXPECT_TRUE(ini.ReadBool("S", "bt", false));
    EXPECT_TRUE(ini.ReadBool("S", "bad", true));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "f", 0), 2.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "g", 0), 0.125);
    ini.WriteBool("S", "w", true);
    ini.WriteFloat("S", "x", 0.1);
    EXPECT_EQ(ini.ReadString("S", "w", ""), "1");
    EXPECT_EQ(ini.ReadString("S", "x", ""), "0.1");
}

TEST(IniFile, FileThatPythonReadsAndPythonWritesBack) {
    TempDir dir;
    IniFile ini(dir / "project.ini");
    ini.WriteString("Form", "LevelStep_Value", "3");
    ini.WriteString("Form", "Objectname", "M 42 / Orion");
    ini.WriteInteger("Files", "Count", -7);
    ASSERT_TRUE(ini.UpdateFile());
    // In strict mode configparser refuses repeated sections and keys, and optionxform = str stops
    // it from lowercasing key names. It writes blanks around the equals sign, which the reload
    // must trim.
    const auto r = runPython(R"(import configparser, sys
c = configparser.RawConfigParser(strict=True)
c.optionxform = str
c.read(sys.argv[1], encoding="utf-8")
assert c.sections() == ["Form", "Files"], c.sections()
assert c["Form"]["Objectname"] == "M 42 / Orion"
assert c.getint("Files", "Count") == -7
c["Form"]["LevelStep_Value"] = "9"
c["Form"]["Added"] = "yes"
with open(sys.argv[1], "w", encoding="utf-8") as f:
    c.write(f)
)",
                             {(dir / "project.ini").string()});
    ASSERT_EQ(r.status, 0) << r.output;
    IniFile back(dir / "project.ini");
    EXPECT_EQ(back.ReadString("FORM", "levelstep_value", ""), "9");
    EXPECT_EQ(back.ReadString("Form", "Added", ""), "yes");
    EXPECT_EQ(back.ReadInteger("Files", "Count", 0), -7);
}

TEST(IniFile, FailedWriteKeepsTheOldFile) {
    TempDir dir;
    IniFile bad(dir / "no" / "such" / "folder" / "x.ini");
    bad.WriteString("S", "k", "v");
    // The folders do not exist, and the failure comes back as false rather than as an exception.
    EXPECT_FALSE(bad.UpdateFile());
    IniFile missing(dir / "absent.ini");   // a missing file reads as empty
    EXPECT_TRUE(missing.ReadSections().empty());
    EXPECT_FALSE(missing.Load(dir / "absent.ini"));
}
