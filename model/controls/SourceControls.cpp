#include "model/controls/SourceControls.h"
#include <utility>

#include "model/controls/Controls.h"
#include "model/controls/Make.h"

namespace orbelune::controls {

using namespace form;

using namespace make;

void createSourceControls(Form& f) {
    f.Add<ImageView>("Loaded_Image", "TImage");

    // Frame browser.
    auto& preview = f.Add<TrackBar>("PreviewSlider", "TTrackBar");
    preview.SetRange(0, 0);
    auto& align = f.Add<TrackBar>("AlignSlider", "TTrackBar");
    align.SetRange(0, 0);
    align.SetVisible(false);
    control(f, "Frames", "TLabel");
    control(f, "UseFramesign", "TShape").BrushColor = 0x008000;
    control(f, "Showgraphpointer", "TShape");

    auto& colour = f.Add<CheckBox>("Colourstack", "TSpTBXCheckBox");
    colour.SetCaption("Colour");
    auto& debayer = f.Add<CheckBox>("Avidebay", "TSpTBXCheckBox");
    debayer.SetCaption("Use Debayer");

    // The open dialog and the controls that steer an opening.
    auto& open = f.Add<FileDialog>("Addbitmapdialog", "TPBOpenPreviewDialog");
    open.MultiSelect = true;
    open.DefaultExt = "avi";
    open.Filter =
        "Video and Mpeg (*.avi *.mpg *.mpeg)|*.avi; *.mpeg; *.mpg|Still frame(s) (*.bmp)|*.bmp|Fit frame(s) "
        "(*.fit)|*.fit; *.fits;*.fts|Still frame(s) (*.jpg)|*.jpg|Tiff frame(s)(*.tif)|*.tif; *.tiff|Png "
        "frame(s)(*.png)|*.png|LuCam recorder SER (*.ser)|*.ser|RAW (*.crw *.nef *.cr2 *.mrw *.dng "
        "*.arw)|*.nef;*.crw;*.cr2;*.mrw;*.dng;*.arw;|OrbeLune Framelist|*.ofl";
    auto& select = control(f, "SelectButton", "TSpTBXButton", "Select");
    select.SetHint("Select file(s) to process");
    f.Add<Memo>("MRUlist", "TSpTBXMRUListItem");

    radio(f, "AviSizeMode", "Use  Extended mode for", {"Avi >2Gb", "Avi >1Gb", "Never", "Always"}, 1);
    radio(f, "Avi_processing_mode", "", {"Classic", "New"}, 0, false);
    check(f, "MultipleAVIsortontime", "Sort Multiple AVI on recordingtime");
    check(f, "AviSortRecord", "Sort on recordingtime", false, false);
    control(f, "AviSort", "TSpTBXButton", "Sort", false);
    auto& aviNames = f.Add<ComboBox>("avifilenamelist", "TSpTBXComboBox");
    aviNames.SetVisible(false);
    control(f, "PanelInFramelist", "TSpTBXPanel").SetHeight(90);
    check(f, "SingleImageWait", "Wait when loading a single image");
    check(f, "AutoDetectColour", "Autodetect Colour/B-W");
    radio(f, "Fittifstretch", "Tiff/FIT stretch", {"Always Ask", "Yes", "No"}, 0);
    check(f, "Colourprocess2", "Colour");
    check(f, "LRGB", "LRGB");
    check(f, "LRGB2", "LRGB");
    check(f, "CreateLuminance", "Create Luminance from RGB");
    auto& pattern = f.Add<ComboBox>("PURE_RAWPATTERN", "TSpTBXComboBox");
    pattern.SetItems({"Nikon Pattern 1", "Nikon Pattern 2", "CANON Pattern 1"});
    pattern.SetItemIndex(0);

    // Alignment-point files of the source: the hidden list holds the folder's "*.oap" files.
    f.Add<ComboBox>("OAPlist", "TSpTBXComboBox").SetHint("Saved Alignpoints");
    control(f, "Alignpointfiles", "TLabel", "Alignpointfiles:");
    f.Add<Memo>("FileListBox3", "TFileListBox").SetVisible(false);

    // Frame-list buttons, shown for still series.
    control(f, "SaveFramelistbutton", "TSpTBXButton", "Save", false);
    control(f, "Loadframelistbutton", "TSpTBXButton", "Load", false);
    control(f, "SortFramelistbutton", "TSpTBXButton", "Sort", false);

    // The frame checklist.
    control(f, "Framelist_Panel", "TSpTBXDockablePanel", "Frame List", false);
    f.Add<CheckListBox>("Selected_FramesChecklist", "TCheckListBox");
    control(f, "Setallbutton", "TSpTBXButton", "Check all");
    control(f, "Setnoneframelistbutton", "TSpTBXButton", "Check none");

    // Reference frame.
    f.Add<ImageView>("Unfiltered_Reference_Image", "TImage").SetVisible(false);
    f.Add<ImageView>("Align_Image", "TImage");
    auto& useReference = f.Add<MenuItem>("UseReference", "TSpTBXItem");
    useReference.SetCaption("Use Referenceframe");
    useReference.SetEnabled(false);
    f.Add<MenuItem>("FlatDarkReferenceMenu", "TSpTBXSubmenuItem").SetCaption("Flat/Dark/Reference");
    f.Add<Control>("LoadDarkframe1", "TSpTBXItem").SetCaption("Load Darkframe");
    f.Add<Control>("LoadFlatfield1", "TSpTBXItem").SetCaption("Load Flatfield");

    for (const auto& [name, caption] :
         {std::pair{"CreateDarkframe1", "Create Darkframe"}, std::pair{"CreateFlatfield1", "Create Flatfield"}}) {
        auto& item = f.Add<Control>(name, "TSpTBXItem");
        item.SetCaption(caption);
        item.SetEnabled(false);
    }
    auto& rawDark = f.Add<MenuItem>("Rawdark", "TSpTBXItem");   // enabled once a dark is loaded
    rawDark.SetCaption("Use Raw-Darkframe");
    rawDark.SetEnabled(false);

    // The image-info panel: object name and date of the result names.
    f.Add<Edit>("Objectnameedit", "TEdit");
    f.Add<Edit>("Datetimeedit", "TEdit");
}


SourceControls::SourceControls(Form& f)
    : Loaded_Image(f.Get<ImageView>("Loaded_Image")),
      PreviewSlider(f.Get<TrackBar>("PreviewSlider")),
      AlignSlider(f.Get<TrackBar>("AlignSlider")),
      Frames(f.Get<Control>("Frames")),
      UseFramesign(f.Get<Control>("UseFramesign")),
      Showgraphpointer(f.Get<Control>("Showgraphpointer")),
      Colourstack(f.Get<CheckBox>("Colourstack")),
      Avidebay(f.Get<CheckBox>("Avidebay")),
      Addbitmapdialog(f.Get<FileDialog>("Addbitmapdialog")),
      SelectButton(f.Get<Control>("SelectButton")),
      MRUlist(f.Get<Memo>("MRUlist")),
      AviSizeMode(f.Get<RadioGroup>("AviSizeMode")),
      Avi_processing_mode(f.Get<RadioGroup>("Avi_processing_mode")),
      MultipleAVIsortontime(f.Get<CheckBox>("MultipleAVIsortontime")),
      AviSortRecord(f.Get<CheckBox>("AviSortRecord")),
      AviSort(f.Get<Control>("AviSort")),
      avifilenamelist(f.Get<ComboBox>("avifilenamelist")),
      PanelInFramelist(f.Get<Control>("PanelInFramelist")),
      SingleImageWait(f.Get<CheckBox>("SingleImageWait")),
      AutoDetectColour(f.Get<CheckBox>("AutoDetectColour")),
      Fittifstretch(f.Get<RadioGroup>("Fittifstretch")),
      Colourprocess2(f.Get<CheckBox>("Colourprocess2")),
      LRGB(f.Get<CheckBox>("LRGB")),
      LRGB2(f.Get<CheckBox>("LRGB2")),
      CreateLuminance(f.Get<CheckBox>("CreateLuminance")),
      PURE_RAWPATTERN(f.Get<ComboBox>("PURE_RAWPATTERN")),
      OAPlist(f.Get<ComboBox>("OAPlist")),
      Alignpointfiles(f.Get<Control>("Alignpointfiles")),
      FileListBox3(f.Get<Memo>("FileListBox3")),
      SaveFramelistbutton(f.Get<Control>("SaveFramelistbutton")),
      Loadframelistbutton(f.Get<Control>("Loadframelistbutton")),
      SortFramelistbutton(f.Get<Control>("SortFramelistbutton")),
      Framelist_Panel(f.Get<Control>("Framelist_Panel")),
      Selected_FramesChecklist(f.Get<CheckListBox>("Selected_FramesChecklist")),
      Setallbutton(f.Get<Control>("Setallbutton")),
      Setnoneframelistbutton(f.Get<Control>("Setnoneframelistbutton")),
      Unfiltered_Reference_Image(f.Get<ImageView>("Unfiltered_Reference_Image")),
      Align_Image(f.Get<ImageView>("Align_Image")),
      UseReference(f.Get<MenuItem>("UseReference")),
      FlatDarkReferenceMenu(f.Get<MenuItem>("FlatDarkReferenceMenu")),
      LoadDarkframe1(f.Get<Control>("LoadDarkframe1")),
      LoadFlatfield1(f.Get<Control>("LoadFlatfield1")),
      CreateDarkframe1(f.Get<Control>("CreateDarkframe1")),
      CreateFlatfield1(f.Get<Control>("CreateFlatfield1")),
      Rawdark(f.Get<MenuItem>("Rawdark")),
      Objectnameedit(f.Get<Edit>("Objectnameedit")),
      Datetimeedit(f.Get<Edit>("Datetimeedit")) {}

}  // namespace orbelune::controls
