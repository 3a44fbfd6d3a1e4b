/*
 * Presets the file dialogs at start-up from the last folders and file types kept in the settings
 * store. ReadFilesSection walks a table of keys. An unset key that has a default gets it written
 * for the next start; other values go to a folder setting or, through FilterIndexForType, become a
 * dialog's filter index. The saving code writes to the same section, so type names stored there
 * must match the maps here.
 */
#include "app/core/RegistryFiles.h"

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "model/Helpers.h"
#include "model/Workspace.h"

namespace orbelune {

namespace {

// Given to ReadString as the fallback, so a key that is missing and one that holds the marker are
// treated alike.
constexpr const char* FolderUnset = "nonex";
constexpr const char* TypeUnset = "none";

using TypeMap = std::vector<std::pair<const char*, int>>;

// The numbers are 1-based positions in each dialog's own filter list, so the same type differs
// between dialogs: "TIF" is 5 for Source, 6 for StackSave and 4 for WaveletSave. Reordering a
// dialog's filter means changing its map too.
const TypeMap& mapFor(TypeDialog d) {
    static const TypeMap source = {{"AVI", 1}, {"MPG", 1}, {"MPEG", 1}, {"BMP", 2}, {"FIT", 3},
                                   {"JPG", 4}, {"TIF", 5}, {"PNG", 6},  {"SER", 7}, {"RAW", 8}};
    static const TypeMap stack = {{"BMP", 1}, {"JPG", 2}, {"FIT", 3}, {"TIF", 6}, {"PNG", 7}};
    static const TypeMap wavelet = {{"BMP", 1}, {"JPG", 2}, {"FIT", 3}, {"TIF", 4}, {"PNG", 5}};
    static const TypeMap darkFlat = {{"BMP", 1}, {"FTR", 2}, {"FIT", 3}, {"PNG", 4}};
    static const TypeMap reference = {{"BMP", 1}, {"PNG", 2}, {"JPG", 3}};
    static const TypeMap resize = {{"BMP", 1}, {"JPG", 2}, {"PNG", 3}};
    static const TypeMap mask = {{"none", 1}, {"BMP", 1}};   // anything else: 2
    switch (d) {
        case TypeDialog::Source: return source;
        case TypeDialog::StackSave: return stack;
        case TypeDialog::WaveletSave: return wavelet;
        case TypeDialog::DarkFlat: return darkFlat;
        case TypeDialog::Reference: return reference;
        case TypeDialog::ResizeSave: return resize;
        case TypeDialog::MaskSave:
        case TypeDialog::MaskLoad: return mask;
    }
    return source;
}

}  // namespace

// The comparison is exact and case-sensitive: "BMP" is found, "bmp" is not. The mask dialogs never
// yield 0, since a type they do not list gives 2.
int FilterIndexForType(TypeDialog dialog, const std::string& type) {
    for (const auto& [name, index] : mapFor(dialog))
        if (type == name) return index;
    if (dialog == TypeDialog::MaskSave || dialog == TypeDialog::MaskLoad) return 2;
    return 0;
}

void ReadFilesSection(Workspace& ws) {
    auto& reg = *ws.SettingsRegistry;
    auto& set = ws.ui.settings;
    // Copied before the loop, because the "Dir" entry may change the list box while "SaveDir"
    // still needs the starting folder as its default.
    const std::string folder = set.DirectoryListBox1.Text();

    struct Key {
        const char* name;
        const char* unset;
        std::optional<std::string> startDefault;
        form::FileDialog* dialog;
        std::optional<TypeDialog> map;
    };
    const Key keys[] = {
        {"Dir", FolderUnset, folder, nullptr, std::nullopt},
        {"Lasttype", TypeUnset, std::string("AVI"), &ws.ui.source.Addbitmapdialog, TypeDialog::Source},
        {"Laststacksavetype", TypeUnset, std::string("BMP"), &set.StackSaveDialog, TypeDialog::StackSave},
        {"Lastwaveletsavetype", TypeUnset, std::string("BMP"), &set.WaveletSave, TypeDialog::WaveletSave},
        {"LastDarkFlattype", TypeUnset, std::string("BMP"), &set.OpenDialog, TypeDialog::DarkFlat},
        {"LastReferencetype", TypeUnset, std::string("BMP"), &set.OpenPictureDialog1, TypeDialog::Reference},
        {"LastResizetype", TypeUnset, std::string("BMP"), &set.Resize_SaveDialog, TypeDialog::ResizeSave},
        {"SaveDir", FolderUnset, folder, nullptr, std::nullopt},
        {"LastSaveMask", TypeUnset, std::nullopt, &set.MaskSaveDialog, TypeDialog::MaskSave},
        {"LastloadMask", TypeUnset, std::nullopt, &set.OpenPictureDialog1, TypeDialog::MaskLoad},
    };

    for (const Key& k : keys) {
        const std::string value = reg.ReadString(FilesSection, k.name, k.unset);
        // The mask keys have no default, so their unset marker "none" passes this test and is
        // looked up in the mask map, which gives filter index 1.
        if (value == k.unset && k.startDefault) {
            // This run keeps the dialog's own setting; the default applies from the next start.
            reg.WriteString(FilesSection, k.name, *k.startDefault);
            continue;
        }
        const std::string name = k.name;
        if (name == "Dir") {
            std::error_code ec;
            // A remembered folder that no longer exists is ignored and the current one stays. The
            // error code keeps an unreachable path from throwing during start-up.
            if (std::filesystem::is_directory(PathFromText(value), ec)) set.DirectoryListBox1.SetText(value);
        } else if (name == "SaveDir") {
            set.StackSaveDialog.InitialDir = value;
        } else if (k.map) {
            // An index of 0 means the dialog does not list the type, and its filter index is then
            // left alone.
            const int index = FilterIndexForType(*k.map, value);
            if (index > 0) k.dialog->FilterIndex = index;
        }
    }
}

}  // namespace orbelune
