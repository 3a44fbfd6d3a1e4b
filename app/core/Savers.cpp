/*
 * Saves the stack, wavelet, resized and final images, and composes the descriptive tag offered as
 * a file name. Each saver checks that there is an image, lets chooseFile settle the folder and
 * name, and switches on the dialog's filter index to pick a format. Writing goes through
 * writeFile, which asks about overwriting and reports errors, or through saveFits for FITS. A
 * successful write sets ResultSaved. ConnectSaveHandlers ties the savers to their buttons and
 * keeps the tag current as the settings it describes are edited.
 */
#include "app/core/Savers.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/core/RegistryFiles.h"
#include "model/Helpers.h"
#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/Workspace.h"
#include "processing/CropRegion.h"
#include "processing/DoAll.h"
#include "processing/FinalHandlers.h"
#include "processing/MaskHandlers.h"
#include "sources/BmpReader.h"
#include "sources/FitsIO.h"
#include "sources/ImageWriters.h"
#include "sources/LoadFrame.h"
#include "sources/SourceError.h"
#include "sources/TIFFBMP.h"

namespace orbelune {

namespace fs = std::filesystem;

namespace {

// The order of the pairs is what SaveStackImage switches on, counted from 1: the 16-bit FITS is
// item 3, TIFF is 6, PNG is 7, and the last, 32-bit float, falls to the default case. Inserting a
// pair shifts every case after it.
constexpr const char* StackSaveFilter =
    "BMP (RGB)|*.BMP|JPEG (RGB)|*.JPG|FIT (16-bit)|*.FIT|FIT (32-bit)|*.FIT|Special Orbelune Fits|*.FITO|"
    "TIFF (16 bit RGB)|*.tif|PNG  (16 bit RGB)|*.png|FIT (32 bit Float)|*.fit";
// Shared by SaveWaveletImage and savefinalbuttonClick, whose switches both rely on this order.
// BMP, item 1, is their default case.
constexpr const char* WaveletSaveFilter =
    "BMP (8BIT*RGB)|*.bmp|JPEG(8BIT*RGB)|*.JPG|FIT (16BIT) RGB separate |*.FIT|TIFF(16BIT *RGB)|*.TIF|"
    "PNG (16BIT*RGB)|*.PNG";
constexpr const char* ResizeSaveFilter = "Bitmap (*.bmp)|*.bmp|Jpeg (*.jpg)|*.jpg|8->16 bit converted PNG(*.png)|*.png";

// Rounds to a whole number so that no decimal point gets into a file name, where it could be taken
// for the start of an extension.
std::string integerText(double v) { return std::to_string(static_cast<long long>(Round(v))); }

// The file the user chose: its folder, its name and its stem.
struct SaveChoice {
    fs::path folder;
    std::string name, stem;
};

// The steps every saver shares up to the write: the folder (and sub-folder), the dialog
// and "SaveDir". named: the dialog is offered the object or result name, and a batch run
// skips it and uses the name already set. nullopt when the dialog was cancelled or the
// folder cannot be made.
std::optional<SaveChoice> chooseFile(Workspace& ws, form::FileDialog& dialog, bool defaultStem, bool named = true) {
    auto& info = ws.ui.info;
    fs::path folder = PathFromText(ws.ui.settings.DirectoryListBox1.Text());
    if (info.Savesubcontrol.Checked()) {
        folder /= PathFromText(info.Subdirname.Text());
        std::error_code ec;
        // Tested again after create_directories, since only a folder that really exists may be
        // offered to the dialog. The error-code overloads turn file system failures into the
        // message below instead of an exception.
        if (!fs::is_directory(folder, ec)) {
            fs::create_directories(folder, ec);
            if (ec || !fs::is_directory(folder, ec)) {
                CALLMessagedlg(ws, "Error", "Cannot create the folder " + folder.string(), mbOK);
                return std::nullopt;
            }
        }
    }
    dialog.InitialDir = folder.string();
    // Savers that pass named as false open their dialog in a batch run too, because no name has
    // been set for them beforehand.
    const bool batch = named && ws.BatchModeFlag;
    if (!batch) {
        // The scheme tag is offered when ActiveImageinfo is ticked, otherwise the object name.
        // Savers that are not named leave the dialog's file name as it stands.
        if (named) dialog.FileName = info.ActiveImageinfo.Checked() ? ws.SchemeFileTag : ws.ui.source.Objectnameedit.Text();
        if (!ws.host.ExecuteFileDialog(dialog)) return std::nullopt;
    }
    fs::path chosen = PathFromText(dialog.FileName);
    // A relative name from a batch run is taken from the current folder, one from the dialog from
    // the save folder. Absolute names are kept as they are.
    if (chosen.is_relative()) chosen = (batch ? ws.currentDir : folder) / chosen;
    SaveChoice c;
    c.folder = chosen.parent_path();
    c.name = chosen.filename().string();
    c.stem = chosen.stem().string();
    // A name such as ".bmp" counts as all stem and no extension, so without this the result would
    // be called ".bmp.bmp". With it the file becomes "default.bmp".
    if (defaultStem && (c.stem.empty() || c.stem.front() == '.')) c.stem = "default";
    // Stored before anything is written, so the folder is remembered even if the user then
    // declines to overwrite.
    ws.SettingsRegistry->WriteString(FilesSection, "SaveDir", c.folder.string());
    return c;
}

constexpr const char* OverwriteQuestion = " Overwrite existing file ?";

// Writes one file after the overwrite question (when asked for); failures are told.
// True when the file was written.
bool writeFile(Workspace& ws, const fs::path& file, bool ask, const std::function<bool()>& write,
               const char* question = OverwriteQuestion) {
    std::error_code ec;
    // The question comes up only when asking is wanted and the file exists. Any answer but yes
    // ends here, with the existing file untouched.
    if (ask && fs::exists(file, ec) && CALLMessagedlg(ws, "File exists", question, mbYesNo) != mrYes) return false;
    try {
        // The writer's own result is passed on, so a writer that has already told its failure can
        // return false without a second message. Exceptions other than the two kinds caught below
        // go on to the caller.
        return write();
    } catch (const SourceError& e) {
        CALLMessagedlg(ws, "Error", e.what(), mbOK);
    } catch (const std::length_error& e) {
        CALLMessagedlg(ws, "Error", e.what(), mbOK);
    }
    return false;
}

enum class SavedResult { stack, wavelet, resized };

// The window caption that names the source again after a save; the last match wins.
void saveCaption(Workspace& ws, SavedResult saved) {
    // The tests below run in order and each match replaces the one before. A video that is not an
    // indexed source matches twice and ends with the AVI or HI-AVI caption; an indexed one keeps
    // the earlier text. When nothing matches, the window caption is not touched.
    const bool stackSave = saved == SavedResult::stack;
    const bool resized = saved == SavedResult::resized;
    const SourceState& s = ws.src;
    // With an empty file list only the folder is named, which avoids reading a first entry that is
    // not there.
    const std::string first = ws.browse.SequenceDir + (s.FileList.empty() ? std::string() : s.FileList[0]);
    std::optional<std::string> caption;
    const bool anyFormat = s.SourceIsJPG || s.SourceIsFIT || s.SourceIsTIF || s.SourceIsPNG || s.SourceIsSER || s.SourceIsRAW;
    if (s.IndexedSource && !anyFormat) caption = "Orbelune processing BMPs: " + first;
    if (s.SourceKind == skVideo) caption = "Orbelune processing " + s.AviFileName + (stackSave ? "" : " frame 0");
    if (s.SourceIsJPG) caption = "Orbelune processing JPGs: " + first;
    if (s.SourceIsFIT) caption = "Orbelune processing FITs: " + first;
    if (s.SourceIsTIF) caption = "Orbelune processing TIFs: " + first;
    if (s.SourceIsPNG) caption = (resized ? "Orbelune processing PNGs: " : "Orbelune processing PNG: ") + first;
    if (s.SourceIsRAW) caption = (resized ? "Orbelune processing RAWs: " : "Orbelune processing RAW: ") + first;
    if (s.SourceIsSER) caption = "Orbelune processing SER: " + s.SerFileName + (stackSave ? "0" : " 0");
    if (s.SourceKind == skVideo && !s.IndexedSource)
        caption = (ws.stack.SourceDetails.IsHiAVI ? "Orbelune processing HI-AVI: " : "Orbelune processing AVI: ") +
                  s.AviFileName;
    if (!caption) return;
    ws.browse.WindowCaption = *caption;
    ws.host.SetWindowCaption(*caption);
}

// The processed picture with, when "Stamp below image" is ticked, a strip of 100 rows
// holding the name, the stack size and the wavelet settings.
Bitmap24 stampedPicture(Workspace& ws, bool jpeg) {
    const Bitmap24& picture = ws.Process_Image.Picture;
    const bool stamp = ws.ui.info.StampImage.Checked();
    Bitmap24 out(picture.width(), picture.height() + (stamp ? 100 : 0));
    // Copies three bytes per pixel and not the whole stride, so any padding at the end of a row is
    // left out.
    for (int y = 0; y < picture.height(); ++y) std::copy(picture.row(y), picture.row(y) + 3 * picture.width(), out.row(y));
    if (!stamp) return out;
    // Paints the strip white, so that the text drawn on it afterwards has a plain background.
    for (int y = picture.height(); y < out.height(); ++y) std::fill(out.row(y), out.row(y) + out.stride(), uint8_t{255});
    const auto& set = ws.ui.settings;
    const int stack = ws.ui.stack.StackSlider.Position() + (jpeg ? 1 : 0);
    std::string values;
    for (const form::TrackBar* t : {&set.Layer1Slider, &set.Layer2slider, &set.Layer3slider, &set.layer4slider,
                                    &set.Layer5slider, &set.Layer6slider})
        values += (values.empty() ? "" : "_") + std::to_string(t->Position());
    // Four lines, 20 rows apart and starting 5 rows into the strip, begin at rows 5, 25, 45 and 65
    // and so stay within its 100. Slider positions 10, 0, 5, 0, 0, 0 give "Wvalues10_0_5_0_0_0".
    const std::string lines[4] = {
        "Name  " + ws.ui.source.Objectnameedit.Text() + "_" + ws.ui.source.Datetimeedit.Text(),
        "Stack " + std::to_string(stack),
        "WScheme " + integerText(set.LevelStep.Value()) + "_" + integerText(set.Multiplicant.Value()),
        "Wvalues" + values,
    };
    for (int i = 0; i < 4; ++i) DrawStampText(out, 5, picture.height() + 5 + 20 * i, lines[i]);
    return out;
}

// FITS through SaveFITS, which asks its own overwrite questions: true when a file was
// written. image48: the 16-bit image of mode 1 when it is not ProcessedImage48.
bool saveFits(Workspace& ws, const fs::path& file, uint8_t mode, int bitpix, const TTIFFBitMap* image48 = nullptr) {
    // SaveFITS reports through this counter how many files it wrote. It stays 0 when none was
    // written, which the callers then see as false.
    int written = 0;
    const int w = image48 ? image48->Width() : ws.src.ImageWidth, h = image48 ? image48->Height() : ws.src.ImageHeight;
    SaveFITS(ws, file.string(), w, mode, bitpix, h, std::nullopt, &written, image48);
    return written > 0;
}

// Writes w x h pixels of R, G, B words as a 16-bit PNG, the green word in all three
// channels when the image is not colour; a failure is told.
bool writePngWords(Workspace& ws, const std::string& fileName, std::vector<uint16_t> rgb, int w, int h) {
    // The vector was passed by value, so the channels can be overwritten here without touching the
    // caller's image. The test on i + 2 keeps the last step inside the buffer.
    if (!ws.ui.source.Colourprocess2.Checked())
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) rgb[i] = rgb[i + 2] = rgb[i + 1];
    try {
        WritePng16File(SourcePath(ws, fileName), rgb, w, h, "OrbeLune " + ws.ui.info.VersionLabel.Caption());
    } catch (const SourceError& e) {
        CALLMessagedlg(ws, "PNG not saved", e.what(), mbOK);
        return false;
    }
    return true;
}

// A saver called before there is an image (a batch line, a hook) says so and writes nothing.
bool haveImage(Workspace& ws, const form::ImageView& view) {
    if (!view.Picture.empty()) return true;
    CALLMessagedlg(ws, "Error", "There is no image to save", mbOK);
    return false;
}

}  // namespace

// Joins the object name, the date text and one part for each ticked option. With name "Moon", date
// text "A", stack slider at 49, scheme index 1, level step 2, multiplicant 1 and the Gaussian
// method, the result is "Moon_A_ST50_WSL2_1G".
std::string ComposeSchemeFileTag(const Workspace& ws) {
    const auto& info = ws.ui.info;
    const auto& set = ws.ui.settings;
    const auto& wv = ws.ui.wavelet;
    const bool gaussian = wv.ConvolveMethod.ItemIndex() == 1;
    std::string t = ws.ui.source.Objectnameedit.Text() + "_" + ws.ui.source.Datetimeedit.Text();
    if (info.Showstacksize.Checked()) t += "_ST" + std::to_string(ws.ui.stack.StackSlider.Position() + 1);
    if (info.ShowWaveletscheme.Checked()) {
        if (wv.Waveletscheme.ItemIndex() == 1)
            t += "_WSL" + integerText(set.LevelStep.Value()) + "_" + integerText(set.Multiplicant.Value());
        if (wv.Waveletscheme.ItemIndex() == 0) t += "_WSD";
        if (gaussian) t += "G";
    }
    if (info.Showwaveletvalues.Checked()) {
        t += "_WV";
        const form::TrackBar* sliders[6] = {&set.Layer1Slider, &set.Layer2slider, &set.Layer3slider,
                                            &set.layer4slider, &set.Layer5slider, &set.Layer6slider};
        const form::CheckBox* used[6] = {&set.ShowLayer1, &set.Showlayer2, &set.Showlayer3,
                                         &set.Showlayer4, &set.Showlayer5, &set.Showlayer6};
        // Each layer leaves its slider position or an X, with no underscore after the sixth. Only
        // layer 1 in use, at 10, gives "_WV10_X_X_X_X_X". An unused layer 1 under the Gaussian
        // method adds its value times 100: 0.35 gives "X35_".
        for (int n = 0; n < 6; ++n) {
            if (used[n]->Checked()) {
                t += std::to_string(sliders[n]->Position());
                if (n < 5) t += "_";
            } else if (n == 0) {
                t += "X";
                if (gaussian) t += integerText(wv.Gausslayer1.Value() * 100);
                t += "_";
            } else {
                t += n < 5 ? "X_" : "X";
            }
        }
    }
    // Contrast is given as a percentage of 250 and brightness as a quarter of its slider:
    // positions 125 and 40 give "_CB50_10". Gamma and the drizzle factor are multiplied by 100 for
    // the same reason of avoiding a decimal point, so 1.2 becomes 120.
    if (info.Showcontrastbrightness.Checked())
        t += "_CB" + integerText(set.ContrastSlider.Position() / 250.0 * 100) + "_" +
             integerText(set.Brightnessslider.Position() / 4.0);
    if (info.Showgamma.Checked()) t += "_GA" + integerText(set.Gamma1spin.Value() * 100);
    if (wv.Histogramspeedbutton.Checked())
        t += "_HI" + integerText(ws.work.StretchMin) + "_" + integerText(ws.work.StretchMax);
    if (wv.LRGBMixing.Checked())
        t += "_LMIX_R" + std::to_string(set.RedLRGBSlider.Position()) + "G" +
             std::to_string(set.GreenLRGBSlider.Position()) + "B" + std::to_string(set.BLueLRGBSlider.Position());
    const auto& st = ws.ui.stack;
    if (st.ResampleDrizzlegroup.ItemIndex() == 2)
        t += "_DRZ" + integerText(st.Pixfrac.Value()) + "_" + integerText(st.Drizzlefact.Value() * 100);
    if (info.ShowMaskInfo.Checked() && wv.CreateMask.Checked())
        t += "_" + MaskSettingsTag(ws);
    return t;
}

void SHow_waveletscheme(Workspace& ws) {
    const std::string tag = ComposeSchemeFileTag(ws);
    ws.ui.info.Memo3.SetLines({tag});
    // chooseFile reads this copy when it fills in a dialog's file name, so it has to be refreshed
    // whenever something the tag describes changes.
    ws.SchemeFileTag = tag;
    // Without this option the dialogs keep the names they have, and only the memo and the stored
    // tag are updated.
    if (ws.ui.info.ActiveImageinfo.Checked()) {
        auto& set = ws.ui.settings;
        for (form::FileDialog* d : {&set.StackSaveDialog, &set.WaveletSave, &set.Resize_SaveDialog}) d->FileName = tag;
    }
}

bool Save16bitPNG(Workspace& ws, const std::string& fileName, const Bitmap24& source, int kind) {
    // The rectangle as the user drew it: ordered and kept inside the picture.
    IntRect region{0, 0, source.width(), source.height()};
    const TStackRect& r = ws.stack.ROIRect;
    const IntRect drawn{r.Left, r.Top, r.Right, r.Bottom};
    // CropRegion is called only while a region is being selected; otherwise the whole picture is
    // saved. An empty picture is refused first, before its size is used.
    if (source.empty() || (ws.browse.ROISelecting && !CropRegion(drawn, source.width(), source.height(), region))) {
        CALLMessagedlg(ws, "PNG not saved", "There is no image to save in the chosen region", mbOK);
        return false;
    }
    const int left = region.Left, top = region.Top, right = region.Right, bottom = region.Bottom;
    const int w = right - left, h = bottom - top;
    // Kind 0 takes its samples from the stack's 16-bit image and kind 1 from the processed one.
    // Any other kind has no 16-bit image and widens the 8-bit picture instead.
    const TTIFFBitMap* words = kind == 0 ? &ws.StackImage48 : kind == 1 ? &ws.ProcessedImage48 : nullptr;
    // The region is measured on the 8-bit picture but read from the 16-bit image at the same
    // coordinates, so that image must reach at least to the region's right and bottom edges.
    if (words && (words->Width() < right || words->Height() < bottom)) {
        CALLMessagedlg(ws, "PNG not saved", "The 16-bit image is smaller than the picture to save", mbOK);
        return false;
    }
    // Widened before multiplying, because the product can exceed an int: 40000 x 20000 x 3 is 2.4
    // billion.
    std::vector<uint16_t> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    uint16_t* out = rgb.data();
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x, out += 3) {
            if (words) {
                for (int c = 0; c < 3; ++c) out[c] = words->Word(x, y, c);
            } else {
                const uint8_t* p = source.pixel(x, y);
                // The picture stores blue, green, red and the output wants red, green, blue, hence
                // the reversed index. Multiplying by 256 moves the byte into the high half of the
                // word, so 255 becomes 65280.
                out[0] = static_cast<uint16_t>(p[2] * 256);
                out[1] = static_cast<uint16_t>(p[1] * 256);
                out[2] = static_cast<uint16_t>(p[0] * 256);
            }
        }
    return writePngWords(ws, fileName, std::move(rgb), w, h);
}

namespace {

// The 16-bit final image of region; false (told) when the 16-bit image cannot hold it.
bool finalWords(Workspace& ws, const IntRect& region, TTIFFBitMap& words) {
    // FinalImage16 has no return value to test here; an image of zero width is taken as the sign
    // that it could not be made.
    FinalImage16(ws, region, words);
    if (words.Width() > 0) return true;
    CALLMessagedlg(ws, "Not saved", "The 16-bit image is smaller than the final image", mbOK);
    return false;
}

}  // namespace

// Neither asks about overwriting nor catches write errors. savefinalbuttonClick calls it inside
// writeFile, which does both; any other caller has to handle them itself.
bool Save_Final16bitTIFF(Workspace& ws, const std::string& fileName, const IntRect& region) {
    TTIFFBitMap words;
    if (!finalWords(ws, region, words)) return false;
    SaveToFile(words, fileName, 48);
    return true;
}

void SaveStackImage(Workspace& ws) {
    if (!haveImage(ws, ws.Stack_Image)) return;
    auto& dialog = ws.ui.settings.StackSaveDialog;
    dialog.Filter = StackSaveFilter;
    dialog.DefaultExt = "bmp";
    if (const std::optional<SaveChoice> c = chooseFile(ws, dialog, false)) {
        const fs::path chosen = c->folder / c->name;
        // The preset type serves the FITS cases, none of which sets it. FilterIndexForType turns
        // "FIT" back into item 3, whichever FITS kind was saved.
        std::string batchName = c->name, type = "FIT", key = "LastStacksavetype";
        bool written = false;
        // Replaces the extension with the one that fits the format and also updates batchName, so
        // the batch line names the file as it is on disk: "moon.xyz" saved as BMP is recorded as
        // "moon.bmp".
        const auto forced = [&](const char* ext) {
            const fs::path file = c->folder / (c->stem + ext);
            batchName = file.filename().string();
            return file;
        };
        switch (dialog.FilterIndex) {
            case 1: {
                const fs::path file = forced(".bmp");
                written = writeFile(ws, file, true, [&] { WriteBmpFile(file, ws.Stack_Image.Picture); return true; });
                type = "BMP";
                break;
            }
            case 2: {
                const fs::path file = forced(".jpg");
                written = writeFile(ws, file, true, [&] { WriteJpegFile(file, ws.Stack_Image.Picture); return true; });
                type = "JPG";
                break;
            }
            // FITS files keep the name exactly as chosen and bypass writeFile, because SaveFITS
            // asks about overwriting by itself and a second question would follow otherwise.
            case 3: written = saveFits(ws, chosen, fmStretched, 16); break;
            case 4:
                written = saveFits(ws, chosen, fmStretched, 32);
                batchName = c->stem + ".fit";
                break;
            case 5: written = saveFits(ws, chosen, fmStretched, -16); break;
            case 6: {
                const fs::path file = forced(".tif");
                written = writeFile(ws, file, true, [&] { SaveToFile(ws.StackImage48, file.string(), 48); return true; });
                type = "TIF";
                key = "laststacksavetype";
                break;
            }
            case 7: {
                const fs::path file = forced(".png");
                written = writeFile(ws, file, true,
                                    [&] { return Save16bitPNG(ws, file.string(), ws.Stack_Image.Picture, 0); });
                type = "PNG";
                break;
            }
            default: written = saveFits(ws, chosen, fmStretched, -32); break;
        }
        ws.SettingsRegistry->WriteString(FilesSection, key, type);
        // Only set, never cleared, so a later failed or declined save does not undo an earlier
        // successful one.
        if (written) ws.ResultSaved = true;
        ws.ui.main.BatchMemo.Add("SAVESTACK " + batchName);
    }
    // Reached after a cancelled dialog as well, but not when there was no image to save.
    saveCaption(ws, SavedResult::stack);
}

void SaveWaveletImage(Workspace& ws) {
    // Asked only while DO ALL has not been done. Any answer but yes saves the image as it stands.
    if (!ws.wavelet.DoAllDone &&
        CALLMessagedlg(ws, "Image not fully processed", "You have NOT used the DO ALL function, perform this now ?",
                       mbYesNo) == mrYes)
        CALL_DOALL(ws);
    if (!haveImage(ws, ws.Process_Image)) return;
    auto& dialog = ws.ui.settings.WaveletSave;
    dialog.Filter = WaveletSaveFilter;
    if (const std::optional<SaveChoice> c = chooseFile(ws, dialog, true)) {
        // A batch run replaces the file without asking; FITS asks its own questions.
        const bool ask = !ws.BatchModeFlag;
        std::string type;
        bool written = false;
        fs::path file;
        // Sets file as well as returning it. The writers below capture file by reference, so this
        // must run before writeFile does.
        const auto forced = [&](const char* ext) { return file = c->folder / (c->stem + ext); };
        switch (dialog.FilterIndex) {
            case 2:
                forced(".jpg");
                // Only JPEG and BMP can carry the stamped strip, since they are made from the
                // 8-bit picture. TIFF and PNG take their samples from ProcessedImage48, without
                // the strip.
                written = writeFile(ws, file, ask, [&] { WriteJpegFile(file, stampedPicture(ws, true)); return true; });
                type = "JPG";
                break;
            case 3:
                written = saveFits(ws, forced(".fit"), fmProcessed, 16);
                type = "FIT";
                break;
            case 4:
                forced(".tif");
                written = writeFile(ws, file, ask, [&] { SaveToFile(ws.ProcessedImage48, file.string(), 48); return true; });
                type = "TIF";
                break;
            case 5:
                forced(".png");
                written = writeFile(ws, file, ask,
                                    [&] { return Save16bitPNG(ws, file.string(), ws.Process_Image.Picture, 1); });
                type = "PNG";
                break;
            default:
                forced(".bmp");
                written = writeFile(ws, file, ask, [&] { WriteBmpFile(file, stampedPicture(ws, false)); return true; });
                type = "BMP";
                break;
        }
        ws.SettingsRegistry->WriteString(FilesSection, "lastwaveletsavetype", type);
        if (written) ws.ResultSaved = true;
        ws.ui.main.BatchMemo.Add("SAVEWAVELET " + file.filename().string());
    }
    saveCaption(ws, SavedResult::wavelet);
}

void SaveShrinkClick(Workspace& ws) {
    const form::ImageView& view = ws.ui.resize.ResizeImage;
    if (!haveImage(ws, view)) return;
    auto& dialog = ws.ui.settings.Resize_SaveDialog;
    dialog.Filter = ResizeSaveFilter;
    dialog.DefaultExt = "BMP";
    // The last argument leaves the dialog's name alone and has the dialog shown even in a batch
    // run. An empty name becomes "default".
    if (const std::optional<SaveChoice> c = chooseFile(ws, dialog, true, false)) {
        bool written = false;
        std::string type;
        const auto forced = [&](const char* ext) { return c->folder / (c->stem + ext); };
        switch (dialog.FilterIndex) {
            case 2: {
                const fs::path file = forced(".jpg");
                written = writeFile(ws, file, true, [&] { WriteJpegFile(file, view.Picture); return true; });
                type = "JPG";
                break;
            }
            case 3: {
                const fs::path file = forced(".png");
                // Kind 2 selects no 16-bit image, so the samples are the resized picture's bytes
                // widened to words.
                written = writeFile(ws, file, true, [&] { return Save16bitPNG(ws, file.string(), view.Picture, 2); });
                type = "PNG";
                break;
            }
            default: {
                const fs::path file = forced(".bmp");
                written = writeFile(ws, file, true, [&] { WriteBmpFile(file, view.Picture); return true; });
                type = "BMP";
                break;
            }
        }
        ws.SettingsRegistry->WriteString(FilesSection, "LastResizetype", type);
        if (written) ws.ResultSaved = true;
    }
    saveCaption(ws, SavedResult::resized);
}

void savefinalbuttonClick(Workspace& ws) {
    auto& f = ws.ui.final;
    IntRect region;
    // The region is worked out before the dialog opens, so the user is not asked for a name when
    // there is nothing valid to crop.
    if (!haveImage(ws, f.Rotate_Image) || !FinalRegion(ws, region)) return;
    auto& dialog = ws.ui.settings.WaveletSave;
    dialog.Filter = WaveletSaveFilter;
    const std::optional<SaveChoice> c = chooseFile(ws, dialog, true, false);
    if (!c) return;
    constexpr const char* question16 = " overwrite existing file ?";
    fs::path file;
    const auto forced = [&](const char* ext) { return file = c->folder / (c->stem + ext); };
    // BMP and JPEG hold the picture shown; the 16-bit items all write the one 16-bit final image.
    bool written = false;
    switch (dialog.FilterIndex) {
        case 2:
            forced(".jpg");
            written = writeFile(ws, file, true, [&] { WriteJpegFile(file, CropBitmap(f.Rotate_Image.Picture, region)); return true; });
            break;
        case 3: {
            TTIFFBitMap words;
            // The order matters: the image is built first, and a failure there stops before a file
            // name is formed or SaveFITS is called. Width and height then come from this image and
            // not from the source.
            written = finalWords(ws, region, words) && saveFits(ws, forced(".fit"), fmProcessed, 16, &words);
            break;
        }
        case 4:
            forced(".tif");
            written = writeFile(ws, file, true, [&] { return Save_Final16bitTIFF(ws, file.string(), region); }, question16);
            break;
        case 5:
            forced(".png");
            written = writeFile(
                ws, file, true,
                [&] {
                    TTIFFBitMap words;
                    if (!finalWords(ws, region, words)) return false;
                    // Three words per pixel. The range is copied into a vector of its own, which
                    // writePngWords may alter for images that are not colour.
                    const size_t n = static_cast<size_t>(words.Width()) * static_cast<size_t>(words.Height()) * 3;
                    return writePngWords(ws, file.string(), std::vector<uint16_t>(words.Pixels(), words.Pixels() + n),
                                         words.Width(), words.Height());
                },
                question16);
            break;
        default:
            forced(".bmp");
            written = writeFile(ws, file, true, [&] { WriteBmpFile(file, CropBitmap(f.Rotate_Image.Picture, region)); return true; });
            break;
    }
    if (written) ws.ResultSaved = true;
    auto& stackDialog = ws.ui.settings.StackSaveDialog;
    // A stack dialog left on items 3 to 5, which are FITS kinds, goes back to item 1, BMP. Other
    // choices stay.
    if (stackDialog.FilterIndex >= 3 && stackDialog.FilterIndex <= 5) stackDialog.FilterIndex = 1;
}

void clipboardbuttonClick(Workspace& ws) {
    IntRect region;
    if (!haveImage(ws, ws.ui.final.Rotate_Image) || !FinalRegion(ws, region)) return;
    // Copies the same cropped region that savefinalbuttonClick saves, taken from the 8-bit picture
    // shown.
    ws.host.SetClipboardBitmap(CropBitmap(ws.ui.final.Rotate_Image.Picture, region));
}

void ImageInfobuttonClick(Workspace& ws) {
    ws.wavelet.ImageInfoActive = true;
    form::Control& panel = ws.ui.settings.ImageInfo_Panel;
    // The panel is made floating on first use only, and Changed is called just that once. Every
    // click then switches it between shown and hidden.
    if (!panel.Floating) {
        panel.Floating = true;
        panel.Changed();
    }
    panel.SetVisible(!panel.Visible());
}

void SaveSubcontrolClick(Workspace& ws) { ws.ui.info.Subdirname.SetEnabled(ws.ui.info.Savesubcontrol.Checked()); }

// Every handler captures the workspace by reference, so it must outlive the controls and the hook.
void ConnectSaveHandlers(Workspace& ws) {
    ws.ui.stack.SaveButton.OnClick.connect([&ws] { SaveButtonClick(ws); });
    ws.ui.wavelet.SaveBMP2Button.OnClick.connect([&ws] { SaveBMP2buttonClick(ws); });
    ws.ui.resize.Saveshrink.OnClick.connect([&ws] { SaveShrinkClick(ws); });
    ws.ui.final.savefinalbutton.OnClick.connect([&ws] { savefinalbuttonClick(ws); });
    ws.ui.final.clipboardbutton.OnClick.connect([&ws] { clipboardbuttonClick(ws); });
    auto& info = ws.ui.info;
    info.Savesubcontrol.OnClick.connect([&ws] { SaveSubcontrolClick(ws); });
    info.ImageInfoMenu.OnClick.connect([&ws] { ImageInfobuttonClick(ws); });
    // A single function slot, unlike the signals around it: assigning it replaces whatever hook
    // was there before.
    ws.wavelet.ImageInfoRefreshHook = [&ws] { SHow_waveletscheme(ws); };
    for (form::CheckBox* box : {&info.ShowWaveletscheme, &info.Showstacksize, &info.Showgamma, &info.ActiveImageinfo,
                                &info.Showwaveletvalues, &info.Showcontrastbrightness})
        box->OnClick.connect([&ws] { SHow_waveletscheme(ws); });
    // Typing in the name or date field recomposes the tag at once, so a save started right
    // afterwards is offered the new name.
    for (form::Edit* e : {&ws.ui.source.Objectnameedit, &ws.ui.source.Datetimeedit})
        e->OnChange.connect([&ws] { SHow_waveletscheme(ws); });
}

}  // namespace orbelune
