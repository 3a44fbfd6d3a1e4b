/*
 * Carries out the edits of the alignment point table that buttons, preview clicks and point files
 * ask for. A point is held twice: as a row of the string grid, whose row 0 is the header, and as
 * the slot of the same number in the arrays of ws.reg. APCount is the next free slot, so it is one
 * more than the number of points. Edits bring grid and slots into step, set APCount, and then
 * refresh the count label and the preview overlays, which both rely on it. A master point, when
 * set, occupies slot 1.
 */
#include "registration/AlignPointsOps.h"

#include <algorithm>
#include <system_error>

#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/RunGuard.h"
#include "model/form/Placement.h"
#include "model/Workspace.h"
#include "registration/AlignPoints.h"
#include "registration/AlignFrame.h"
#include "registration/Delaunay.h"
#include "registration/PointEstimator.h"
#include "registration/PointsFile.h"
#include "registration/Quality.h"
#include "registration/Reference.h"
#include "sources/FrameBrowser.h"

namespace orbelune {

namespace fs = std::filesystem;

namespace {

constexpr int KeyDelete = 46;

form::StringGrid& grid(Workspace& ws) { return ws.ui.points.Alignmentpoints_Sgrid; }

// The grid with rows rows (header included); new rows are empty, the header stays.
void setRows(form::StringGrid& g, int rows) {
    // The header row has to survive, since Cells[0] is written below and the selected row is
    // limited to rows - 1.
    rows = std::max(rows, 1);
    g.Cells.resize(static_cast<size_t>(rows));
    // Five cells in each row let the readers below use c[1] to c[4] without testing the length.
    for (auto& r : g.Cells) r.resize(5);
    g.Cells[0] = {"", "X", "Y", "FFT", "ZP"};
    g.RowCount = rows;
    g.ColCount = 5;
    g.Row = std::min(g.Row, rows - 1);
    g.Changed();
}

// Fills a row without telling the view; the caller does once the grid is complete.
void putRow(form::StringGrid& g, int row, const std::string& label, int x, int y, int n, int z) {
    // A row past the end enlarges the grid and leaves the earlier rows as they are, so callers can
    // append slot after slot without sizing the grid first.
    if (row >= g.RowCount) setRows(g, row + 1);
    g.Cells[static_cast<size_t>(row)] = {label, std::to_string(x), std::to_string(y), std::to_string(n),
                                         std::to_string(z)};
}

void showCount(Workspace& ws, int points) {
    ws.ui.points.Noofalignpoints_Label.SetCaption("Alignmentpoints: " + std::to_string(points));
}

// The slot number is a precondition: callers keep it within the arrays. A box size outside the
// five known ones leaves the old size index, while APFFTSizes still takes n. Storing a slot also
// enables its point.
void storeSlot(Workspace& ws, int slot, int x, int y, int n, int z) {
    RegistrationTables& t = ws.reg;
    t.APPositions[static_cast<size_t>(slot)] = {x, y};
    const int index = APSizeIndexOf(n);
    if (index >= 0) t.APSizeIndex[static_cast<size_t>(slot)] = index;
    t.APFFTSizes[static_cast<size_t>(slot)] = n;
    t.APZeroPadding[static_cast<size_t>(slot)] = z;
    t.APEnabled[static_cast<size_t>(slot)] = true;
}

// Padding per side of a new point: half the user box padding when the user box is on.
int newPadding(Workspace& ws) {
    // A total padding of 28 gives 14 per side; an odd total such as 27 gives 13.
    return ws.ui.align.UserSetAPbox.Checked() ? static_cast<int>(Trunc(ws.ui.align.Zeropadding.Value())) / 2 : 0;
}

// The whole text has to be a number: stoi would accept "12a" as 12, but the used count then
// differs from the length and the fallback is returned. An empty cell or a number beyond int makes
// stoi throw, which ends in the fallback too.
int cellInt(const std::string& s, int fallback) {
    try {
        size_t used = 0;
        const int v = std::stoi(s, &used);
        return used == s.size() ? v : fallback;
    } catch (...) {
        return fallback;
    }
}

// Slots 1..rows-1 of the tables from the grid (a box size other than 32..512 keeps the index).
void tablesFromGrid(Workspace& ws) {
    const form::StringGrid& g = grid(ws);
    for (int r = 1; r < g.RowCount; ++r) {
        const auto& c = g.Cells[static_cast<size_t>(r)];
        // Blank or unreadable cells become position -1, box size 64 and padding 0.
        storeSlot(ws, r, cellInt(c[1], -1), cellInt(c[2], -1), cellInt(c[3], 64), cellInt(c[4], 0));
    }
}

void renumber(form::StringGrid& g, bool master) {
    for (int r = 1; r < g.RowCount; ++r)
        g.Cells[static_cast<size_t>(r)][0] = (r == 1 && master) ? "M" : std::to_string(r);
}

// Item k - 1 belongs to slot k. All items start ticked, which agrees with storeSlot enabling the
// slots it fills.
void rebuildPointList(Workspace& ws, int points) {
    std::vector<std::string> items;
    for (int k = 1; k <= points; ++k) items.push_back("Point " + std::to_string(k));
    auto& list = ws.ui.stack.Alignmentpointlist;
    list.SetItems(std::move(items));
    list.SetCheckedList(std::vector<bool>(static_cast<size_t>(points), true));
}

// APCount must be final before this call, because the label and the overlays are both derived from
// it. The overlays are rebuilt after ChangePreviewSlider, so they show the table as the edit left
// it.
void afterEdit(Workspace& ws) {
    const int points = EditedPointCount(ws);
    showCount(ws, points);
    ChangePreviewSlider(ws);
    showPreviewAPs(ws, points);
    ws.Loaded_Image.PictureChanged();
}

std::vector<PointsFileRow> gridRows(Workspace& ws) {
    std::vector<PointsFileRow> rows;
    const form::StringGrid& g = grid(ws);
    for (int r = 1; r < g.RowCount; ++r) {
        const auto& c = g.Cells[static_cast<size_t>(r)];
        rows.push_back({c[1], c[2], c[3], c[4]});
    }
    return rows;
}

// ResetPointsTable leaves a blank row 1, so the row count alone does not prove that there is a
// point.
bool gridHasPoints(Workspace& ws) {
    const form::StringGrid& g = grid(ws);
    return g.RowCount > 1 && !g.Cells[1][1].empty() && !g.Cells[1][2].empty();
}

std::string fileNamePart(const std::string& name) { return fs::path(name).filename().string(); }

// Puts a read file into the table; the frame it names is shown first. The scratch file
// holds no filter radius: its reading keeps the spin's.
void takeLoaded(Workspace& ws, const AlignPointsFile& f, bool takeFilterRadius = true) {
    ScopedCheck noWarning(ws.ui.settings.Misalignwarning, false);
    ws.WorkStage = 4;
    ws.reg.APCount = 1;
    if (takeFilterRadius) ws.ui.align.FFTFilterspin.SetValue(f.FilterRadius);
    auto& preview = ws.ui.source.PreviewSlider;
    preview.SetPosition(f.Frame);
    {
        // The frame is shown twice. This first pass skips the pre-filters and supplies the
        // unfiltered reference; the inner block then ends and restores the flag, so that the
        // second pass can supply the filtered one. Without the block both references would come
        // from the same setting.
        ScopedFlag skip(ws.src.SkipPrefilters, true);
        ChangePreviewSlider(ws);
        ws.ui.source.Unfiltered_Reference_Image.Picture = ws.Loaded_Image.Picture;
    }
    ChangePreviewSlider(ws);
    ws.regState.Filtered_Reference_Image = ws.Loaded_Image.Picture;
    ws.regState.AlignImage = preview.Position();
    ws.ui.align.AlignButton.SetEnabled(true);

    // Loaded points are ordinary ones: row 1 is labelled 1 and not M, even when a master was set
    // before.
    ws.browse.MasterAPSet = false;
    form::StringGrid& g = grid(ws);
    setRows(g, static_cast<int>(f.Points.size()) + 1);
    int r = 1;
    for (const LoadedAlignPoint& p : f.Points) {
        putRow(g, r, std::to_string(r), p.X, p.Y, p.BoxSize, p.ZeroPadding);
        storeSlot(ws, r, p.X, p.Y, p.BoxSize, p.ZeroPadding);
        ++r;
    }
    g.Changed();
    const int points = static_cast<int>(f.Points.size());
    showCount(ws, points);
    rebuildPointList(ws, points);
    // The box size selection follows point 1, because the FFT has one current size while the
    // points may differ.
    if (points > 0 && ws.ui.align.FFT_Group.ItemIndex() != ws.reg.APSizeIndex[1])
        ws.ui.align.FFT_Group.SetItemIndex(ws.reg.APSizeIndex[1]);
    // A negative index counts as 0, which means box size 32.
    SetFFTSize(ws, APBoxSizeOf(std::max(ws.ui.align.FFT_Group.ItemIndex(), 0)));
    showPreviewAPs(ws, points);
    // APCount stays 1 while the frame is shown and the slots are filled; the real count is set
    // once slots 1 to points hold valid data.
    ws.reg.APCount = points + 1;
}

AlignPointsFile readFile(Workspace& ws, const fs::path& file) {
    return ReadAlignPointsFile(file, ws.src.ImageWidth, ws.src.ImageHeight, ws.ui.source.PreviewSlider.Max());
}

}  // namespace

// An APCount of 4 means three points. The lower limit keeps the result from going negative if
// APCount is 0.
int EditedPointCount(const Workspace& ws) { return std::max(ws.reg.APCount - 1, 0); }

void showPreviewAPs(Workspace& ws, int points) {
    auto& overlays = ws.alignRun.PointOverlays;
    overlays.clear();
    points = std::clamp(points, 0, MaxAlignPoints);
    for (int k = 1; k <= points; ++k) {
        const APPoint p = ws.reg.APPositions[static_cast<size_t>(k)];
        // Half the edge of the part of the box in use: size 64 with padding 8 per side gives 24,
        // so the square runs from X - 24 to X + 24.
        const int h = ws.reg.APFFTSizes[static_cast<size_t>(k)] / 2 - ws.reg.APZeroPadding[static_cast<size_t>(k)];
        // The master is passed on as number 0, the other points under their slot number.
        overlays.push_back({{true, p.X - h, p.Y - h, p.X + h, p.Y + h}, (k == 1 && ws.browse.MasterAPSet) ? 0 : k});
    }
    ws.Loaded_Image.PictureChanged();
}

// Leaves the header and one blank row. Slots and APCount are not touched, so whoever wants an
// empty table has to set APCount as well.
void ResetPointsTable(Workspace& ws) { setRows(grid(ws), 2); }

// Turns the current feature centre into a point at slot APCount. It refuses while MultiAlignReady
// is set, while a grid is being built, or when one call is to be skipped. The skip flag is cleared
// by every call, so it suppresses one point at most.
void Add_Alignpoint(Workspace& ws) {
    RegistrationTables& t = ws.reg;
    // A full table closes itself here, before a slot past the last one could be written. The flag
    // then stays set until something like RestoreTempAlignpoints clears it.
    if (EditedPointCount(ws) >= MaxAlignPoints) ws.stack.MultiAlignReady = true;
    if (!ws.stack.MultiAlignReady && !ws.alignRun.MatrixBuilding && !ws.alignRun.SkipNextAddPoint) {
        const int n = ws.regState.fft.FFTSize, z = newPadding(ws);
        const int x = ws.regState.AlignCentreX, y = ws.regState.AlignCentreY;
        putRow(grid(ws), t.APCount, std::to_string(t.APCount), x, y, n, z);
        storeSlot(ws, t.APCount, x, y, n, z);
        // storeSlot took the index from n; the selected entry of FFT_Group replaces it here.
        t.APSizeIndex[static_cast<size_t>(t.APCount)] = std::max(ws.ui.align.FFT_Group.ItemIndex(), 0);
        ++t.APCount;
        grid(ws).Changed();
        showCount(ws, EditedPointCount(ws));
        ws.Loaded_Image.PictureChanged();
    }
    ws.alignRun.SkipNextAddPoint = false;
}

// The click counts as used up even if Add_Alignpoint refused the point, so its flags are cleared
// either way. RankingSorted is dropped because a ranking made earlier does not cover a new point.
void UserAdd_Alignpoint(Workspace& ws) {
    Add_Alignpoint(ws);
    ws.work.AwaitingFeatureClick = false;
    ws.regState.FeatureSelected = false;
    ws.reg.RankingSorted = false;
    showPreviewAPs(ws, EditedPointCount(ws));
    if (ws.ui.points.Alignmentzones.Checked() && EditedPointCount(ws) > 0) DrawPointZones(ws);
}

// Waits for a click on the preview and puts that place into slot 1. Ordinary points move up by
// one; a master already there is simply replaced. After a cancel, or where no click can be
// awaited, the table stays as it was.
void SetMasterAlignpoint(Workspace& ws) {
    RegistrationTables& t = ws.reg;
    const int noted = t.APCount;
    bool selected = false;
    {
        // The click that marks the master point must not add a point of its own.
        ScopedFlag choosing(ws.browse.MasterAPSelecting, true);
        // The count is 1 during the wait alone. The noted value has to be back before the edit
        // below, which would otherwise take the table for empty and overwrite point 1.
        t.APCount = 1;
        // Both flags are cleared before the loop: an old click would pass for the answer, and an
        // old cancel would end the wait at once.
        ws.regState.FeatureSelected = false;
        ws.CancelRequested = false;
        ShowInfoPanel(ws, 1, "Set Master alignmentpoint, choose the best feature", 5);
        while (CanAwaitClick(ws) && !ws.regState.FeatureSelected && !ws.CancelRequested) ws.host.WaitForEvents();
        selected = ws.regState.FeatureSelected;
        t.APCount = noted;
    }
    if (auto* p = InfoPanel(ws, 1)) p->SetVisible(false);
    if (!selected) return;

    form::StringGrid& g = grid(ws);
    const int points = EditedPointCount(ws);
    if (points > 0 && !ws.browse.MasterAPSet) {
        if (points >= MaxAlignPoints) {
            // The table is full: the last point makes room for the master.
            --t.APCount;
            setRows(g, t.APCount);
        }
        setRows(g, t.APCount + 1);
        // Counting down copies a slot before it is overwritten; counting up would spread point 1
        // over the whole table. Three points give APCount 4, so 3 goes to 4, 2 to 3, 1 to 2, and
        // the count becomes 5.
        for (int s = t.APCount; s >= 2; --s) {
            g.Cells[static_cast<size_t>(s)] = g.Cells[static_cast<size_t>(s - 1)];
            t.APPositions[static_cast<size_t>(s)] = t.APPositions[static_cast<size_t>(s - 1)];
            t.APSizeIndex[static_cast<size_t>(s)] = t.APSizeIndex[static_cast<size_t>(s - 1)];
            t.APFFTSizes[static_cast<size_t>(s)] = t.APFFTSizes[static_cast<size_t>(s - 1)];
            t.APZeroPadding[static_cast<size_t>(s)] = t.APZeroPadding[static_cast<size_t>(s - 1)];
            t.APEnabled[static_cast<size_t>(s)] = t.APEnabled[static_cast<size_t>(s - 1)];
        }
        ++t.APCount;
    } else if (points == 0) {
        setRows(g, 2);
        t.APCount = 2;
    }
    ws.browse.MasterAPSet = true;
    const int n = ws.regState.fft.FFTSize, z = newPadding(ws);
    const int x = ws.regState.AlignCentreX, y = ws.regState.AlignCentreY;
    storeSlot(ws, 1, x, y, n, z);
    t.APSizeIndex[1] = std::max(ws.ui.align.FFT_Group.ItemIndex(), 0);
    putRow(g, 1, "M", x, y, n, z);
    // The moved rows still carry the labels of their old places, so all rows are numbered again.
    renumber(g, true);
    g.Changed();
    showCount(ws, EditedPointCount(ws));
    showPreviewAPs(ws, EditedPointCount(ws));
    ws.alignRun.SkipNextAddPoint = false;
}

// Replaces the points by an even grid and keeps a master in slot 1, in which case the grid starts
// at slot 2. The box size is applied before the fit is tested, so after an error message the new
// size stands while the points are unchanged.
void CreateMatrix_Alignpoints(Workspace& ws) {
    RegistrationTables& t = ws.reg;
    auto& pc = ws.ui.points;
    // Both tests are needed: StoreTempAlignpoints sets APCount to 1 without clearing MasterAPSet,
    // so the flag alone does not prove that slot 1 is in use.
    const bool master = ws.browse.MasterAPSet && EditedPointCount(ws) > 0;
    const int first = master ? 2 : 1;
    ws.ui.align.FFT_Group.SetItemIndex(pc.OtherMatrixFFT.ItemIndex());
    const int n = APBoxSizeOf(std::max(pc.OtherMatrixFFT.ItemIndex(), 0));
    SetFFTSize(ws, n);

    MatrixSettings s;
    s.Columns = static_cast<int>(Trunc(pc.Matrix_Xvalue.Value()));
    s.Rows = static_cast<int>(Trunc(pc.Matrix_Yvalue.Value()));
    s.EdgeSetting = static_cast<int>(Trunc(ws.ui.settings.MatrixEdgesetting.Value()));
    s.BoxSize = n;
    s.FirstSlot = first;
    PointArea area;
    if (ws.browse.ShiftExtentsKnown) {
        area.Width = ws.src.ImageWidth;
        area.Height = ws.src.ImageHeight;
        area.ShiftExtentsKnown = true;
        const int p = ws.ui.source.PreviewSlider.Position();
        // Block 0 is the main box's. A frame without blocks keeps offset 0.
        if (p >= 0 && p < static_cast<int>(t.FrameRecords.size()) && !t.FrameRecords[static_cast<size_t>(p)].Blocks.empty()) {
            const auto& b = t.FrameRecords[static_cast<size_t>(p)].Blocks[0];
            area.OffsetX = static_cast<int32_t>(Round(b.ShiftX));
            area.OffsetY = static_cast<int32_t>(Round(b.ShiftY));
        }
        const auto& e = ws.browse.ShiftExtents;
        area.MinX = e.MinX, area.MinY = e.MinY, area.MaxX = e.MaxX, area.MaxY = e.MaxY;
    } else {
        area.Width = ws.Loaded_Image.Picture.width();
        area.Height = ws.Loaded_Image.Picture.height();
    }
    const MatrixResult r = CreateMatrixPoints(s, area);
    if (!r.Error.empty()) {
        PlainMessage(ws, r.Error);
        return;
    }
    // Add_Alignpoint does nothing while this flag is set, so showing the frame again cannot slip
    // an extra point in among those of the grid.
    ScopedFlag building(ws.alignRun.MatrixBuilding, true);
    form::StringGrid& g = grid(ws);
    // Row 1 is copied out because setRows(g, 1) below discards it. The master's slot in ws.reg
    // needs no copy, since the loop starts behind it.
    const std::vector<std::string> masterRow = master ? g.Cells[1] : std::vector<std::string>{};
    setRows(g, 1);
    ChangePreviewSlider(ws);
    setRows(g, first);
    if (master) g.Cells[1] = masterRow;
    const int z = newPadding(ws);
    int slot = first;
    for (const APPoint& p : r.Points) {
        putRow(g, slot, std::to_string(slot), p.X, p.Y, n, z);
        storeSlot(ws, slot, p.X, p.Y, n, z);
        ++slot;
    }
    // slot has moved one past the last point, which is what APCount stands for: a master and six
    // grid points end at 8.
    t.APCount = slot;
    g.Changed();
    showPreviewAPs(ws, EditedPointCount(ws));
    showCount(ws, EditedPointCount(ws));
    ws.ui.align.AlignButton.SetEnabled(true);
    ws.regState.FeatureSelected = false;
}

void EstimateStyleClick(Workspace& ws) {
    auto& pc = ws.ui.points;
    const bool method2 = ws.ui.settings.EstimateStyle.ItemIndex() == static_cast<int>(EstimateStyle::Method2);
    pc.Detectionlimit.SetEnabled(method2);
    pc.Detectionlabel.SetEnabled(method2);
}

// The loop in SetMasterAlignpoint tests this flag, so pressing the button ends such a wait.
// NewestimateAlignpointsClick clears it again at its start.
void NewestimateAlignpointsMouseDown(Workspace& ws) { ws.regState.FeatureSelected = true; }

// Fills the table with points the estimator finds in the shown frame, or hands over to
// CreateMatrix_Alignpoints for the grid style. The settings and the master's position are
// collected before the old rows are removed.
void NewestimateAlignpointsClick(Workspace& ws) {
    RegistrationTables& t = ws.reg;
    auto& pc = ws.ui.points;
    auto& set = ws.ui.settings;
    ws.regState.FeatureSelected = false;
    ws.alignRun.SkipNextAddPoint = false;
    // This has to precede newPadding, which returns 0 while UserSetAPbox is unticked.
    if (pc.Zeropadded.Checked()) ws.ui.align.UserSetAPbox.SetChecked(true);
    const bool master = ws.browse.MasterAPSet && EditedPointCount(ws) > 0;
    if (set.EstimateStyle.ItemIndex() == static_cast<int>(EstimateStyle::Matrix)) {
        CreateMatrix_Alignpoints(ws);
        return;
    }
    EstimatorSettings s;
    // The grid style has already returned, so the index is limited to the two estimating styles.
    s.Style = static_cast<EstimateStyle>(std::clamp(set.EstimateStyle.ItemIndex(), 0, 1));
    s.Threshold = static_cast<int32_t>(Trunc(pc.APThreshold.Value()));
    s.DetectionLimit = static_cast<int32_t>(Trunc(pc.Detectionlimit.Value()));
    s.Radius = static_cast<int32_t>(Trunc(pc.APradius.Value()));
    s.MaxDist = static_cast<int32_t>(Trunc(set.MaxDist.Value()));
    s.EdgeSetting = static_cast<int32_t>(Trunc(set.MatrixEdgesetting.Value()));
    s.BoxSize = ws.regState.fft.FFTSize;
    s.SizeIndex = std::max(APSizeIndexOf(s.BoxSize), 0);
    s.ZeroPadding = newPadding(ws);
    s.Zeropadded = pc.Zeropadded.Checked();
    s.LuminanceWeights = ws.regState.LuminanceWeights;
    s.HasMaster = master;
    if (master) s.Master = t.APPositions[1];

    form::StringGrid& g = grid(ws);
    const std::vector<std::string> masterRow = master ? g.Cells[1] : std::vector<std::string>{};
    setRows(g, 1);
    // The old points are dropped before the frame is shown again, so the new search starts from an
    // empty table.
    t.APCount = 1;
    showCount(ws, 0);
    ChangePreviewSlider(ws);
    // The estimator searches a blurred copy; Loaded_Image keeps the picture the user sees.
    Bitmap24 blurred = ws.Loaded_Image.Picture;
    GaussianBlur(ws.Loaded_Image.Picture, blurred, 1);

    PointArea area;
    area.Width = blurred.width();
    area.Height = blurred.height();
    if (ws.browse.ShiftExtentsKnown) {
        area.ShiftExtentsKnown = true;
        const int p = ws.ui.source.PreviewSlider.Position();
        if (p >= 0 && p < static_cast<int>(t.FrameRecords.size())) {
            area.OffsetX = t.FrameRecords[static_cast<size_t>(p)].Blocks[0].ShiftX;
            area.OffsetY = t.FrameRecords[static_cast<size_t>(p)].Blocks[0].ShiftY;
        }
        const auto& e = ws.browse.ShiftExtents;
        area.MinX = e.MinX, area.MinY = e.MinY, area.MaxX = e.MaxX, area.MaxY = e.MaxY;
    }
    const EstimatorResult r = EstimateAlignpoints(blurred, s, area);
    if (r.CandidatesCapped) ShowInfoPanel(ws, 1, "Reached max. number of calculated interest points, raise threshold", 15);

    const int first = master ? 2 : 1;
    setRows(g, first);
    if (master) g.Cells[1] = masterRow;
    int slot = first;
    for (const EstimatedPoint& p : r.Points) {
        // The list may be longer than the table has room for; the points listed first are kept and
        // the rest are dropped.
        if (slot > MaxAlignPoints) break;
        putRow(g, slot, std::to_string(slot), p.X, p.Y, p.BoxSize, p.ZeroPadding);
        storeSlot(ws, slot, p.X, p.Y, p.BoxSize, p.ZeroPadding);
        ++slot;
    }
    // Point 1 uses its full box without padding, whether it is the master or an estimated point.
    // The cell and the slot are changed together, since a later deletion rebuilds the slots from
    // the grid.
    if (g.RowCount > 1) {
        g.Cells[1][4] = "0";
        t.APZeroPadding[1] = 0;
    }
    g.Changed();
    ws.ui.pages.MultiAlign_Panel.SetVisible(true);
    // The header row makes the row count equal to the next free slot. If nothing was found, this
    // is 1, or 2 with a master.
    t.APCount = g.RowCount;
    showPreviewAPs(ws, EditedPointCount(ws));
    showCount(ws, EditedPointCount(ws));
    ws.ui.align.AlignButton.SetEnabled(true);
    ws.ui.align.ScanFramesbutton.SetEnabled(true);
    form::PlaceStageMarker(ws.ui.settings.Showbuttonp1, ws.ui.align.AlignButton);
}

// The row is erased from the grid and the slots are then written afresh from it, so the later
// points move down without a loop of their own. This rewriting also enables all remaining points,
// including any that had been unticked.
void AlignmentpointsStringgridDeleteRow(Workspace& ws) {
    form::StringGrid& g = grid(ws);
    const int row = g.Row;
    if (row < 1 || row >= g.RowCount) return;
    // With the flag cleared before renumber, the point that moves up to row 1 is labelled 1 and
    // not M.
    if (row == 1 && ws.browse.MasterAPSet) ws.browse.MasterAPSet = false;
    g.Cells.erase(g.Cells.begin() + row);
    g.RowCount = static_cast<int>(g.Cells.size());
    g.Row = std::min(row, g.RowCount - 1);
    renumber(g, ws.browse.MasterAPSet);
    ws.reg.APCount = g.RowCount;
    if (g.RowCount > 1) tablesFromGrid(ws);
    g.Changed();
    afterEdit(ws);
}

// Takes the closest row however far away it is; at equal distance the upper row is chosen. For a
// place at (10, 10), points at (13, 14) and (10, 16) give 25 and 36, so the first goes. Deletion
// works on the selected row, which is why g.Row is set first.
void DeleteNearestAlignpoint(Workspace& ws, int x, int y) {
    form::StringGrid& g = grid(ws);
    int best = -1;
    long long bestD = 0;
    for (int r = 1; r < g.RowCount; ++r) {
        const auto& c = g.Cells[static_cast<size_t>(r)];
        const long long dx = cellInt(c[1], 0) - x, dy = cellInt(c[2], 0) - y;
        const long long d = dx * dx + dy * dy;
        if (best < 0 || d < bestD) best = r, bestD = d;
    }
    if (best < 0) return;
    g.Row = best;
    AlignmentpointsStringgridDeleteRow(ws);
}

void Alignmentpoints_SgridKeyDown(Workspace& ws, int key) {
    if (key == KeyDelete) AlignmentpointsStringgridDeleteRow(ws);
}

void Alignmentpoints_SgridClick(Workspace& ws) {
    const int r = grid(ws).Row;
    // The limit is APCount and not the row count, because a blank row has no point in its slot.
    if (r < 1 || r >= ws.reg.APCount) return;
    ws.regState.AlignCentreX = ws.reg.APPositions[static_cast<size_t>(r)].X;
    ws.regState.AlignCentreY = ws.reg.APPositions[static_cast<size_t>(r)].Y;
    ws.reg.CurrentZeroPadding = ws.reg.APZeroPadding[static_cast<size_t>(r)];
    auto& preview = ws.ui.source.PreviewSlider;
    // The slider position is noted here and set again after Recalc_FFT, so selecting a row leaves
    // the preview on its frame.
    const int p = preview.Position();
    Recalc_FFT(ws);
    preview.SetPosition(p);
    showPreviewAPs(ws, EditedPointCount(ws));
}

// Removes all points but the master. s is 2 with a master and 1 without, and serves as the first
// slot to wipe, the new row count and the new APCount in one.
void ClearAlignpoints(Workspace& ws) {
    const int s = (ws.browse.MasterAPSet && EditedPointCount(ws) > 0) ? 2 : 1;
    // The bound of APSlots - 1 keeps the loop inside the arrays when the table is full.
    for (int k = s; k <= std::min(ws.reg.APCount, APSlots - 1); ++k) ws.reg.APPositions[static_cast<size_t>(k)] = {-1, -1};
    setRows(grid(ws), s);
    ws.reg.APCount = s;
    afterEdit(ws);
}

// Removes the master as well. The slots keep their old values; APCount 1 is what marks them as
// unused.
void ClearAlignmentpointsClick(Workspace& ws) {
    setRows(grid(ws), 1);
    ws.browse.MasterAPSet = false;
    ws.reg.APCount = 1;
    afterEdit(ws);
}

// After a Yes, writes the points' AlignShift values back into ShiftX and ShiftY of the recorded
// frames up to the slider's end. Block 0 is left alone, and AlignShift is read but not changed, so
// the reset can be repeated. With toPointOne, an AlignShift of (3, -2) in block 1 becomes the
// shift of the other points of that frame too.
void ResetAlignpoints(Workspace& ws, bool toPointOne) {
    const std::string text = toPointOne ? "This will reset all alignmentpoints to the initial values of alignpoint 1"
                                        : "This will reset all alignmentpoints to the initial values";
    if (CALLMessagedlg(ws, "Reset alignment ", text, mbYes | mbNo) != mrYes) return;
    const int last = std::min(ws.ui.source.PreviewSlider.Max(), static_cast<int>(ws.reg.FrameRecords.size()) - 1);
    for (int f = 0; f <= last; ++f) {
        auto& blocks = ws.reg.FrameRecords[static_cast<size_t>(f)].Blocks;
        const int top = std::min(ws.reg.APCount, static_cast<int>(blocks.size()) - 1);
        // Frames that hold no point blocks are skipped.
        if (top < 1) continue;
        for (int p = 1; p <= top; ++p) {
            const TAPBlock& from = blocks[static_cast<size_t>(toPointOne ? 1 : p)];
            blocks[static_cast<size_t>(p)].ShiftX = from.AlignShiftX;
            blocks[static_cast<size_t>(p)].ShiftY = from.AlignShiftY;
        }
    }
}

// A spin value of 100 selects index 2 and FFT size 128. The Zeropadding field shows the total of
// 28, while CurrentZeroPadding holds the 14 of one side.
void change_userAPboxsize(Workspace& ws) {
    auto& spin = ws.ui.settings.UserAPBoxsize;
    const UserBox b = UserBoxFor(static_cast<int>(Trunc(spin.Value())));
    ws.ui.align.FFT_Group.SetItemIndex(b.SizeIndex);
    SetFFTSize(ws, b.BoxSize);
    // A value above the largest box, such as 600, is set back to 512 so that the field shows the
    // size really used.
    if (spin.Value() > b.BoxSize) spin.SetValue(b.BoxSize);
    ws.ui.align.Zeropadding.SetValue(b.Padding);
    ws.reg.CurrentZeroPadding = b.Padding / 2;
}

void UserSetAPboxClick(Workspace& ws) {
    const bool on = ws.ui.align.UserSetAPbox.Checked();
    ws.ui.settings.UserAPBoxsize.SetEnabled(on);
    ws.ui.points.ActivateUAbox.SetEnabled(on);
    change_userAPboxsize(ws);
    // This must come after change_userAPboxsize, which sets the padding of the user box whether it
    // is on or off; with the box off the padding returns to 0 here.
    ws.reg.CurrentZeroPadding = on ? static_cast<int>(Trunc(ws.ui.align.Zeropadding.Value())) / 2 : 0;
}

void DrawPointZones(Workspace& ws) {
    const auto& b = ws.stack.StackShiftBounds;
    DrawAlignmentZones(ws.Loaded_Image.Picture, ws.reg.APPositions, ws.reg.APEnabled, ws.reg.APCount, {b.MaxX, b.MaxY});
    ws.Loaded_Image.PictureChanged();
}

void AlignmentzonesClick(Workspace& ws) {
    if (ws.ui.points.Alignmentzones.Checked() && EditedPointCount(ws) > 0) {
        DrawPointZones(ws);
        return;
    }
    // The zones were painted into the red bytes of the picture itself, so a repaint would not
    // remove them; the frame has to be shown anew before the overlays go back on.
    ChangePreviewSlider(ws);
    showPreviewAPs(ws, EditedPointCount(ws));
}

namespace {

// Starts from a new copy of the unfiltered reference with an empty line list, so lines of an
// earlier selection do not pile up.
void drawSections(Workspace& ws) {
    ws.Stack_Image.Picture = ws.ui.source.Unfiltered_Reference_Image.Picture;
    auto& ar = ws.alignRun;
    ar.Sections = {};
    const int top = std::min(ws.reg.APCount, APSlots);
    std::vector<SectionPoint> points;
    const auto& list = ws.ui.stack.Alignmentpointlist;
    for (int k = 1; k < top; ++k) {
        // Item k - 1 of the list belongs to slot k. An unticked item leaves its point out of the
        // division; a slot beyond the end of the list counts as ticked.
        if (static_cast<size_t>(k - 1) < list.Count() && !list.Checked(static_cast<size_t>(k - 1))) continue;
        points.push_back({ws.reg.APPositions[static_cast<size_t>(k)].X, ws.reg.APPositions[static_cast<size_t>(k)].Y});
    }
    for (const auto& l : AlignmentSections(points, ws.src.ImageWidth, ws.src.ImageHeight).Lines)
        ar.Sections.push_back({l.X0, l.Y0, l.X1, l.Y1, l.Colour});
    ar.SectionsShown = true;
    ws.Stack_Image.PictureChanged();
}

}  // namespace

void AlignmentpointsClick(Workspace& ws) {
    if (ws.reg.APCount <= 1) return;
    // Switched off first, because drawSections switches it on again; with the box unticked it thus
    // stays off.
    ws.alignRun.SectionsShown = false;
    if (ws.ui.stack.Alignmentpoints.Checked()) drawSections(ws);
    else ws.Stack_Image.PictureChanged();
}

void AlignmentpointlistClick(Workspace& ws) {
    const auto& list = ws.ui.stack.Alignmentpointlist;
    // The ticks become the APEnabled flags, which the zone shading reads as well. Slots without a
    // list item keep their flag.
    for (int k = 1; k < std::min(ws.reg.APCount, APSlots); ++k)
        if (static_cast<size_t>(k - 1) < list.Count()) ws.reg.APEnabled[static_cast<size_t>(k)] = list.Checked(static_cast<size_t>(k - 1));
    drawSections(ws);
}

void MultiClick(Workspace& ws) { ws.stack.MultiPointMode = ws.ui.align.Multi.Checked(); }

void MultiAlignClick(Workspace& ws) { ws.stack.MultiQuantityMode = ws.ui.stack.MultiAlign.ItemIndex() == 1; }

// StoreTempAlignpoints writes this file, RestoreTempAlignpoints reads it and leaves it in place,
// and KeepPointsAfterCancel writes, reads and then removes it.
fs::path TempPointsPath(const Workspace& ws) { return ws.cacheDir / "temp.oap"; }

void SavePointsClick(Workspace& ws) {
    auto& d = ws.ui.points.SavePointsDialog;
    d.InitialDir = ws.ui.settings.DirectoryListBox1.Text();
    d.FileName = fs::path(ws.ui.settings.StackSaveDialog.FileName).stem().string() + ".OAP";
    if (!ws.host.ExecuteFileDialog(d)) return;
    const fs::path file = d.FileName;
    std::error_code ec;
    // With an error code, a failing test does not throw but counts as no file, and the write is
    // tried without a question.
    if (fs::exists(file, ec) &&
        CALLMessagedlg(ws, "File exists", " Overwrite existing alignmentpointsettings ?", mbYes | mbNo) != mrYes)
        return;
    const int radius = static_cast<int>(Trunc(ws.ui.align.FFTFilterspin.Value()));
    if (!WriteAlignPointsFile(file, ws.ui.source.PreviewSlider.Position(), gridRows(ws), radius, false))
        PlainMessage(ws, "Cannot write " + file.string());
}

void LoadpointsDialog(Workspace& ws) {
    auto& d = ws.ui.points.LoadPointDialog;
    d.InitialDir = ws.ui.settings.DirectoryListBox1.Text();
    d.FileName = fs::path(ws.ui.settings.StackSaveDialog.FileName).stem().string() + ".OAP";
    if (!ws.host.ExecuteFileDialog(d)) return;
    // LOADOAP uses nothing but the name from the path it is given and looks for it in
    // PointsFolder, so the folder must be set before the call.
    ws.alignRun.PointsFolder = fs::path(d.FileName).parent_path().string();
    LOADOAP(ws, d.FileName);
}

// Returns false and leaves the points alone when the file cannot be read or when all its points
// were dropped. A readable file without points, and with none dropped, is taken and empties the
// table. If some points were dropped, the rest are loaded and the message follows.
bool LOADOAP(Workspace& ws, const std::string& fileName) {
    const std::string name = fileNamePart(fileName);
    ws.ui.main.BatchMemo.Add("LOADOAP " + name);
    const fs::path file = fs::path(ws.alignRun.PointsFolder) / name;
    const AlignPointsFile f = readFile(ws, file);
    const std::string dropped = DroppedPointsMessage(f);
    if (!f.Readable || (f.Points.empty() && !f.Dropped.empty())) {
        PlainMessage(ws, "Alignmentpoints\r\n" + file.string() + (f.Readable ? " holds no usable point" : " cannot be read") +
                             "; the points stay as they are." + (dropped.empty() ? "" : "\r\n" + dropped));
        return false;
    }
    takeLoaded(ws, f);
    if (!dropped.empty()) PlainMessage(ws, dropped);
    return true;
}

void OAPlistChange(Workspace& ws) { LOADOAP(ws, ws.ui.source.OAPlist.Text()); }

// Saves the points to the scratch file and closes the table: with APCount 1 the code that counts
// by it sees no points, and MultiAlignReady makes Add_Alignpoint refuse new ones. The grid rows
// stay, so KeepPointsAfterCancel can still write them.
void StoreTempAlignpoints(Workspace& ws) {
    if (gridHasPoints(ws)) {
        std::error_code ec;
        fs::create_directories(TempPointsPath(ws).parent_path(), ec);
        if (!WriteAlignPointsFile(TempPointsPath(ws), ws.ui.source.PreviewSlider.Position(), gridRows(ws), 10, true))
            PlainMessage(ws, "Cannot write " + TempPointsPath(ws).string() + ": the points are kept in the table only.");
    }
    ws.ui.align.AlignButton.SetEnabled(true);
    ws.ui.pages.MultiAlign_Panel.SetVisible(false);
    ws.stack.MultiPointMode = false;
    ws.stack.MultiAlignReady = true;
    ws.reg.APCount = 1;
    ws.CancelRequested = false;
}

// The table is opened for new points even if there is no scratch file or it cannot be read; in
// those cases the points stay as they are.
void RestoreTempAlignpoints(Workspace& ws) {
    ws.stack.MultiAlignReady = false;   // points may be added again
    std::error_code ec;
    const fs::path file = TempPointsPath(ws);
    if (!fs::exists(file, ec)) return;
    const AlignPointsFile f = readFile(ws, file);
    if (!f.Readable) return;
    takeLoaded(ws, f, false);
}

// Writes the grid under the given frame number and reads it back, so that takeLoaded rebuilds
// slots, APCount and both references for that frame. A master becomes an ordinary point 1 on the
// way.
void KeepPointsAfterCancel(Workspace& ws, int frame) {
    const fs::path file = TempPointsPath(ws);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (grid(ws).RowCount > 1 && WriteAlignPointsFile(file, frame, gridRows(ws), 10, true)) {
        const AlignPointsFile f = readFile(ws, file);
        if (f.Readable) takeLoaded(ws, f, false);
    }
    // Removed whether or not the reading worked, so that a later RestoreTempAlignpoints does not
    // bring these points back over newer ones.
    fs::remove(file, ec);
    ws.ui.align.AlignButton.SetEnabled(true);
    // The points are back in the table, but it stays closed to new ones until this flag is
    // cleared.
    ws.stack.MultiAlignReady = true;
    ws.ProgStatus = 1;
}

// The handlers hold the address of the workspace, so it must stay in place and outlive them.
void ConnectPointHandlers(Workspace& ws) {
    Workspace* w = &ws;
    auto& pc = ws.ui.points;
    ws.alignRun.UserAdd_Alignpoint = [w] { UserAdd_Alignpoint(*w); };
    ws.alignRun.DeleteNearestAlignpoint = [w](int x, int y) { DeleteNearestAlignpoint(*w, x, y); };
    pc.CreateMatrixButton.OnClick.connect([w] { CreateMatrix_Alignpoints(*w); });
    pc.NewestimateAlignpoints.OnClick.connect([w] { NewestimateAlignpointsClick(*w); });
    ws.ui.settings.EstimateStyle.OnClick.connect([w] { EstimateStyleClick(*w); });
    pc.SpTBXButton6.OnClick.connect([w] { SetMasterAlignpoint(*w); });
    pc.SpTBXButton4.OnClick.connect([w] { ResetAlignpoints(*w, false); });
    pc.SpTBXButton5.OnClick.connect([w] { ResetAlignpoints(*w, true); });
    pc.SpTBXItem8.OnClick.connect([w] { ClearAlignpoints(*w); });
    pc.DeletePointButton.OnClick.connect([w] { AlignmentpointsStringgridDeleteRow(*w); });
    pc.Alignmentpoints_Sgrid.OnClick.connect([w] { Alignmentpoints_SgridClick(*w); });
    pc.Alignmentpoints_Sgrid.OnKeyDown.connect(
        [w] { Alignmentpoints_SgridKeyDown(*w, w->ui.points.Alignmentpoints_Sgrid.LastKey); });
    pc.Alignmentzones.OnClick.connect([w] { AlignmentzonesClick(*w); });
    ws.ui.stack.Alignmentpoints.OnClick.connect([w] { AlignmentpointsClick(*w); });
    pc.SavePoints.OnClick.connect([w] { SavePointsClick(*w); });
    pc.Loadpoints.OnClick.connect([w] { LoadpointsDialog(*w); });
    pc.ActivateUAbox.OnClick.connect([w] { UserSetAPboxClick(*w); });
    // This box and ActivateUAbox share one handler, which reads the state from UserSetAPbox.
    ws.ui.align.UserSetAPbox.OnClick.connect([w] { UserSetAPboxClick(*w); });
    ws.ui.settings.UserAPBoxsize.OnChange.connect([w] {
        if (w->ui.points.ActivateUAbox.Checked()) change_userAPboxsize(*w);
    });
    ws.ui.align.Multi.OnClick.connect([w] { MultiClick(*w); });
    ws.ui.stack.MultiAlign.OnClick.connect([w] { MultiAlignClick(*w); });
    ws.ui.stack.Alignmentpointlist.OnClickCheck.connect([w] { AlignmentpointlistClick(*w); });
    ws.ui.source.OAPlist.OnChange.connect([w] { OAPlistChange(*w); });
}

}  // namespace orbelune
