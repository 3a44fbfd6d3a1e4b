/*
 * Filters the loaded frame in place before it is aligned or graded, and ties the filter panel to
 * that work. A load calls the installed hook, which keeps an unfiltered copy, reads the controls
 * into a plain settings value and runs blur, gradient and then the byte maps in that order. The
 * chain itself needs no workspace, only settings, a gamma table and a scratch bitmap. Several
 * predicates tell callers, from the type of the installed hook and the state of the panel, whether
 * a load will alter the frame. The control handlers mostly end by refreshing the preview and the
 * button captions.
 */
#include "registration/Prefilters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "model/GammaTable.h"
#include "model/Numeric.h"
#include "model/Workspace.h"
#include "registration/NeighbourhoodFilters.h"
#include "registration/ParallelRows.h"
#include "registration/Quality.h"
#include "sources/FrameBrowser.h"

namespace orbelune {

namespace {

constexpr int OptimizePageIndex = 1;

// The hook ConnectPrefilterHandlers installs, known by its type.
struct PrefilterHook {
    // Not owned: the workspace has to outlive the hook. As the hook's type is local to this
    // source, finding it inside the installed function proves that the hook was set by
    // ConnectPrefilterHandlers.
    Workspace* ws;
    void operator()() const { ApplyPrefilters(*ws); }
};

// Gradient magnitude on the green bytes of `src`, written into `dst` for y = 3..h-5 and
// x = 3..w-5: G = Round(s) mod 256, R = 255 above 255 else 0, B = 0.
void gradientInto(Bitmap24& dst, const Bitmap24& src, int radius, double f) {
    // src and dst must be two bitmaps of the same size, since neighbours are read from src while
    // dst is being written. The border outside the stated range keeps what dst held before.
    const auto& circle = GradientCircle(radius);
    const int w = src.width(), h = src.height();
    // y runs from 3 to h - 5, which is h - 7 rows. The widest circle reaches 3 pixels, so the last
    // row read is h - 2. Frames of 7 pixels or fewer on a side are left alone.
    const int rows = h - 7;
    if (rows <= 0 || w - 7 <= 0) return;
    ParallelRows(rows, 0, [&](int i) {
        const int y = 3 + i;
        uint8_t* out = dst.row(y);
        for (int x = 3; x <= w - 5; ++x) {
            const int g = src.pixel(x, y)[1];
            int sum = 0;
            for (const auto& [dx, dy] : circle) sum += std::abs(g - src.pixel(x + dx, y + dy)[1]);
            // With divisor 3 the factor is 13.33: a sum of 400 gives 20 * 13.33 = 266.7, stored as
            // 267 mod 256 = 11 in green, with red at 255 to mark the overflow.
            const double s = std::sqrt(static_cast<double>(sum)) * f;
            uint8_t* p = out + 3 * x;
            p[0] = 0;
            p[1] = static_cast<uint8_t>(Round(s) % 256);
            p[2] = s > 255 ? 255 : 0;
        }
    }, static_cast<long long>(rows) * w * static_cast<long long>(circle.size()));
}

void mapBytes(Bitmap24& frame, const std::array<uint8_t, 256>& map) {
    const int rowBytes = frame.width() * 3;
    ParallelRows(frame.height(), 0, [&](int y) {
        uint8_t* p = frame.row(y);
        for (int i = 0; i < rowBytes; ++i) p[i] = map[p[i]];
    }, static_cast<long long>(rowBytes) * frame.height());
}

// The order is shared by the kernel cells and the presets, so a change here moves the values in
// both.
std::array<form::SpinEdit*, 9> kernelSpins(Workspace& ws) {
    auto& c = ws.ui.filter;
    return {&c.Prefilter11, &c.Prefilter12, &c.prefilter13, &c.prefilter21, &c.prefilter22,
            &c.prefilter23, &c.prefilter31, &c.prefilter32, &c.prefilter33};
}

// "Set": the kernel from the nine spins, its divisor their sum (1 for a zero sum).
void setKernelFromSpins(Workspace& ws) {
    std::array<int32_t, 9> cells{};
    const auto spins = kernelSpins(ws);
    for (size_t i = 0; i < spins.size(); ++i) cells[i] = spins[i]->AsInteger();
    ws.stack.FilterKernel = AssembleFilterKernel(cells);
}

void reloadShownFrame(Workspace& ws) {
    ChangePreviewSlider(ws);
    UpdatePrefilterCaptions(ws);
}

void filterBoxClick(Workspace& ws, form::CheckBox& box, std::initializer_list<form::SpinEdit*> parameters) {
    // The inputs follow the check box. The captions are renewed by the reload as well, because
    // ticking a box can change whether any filter is active.
    for (form::SpinEdit* p : parameters) p->SetEnabled(box.Checked());
    reloadShownFrame(ws);
}

void parameterChange(Workspace& ws, const form::CheckBox& box) {
    // A parameter of a filter that is off cannot change the picture, so no refresh is needed; the
    // captions depend on the check boxes alone.
    if (box.Checked()) ChangePreviewSlider(ws);
}

// The filter panel floats at the left of the page, 128 x 250.
void togglePanel(Workspace& ws) {
    auto& panel = ws.ui.pages.Filter_Panel;
    panel.SetVisible(!panel.Visible());
    panel.Floating = true;
    panel.SetLeft(2);
    panel.SetWidth(128);
    panel.SetHeight(250);
    panel.Changed();
}

void previewgammaChange(Workspace& ws) {
    auto& spin = ws.ui.filter.Previewgamma;
    if (ws.ui.filter.Pregamma.Checked()) {
        // The lower limit keeps the reciprocal below finite. The nested call made by SetValue
        // builds the table and refreshes the preview, so this one returns at once.
        if (spin.Value() < 0.001) {
            spin.SetValue(0.001);   // fires this handler again with the value kept
            return;
        }
        // The exponent is the reciprocal of the spin value: 2.0 gives 0.5. PlotFrameQuality reads
        // the same table for the spectrum plot, so that curve changes with it.
        ws.regState.GammaLUT = PowerGammaLUT(static_cast<float>(1.0 / spin.Value()));
    }
    ChangePreviewSlider(ws);
}

}  // namespace

// The rings have 8, 12 and 16 neighbours, so a larger radius also sums more terms. The lists are
// static and the returned reference stays valid; an unsupported radius gives an empty list, which
// callers test for.
const std::vector<std::array<int, 2>>& GradientCircle(int radius) {
    static const std::vector<std::array<int, 2>> r1 = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                                        {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
    static const std::vector<std::array<int, 2>> r2 = {{-1, -2}, {0, -2}, {1, -2}, {-2, -1}, {2, -1}, {-2, 0},
                                                        {2, 0},   {-2, 1}, {2, 1},  {-1, 2},  {0, 2},  {1, 2}};
    static const std::vector<std::array<int, 2>> r3 = {{0, -3}, {1, -3},  {2, -2},  {3, -1},  {3, 0},  {3, 1},
                                                        {2, 2},  {1, 3},   {0, 3},   {-1, 3},  {-2, 2}, {-3, 1},
                                                        {-3, 0}, {-3, -1}, {-2, -2}, {-1, -3}};
    static const std::vector<std::array<int, 2>> none;
    return radius == 1 ? r1 : radius == 2 ? r2 : radius == 3 ? r3 : none;
}

std::array<uint8_t, 256> GammaPrefilterMap(const std::vector<double>& gammaLUT) {
    std::array<uint8_t, 256> map{};
    for (int c = 0; c < 256; ++c) {
        // Byte 0 maps to the first table entry and byte 255 to the one at GammaLUTTop. An index
        // past the end of a short table counts as 1.0, so an empty table would turn the whole
        // frame white.
        const auto i = static_cast<size_t>(Round(c / 255.0 * GammaLUTTop));
        const double v = i < gammaLUT.size() ? gammaLUT[i] : 1.0;
        map[static_cast<size_t>(c)] = static_cast<uint8_t>(std::clamp<long long>(Round(v * 255), 0, 255));
    }
    return map;
}

std::array<uint8_t, 256> StretchPrefilterMap(int lo, int hi) {
    if (lo > hi) std::swap(lo, hi);
    // Equal limits would divide by zero. One step of width makes the map a threshold instead: up
    // to lo gives 0, above it 255.
    if (lo == hi) hi = lo + 1;
    std::array<uint8_t, 256> map{};
    for (int c = 0; c < 256; ++c) {
        // With limits 50 and 200, byte 80 becomes 30 / 150 * 255 = 51; bytes below 50 go to 0 and
        // those above 200 to 255.
        const double v = std::min(std::max(c - lo, 0), hi - lo) / static_cast<double>(hi - lo) * 255;
        map[static_cast<size_t>(c)] = static_cast<uint8_t>(Round(v));
    }
    return map;
}

void ApplyPrefilterChain(Bitmap24& frame, const PrefilterSettings& s, const std::vector<double>& gammaLUT,
                         Bitmap24& work) {
    if (frame.empty()) return;
    // A negative radius becomes 0, which GaussianBlur treats as no blur; passing the frame as both
    // source and target is allowed there.
    if (s.blur) GaussianBlur(frame, frame, static_cast<uint32_t>(std::max(s.blurRadius, 0)));
    if (s.gradient && !GradientCircle(s.gradientRadius).empty()) {
        // The gradient overwrites the frame while it still needs the old neighbours, so it reads
        // from this copy. The copy is made after the blur, and therefore the gradient works on
        // blurred pixels.
        work = frame;
        if (s.colour) {
            const int w = work.width();
            for (int y = 0; y < work.height(); ++y) {
                uint8_t* p = work.row(y);
                // The weights add up to 256, so the shift by 8 keeps white at 255; pure red gives
                // 77 * 255 / 256 = 76. Green alone is replaced because gradientInto reads no other
                // channel.
                for (int x = 0; x < w; ++x, p += 3)
                    p[1] = static_cast<uint8_t>((151u * p[1] + 77u * p[2] + 28u * p[0]) >> 8);
            }
        }
        gradientInto(frame, work, s.gradientRadius, 40.0 / std::max(s.gradientDivisor, 1));
    }
    // Gamma, stretch and negative are byte maps: one pass of their composition.
    if (!s.gamma && !s.stretch && !s.negative) return;
    std::array<uint8_t, 256> map{};
    for (int c = 0; c < 256; ++c) map[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
    // Looks the current result up in the next map, so the order of the calls is the order of the
    // filters. With a stretch of 50 to 200 followed by the negative, byte 80 goes to 51 and then
    // to 204; the other way round the result would differ.
    auto then = [&map](const std::array<uint8_t, 256>& next) {
        for (auto& v : map) v = next[v];
    };
    if (s.gamma) then(GammaPrefilterMap(gammaLUT));
    if (s.stretch) then(StretchPrefilterMap(s.stretchLo, s.stretchHi));
    if (s.negative) {
        for (auto& v : map) v = static_cast<uint8_t>(255 - v);
    }
    mapBytes(frame, map);
}

PrefilterSettings ReadPrefilterSettings(const Workspace& ws) {
    const auto& c = ws.ui.filter;
    // A copy of the control values, so that the chain can run later or on another thread without
    // touching the controls.
    PrefilterSettings s;
    s.blur = c.PreBlur.Checked();
    s.blurRadius = c.BlurSpin.AsInteger();
    s.gradient = c.PreGradient.Checked();
    s.gradientRadius = c.Gradientmeth.AsInteger();
    s.gradientDivisor = c.GradientSpin.AsInteger();
    s.colour = ws.ui.source.Colourstack.Checked();
    s.gamma = c.Pregamma.Checked();
    s.stretch = c.PreStretch.Checked();
    s.stretchLo = c.StretchLo.AsInteger();
    s.stretchHi = c.Stretchhi.AsInteger();
    s.negative = c.negative.Checked();
    return s;
}

// The filter panel shown on the optimize page: each load previews the filters on the reference.
bool previewsReference(const Workspace& ws) {
    return ws.ui.pages.Filter_Panel.Visible() && ws.ui.pages.PageControl1.ItemIndex() == OptimizePageIndex;
}

bool PrefiltersChangeFrames(const Workspace& ws) {
    if (ws.StackingFrames) return false;
    // The preview counts as a change even with every filter off, because ApplyPrefilters then puts
    // the reference in place of the loaded frame.
    return previewsReference(ws) || ReadPrefilterSettings(ws).any();
}

bool PrefilterHookChangesFrames(const Workspace& ws) {
    if (!ws.ApplyPrefiltersHook || ws.src.SkipPrefilters) return false;
    // What a foreign hook does to the frame cannot be known here, so it is taken to change it.
    return !ws.ApplyPrefiltersHook.target<PrefilterHook>() || PrefiltersChangeFrames(ws);
}

bool PrefilterHookRenewsUntouched(const Workspace& ws) {
    // This holds during stacking too: ApplyPrefilters makes its copy before it tests for stacking.
    return ws.ApplyPrefiltersHook.target<PrefilterHook>() && !ws.src.SkipPrefilters;
}

bool PrefiltersRunApart(const Workspace& ws) {
    // The reference preview is ruled out because it takes its pixels from the workspace and not
    // from the decoded frame.
    return ws.ApplyPrefiltersHook.target<PrefilterHook>() && !ws.src.SkipPrefilters && !ws.StackingFrames &&
           !previewsReference(ws);
}

void ApplyPrefilters(Workspace& ws) {
    Bitmap24& frame = ws.Loaded_Image.Picture;
    if (previewsReference(ws)) {
        const Bitmap24& reference = ws.ui.source.Unfiltered_Reference_Image.Picture;
        if (!reference.empty()) frame = reference;
    }
    // The copy has to come before the chain, which works in place. During a preview it holds the
    // reference, not the frame that was loaded.
    ws.UntouchedLoaded = frame;
    if (ws.StackingFrames) return;
    // The scratch bitmap belongs to the workspace, so two threads must not run this on the same
    // workspace; separate frames need ApplyPrefilterChain with a scratch of their own.
    ApplyPrefilterChain(frame, ReadPrefilterSettings(ws), ws.regState.GammaLUT, ws.regState.PrefilterWork);
}

void UpdatePrefilterCaptions(Workspace& ws) {
    const PrefilterSettings s = ReadPrefilterSettings(ws);
    const bool active = s.any();
    for (form::MenuItem* b : {&ws.ui.filter.Prefilter_Optimizepagebutton, &ws.ui.align.PreFilter_Alignpagebutton}) {
        b->SetChecked(active);
        b->SetCaption(active ? "Prefilter Active" : "Prefilter");
    }
}

void ConnectPrefilterHandlers(Workspace& ws) {
    Workspace* w = &ws;
    auto& c = ws.ui.filter;
    // The hook has to be installed as a PrefilterHook and not as a lambda, or the predicates above
    // would take it for a foreign one.
    ws.ApplyPrefiltersHook = PrefilterHook{w};

    c.PreBlur.OnClick.connect([w] { filterBoxClick(*w, w->ui.filter.PreBlur, {&w->ui.filter.BlurSpin}); });
    c.Pregamma.OnClick.connect([w] { filterBoxClick(*w, w->ui.filter.Pregamma, {&w->ui.filter.Previewgamma}); });
    c.PreGradient.OnClick.connect([w] {
        filterBoxClick(*w, w->ui.filter.PreGradient, {&w->ui.filter.Gradientmeth, &w->ui.filter.GradientSpin});
    });
    c.PreStretch.OnClick.connect([w] {
        filterBoxClick(*w, w->ui.filter.PreStretch, {&w->ui.filter.StretchLo, &w->ui.filter.Stretchhi});
    });
    c.negative.OnClick.connect([w] { reloadShownFrame(*w); });

    c.BlurSpin.OnChange.connect([w] { parameterChange(*w, w->ui.filter.PreBlur); });
    c.StretchLo.OnChange.connect([w] { parameterChange(*w, w->ui.filter.PreStretch); });
    c.Stretchhi.OnChange.connect([w] { parameterChange(*w, w->ui.filter.PreStretch); });
    c.GradientSpin.OnChange.connect([w] { parameterChange(*w, w->ui.filter.PreGradient); });
    c.Gradientmeth.OnChange.connect([w] { parameterChange(*w, w->ui.filter.PreGradient); });
    c.Previewgamma.OnChange.connect([w] { previewgammaChange(*w); });

    // A double click brings a parameter back to its resting value: gamma 1.0 and limits 0 to 255
    // leave the picture as it is, while blur goes back to radius 1.
    c.BlurSpin.OnDblClick.connect([w] { w->ui.filter.BlurSpin.SetValue(1); });
    c.Previewgamma.OnDblClick.connect([w] { w->ui.filter.Previewgamma.SetValue(1.0); });
    c.StretchLo.OnDblClick.connect([w] { w->ui.filter.StretchLo.SetValue(0); });
    c.Stretchhi.OnDblClick.connect([w] { w->ui.filter.Stretchhi.SetValue(255); });

    ws.ui.settings.Filtertype.OnChange.connect([w] {
        const int item = w->ui.settings.Filtertype.ItemIndex();
        // No selection (index -1) or an item without a preset leaves the spins and the kernel as
        // they are. The cells of a preset are its entries 1 to 9, hence the i + 1 below.
        if (item < 0 || item >= static_cast<int>(StackFilterPresets.size())) return;
        const auto spins = kernelSpins(*w);
        for (size_t i = 0; i < spins.size(); ++i) spins[i]->SetValue(StackFilterPresets[static_cast<size_t>(item)][i + 1]);
        setKernelFromSpins(*w);
    });
    c.SpTBXItem16.OnClick.connect([w] { setKernelFromSpins(*w); });
    // Nine ones give a kernel with divisor 9, a plain average of the 3 x 3 neighbourhood.
    c.SpTBXItem6.OnClick.connect([w] {
        for (form::SpinEdit* s : kernelSpins(*w)) s->SetValue(1);
        setKernelFromSpins(*w);
    });

    ws.ui.align.PreFilter_Alignpagebutton.OnClick.connect([w] {
        togglePanel(*w);
        UpdatePrefilterCaptions(*w);
    });
    c.Prefilter_Optimizepagebutton.OnClick.connect([w] {
        togglePanel(*w);
        Workspace& ws = *w;
        if (ws.ui.pages.Filter_Panel.Visible()) {
            // A preview of the filters on the reference.
            auto& align = ws.ui.source.Align_Image;
            const Bitmap24& reference = ws.ui.source.Unfiltered_Reference_Image.Picture;
            if (!reference.empty()) {
                // The reference is copied in before ApplyPrefilters, so the preview does not
                // depend on which page is current. The filtered result goes to both pictures
                // before either one is told that it changed.
                ws.Loaded_Image.Picture = reference;
                ApplyPrefilters(ws);
                align.Picture = ws.Loaded_Image.Picture;
                align.Texts.clear();
                align.SetVisible(true);
                align.PictureChanged();
                ws.Loaded_Image.PictureChanged();
            }
        }
        UpdatePrefilterCaptions(ws);
    });
}

}  // namespace orbelune
