/*
 * Turns slider moves, checklist clicks and file picks in the open dialog into a shown frame,
 * captions, a coloured sign and the Excluded flags in FrameRecords. Slider and checklist positions
 * are places in the ranking once it is sorted, and FrameAtPosition translates such a place into a
 * frame number. A checklist tick is normally the inverse of Excluded, and UsedFrames is recounted
 * from one or the other after a change. The dialog's preview stands apart: it decodes into a value
 * of its own. ConnectBrowserHandlers ties controls to handlers, so slider moves and clicks have an
 * effect here only after it has run.
 */
#include "sources/FrameBrowser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "model/Helpers.h"
#include "model/Numeric.h"
#include "model/RunGuard.h"
#include "model/Workspace.h"
#include "model/form/Placement.h"
#include "sources/DarkFlat.h"
#include "sources/LoadFrame.h"
#include "sources/OpenSource.h"
#include "sources/SourceError.h"
#include "sources/VideoSource.h"

namespace orbelune {

namespace fs = std::filesystem;

// The flags are tested in this order and the first one set decides; BMP is the fallback when none
// is set.
std::string StillSeriesCaption(const SourceState& s) {
    if (s.SourceIsRAW) return "Orbelune processing RAW: ";
    if (s.SourceIsPNG) return "Orbelune processing PNG: ";
    if (s.SourceIsTIF) return "Orbelune processing TIF: ";
    if (s.SourceIsFIT) return "Orbelune processing FIT: ";
    if (s.SourceIsJPG) return "Orbelune processing JPG: ";
    return "Orbelune processing BMP: ";
}

// The text is kept in browse as well as sent to the host, so both agree as long as caption changes
// come through here.
void SetWindowCaption(Workspace& ws, const std::string& caption) {
    ws.browse.WindowCaption = caption;
    ws.host.SetWindowCaption(caption);
}

namespace {

form::TrackBar& previewSlider(Workspace& ws) { return ws.ui.source.PreviewSlider; }

form::CheckListBox& checklist(Workspace& ws) { return ws.ui.source.Selected_FramesChecklist; }

// Guards the index into FrameRecords. excluded and dropped build on it, so a number out of range
// reads as neither excluded nor dropped instead of reaching past the vector.
bool validFrame(const Workspace& ws, int f) { return f >= 0 && f < static_cast<int>(ws.reg.FrameRecords.size()); }
bool excluded(const Workspace& ws, int f) { return validFrame(ws, f) && ws.reg.FrameRecords[f].Excluded; }
bool dropped(const Workspace& ws, int f) { return validFrame(ws, f) && ws.reg.FrameRecords[f].Dropped; }

// Changed is raised only for a new colour, so stepping through frames with the same state does not
// signal the sign again.
void setSign(Workspace& ws, uint32_t colour) {
    auto& sign = ws.ui.source.UseFramesign;
    if (sign.BrushColor != colour) {
        sign.BrushColor = colour;
        sign.Changed();
    }
}

// Red or green by the excluded flag, grey for a dropped frame.
void signForFrame(Workspace& ws, int f) {
    // Dropped is tested first because the checklist handlers also set Excluded on a dropped frame,
    // which would otherwise show red instead of grey.
    if (dropped(ws, f)) setSign(ws, clGray);
    else setSign(ws, excluded(ws, f) ? clRed : clGreen);
}

void setFramesCaption(Workspace& ws, const std::string& text) { ws.ui.source.Frames.SetCaption(text); }

// An index outside FileList gives an empty name, so the captions built from it end after the
// directory.
std::string fileAt(const Workspace& ws, int f) {
    return f >= 0 && f < static_cast<int>(ws.src.FileList.size()) ? ws.src.FileList[f] : std::string();
}

// The caption of the window for the frame just shown, by the kind of source.
void frameWindowCaption(Workspace& ws, int f) {
    const SourceState& s = ws.src;
    const int g = std::max(f, 0);
    const std::string& dir = ws.browse.SequenceDir;
    // A video or SER file holds many frames, so its caption needs the frame number; a still is
    // identified by its own file name instead.
    if (s.SourceKind == skVideo) {
        SetWindowCaption(ws, "Orbelune processing " + s.AviFileName + " " + std::to_string(g));
        return;
    }
    if (s.SourceIsSER) {
        SetWindowCaption(ws, "Orbelune processing SER: " + s.SerFileName + " " + std::to_string(g));
        return;
    }
    SetWindowCaption(ws, StillSeriesCaption(s) + dir + fileAt(ws, g));
}


// Frames at positions 0..last (through the ranking when sorted) that are not excluded.
int notExcludedUpTo(const Workspace& ws, int last) {
    // last is inclusive, and -1 gives 0. Keep it below the record count: FrameAtPosition clamps
    // positions past the end to the last frame, which would then be counted again for each of
    // them.
    int n = 0;
    for (int k = 0; k <= last; ++k)
        if (!excluded(ws, FrameAtPosition(ws, k))) ++n;
    return n;
}

// Counts ticks, not Excluded flags. The two can differ after a channel tag was set, because that
// ticks the entry and leaves the flag alone.
int checkedUpTo(const form::CheckListBox& list, int last) {
    int n = 0;
    for (int k = 0; k <= last && k < static_cast<int>(list.Count()); ++k)
        if (list.Checked(static_cast<size_t>(k))) ++n;
    return n;
}

// After a change of the checklist: the sign, UsedFrames and the caption of the frame at the slider.
void afterChecklistChange(Workspace& ws, int signFrame) {
    auto& preview = previewSlider(ws);
    const int p = preview.Position(), max = preview.Max();
    signForFrame(ws, signFrame);
    // Before stage 4 the whole range counts. At stage 4 the slider position is the depth of the
    // stack, so only entries up to it count: at position 9 with two of the first ten unticked,
    // UsedFrames is 8. Later stages set it to 0.
    if (ws.WorkStage < 4) ws.browse.UsedFrames = checkedUpTo(checklist(ws), max);
    else if (ws.WorkStage == 4) ws.browse.UsedFrames = checkedUpTo(checklist(ws), p);
    else ws.browse.UsedFrames = 0;
    std::string caption = FrameCaption(FrameAtPosition(ws, p), p, max);
    if (ws.WorkStage == 4) caption += " (stacksize " + std::to_string(ws.browse.UsedFrames) + ")";
    setFramesCaption(ws, caption);
}

}  // namespace

// With a sorted ranking whose first entry has Frame 57, position 0 gives 57; unsorted, or past the
// ranking's end, the position itself is the frame. The result is clamped to the records, but with
// no records it is still 0, so callers that index FrameRecords need validFrame as well.
int FrameAtPosition(const Workspace& ws, int p) {
    int f = p;
    if (ws.reg.RankingSorted && p >= 0 && p < static_cast<int>(ws.reg.Ranking.size())) f = ws.reg.Ranking[p].Frame;
    const int last = static_cast<int>(ws.reg.FrameRecords.size()) - 1;
    return std::clamp(f, 0, std::max(last, 0));
}

// The arguments count from zero and the text from one: frame 57 at position 0 with max 99 reads
// "Frame (58): 1/100".
std::string FrameCaption(int frame, int position, int max) {
    return "Frame (" + std::to_string(frame + 1) + "): " + std::to_string(position + 1) + "/" +
           std::to_string(max + 1);
}

// Writes fixed notation with at most precision significant digits and fills up to digits decimals
// with zeros. For 1234.567 with precision 6 and digits 5 the exponent is 3, so two decimals are
// real; 123456.7 rounds to 123457 and the text becomes "1234.57000".
std::string FloatToStrFixed(double value, int precision, int digits) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    char buf[128];
    int decimals = digits;
    // Zero has no logarithm, so it skips the exponent step and keeps the full number of decimals.
    if (value != 0) {
        const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
        // More integer digits than precision allows switches to scientific notation: 1234567 with
        // precision 6 has seven and gives "1.23457E+06". Past this test the decimals cannot go
        // below zero for a non-negative digits.
        if (exponent + 1 > precision) {
            std::snprintf(buf, sizeof buf, "%.*E", precision - 1, value);
            return buf;
        }
        decimals = std::min(digits, precision - 1 - exponent);
    }
    // Halves round away from zero.
    const long double scale = std::pow(10.0L, decimals);
    long double scaled = static_cast<long double>(value) * scale;
    // nearbyint in the default rounding mode takes halves to the even neighbour, so an exact half
    // is first moved to the next whole number away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    if (std::fabs(scaled - std::trunc(scaled)) == 0.5L) scaled += scaled > 0 ? 0.5L : -0.5L;
    else scaled = std::nearbyint(scaled);
    std::snprintf(buf, sizeof buf, "%.*Lf", decimals, std::trunc(scaled) / scale);
    std::string s = buf;
    // With no real decimals printf writes no point, so it is added before the zeros: 123456 with
    // precision 6 and digits 1 becomes "123456.0".
    if (decimals < digits) {
        if (decimals <= 0) s += ".";
        s.append(static_cast<size_t>(digits - std::max(decimals, 0)), '0');
    }
    // A small negative value can round to "-0.0", for example -0.04 with one digit; the sign is
    // removed when nothing but zeros follows it.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

// Works in two parts: a guarded one that loads the frame and sets captions and sign, and a tail
// that places the common-area rectangle and refreshes the views even when the first part was
// skipped.
void ChangePreviewSlider(Workspace& ws) {
    auto& b = ws.browse;
    SourceState& s = ws.src;
    const int p = previewSlider(ws).Position(), max = previewSlider(ws).Max();
    int dx = 0, dy = 0;

    // The controls set below may raise events that lead back here; the flag keeps such a nested
    // call from loading again. A slider with max 0 has nothing to step through and skips the block
    // too.
    if (!b.UpdateBusy && max > 0) {
        ScopedFlag busy(b.UpdateBusy);
        const int count = ws.WorkStage == 4 ? notExcludedUpTo(ws, p) : 0;

        auto& pointer = ws.ui.source.Showgraphpointer;
        pointer.SetVisible(true);
        form::PlaceOnChart(pointer, ws.ui.align.AlignPage_chart, p, max);
        if (ws.ui.source.Framelist_Panel.Visible()) {
            checklist(ws).SetItemIndex(p);
            checklist(ws).Changed();
        }

        const int f = FrameAtPosition(ws, p);
        // The offset comes from the first block of the frame's record; without a record it stays
        // 0.
        if (validFrame(ws, f)) {
            dx = ws.reg.FrameRecords[f].Blocks[0].ShiftX;
            dy = ws.reg.FrameRecords[f].Blocks[0].ShiftY;
        }

        const auto& ranking = ws.reg.Ranking;
        const double q = p < static_cast<int>(ranking.size()) ? ranking[p].Quality : 0.0;
        const double best = ranking.empty() ? 0.0 : ranking[0].Quality;
        // The quality as a percentage of the ranking's first entry. The 0.01 keeps the divisor
        // above zero when that quality is 0 or the ranking is empty; 25 against a best of 49.99
        // gives 25 / 50, shown as "50.0".
        const std::string relative = FloatToStrFixed(q / (0.01 + best) * 100.0, 6, 1);
        std::string caption = FrameCaption(f, p, max);
        // At stage 4 the position is told as the stack size further down, so the position/total
        // part is left out here.
        if (ws.WorkStage == 4) caption = "Frame (" + std::to_string(f + 1) + ") : ";
        auto& chart = ws.ui.align.AlignPage_chart;
        chart.SetCaption("Frame " + std::to_string(f + 1) + " Quality =" + FloatToStrFixed(q, 7, 5));
        chart.Changed();
        if (ws.WorkStage == 3) caption += " [Low quality " + relative + " %]";
        if (ws.WorkStage == 4)
            caption += " (stacksize " + std::to_string(count) + " / " + std::to_string(max + 1) +
                       ") [Low quality " + relative + " %]";
        setFramesCaption(ws, caption);
        ws.work.CursorBox = IntPoint{-1, -1};

        // With the option on, the reference image takes the place of frame 0. The order matters:
        // the unfiltered picture is copied in, the hook filters Loaded_Image in between, and the
        // result is then kept as Filtered_Reference_Image.
        if (b.UseReferenceFrame && f == 0) {
            ws.Loaded_Image.Picture = ws.ui.source.Unfiltered_Reference_Image.Picture;
            ws.host.SetStatusText(2, "REFERENCEFRAME");
            if (ws.ApplyPrefiltersHook) ws.ApplyPrefiltersHook();
            ws.regState.Filtered_Reference_Image = ws.Loaded_Image.Picture;
            ws.Loaded_Image.PictureChanged();
        } else if (!s.IndexedSource) {
            ReadAviFrame(ws, f);
            ws.Loaded_Image.PictureChanged();
        } else {
            ws.host.SetStatusText(2, "Processing bitmap: " + std::to_string(f));
            try {
                // After a swallowed error the code below still runs, so the sign and overlay text
                // can report the drop; an error on a frame not marked as dropped goes on to the
                // caller.
                LoadFrame(ws, f);
            } catch (const SourceError&) {
                // The run dropped this frame because it cannot be read: it shows as dropped.
                if (!dropped(ws, f)) throw;
            }
            // Still and SER frames were reconstructed by LoadFrame; video frames come as the mosaic.
            if (s.SourceKind == skVideo && ws.ui.source.Avidebay.Checked() && ws.DebayerHook)
                ws.DebayerHook();
            ws.Loaded_Image.PictureChanged();
            frameWindowCaption(ws, f);
        }

        // Later tests win: red or green by the flag, then lime for the best frame even if it is
        // excluded, then grey for a dropped one. The overlay text is emptied first so that it does
        // not linger from the previous frame.
        uint32_t colour = excluded(ws, f) ? clRed : clGreen;
        if (f == b.BestFrame) colour = clLime;
        b.LoadedImageOverlayText.clear();
        if (dropped(ws, f)) {
            colour = clGray;
            b.LoadedImageOverlayText = "Dropped Frame";
        }
        setSign(ws, colour);
    }

    OverlayRect& rect = b.CommonAreaOverlay;
    rect.Visible = b.ShiftExtentsKnown;
    if (rect.Visible) {
        const ShiftExtentsRect& e = b.ShiftExtents;
        // The frame is cut by the extreme shifts and moved by its own. With width 640, MinX -5,
        // MaxX 8 and a shift of 3, Left is 8 and Right 635; the width of 627 is the same for any
        // shift.
        rect.Left = dx - e.MinX;
        rect.Top = dy - e.MinY;
        rect.Right = s.ImageWidth - e.MaxX + dx;
        rect.Bottom = s.ImageHeight - e.MaxY + dy;
    }
    ws.Loaded_Image.Changed();

    // The filter panel works on its own copy of the picture; the texts are cleared because they
    // were drawn for the previous one.
    if (ws.ui.main.Page1TabsLeft.ItemIndex() == 1 && ws.ui.pages.Filter_Panel.Visible()) {
        ws.ui.source.Align_Image.Picture = ws.Loaded_Image.Picture;
        ws.ui.source.Align_Image.Texts.clear();
        ws.ui.source.Align_Image.PictureChanged();
    }
}

void PreviewSliderChange(Workspace& ws) { ChangePreviewSlider(ws); }

namespace {

// The frame at the ranking slider's position.
int alignSliderFrame(const Workspace& ws) {
    // Unlike FrameAtPosition this reads the ranking whether or not RankingSorted is set, and falls
    // back to the position itself past the ranking's end.
    const int p = ws.ui.source.AlignSlider.Position();
    const auto& ranking = ws.reg.Ranking;
    const int f = p >= 0 && p < static_cast<int>(ranking.size()) ? ranking[p].Frame : p;
    return std::clamp(f, 0, std::max(static_cast<int>(ws.reg.FrameRecords.size()) - 1, 0));
}

// The views after frame f of an indexed source was loaded.
void showAlignSliderFrame(Workspace& ws, int f) {
    ws.Loaded_Image.PictureChanged();
    if (ws.src.SourceKind == skVideo)
        SetWindowCaption(ws, "Orbelune processing " + ws.src.AviFileName + " frame " + std::to_string(f));
    else
        SetWindowCaption(ws, "Orbelune processing: " + ws.browse.SequenceDir + fileAt(ws, f));
}

}  // namespace

// Errors from LoadFrame pass to the caller, dropped frame or not. A source without an index is
// read directly and leaves status text and window caption as they were.
void AlignSliderChange(Workspace& ws) {
    const int f = alignSliderFrame(ws);
    if (!ws.src.IndexedSource) {
        ReadAviFrame(ws, f);
        ws.Loaded_Image.PictureChanged();
        return;
    }
    ws.host.SetStatusText(2, "Processing bitmap: " + std::to_string(f));
    LoadFrame(ws, f);
    showAlignSliderFrame(ws, f);
}

// The counterpart of AlignSliderChange for a frame decoded beforehand. The slider must already
// stand on that frame: the index is checked before anything changes, so a mismatch cannot install
// the wrong picture.
void AlignSliderChangeWith(Workspace& ws, PrefetchedFrame& ahead) {
    const int f = alignSliderFrame(ws);
    if (ahead.Index != f) throw std::logic_error("The frame decoded ahead is not the slider's frame");
    ws.host.SetStatusText(2, "Processing bitmap: " + std::to_string(f));
    // A failure kept from the early decoding surfaces here, after the status text and before the
    // frame is installed, the same point at which LoadFrame would throw.
    if (ahead.Error) std::rethrow_exception(ahead.Error);
    InstallFrame(ws, f, ahead.Frame);
    showAlignSliderFrame(ws, f);
}

void PreviewSliderKeyDown(Workspace& ws, int key, unsigned shift) {
    auto& preview = previewSlider(ws);
    if ((key == 'R' || key == 'r') && shift == ssAlt) {
        if (ws.browse.ShiftExtentsKnown) preview.SetPosition(ws.browse.BestFrame);
        return;
    }
    // Space toggles the frame only while ProgStatus is below 2, and a dropped frame cannot be
    // brought back this way.
    if (key != VK_SPACE || ws.ProgStatus >= 2) return;
    const int p = preview.Position(), max = preview.Max();
    if (!validFrame(ws, p) || dropped(ws, p)) return;
    auto& rec = ws.reg.FrameRecords[p];
    rec.Excluded = !rec.Excluded;
    // The checklist may hold fewer entries than there are frames, or none; the flag in the record
    // changes regardless.
    if (p < static_cast<int>(checklist(ws).Count())) checklist(ws).SetChecked(static_cast<size_t>(p), !rec.Excluded);
    setSign(ws, rec.Excluded ? clRed : clGreen);
    if (ws.WorkStage < 4) ws.browse.UsedFrames = notExcludedUpTo(ws, max);
    else if (ws.WorkStage == 4) ws.browse.UsedFrames = notExcludedUpTo(ws, p);
    else ws.browse.UsedFrames = 0;
    std::string caption = FrameCaption(p, p, max);
    if (ws.WorkStage == 4) caption += " (stacksize " + std::to_string(ws.browse.UsedFrames) + ")";
    setFramesCaption(ws, caption);
}

void Selected_FramesChecklistClick(Workspace& ws) {
    auto& preview = previewSlider(ws);
    // The handler only moves the slider and leaves showing the frame to the slider's own handler.
    // The count below goes by frame number, since over the whole range the order of the ranking
    // makes no difference.
    preview.SetPosition(checklist(ws).ItemIndex());
    int used = 0;
    for (int f = 0; f <= preview.Max(); ++f)
        if (!excluded(ws, f)) ++used;
    ws.browse.UsedFrames = used;
}

void Selected_FramesChecklistClickCheck(Workspace& ws) {
    auto& list = checklist(ws);
    // ItemIndex is -1 when no entry is current, so both ends are checked before it is used.
    if (list.ItemIndex() < 0 || list.ItemIndex() >= static_cast<int>(list.Count())) return;
    const int e = list.ItemIndex();
    const int f = FrameAtPosition(ws, e);
    if (!validFrame(ws, f)) return;
    auto& rec = ws.reg.FrameRecords[f];
    // The list already holds the new tick at this point, so the flag is derived from it rather
    // than toggled. For a dropped frame the tick is then taken back and the frame stays excluded.
    rec.Excluded = !list.Checked(e);
    if (rec.Dropped) {
        rec.Excluded = true;
        list.SetChecked(static_cast<size_t>(e), false);
    }
    afterChecklistChange(ws, f);
}

void Selected_FramesChecklistDblClick(Workspace& ws) {
    auto& list = checklist(ws);
    const size_t n = list.Count();
    // Inverts each selected entry on its own, so a mixed selection stays mixed, and the flag
    // follows the new tick.
    for (size_t e = 0; e < n; ++e) {
        if (!list.Selected(e)) continue;
        list.SetChecked(e, !list.Checked(e));
        const int f = FrameAtPosition(ws, static_cast<int>(e));
        if (validFrame(ws, f)) ws.reg.FrameRecords[f].Excluded = !list.Checked(e);
    }
    // The second pass covers the whole list, not just the selection, so dropped frames end up
    // unticked and excluded whatever the first pass did to them.
    for (size_t e = 0; e < list.Count(); ++e) {
        const int f = FrameAtPosition(ws, static_cast<int>(e));
        if (dropped(ws, f)) {
            list.SetChecked(e, false);
            ws.reg.FrameRecords[f].Excluded = true;
        }
    }
    // Several entries may have changed, so the sign follows the frame at the slider rather than
    // one of those toggled.
    afterChecklistChange(ws, FrameAtPosition(ws, previewSlider(ws).Position()));
}

void Selected_FramesChecklistKeyDown(Workspace& ws, int key) {
    auto& list = checklist(ws);
    if (list.ItemIndex() < 0 || list.ItemIndex() >= static_cast<int>(list.Count())) return;
    static const char tags[] = "RGBL";
    const char k = static_cast<char>(std::toupper(key & 0xFF));
    // strchr also finds the terminating zero, which would turn key 0 into tag 4, so that case is
    // excluded beforehand. The mask on the line above keeps the argument within the range toupper
    // accepts.
    const char* at = k != '\0' ? std::strchr(tags, k) : nullptr;
    uint8_t tag;
    if (k == 'X') tag = NoChannelTag;
    else if (at) tag = static_cast<uint8_t>(at - tags);
    else return;

    const int e = list.ItemIndex();
    const int f = FrameAtPosition(ws, e);
    std::string text = list.Items()[e];
    // Only a prefix this handler wrote is removed: a file name may itself begin with "*".
    const uint8_t old = ws.src.FrameChannelTags[f];
    // The test old < 4 keeps the index inside "RGBL". For "*R*m31.fit" the key B gives
    // "*B*m31.fit", because the old prefix goes before the new one is added, and X gives
    // "m31.fit".
    if (old < 4 && text.size() >= 3 && text.compare(0, 3, std::string("*") + tags[old] + "*") == 0) text.erase(0, 3);
    ws.src.FrameChannelTags[f] = tag;
    if (tag != NoChannelTag) text = std::string("*") + tags[tag] + "*" + text;
    list.SetItem(e, text);
    // Intended: the entry is checked while the frame's Excluded stays as it was.
    list.SetChecked(e, true);
    list.Changed();
}

void SetallbuttonClick(Workspace& ws) {
    auto& list = checklist(ws);
    // An empty checklist leaves flags, count and caption untouched.
    if (list.Items().empty()) return;
    auto& preview = previewSlider(ws);
    const int p = preview.Position(), max = preview.Max();
    for (int k = 0; k <= max; ++k) {
        const int f = FrameAtPosition(ws, k);
        // A dropped frame keeps its flag and its tick as they are.
        if (!validFrame(ws, f) || dropped(ws, f)) continue;
        ws.reg.FrameRecords[f].Excluded = false;
        list.SetChecked(static_cast<size_t>(k), true);
    }
    ws.browse.UsedFrames = max + 1;
    setFramesCaption(ws, "Frame : " + std::to_string(p + 1) + "/" + std::to_string(max + 1) + " ( selected = " +
                             std::to_string(ws.browse.UsedFrames) + ") ");
    setSign(ws, clGreen);
}

void SetnoneframelistbuttonClick(Workspace& ws) {
    auto& list = checklist(ws);
    if (list.Items().empty()) return;
    auto& preview = previewSlider(ws);
    const int p = preview.Position(), max = preview.Max();
    for (int k = 0; k <= max; ++k) {
        // No translation through the ranking is needed, since the whole range gets the same value;
        // dropped frames need no exception because they are excluded anyway.
        if (validFrame(ws, k)) ws.reg.FrameRecords[k].Excluded = true;
        list.SetChecked(static_cast<size_t>(k), false);
    }
    ws.browse.UsedFrames = 0;
    setFramesCaption(ws, "Frame : " + std::to_string(p + 1) + "/" + std::to_string(max + 1));
    setSign(ws, clRed);
}

// The handler flips the menu tick itself and copies it to UseReferenceFrame, which
// ChangePreviewSlider consults at frame 0. The shared tick is updated last, when both hold the new
// state.
void UseReferenceClick(Workspace& ws) {
    auto& item = ws.ui.source.UseReference;
    item.SetChecked(!item.Checked());
    ws.browse.UseReferenceFrame = item.Checked();
    UpdateFlatDarkReferenceTick(ws);
}

// The comparison is exact, so the caller passes the extension in lower case and without the dot;
// "TIF" or ".tif" is not recognised.
bool PreviewExtension(const std::string& ext) {
    for (const char* e : {"avi", "fit", "tif", "png", "fits", "fts", "ser", "mpg", "mpeg", "bmp", "jpg", "nef", "crw",
                          "cr2", "arw"})
        if (ext == e) return true;
    return false;
}

namespace {

// The reader the preview takes for a still, FITS, TIFF or SER extension.
uint8_t previewKind(const std::string& ext) {
    // The fallback to BMP relies on the caller: video and RAW extensions have been dealt with and
    // unknown ones turned away before this is asked.
    if (ext == "fit" || ext == "fits" || ext == "fts") return skFITS;
    if (ext == "tif") return skTIFF;
    if (ext == "png") return skPNG;
    if (ext == "jpg") return skJPG;
    if (ext == "ser") return skSER;
    return skBMP;
}

}  // namespace

// Splits by extension into video, RAW and single-frame files. Read errors caught here become a
// message in the result instead of an exception, and an unknown extension returns an empty
// preview.
OpenPreview AddbitmapdialogPreview(Workspace& ws, const std::string& fileName, const std::string& ext) {
    OpenPreview out;
    // Used before Width and Height are filled in, so a failed preview keeps their initial values;
    // ClearFileName tells the caller to discard the chosen name.
    const auto cannotLoad = [&out] {
        out.Frame.clear();
        out.Text = "FILE CANNOT BE LOADED !";
        out.ClearFileName = true;
    };
    if (ext == "avi" || ext == "mpg" || ext == "mpeg") {
        const fs::path path = SourcePath(ws, fileName);
        std::error_code ec;
        const auto bytes = fs::file_size(path, ec);
        // When the file size cannot be read it counts as 0, both for this choice and in the text
        // below.
        const bool classic =
            ext == "avi" && UseClassicAviPath(ws.ui.source.AviSizeMode.ItemIndex(), ec ? 0 : static_cast<int64_t>(bytes));
        VideoPreview video;
        try {
            video = ReadVideoPreview(path, classic);
        } catch (const std::exception&) {   // SourceError, or a frame size the bitmap refuses
            cannotLoad();
            return out;
        }
        // The limit is checked only off the classic path. cannotLoad runs first because it sets
        // its own text, which is then replaced by the more precise one.
        if (!classic && video.FrameTotal > MaxFrames) {
            cannotLoad();
            out.Text = "Too many frames in the MPG";
            return out;
        }
        out.Frame = std::move(video.Picture);
        out.Width = out.Frame.width();
        out.Height = out.Frame.height();
        const std::string facts = std::to_string(out.Width) + "x" + std::to_string(out.Height) +
                                  " fr:" + std::to_string(video.FrameTotal) + " " + video.CodecText;
        // Integer division cuts the size to whole megabytes: 5000000 bytes shows as "4Mb".
        out.Text = video.Hi ? "HI-AVI:" + facts
                            : "size:" + facts + " " + std::to_string((ec ? 0 : bytes) / 1024 / 1024) + "Mb";
        return out;
    }
    if (ext == "nef" || ext == "crw" || ext == "cr2" || ext == "arw") {
        // RAW files get no picture here, just a message when the library is not available.
        if (!ws.browse.RawDLLAvailable) out.Text = " ERROR: MISSING Orbelune_DCRAW.DLL";
        return out;
    }
    if (!PreviewExtension(ext)) return out;

    // The frame is decoded into a value of its own: the open source, Loaded_Image and the
    // controls stay as they are. A TIFF is shown stretched.
    const uint8_t kind = previewKind(ext);
    DecodedFrame frame;
    try {
        frame = DecodeFrameFile(SourcePath(ws, fileName), kind, true, MessageBoxNotice(ws));
    } catch (const SourceError&) {
        cannotLoad();
        return out;
    } catch (const std::length_error&) {
        // An image size that a container refuses arrives as length_error rather than SourceError
        // and ends in the same message.
        cannotLoad();
        return out;
    }
    out.Frame = std::move(frame.Picture);
    out.Width = out.Frame.width();
    out.Height = out.Frame.height();
    const std::string wh = std::to_string(out.Width) + "x" + std::to_string(out.Height);
    if (kind == skFITS) out.Text = wh + " pixels " + frame.InfoText;
    else if (kind == skTIFF) out.Text = "Image :" + wh + " hi value :" + std::to_string(frame.MaxWord);
    else out.Text = "Image :" + wh + (frame.BitDepth > 8 ? " 16 bit" : " 8 bit");
    return out;
}

// Fits the image into the preview with its proportions kept, anchored at the top left. For
// 1600x1200 in 400x400 the ratios are 4 and 3, so the width stays 400 and Bottom becomes 400 * 3 /
// 4 = 300. Equal ratios fill the preview, and a size of zero or less returns the full rectangle
// before it can become a divisor.
PreviewRect PreviewRectangle(int imageWidth, int imageHeight, int previewWidth, int previewHeight) {
    PreviewRect r{0, 0, previewWidth, previewHeight};
    if (imageWidth <= 0 || imageHeight <= 0 || previewWidth <= 0 || previewHeight <= 0) return r;
    const double rx = static_cast<double>(imageWidth) / previewWidth;
    const double ry = static_cast<double>(imageHeight) / previewHeight;
    if (rx > ry) r.Bottom = static_cast<int>(Round(previewHeight * ry / rx));
    if (ry > rx) r.Right = static_cast<int>(Round(previewWidth * rx / ry));
    return r;
}

// The lambdas hold ws by reference, so it must outlive the connections. The two key-down handlers
// are not connected here; they take the key as an argument and need a caller that passes it on.
void ConnectBrowserHandlers(Workspace& ws) {
    ws.ui.source.PreviewSlider.OnChange.connect([&ws] { PreviewSliderChange(ws); });
    ws.ui.source.AlignSlider.OnChange.connect([&ws] { AlignSliderChange(ws); });
    auto& list = ws.ui.source.Selected_FramesChecklist;
    list.OnClick.connect([&ws] { Selected_FramesChecklistClick(ws); });
    list.OnClickCheck.connect([&ws] { Selected_FramesChecklistClickCheck(ws); });
    list.OnDblClick.connect([&ws] { Selected_FramesChecklistDblClick(ws); });
    ws.ui.source.Setallbutton.OnClick.connect([&ws] { SetallbuttonClick(ws); });
    ws.ui.source.Setnoneframelistbutton.OnClick.connect([&ws] { SetnoneframelistbuttonClick(ws); });
    ws.ui.source.UseReference.OnClick.connect([&ws] { UseReferenceClick(ws); });
}

}  // namespace orbelune
