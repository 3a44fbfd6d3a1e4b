/*
 * Groups references to the form's controls for opening files, browsing frames and choosing
 * reference frames, so that code reaches them by typed member instead of by name. The struct holds
 * no state of its own: a change made through a member is a change to the control in the form.
 */
#pragma once
// Typed references to the controls of the opening, frame browser, checklist, file dialogs.
#include "model/form/Form.h"

namespace orbelune::controls {

// The members are references, so the form has to outlive this struct, and a member can't be
// pointed at another control later. Copying the struct copies no controls; both copies refer to
// the same ones.
struct SourceControls {
    // Marked explicit so that a Form is never silently converted, which would run the creation of
    // the controls again.
    explicit SourceControls(form::Form& f);  // creates the controls in the form

    form::ImageView& Loaded_Image;
    form::TrackBar& PreviewSlider;
    form::TrackBar& AlignSlider;
    form::Control& Frames;
    form::Control& UseFramesign;
    form::Control& Showgraphpointer;
    form::CheckBox& Colourstack;
    form::CheckBox& Avidebay;
    form::FileDialog& Addbitmapdialog;
    form::Control& SelectButton;
    form::Memo& MRUlist;
    form::RadioGroup& AviSizeMode;
    form::RadioGroup& Avi_processing_mode;
    form::CheckBox& MultipleAVIsortontime;
    form::CheckBox& AviSortRecord;
    form::Control& AviSort;
    form::ComboBox& avifilenamelist;
    form::Control& PanelInFramelist;
    form::CheckBox& SingleImageWait;
    form::CheckBox& AutoDetectColour;
    form::RadioGroup& Fittifstretch;
    form::CheckBox& Colourprocess2;
    form::CheckBox& LRGB;
    form::CheckBox& LRGB2;
    form::CheckBox& CreateLuminance;
    form::ComboBox& PURE_RAWPATTERN;
    form::ComboBox& OAPlist;
    form::Control& Alignpointfiles;
    form::Memo& FileListBox3;
    form::Control& SaveFramelistbutton;
    form::Control& Loadframelistbutton;
    form::Control& SortFramelistbutton;
    form::Control& Framelist_Panel;
    form::CheckListBox& Selected_FramesChecklist;
    form::Control& Setallbutton;
    form::Control& Setnoneframelistbutton;
    form::ImageView& Unfiltered_Reference_Image;
    form::ImageView& Align_Image;
    form::Control& LoadReference;   // "Load Referenceframe"
    form::MenuItem& UseReference;
    form::MenuItem& FlatDarkReferenceMenu;
    form::Control& LoadDarkframe1;
    form::Control& LoadFlatfield1;
    form::Control& CreateDarkframe1;
    form::Control& CreateFlatfield1;
    form::MenuItem& Rawdark;
    form::Edit& Objectnameedit;
    form::Edit& Datetimeedit;
};

}  // namespace orbelune::controls
