/*
 * Processes the whole image by moving the working tile over a grid of overlapping positions, then
 * rebuilds the layers of the tile the user had chosen. The current tile is shared state in
 * ws.work, so CALL_DOALL saves its offsets, changes them for each step and puts them back before
 * the final rebuild. Messages are pumped between tiles, which is why a running flag and disabled
 * controls guard the loop. ProcessareaChange sets the tile size from which the grid is computed.
 */
#include "processing/DoAll.h"

#include <algorithm>
#include <string>

#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/RunGuard.h"
#include "model/Workspace.h"
#include "processing/Recombine.h"
#include "processing/WaveletLayers.h"

namespace orbelune {

namespace {

// The wavelet controls stay disabled while DO ALL pumps messages between tiles.
class DisabledWhileRunning {
public:
    // The controls are borrowed, not owned, and must outlive this object. Each state is recorded
    // before the control is disabled, so one that was already disabled stays so afterwards.
    explicit DisabledWhileRunning(std::vector<form::Component*> controls) : controls_(std::move(controls)) {
        for (form::Component* c : controls_) {
            was_.push_back(c->Enabled());
            c->SetEnabled(false);
        }
    }
    ~DisabledWhileRunning() {
        for (size_t i = 0; i < controls_.size(); ++i) controls_[i]->SetEnabled(was_[i]);
    }
    // A copy would restore the states a second time, perhaps while the run is still going on.
    DisabledWhileRunning(const DisabledWhileRunning&) = delete;
    DisabledWhileRunning& operator=(const DisabledWhileRunning&) = delete;

private:
    std::vector<form::Component*> controls_;
    std::vector<bool> was_;
};

std::vector<form::Component*> waveletControls(Workspace& ws) {
    auto& v = ws.ui.wavelet;
    auto& s = ws.ui.settings;
    std::vector<form::Component*> c{&v.DoAll, &s.ProcessButton, &s.Processarea, &v.ConvolveMethod, &v.Waveletscheme,
                                    &s.LevelStep, &s.Multiplicant, &v.Denoisethreshold, &v.NoiseTrackbar,
                                    &v.DeringingThreshold, &v.Waveletthresh, &v.WaveletthreshBright};
    for (int n = 1; n <= 6; ++n) {
        c.push_back(&LayerSlider(ws, n));
        c.push_back(&ShowLayerSwitch(ws, n));
        c.push_back(&LayerButton(ws, n));
    }
    return c;
}

// Bounds are inclusive, hence w - 1 and h - 1. In a 600 x 600 image, columns 0 to 511 and rows 100
// to 599 grown by 40 become columns 0 to 551 and rows 60 to 599.
PixelRect grown(const PixelRect& r, int by, int w, int h) {
    return {std::max(r.X1 - by, 0), std::max(r.Y1 - by, 0), std::min(r.X2 + by, w - 1), std::min(r.Y2 + by, h - 1)};
}

}  // namespace

std::vector<std::pair<int, int>> DoAllGrid::Offsets() const {
    std::vector<std::pair<int, int>> o;
    // Both counts are inclusive, so there are CountX + 1 columns. The last may start at or beyond
    // the image edge; CALL_DOALL skips such empty tiles.
    for (int j = 0; j <= CountY; ++j)
        for (int i = 0; i <= CountX; ++i) o.emplace_back(PitchX * i, PitchY * j);
    return o;
}

DoAllGrid DoAllGridOf(int imageWidth, int imageHeight, int tileWidth, int tileHeight, double levelStep,
                      double multiplicant) {
    DoAllGrid g;
    // Steps of 1 and 2 give Round(11) + 5 = 16. A tile of 512 then has a pitch of 480, and an
    // image 1000 wide gets CountX = 2 with offsets 0, 480 and 960.
    g.Margin = static_cast<int>(Round(levelStep + 5 * multiplicant)) + 5;
    g.PitchX = tileWidth - 2 * g.Margin;
    g.PitchY = tileHeight - 2 * g.Margin;
    // Leaves before the divisions below, which a pitch of 0 would break.
    if (!g.valid()) return g;
    g.CountX = imageWidth == tileWidth ? 0 : imageWidth / g.PitchX;
    g.CountY = imageHeight == tileHeight ? 0 : imageHeight / g.PitchY;
    return g;
}

void CALL_DOALL(Workspace& ws) {
    // A message handled inside the loop can lead back here; the second call must not start a
    // nested run.
    if (ws.wavelet.DoAllRunning) return;
    const ImageSize size = WorkingSize(ws);
    auto& work = ws.work;
    const DoAllGrid grid = DoAllGridOf(size.Width, size.Height, work.TileWidth, work.TileHeight,
                                       ws.ui.settings.LevelStep.Value(), ws.ui.settings.Multiplicant.Value());
    if (!grid.valid()) {
        CALLMessagedlg(ws, "Do All",
                       "The processing area is too small for the margin of these wavelet steps: choose a larger "
                       "processing area or smaller steps",
                       mbOK);
        return;
    }
    RunScope run(ws, ws.wavelet.DoAllRunning);
    // Declared after run, so it is destroyed first: the controls are given back before the run
    // scope closes.
    const DisabledWhileRunning disabled(waveletControls(ws));
    ws.wavelet.DoAllDone = true;

    ShowStackInProcessedView(ws);
    ws.Process_Image.PictureChanged();

    const int userX = work.TileOffsetX1, userY = work.TileOffsetY1;
    work.ProcessingAreaShown = false;
    Build_ShiftedChannels(ws);
    const std::vector<std::pair<int, int>> offsets = grid.Offsets();
    const int total = static_cast<int>(offsets.size());
    ws.host.SetProgress(0, total);

    // Each tile is decomposed with a halo as wide as the six levels reach, so its pixels
    // are those of one tile over the whole image.
    const int halo = DecompositionReach(ws);
    // A scratch set, reused from tile to tile. The planes in ws.work are sized for a bare tile and
    // have no room promised for the halo.
    std::array<T2d_Varray, 21> layers;
    bool cancelled = false;
    int done = 0;
    for (const auto& [x1, y1] : offsets) {
        // Cancelling is looked at only between tiles, so a tile is either completed or not begun.
        if (ws.CancelRequested) {
            cancelled = true;
            break;
        }
        work.TileOffsetX1 = x1;
        work.TileOffsetY1 = y1;
        // Empty tiles count as well, so a full run ends at total.
        ws.host.SetProgress(++done, total);
        const PixelRect tile = ClippedTile(ws);
        if (!tile.empty()) {
            ws.host.SetStatusText(3, "position X1= " + std::to_string(x1) + " Y1=" + std::to_string(y1));
            const PixelRect region = grown(tile, halo, size.Width, size.Height);
            for (int n = 1; n <= 6; ++n) DecomposeLevel(ws, n, region, layers);
            // The layers begin at the corner of the grown region, not of the tile, so that origin
            // is passed along with the tile to be written.
            RecombineRegion(ws, layers, region.X1, region.Y1, tile);
            RenderRegion(ws, layers, region.X1, region.Y1, tile);
            Build_ShiftedChannels(ws, region);
        }
        ws.host.ProcessMessages();
        ws.Process_Image.PictureChanged();
    }

    // The layers, layer 0 and the previews are again those of the user's tile; its pixels in
    // the picture are already the whole image's unless the run stopped early.
    work.TileOffsetX1 = userX;
    work.TileOffsetY1 = userY;
    Build_ShiftedChannels(ws);
    for (int n = 1; n <= 6; ++n) Calc_WaveletLayer(ws, n);
    const PixelRect tile = ClippedTile(ws);
    RecombineRegion(ws, work.LayerPlanes, tile.X1, tile.Y1, tile);
    if (cancelled) RenderRegion(ws, work.LayerPlanes, tile.X1, tile.Y1, TileRenderRect(ws));
    ws.Process_Image.PictureChanged();
    ws.wavelet.DoAllDone = !cancelled;
    work.ProcessingAreaShown = ws.ui.settings.Showprocessingarea.Checked();
    ws.host.SetStatusText(3, "Do_all processing finished");
    run.Finish();
}

void DoAllClick(Workspace& ws) { CALL_DOALL(ws); }

void ProcessareaChange(Workspace& ws) {
    static const int sizes[] = {2048, 1024, 512, 256, 128};
    const int i = ws.ui.settings.Processarea.ItemIndex();
    // An index of -1 means no selection and changes nothing.
    if (i < 0 || i > 4) return;
    const int size = sizes[i];
    auto& work = ws.work;
    work.ProcessingAreaSize = size;
    // Each plane keeps the values that fit, from its top left corner: going from 1024 to 256 keeps
    // 261 x 261. The copy goes row by row because the old and new planes differ in width.
    for (T2d_Varray& plane : work.LayerPlanes) {
        T2d_Varray resized(size + 5, size + 5);
        const int w = std::min(plane.width(), size + 5), h = std::min(plane.height(), size + 5);
        for (int y = 0; y < h; ++y) std::copy(plane.row(y), plane.row(y) + w, resized.row(y));
        plane = std::move(resized);
    }
    work.TileWidth = work.TileHeight = size;
}

}  // namespace orbelune
