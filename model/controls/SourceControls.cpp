/*
 * Creates the controls for opening files, browsing and ticking frames, and loading reference, dark
 * and flat frames, and gives them their starting state. The initialiser list binds the reference
 * members to controls that the make helpers put in the form under the given names. The constructor
 * body then sets what the helper calls leave open: the open dialog's filter, two hints and a panel
 * height. No events are handled here; the code only lays down the state that later code reads and
 * changes.
 */
#include "model/controls/SourceControls.h"

#include "model/controls/Make.h"

namespace orbelune::controls {

using namespace form;
using namespace make;

// C++ binds the members in the order the struct declares them, not in the order of this list, so
// keep the two in step when a control is added. The string in a call repeats the member's name and
// has to be changed along with it. PreviewSlider and AlignSlider start with the range 0 to 0:
// TrackBar clamps a position to its range, so the maximum has to be raised before a frame number
// is set, or the slider stays at 0. In the radio groups the start value is an item index: 1 in
// AviSizeMode means "Avi >1Gb".
SourceControls::SourceControls(Form& f)
    : Loaded_Image(image(f, "Loaded_Image")),
      // Frame browser.
      PreviewSlider(track(f, "PreviewSlider", 0, 0)),
      AlignSlider(track(f, "AlignSlider", 0, 0, 0, false)),
      Frames(control(f, "Frames", "TLabel")),
      UseFramesign(shape(f, "UseFramesign", 0x008000)),
      Showgraphpointer(shape(f, "Showgraphpointer")),
      Colourstack(check(f, "Colourstack", "Colour")),
      Avidebay(check(f, "Avidebay", "Use Debayer")),
      // The open dialog and the controls that steer an opening.
      Addbitmapdialog(dialog(f, "Addbitmapdialog", "TPBOpenPreviewDialog")),
      SelectButton(control(f, "SelectButton", "TSpTBXButton", "Select")),
      MRUlist(memo(f, "MRUlist", "TSpTBXMRUListItem")),
      AviSizeMode(radio(f, "AviSizeMode", "Use  Extended mode for", {"Avi >2Gb", "Avi >1Gb", "Never", "Always"}, 1)),
      Avi_processing_mode(radio(f, "Avi_processing_mode", "", {"Classic", "New"}, 0, false)),
      MultipleAVIsortontime(check(f, "MultipleAVIsortontime", "Sort Multiple AVI on recordingtime")),
      AviSortRecord(check(f, "AviSortRecord", "Sort on recordingtime", false, false)),
      AviSort(control(f, "AviSort", "TSpTBXButton", "Sort", false)),
      avifilenamelist(hidden(combo(f, "avifilenamelist"))),
      PanelInFramelist(control(f, "PanelInFramelist", "TSpTBXPanel")),
      SingleImageWait(check(f, "SingleImageWait", "Wait when loading a single image")),
      AutoDetectColour(check(f, "AutoDetectColour", "Autodetect Colour/B-W")),
      Fittifstretch(radio(f, "Fittifstretch", "Tiff/FIT stretch", {"Always Ask", "Yes", "No"}, 0)),
      Colourprocess2(check(f, "Colourprocess2", "Colour")),
      LRGB(check(f, "LRGB", "LRGB")),
      LRGB2(check(f, "LRGB2", "LRGB")),
      CreateLuminance(check(f, "CreateLuminance", "Create Luminance from RGB")),
      PURE_RAWPATTERN(combo(f, "PURE_RAWPATTERN", {"Nikon Pattern 1", "Nikon Pattern 2", "CANON Pattern 1"}, 0)),
      // Alignment-point files of the source: the hidden list holds the folder's "*.oap" files.
      OAPlist(combo(f, "OAPlist")),
      Alignpointfiles(control(f, "Alignpointfiles", "TLabel", "Alignpointfiles:")),
      FileListBox3(hidden(memo(f, "FileListBox3", "TFileListBox"))),
      // Frame-list buttons, shown for still series.
      SaveFramelistbutton(control(f, "SaveFramelistbutton", "TSpTBXButton", "Save", false)),
      Loadframelistbutton(control(f, "Loadframelistbutton", "TSpTBXButton", "Load", false)),
      SortFramelistbutton(control(f, "SortFramelistbutton", "TSpTBXButton", "Sort", false)),
      // The frame checklist.
      Framelist_Panel(control(f, "Framelist_Panel", "TSpTBXDockablePanel", "Frame List", false)),
      Selected_FramesChecklist(checkList(f, "Selected_FramesChecklist")),
      Setallbutton(control(f, "Setallbutton", "TSpTBXButton", "Check all")),
      Setnoneframelistbutton(control(f, "Setnoneframelistbutton", "TSpTBXButton", "Check none")),
      // Reference frame.
      Unfiltered_Reference_Image(hidden(image(f, "Unfiltered_Reference_Image"))),
      Align_Image(image(f, "Align_Image")),
      LoadReference(control(f, "LoadReference", "TSpTBXItem", "Load Referenceframe")),
      UseReference(disabled(menu(f, "UseReference", "Use Referenceframe"))),
      FlatDarkReferenceMenu(menu(f, "FlatDarkReferenceMenu", "Flat/Dark/Reference", "TSpTBXSubmenuItem")),
      LoadDarkframe1(control(f, "LoadDarkframe1", "TSpTBXItem", "Load Darkframe")),
      LoadFlatfield1(control(f, "LoadFlatfield1", "TSpTBXItem", "Load Flatfield")),
      CreateDarkframe1(disabled(control(f, "CreateDarkframe1", "TSpTBXItem", "Create Darkframe"))),
      CreateFlatfield1(disabled(control(f, "CreateFlatfield1", "TSpTBXItem", "Create Flatfield"))),
      Rawdark(disabled(menu(f, "Rawdark", "Use Raw-Darkframe"))),   // enabled once a dark is loaded
      // The image-info panel: object name and date of the result names.
      Objectnameedit(edit(f, "Objectnameedit")),
      Datetimeedit(edit(f, "Datetimeedit")) {
    Addbitmapdialog.MultiSelect = true;
    // The extension is given without a dot, as Windows file dialogs expect; they add it to a typed
    // name that has none.
    Addbitmapdialog.DefaultExt = "avi";
    // The filter is one string of description and pattern pairs separated by '|'; the adjacent
    // literals join without a break. Windows dialogs count the pairs from 1, so FilterIndex 1 is
    // video, 7 is SER and 9 is the frame list. Inserting a pair in the middle shifts the index of
    // those after it.
    Addbitmapdialog.Filter =
        "Video and Mpeg (*.avi *.mpg *.mpeg)|*.avi; *.mpeg; *.mpg|Still frame(s) (*.bmp)|*.bmp|Fit frame(s) "
        "(*.fit)|*.fit; *.fits;*.fts|Still frame(s) (*.jpg)|*.jpg|Tiff frame(s)(*.tif)|*.tif; *.tiff|Png "
        "frame(s)(*.png)|*.png|LuCam recorder SER (*.ser)|*.ser|RAW (*.crw *.nef *.cr2 *.mrw *.dng "
        "*.arw)|*.nef;*.crw;*.cr2;*.mrw;*.dng;*.arw;|OrbeLune Framelist|*.ofl";
    SelectButton.SetHint("Select file(s) to process");
    PanelInFramelist.SetHeight(90);
    OAPlist.SetHint("Saved Alignpoints");
}

}  // namespace orbelune::controls
