#include "sources/Debayer.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "model/Messages.h"
#include "model/Numeric.h"
#include "model/Workspace.h"
#include "sources/FrameBrowser.h"

namespace orbelune {

namespace {

enum Channel : int { chBlue = 0, chGreen = 1, chRed = 2 };   // byte order of a 24-bit pixel

// Where the processed block lies: rows y = 2 .. Hp (processed row y + rowOff), pairs
// k = 1 .. K (columns 2k + colOff and the one after).
struct Geometry {
    int width = 0, height = 0, K = 0, Hp = 0, rowOff = 0, colOff = 0;
    bool empty() const { return K < 1 || Hp < 2; }
};

Geometry geometryOf(int w, int h, int pattern) {
    Geometry g;
    g.width = w;
    g.height = h;
    g.Hp = h - 4;
    g.K = (w - 4) / 2;
    g.rowOff = pattern == bpBG || pattern == bpGB ? 1 : 0;
    g.colOff = pattern == bpRG || pattern == bpGB ? 1 : 0;
    if (w < 6 || h < 6) g.K = g.Hp = 0;
    return g;
}

int parity(int v) { return v & 1; }

// The colour of the site at (x, y): rows of (green, red) and rows of (blue, green).
Channel siteChannel(const Geometry& g, int x, int y) {
    const bool greenRedRow = parity(y - g.rowOff) == 0;
    const bool first = parity(x - g.colOff) == 0;
    if (greenRedRow) return first ? chGreen : chRed;
    return first ? chBlue : chGreen;
}

// One step of the passes: the pair of row r, its colour site s and green site g.
struct Step {
    int y, r, s, g;
    bool evenRow;
};

// body(i) for i = 0..n-1, rows of `width` pixels each, spread over OpenMP threads when
// there is enough work. Every row writes only its own pixels, so the result does not
// depend on the thread count.
template <class F>
void forEachRow(int n, int width, F&& body) {
#ifdef _OPENMP
#pragma omp parallel for schedule(static) if (static_cast<long long>(n) * width >= (1 << 16))
#endif
    for (int i = 0; i < n; ++i) body(i);
}

// Integer samples or greens of a frame, one column wider than it: the spare column
// repeats the column two to its left (the same colour).
class Grid {
public:
    template <class F>
    static Grid of(int w, int h, F&& value) {
        Grid g(w, h);
        forEachRow(h, w, [&](int y) {
            for (int x = 0; x < w; ++x) g.at(x, y) = value(x, y);
            if (w >= 2) g.at(w, y) = g.at(w - 2, y);
        });
        return g;
    }
    int operator()(int x, int y) const { return v_[static_cast<size_t>(y) * w_ + x]; }

private:
    Grid(int w, int h) : w_(w + 1), v_(static_cast<size_t>(w + 1) * h, 0) {}
    int& at(int x, int y) { return v_[static_cast<size_t>(y) * w_ + x]; }
    int w_;
    std::vector<int> v_;
};

template <class F>
void forEachStep(const Geometry& geo, F&& f) {
    forEachRow(geo.Hp - 1, 2 * geo.K, [&](int i) {
        const int y = i + 2;
        const bool even = parity(y) == 0;
        const int r = y + geo.rowOff;
        for (int k = 1; k <= geo.K; ++k) {
            const int x = 2 * k + geo.colOff;
            f(Step{y, r, even ? x + 1 : x, even ? x : x + 1, even});
        }
    });
}

// The green at a colour site, rounded, before clamping. exactRows: the edge-directed division is
// exact on every row (the 16-bit path); otherwise only on odd rows, truncated on even ones.
long long greenAt(const Grid& c, const Step& t, int method, bool exactRows) {
    const int s = t.s, r = t.r;
    const int cs = c(s, r), l1 = c(s - 1, r), r1 = c(s + 1, r), l2 = c(s - 2, r), r2 = c(s + 2, r);
    const int u1 = c(s, r - 1), u2 = c(s, r - 2), d1 = c(s, r + 1), d2 = c(s, r + 2);
    const int Dh = 2 * cs - l2 - r2, Dv = 2 * cs - u2 - d2;
    switch (method) {
    case 0: {
        const int dh = std::abs(Dh) + std::abs(l1 - r1), dv = std::abs(Dv) + std::abs(u1 - d1);
        int num = l1 + r1 + u1 + d1 + Dh + Dv, den = 4;
        if (dh < dv) num = l1 + r1 + Dh, den = 2;
        else if (dh > dv) num = u1 + d1 + Dv, den = 2;
        if (exactRows || !t.evenRow) return Round(static_cast<double>(num) / den);
        return num / den;
    }
    case 1: {
        const int hg = std::abs(2 * l1 - l2 - 2 * r1 + r2), vg = std::abs(2 * u1 - u2 - 2 * d1 + d2);
        const double He = (l1 + r1 + Dh) / 2.0, Ve = (u1 + d1 + Dv) / 2.0;
        if (hg < vg) return Round(0.8333 * Ve + 0.1667 * He);
        if (hg > vg) return Round(0.1667 * Ve + 0.8333 * He);
        return Round((Ve + He) / 2.0);
    }
    case 2:
        return Round((4.0 * cs + 2.0 * (l1 + r1 + u1 + d1) - (l2 + r2 + u2 + d2)) / 8.0);
    default: {   // 3
        const int dh = std::abs(Dh) + std::abs(l1 - r1), dv = std::abs(Dv) + std::abs(u1 - d1);
        if (dh < dv) return Round((l1 + r1) / 2.0 + Dh / 4.0);
        if (dh > dv) return Round((u1 + d1) / 2.0 + Dv / 4.0);
        return Round((l1 + r1 + u1 + d1) / 4.0 + (Dh + Dv) / 8.0);
    }
    }
}

// The two colours the colour pass gives a pair: at the green site the colour of its row
// neighbours and of its column neighbours; at the colour site the opposite colour.
struct PairColours {
    double rowColour, columnColour, opposite;
};

PairColours coloursAt(const Grid& c, const Grid& G, const Step& t, int method) {
    const int r = t.r;
    PairColours p{};
    {
        const int g = t.g;
        const int cl = c(g - 1, r), cr = c(g + 1, r), u1 = c(g, r - 1), d1 = c(g, r + 1);
        const int Gg = G(g, r);
        if (method == 0) {
            p.rowColour = (cl + cr) / 2.0 + (2.0 * Gg - G(g - 1, r) - G(g + 1, r)) / 4.0;
            p.columnColour = (u1 + d1) / 2.0 + (2.0 * Gg - G(g, r - 1) - G(g, r + 1)) / 4.0;
        } else {
            const double diagonals = G(g - 1, r - 1) + G(g + 1, r - 1) + G(g - 1, r + 1) + G(g + 1, r + 1);
            p.rowColour = (5.0 * Gg + (G(g, r - 2) + G(g, r + 2)) / 2.0 - G(g - 2, r) - G(g + 2, r) - diagonals +
                           4.0 * (cl + cr)) / 8.0;
            p.columnColour = (5.0 * Gg + (G(g - 2, r) + G(g + 2, r)) / 2.0 - G(g, r - 2) - G(g, r + 2) - diagonals +
                              4.0 * (u1 + d1)) / 8.0;
        }
    }
    const int s = t.s;
    const int ul = c(s - 1, r - 1), ur = c(s + 1, r - 1), dl = c(s - 1, r + 1), dr = c(s + 1, r + 1);
    if (method == 0) {
        const int Gs = G(s, r), Gul = G(s - 1, r - 1), Gur = G(s + 1, r - 1), Gdl = G(s - 1, r + 1),
                  Gdr = G(s + 1, r + 1);
        const int D1 = std::abs(ul - dr) + std::abs(2 * Gs - Gul - Gdr);
        const int D2 = std::abs(ur - dl) + std::abs(2 * Gs - Gur - Gdl);
        if (D1 > D2) p.opposite = (ur + dl) / 2.0 + (2.0 * Gs - Gur - Gdl) / 2.0;
        else if (D1 < D2) p.opposite = (ul + dr) / 2.0 + (2.0 * Gs - Gul - Gdr) / 2.0;
        else p.opposite = (ul + ur + dl + dr) / 4.0 + (4.0 * Gs - Gul - Gur - Gdl - Gdr) / 4.0;
    } else {
        p.opposite = (6.0 * c(s, r) - 1.5 * (c(s, r - 2) + c(s, r + 2) + c(s - 2, r) + c(s + 2, r)) +
                      2.0 * (ul + ur + dl + dr)) / 8.0;
    }
    return p;
}

int clampTo(long long v, int top) { return static_cast<int>(std::clamp<long long>(v, 0, top)); }
int roundClamped(double v, int top) { return clampTo(Round(v), top); }

// The channels a pair's colours go to: the row neighbours of the green site are red on
// even rows, blue on odd ones; the colour site's opposite is the other of the two.
struct PairChannels {
    Channel row, column, own, opposite;
};
PairChannels channelsOf(const Step& t) {
    if (t.evenRow) return {chRed, chBlue, chRed, chBlue};
    return {chBlue, chRed, chBlue, chRed};
}

}  // namespace

void DebayerBitmap(Bitmap24& image, const DebayerOptions& o) {
    const int w = image.width(), h = image.height();
    const Geometry geo = geometryOf(w, h, o.pattern);
    if (geo.empty()) return;

    Bitmap24 work(w, h);
    const bool dark = o.rawDark && std::all_of(o.rawDark->begin(), o.rawDark->end(), [w, h](const T2d_Varray& p) {
                          return p.width() == w && p.height() == h;
                      });
    if (dark) {
        const std::array<T2d_Varray, 3>& planes = *o.rawDark;
        forEachRow(h, w, [&](int y) {
            const uint8_t* in = image.row(y);
            uint8_t* out = work.row(y);
            for (int x = 0; x < w; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    // Plane 0 is red, byte 0 blue.
                    const double d = planes[static_cast<size_t>(2 - ch)](x, y) * RegistrationState::DarkScale8;
                    out[3 * x + ch] = static_cast<uint8_t>(roundClamped(in[3 * x + ch] - d, 255));
                }
        });
    }
    const Bitmap24& frame = dark ? work : image;
    const Grid c = Grid::of(w, h, [&](int x, int y) { return frame.pixel(x, y)[siteChannel(geo, x, y)]; });

    // A method outside the items leaves the colour sites without green.
    const bool greenKnown = o.greenMethod >= 0 && o.greenMethod <= 3;
    forEachStep(geo, [&](const Step& t) {
        work.pixel(t.g, t.r)[chGreen] = static_cast<uint8_t>(c(t.g, t.r));
        if (greenKnown)
            work.pixel(t.s, t.r)[chGreen] = static_cast<uint8_t>(clampTo(greenAt(c, t, o.greenMethod, false), 255));
    });

    if (o.colourPass && o.colourMethod >= 0 && o.colourMethod <= 2) {
        const Grid G = Grid::of(w, h, [&](int x, int y) { return work.pixel(x, y)[chGreen]; });
        forEachStep(geo, [&](const Step& t) {
            const PairColours p = coloursAt(c, G, t, o.colourMethod);
            const PairChannels ch = channelsOf(t);
            uint8_t* g = work.pixel(t.g, t.r);
            uint8_t* s = work.pixel(t.s, t.r);
            g[ch.row] = static_cast<uint8_t>(roundClamped(p.rowColour, 255));
            g[ch.column] = static_cast<uint8_t>(roundClamped(p.columnColour, 255));
            s[ch.own] = static_cast<uint8_t>(c(t.s, t.r));
            s[ch.opposite] = static_cast<uint8_t>(roundClamped(p.opposite, 255));
        });
    }

    for (int y = 0; y < geo.Hp; ++y)
        std::copy_n(work.pixel(2, y + 2), 6 * geo.K, image.pixel(0, y));
}

int DebayerDisplayDivisor(int rawBitDepth) {
    long long p = 1;
    while (p < rawBitDepth) p <<= 1;
    return static_cast<int>(std::max<long long>(p / 256, 1));
}

void DebayerHiImage(const TTIFFBitMap& mosaic, TTIFFBitMap& out48, Bitmap24& view, const DebayerHiOptions& o) {
    const int w = mosaic.Width(), h = mosaic.Height();
    if (out48.Width() != w || out48.Height() != h) out48.SetSize48(w, h);
    const Geometry geo = geometryOf(w, h, o.pattern);
    if (geo.empty()) return;
    const int D = DebayerDisplayDivisor(o.rawBitDepth);
    const auto byteOf = [D](int v) { return static_cast<uint8_t>(std::min(v / D, 255)); };

    Bitmap24 work(w, h);
    const Grid c = Grid::of(w, h, [&](int x, int y) { return mosaic.Word(x, y, 2 - siteChannel(geo, x, y)); });

    const auto setGrey = [&](int x, int y, int v) {
        for (int ch = 0; ch < 3; ++ch) out48.Word(x, y, ch) = static_cast<uint16_t>(v);
        uint8_t* p = work.pixel(x, y);
        p[0] = p[1] = p[2] = byteOf(v);
    };
    forEachStep(geo, [&](const Step& t) {
        setGrey(t.g, t.r, c(t.g, t.r));
        setGrey(t.s, t.r, clampTo(greenAt(c, t, 0, true), 65535));
    });

    if (o.colourPass && o.colourMethod == 0) {
        const Grid G = Grid::of(w, h, [&](int x, int y) { return out48.Word(x, y, 1); });
        forEachStep(geo, [&](const Step& t) {
            const PairColours p = coloursAt(c, G, t, 0);
            const PairChannels ch = channelsOf(t);
            const auto set = [&](int x, Channel channel, int v) {
                out48.Word(x, t.r, 2 - channel) = static_cast<uint16_t>(v);
                work.pixel(x, t.r)[channel] = byteOf(v);
            };
            set(t.g, ch.row, roundClamped(p.rowColour, 65535));
            set(t.g, ch.column, roundClamped(p.columnColour, 65535));
            set(t.s, ch.own, c(t.s, t.r));
            set(t.s, ch.opposite, roundClamped(p.opposite, 65535));
        });
    }

    const int cols = std::min(2 * geo.K, view.width()), rows = std::min(geo.Hp, view.height());
    for (int y = 0; y < rows; ++y) std::copy_n(work.pixel(1, y + 1), 3 * cols, view.pixel(0, y));
}

// ---- Operations ----

namespace {

bool colourPassWanted(const Workspace& ws) { return !ws.AligningFrames && !ws.Optimizing; }

// The raw dark applies only with planes of the frame's size; otherwise it is switched off
// with the alignment's size message.
bool rawDarkFits(Workspace& ws, int w, int h) {
    auto& item = ws.ui.source.Rawdark;
    if (!item.Checked()) return false;
    const T2d_Varray& d = ws.DarkPlanes[0];
    if (d.width() == w && d.height() == h) return true;
    item.SetChecked(false);
    CALLMessagedlg(ws, "Imagesize error", " darkframe size does not match imagesize !!", mbOK);
    return false;
}

// While a reader sets up its source the slider may still stand on a frame of the last one.
void redrawCurrentFrame(Workspace& ws) {
    if (ws.src.SourceLoaded && !ws.browse.OpeningSource) ChangePreviewSlider(ws);
}

}  // namespace

void Debayer(Workspace& ws) {
    Bitmap24& pic = ws.Loaded_Image.Picture;
    DebayerOptions o;
    o.pattern = ws.ui.settings.debayergroup.ItemIndex();
    o.greenMethod = ws.ui.settings.BayMethod.ItemIndex();
    o.colourMethod = ws.ui.settings.Colbayer.ItemIndex();
    o.colourPass = colourPassWanted(ws);
    if (rawDarkFits(ws, pic.width(), pic.height())) o.rawDark = &ws.DarkPlanes;
    DebayerBitmap(pic, o);
}

void Debayerhi(Workspace& ws, int rawBitDepth) {
    DebayerHiOptions o;
    o.pattern = ws.ui.settings.debayergroup.ItemIndex();
    o.colourMethod = ws.ui.settings.Colbayer.ItemIndex();
    o.colourPass = colourPassWanted(ws);
    o.rawBitDepth = rawBitDepth;
    DebayerHiImage(ws.ProcessedImage48, ws.LoadedFrame48, ws.Loaded_Image.Picture, o);
}

void AVIDEBAYClick(Workspace& ws) {
    auto& source = ws.ui.source;
    const bool on = source.Avidebay.Checked();
    ws.stack.SourceDetails.DebayerFrames = on;
    ws.ui.main.ActiveOptions.SetChecked(2, on);
    if (ws.browse.DebayerWarning16 && ws.src.SourceIsSER && ws.src.SerSampleBits > 8) {
        CALLMessagedlg(ws, "Debayer warning", "Debayering 16 bit can only be done using a reduction to 8 bits", mbOK,
                       true, "Do not repeat this message");
        ws.browse.DebayerWarning16 = !ws.MessageDlgCheck;
    }
    if (on) {
        source.Colourstack.SetCaption("Colour(Debayered)");
        source.Colourstack.SetEnabled(true);
        source.Colourstack.SetChecked(true);
        source.Colourprocess2.SetEnabled(true);
        source.Colourprocess2.SetChecked(true);
    } else {
        source.Colourstack.SetCaption("Colour");
    }
    redrawCurrentFrame(ws);
}

void debayergroupClick(Workspace& ws) {
    if (ws.FormInitializing) return;
    if (ws.ui.source.Avidebay.Checked()) redrawCurrentFrame(ws);
}

void BayMethodClick(Workspace& ws) { redrawCurrentFrame(ws); }

void RawdarkClick(Workspace& ws) {
    auto& raw = ws.ui.source.Rawdark;
    raw.SetChecked(!raw.Checked());
    ws.ui.settings.UseDarkframe.SetChecked(!raw.Checked());
    if (raw.Checked()) rawDarkFits(ws, ws.src.FrameWidth, ws.src.FrameHeight);
    redrawCurrentFrame(ws);
}

void ConnectDebayerHandlers(Workspace& ws) {
    ws.DebayerHook = [&ws] { Debayer(ws); };
    ws.ui.source.Avidebay.OnClick.connect([&ws] { AVIDEBAYClick(ws); });
    ws.ui.settings.debayergroup.OnClick.connect([&ws] { debayergroupClick(ws); });
    ws.ui.settings.BayMethod.OnClick.connect([&ws] { BayMethodClick(ws); });
    ws.ui.settings.Colbayer.OnClick.connect([&ws] { BayMethodClick(ws); });
    ws.ui.source.Rawdark.OnClick.connect([&ws] { RawdarkClick(ws); });
}

}  // namespace orbelune
