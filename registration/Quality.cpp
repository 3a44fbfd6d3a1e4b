/*
 * Grades how sharp or detailed an alignment box is, by one of several measures, and keeps the
 * settings and records that go with them. The measures work on a box bitmap, on a plane of
 * floating-point values, or on a radial spectrum. ChangeQualityMethod turns the chosen method into
 * flags, ReadQualitySettings copies flags and controls into one value, and FilteredQuality picks
 * the measure from that value alone. PlotFrameQuality takes a spectrum grade itself, or the
 * already stored grade of a filtered method, then updates the best frame so far and the plots.
 * Every grade passes through RankableQuality so that frames can be ordered by it.
 */
#include "registration/Quality.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "model/Numeric.h"
#include "model/RunGuard.h"
#include "platform/DynamicLibrary.h"
#include "platform/WideVectors.h"
#include "registration/ParallelRows.h"
#include "registration/Reference.h"
#include "sources/FrameBrowser.h"

namespace orbelune {

// ---- Kernels ----

Bitmap24 CutBoxBitmap(const Bitmap24& frame, int left, int top, int n) {
    Bitmap24 box(n, n);
    // The box is clipped to the frame and pasted at its own offset: with left = -10 and n = 64,
    // columns 0 to 53 of the frame land in columns 10 to 63 of the box. Parts outside the frame
    // keep what a new bitmap holds.
    const int x0 = std::max(0, left), x1 = std::min(frame.width(), left + n);
    const int y0 = std::max(0, top), y1 = std::min(frame.height(), top + n);
    // A box wholly beside the frame would give the copy below a negative length; one wholly above
    // or below simply has no rows to loop over.
    if (x0 >= x1) return box;
    for (int y = y0; y < y1; ++y)
        std::copy(frame.pixel(x0, y), frame.pixel(x0, y) + 3 * (x1 - x0), box.pixel(x0 - left, y - top));
    return box;
}

namespace {

// One box pass over a line of len values, positions outside repeating the end values.
// in and out are separate; the window is 2r + 1 wide.
void boxPass(const int32_t* in, int32_t* out, int len, int64_t r, int64_t weight) {
    auto at = [&](int64_t p) { return in[p < 0 ? 0 : (p >= len ? len - 1 : p)]; };
    // Sum over -r..r without walking an extension of r values.
    int64_t sum = (r + 1) * in[0];
    const int64_t inside = std::min<int64_t>(r, len - 1);
    for (int64_t p = 1; p <= inside; ++p) sum += in[p];
    sum += (r - inside) * in[len - 1];
    for (int i = 0; i < len; ++i) {
        // The weight is 65536 / (2r + 1) rounded to a whole number, which replaces a division per
        // value. The shift truncates: at r = 1 the weight is 21845 and a flat 255 comes out as
        // 254. At large radii a weight rounded up could exceed 255, hence the cap.
        out[i] = static_cast<int32_t>(std::min<int64_t>(255, (sum * weight) >> 16));
        // Moves the window one place by adding the value that enters on the right and taking off
        // the one that leaves on the left, so the cost per value does not grow with the radius.
        sum += at(i + r + 1) - at(i - r);
    }
}

// Three passes over each channel of a line of pixels (3 values each).
void blurLine(std::vector<int32_t>& line, std::vector<int32_t>& a, std::vector<int32_t>& b, int len, int64_t r,
              int64_t weight) {
    // Three box passes in a row come close to a Gaussian. boxPass needs separate input and output,
    // so the data swings between a and b and ends in b after the third pass.
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < len; ++i) a[i] = line[3 * i + c];
        boxPass(a.data(), b.data(), len, r, weight);
        boxPass(b.data(), a.data(), len, r, weight);
        boxPass(a.data(), b.data(), len, r, weight);
        for (int i = 0; i < len; ++i) line[3 * i + c] = b[i];
    }
}

}  // namespace

void GaussianBlur(const Bitmap24& source, Bitmap24& destination, uint32_t radius) {
    // Blurring in place works because each line is copied to buffers of its own before any of it
    // is written back.
    if (&destination != &source) destination = source;
    const int w = destination.width(), h = destination.height();
    if (radius == 0 || w == 0 || h == 0) return;
    const int64_t r = radius;
    const int64_t weight = Round(65536.0 / static_cast<double>(2 * r + 1));
    // Whole frames in parallel; a box is too small to gain from it.
    const int threads = static_cast<int64_t>(w) * h >= (1 << 18) ? 0 : 1;

    ParallelRows(h, threads, [&](int y) {
        std::vector<int32_t> line(3 * w), a(w), b(w);
        uint8_t* row = destination.row(y);
        for (int i = 0; i < 3 * w; ++i) line[i] = row[i];
        blurLine(line, a, b, w, r, weight);
        for (int i = 0; i < 3 * w; ++i) row[i] = static_cast<uint8_t>(line[i]);
    });
    // The columns read what the row pass wrote, so the first loop has to be complete before this
    // one starts. Each column touches its own pixels alone and can run beside the others.
    ParallelRows(w, threads, [&](int x) {
        std::vector<int32_t> line(3 * h), a(h), b(h);
        for (int y = 0; y < h; ++y)
            for (int c = 0; c < 3; ++c) line[3 * y + c] = destination.pixel(x, y)[c];
        blurLine(line, a, b, h, r, weight);
        for (int y = 0; y < h; ++y)
            for (int c = 0; c < 3; ++c) destination.pixel(x, y)[c] = static_cast<uint8_t>(line[3 * y + c]);
    });
}

SpectrumBand SpectrumBandOf(const std::array<float, 256>& radial, double plotScale, int lo, int w,
                            const std::vector<double>& gammaLUT) {
    SpectrumBand out;
    for (int i = 0; i <= 50; ++i) {
        // A value beyond the end of the gamma table, or a negative one, plots at the top of the
        // scale, 1.0.
        const long long idx = Round(radial[i] * plotScale);
        out.plot[i] = idx >= 0 && idx <= 65000 && idx < static_cast<long long>(gammaLUT.size()) ? gammaLUT[idx] : 1.0;
        out.total += radial[i];
        // Both ends are exclusive: lo = 5 and w = 10 take radii 6 to 14, nine of them. The total
        // covers all radii from 0 to 50, so band / total is a share.
        if (lo < i && i < lo + w) out.band += radial[i];
    }
    return out;
}

namespace {

struct JpegErrorManager {
    // This has to stay the first member: the library hands back a pointer to it, which
    // jpegErrorExit casts to the whole structure.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// The library expects its error exit not to return, and its standard one ends the process. Jumping
// back to the setjmp in encodeJpeg turns an error into a return value of false.
[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// The compressor and its memory destination; everything the error jump passes is plain C data.
struct JpegEncoder {
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest leaves the output buffer to the caller, so it is freed here, after a finished
    // encode and after an error jump alike.
    ~JpegEncoder() {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
    }
};

// Returns false when the library reports an error. The encoder and the pixel buffer belong to the
// caller, so the jump skips no destructor; an object with a destructor must not be added between
// setjmp and the end of this function.
bool encodeJpeg(JpegEncoder& e, const Bitmap24& box, int quality, std::vector<uint8_t>& rgb) {
    e.cinfo.err = jpeg_std_error(&e.err.pub);
    e.err.pub.error_exit = jpegErrorExit;
    if (setjmp(e.err.jump)) return false;
    jpeg_create_compress(&e.cinfo);
    // With a null buffer the library allocates the output itself and enlarges it as needed; the
    // final size is set when the compression finishes.
    jpeg_mem_dest(&e.cinfo, &e.buffer, &e.size);
    e.cinfo.image_width = static_cast<JDIMENSION>(box.width());
    e.cinfo.image_height = static_cast<JDIMENSION>(box.height());
    e.cinfo.input_components = 3;
    e.cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first. They also set a quality
    // of their own, so the wanted quality has to come after them.
    jpeg_set_defaults(&e.cinfo);
    jpeg_set_quality(&e.cinfo, quality, TRUE);
    jpeg_start_compress(&e.cinfo, TRUE);
    while (e.cinfo.next_scanline < e.cinfo.image_height) {
        JSAMPROW row = rgb.data() + static_cast<size_t>(e.cinfo.next_scanline) * 3 * box.width();
        jpeg_write_scanlines(&e.cinfo, &row, 1);
    }
    jpeg_finish_compress(&e.cinfo);
    return true;
}

}  // namespace

// The compressed size serves as the measure: at a fixed quality setting, finer detail needs more
// bytes. An empty box or a failed encode counts as 0, the lowest grade.
size_t JpegByteCount(const Bitmap24& box, int quality) {
    if (box.empty()) return 0;
    std::vector<uint8_t> rgb(static_cast<size_t>(box.width()) * box.height() * 3);
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x) {
            const uint8_t* p = box.pixel(x, y);
            uint8_t* d = rgb.data() + (static_cast<size_t>(y) * box.width() + x) * 3;
            // The bitmap stores blue, green, red; the encoder is told to expect red, green, blue.
            d[0] = p[2];
            d[1] = p[1];
            d[2] = p[0];
        }
    JpegEncoder e;
    if (!encodeJpeg(e, box, std::clamp(quality, 0, 100), rgb)) return 0;
    return e.size;
}

double LocalContrastQuality(const T2d_Varray& v, int n, float meanOffset) {
    // The tables hold 65 blocks of 8 pixels per axis, so n must stay below 520; a 512 box uses
    // blocks 0 to 63.
    static constexpr int T = 65;
    std::array<std::array<float, T>, T> means{}, sums{};
    const int blocks = n / 8;
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) means[x / 8][y / 8] += v(x, y);
    // The loop includes the block after the last full one, which holds the remaining pixels when n
    // is not a multiple of 8.
    for (int bx = 0; bx <= blocks && bx < T; ++bx)
        for (int by = 0; by <= blocks && by < T; ++by) {
            float m = means[bx][by] / 64.0f;
            // A mean of zero or less is replaced by 1, which keeps it usable in the divisor
            // further down.
            if (m <= 0) m = 1.0f;
            means[bx][by] = m;
        }
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) {
            const float m = means[x / 8][y / 8];
            sums[x / 8][y / 8] = sums[x / 8][y / 8] - (v(x, y) - m) / (meanOffset + m);
        }
    double total = 0;
    for (int bx = 0; bx < T; ++bx)
        for (int by = 0; by < T; ++by) total += sums[bx][by];
    return blocks > 0 ? total / (static_cast<double>(blocks) * blocks) : 0.0;
}

double DeviationQuality(const T2d_Varray& v, int n) {
    const double cells = static_cast<double>(n) * n;
    // The variance divides by cells - 1, so a single cell has no deviation to report.
    if (cells < 2) return 0;
    // (n S2 - S1^2) / ((n - 1) n) summed about the mean: the same value without the
    // cancellation that can take it below 0.
    double s1 = 0;
    for (int y = 0; y < n; ++y) {
        const float* row = v.row(y);
        for (int x = 0; x < n; ++x) s1 += row[x];
    }
    const double mean = s1 / cells;
    double s2 = 0;
    for (int y = 0; y < n; ++y) {
        const float* row = v.row(y);
        for (int x = 0; x < n; ++x) s2 += (row[x] - mean) * (row[x] - mean);
    }
    return static_cast<float>(std::sqrt(std::max(0.0, s2 / (cells - 1))));
}

double ComputeFigureOfMerit(const T2d_Varray& re, int x0, int y0, int width, int height,
                            const FigureOfMeritSettings& settings, std::array<float, 4>* q) {
    // The step is both the distance between compared pixels and the number of weights that are
    // added, so it must not exceed the five weights there are.
    const int d = std::clamp(settings.step, 1, 5);
    auto weightSum = [&](int k) {
        double s = 0;
        for (int i = 0; i < k; ++i) s += settings.weights[i];
        return static_cast<float>(s);
    };
    const float sd = weightSum(d);
    // Cuts the area down to the plane, so a box that reaches over the right or lower edge is
    // measured on the part that exists.
    width = std::min(width, re.width() - x0);
    height = std::min(height, re.height() - y0);
    auto term = [&](int x, int y, int dx, int dy) {
        // The weighted difference is squared and divided by 65025, which is 255 squared. With a
        // weight sum of 1, a step of 51 grey levels adds 2601 / 65025 = 0.04 and a full step from
        // 0 to 255 adds 1.
        const float t = (re(x, y) - re(x + dx, y + dy)) * sd;
        return t * t / 65025.0f;
    };
    // The area is split into four quadrants, and an odd column or row goes to the right or lower
    // ones: width 65 gives 32 and 33. The optional q receives them as upper left, upper right,
    // lower left, lower right.
    const int hw = width / 2, hh = height / 2;
    const int lefts[4] = {x0, x0 + hw, x0, x0 + hw};
    const int rights[4] = {x0 + hw - 1, x0 + width - 1, x0 + hw - 1, x0 + width - 1};
    const int tops[4] = {y0, y0, y0 + hh, y0 + hh};
    const int bottoms[4] = {y0 + hh - 1, y0 + hh - 1, y0 + height - 1, y0 + height - 1};
    double result = 0;
    for (int k = 0; k < 4; ++k) {
        double sum = 0;
        // Stopping d short of the edge keeps both pixels of a pair in the same quadrant, so no
        // difference is taken across a seam and no read leaves the area.
        for (int x = lefts[k]; x <= rights[k] - d; ++x)
            for (int y = tops[k]; y <= bottoms[k] - d; ++y) sum += term(x, y, d, 0) + term(x, y, 0, d);
        if (q) (*q)[k] = static_cast<float>(sum);
        result += sum;
    }
    return result;
}

namespace {

// Nearest-neighbour reduction of an n x n bitmap to m x m, sampling each target pixel's centre.
Bitmap24 shrinkNearest(const Bitmap24& a, int m) {
    Bitmap24 b(m, m);
    const int n = a.width();
    for (int y = 0; y < m; ++y) {
        // Whole-number form of (y + 0.5) * height / m. Going from 64 to 16, target row 0 samples
        // source row 2; the last target row stays below the height, so no clamp is needed. The
        // 64-bit factors rule out overflow.
        const int sy = static_cast<int>((2LL * y + 1) * a.height() / (2LL * m));
        for (int x = 0; x < m; ++x) {
            const int sx = static_cast<int>((2LL * x + 1) * n / (2LL * m));
            const uint8_t* p = a.pixel(sx, sy);
            std::copy(p, p + 3, b.pixel(x, y));
        }
    }
    return b;
}

}  // namespace

// Changes re: cm is added to every value first, and later the upper left corner is overwritten
// with the reduced pictures. A caller that still needs the plane has to keep a copy.
double GradientQuality(T2d_Varray& re, int n, float cm, const Bitmap24& box, const BoxMeasureOptions& options,
                       const FigureOfMeritSettings& fom) {
    for (int y = 0; y < n; ++y) {
        float* row = re.row(y);
        for (int x = 0; x < n; ++x) row[x] += cm;
    }
    double q = ComputeFigureOfMerit(re, 0, 0, n, n, fom);
    Bitmap24 a = box;
    // The blur works on a copy and affects just the reduced sizes; the full-size measure was
    // already taken from re.
    if (options.ninox) GaussianBlur(a, a, 1);
    for (int k = 1; k <= 3; ++k) {
        // The measure is repeated at a half, a third and a quarter of the size, 32, 21 and 16 for
        // a box of 64. The results are added without weights, so coarse structure counts as well
        // as fine.
        const int m = n / (k + 1);
        if (m < 1 || a.empty()) break;
        const Bitmap24 b = shrinkNearest(a, m);
        for (int y = 0; y < m; ++y)
            for (int x = 0; x < m; ++x) re(x, y) = PixelValue(b.pixel(x, y), options.colour, options.weights);
        q += ComputeFigureOfMerit(re, 0, 0, m, m, fom);
    }
    return q;
}

namespace {
// The same ring as radius 3 of the gradient pre-filter, held as a constant table for the row loops
// below.
constexpr int GradientCircleOffsets[16][2] = {{0, -3}, {1, -3}, {2, -2}, {3, -1}, {3, 0},  {3, 1},
                                              {2, 2},  {1, 3},  {0, 3},  {-1, 3}, {-2, 2}, {-3, 1},
                                              {-3, 0}, {-3, -1}, {-2, -2}, {-1, -3}};
}

namespace {
// The sum over the pixels at least 3 from the edge of |c - n| for the 16 circle neighbours
// n of each, on a w x h plane of bytes. Each pixel's 16 terms (at most 16 x 255) gather in
// 16 bits, so the rows run in the widest vectors; a whole-number sum is the same in any order.
ORBELUNE_WIDE_VECTORS int64_t gradientCircleSum(const int16_t* green, int w, int h) {
    // Kept per thread between calls so that grading many boxes does not allocate each time.
    thread_local std::vector<int16_t> terms;
    terms.assign(static_cast<size_t>(std::max(w, 0)), 0);
    int16_t* const t = terms.data();
    int64_t sum = 0;
    for (int y = 3; y <= h - 4; ++y) {
        const int16_t* c = green + static_cast<size_t>(y) * w;
        for (int x = 3; x <= w - 4; ++x) t[x] = 0;
        // The neighbours form the outer loop, so the inner one runs straight along a row and can
        // be vectorised. The largest total per pixel is 16 * 255 = 4080, far below the 16-bit
        // limit.
        for (const auto& o : GradientCircleOffsets) {
            const int16_t* n = c + o[1] * w + o[0];
            for (int x = 3; x <= w - 4; ++x) {
                const int16_t d = static_cast<int16_t>(c[x] - n[x]);
                t[x] = static_cast<int16_t>(t[x] + (d < 0 ? -d : d));
            }
        }
        int32_t rowSum = 0;
        for (int x = 3; x <= w - 4; ++x) rowSum += t[x];
        sum += rowSum;
    }
    return sum;
}
}  // namespace

double Gradient2Quality(const Bitmap24& box, const BoxMeasureOptions& options) {
    Bitmap24 blurred;
    const Bitmap24* b = &box;
    if (options.ninox) {
        GaussianBlur(box, blurred, 1);
        b = &blurred;
    }
    const int w = b->width(), h = b->height();
    // Without colour the sum is over whole green bytes and can take the fast path. With colour the
    // weighted values are floating point, so the pixels are summed one at a time in a fixed order
    // over the same area. A box under 7 pixels gives 0 either way.
    if (!options.colour) {
        // The green bytes as a plane of their own; a whole-number sum is the same in any order.
        thread_local std::vector<int16_t> plane;
        plane.resize(static_cast<size_t>(w) * h);
        int16_t* const green = plane.data();
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = b->row(y);
            int16_t* out = green + static_cast<size_t>(y) * w;
            for (int x = 0; x < w; ++x) out[x] = row[3 * x + 1];
        }
        return static_cast<double>(gradientCircleSum(green, w, h));
    }
    double sum = 0;
    for (int y = 3; y <= h - 4; ++y)
        for (int x = 3; x <= w - 4; ++x) {
            const float c = PixelValue(b->pixel(x, y), true, options.weights);
            for (const auto& o : GradientCircleOffsets)
                sum += std::fabs(c - PixelValue(b->pixel(x + o[0], y + o[1]), true, options.weights));
        }
    return sum;
}

// Sums how much a blur changes the box: fine detail is altered more than smooth areas. Radius 0
// gives 0. The sum is not divided by the area, so grades compare only between boxes of the same
// size.
double BlurDifQuality(const Bitmap24& box, uint32_t radius, const std::array<float, 3>& weights) {
    Bitmap24 blurred;
    GaussianBlur(box, blurred, radius);
    double sum = 0;
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x)
            sum += std::fabs(PixelValue(blurred.pixel(x, y), true, weights) - PixelValue(box.pixel(x, y), true, weights));
    return sum;
}

std::filesystem::path QualityPluginPath(const std::filesystem::path& appDir) { return appDir / "quality.so"; }

double EstimateQuality(const std::filesystem::path& plugin, const Bitmap24& box) {
    // One lock for the whole process: calls into the plugin run one after another even when frames
    // are graded on several threads.
    static std::mutex serial;
    std::lock_guard<std::mutex> lock(serial);
    std::string error;
    DynamicLibrary lib = DynamicLibrary::Open(plugin, error);
    if (!lib.IsLoaded()) throw QualityPluginError("Quality DLL not found." + error);
    auto estimator = reinterpret_cast<OrbeluneEstimatorFunction>(lib.Symbol("Estimator", error));
    if (!estimator) throw QualityPluginError("Quality DLL not found." + error);
    // Describes the pixels of the box without copying them, so it is valid only while the call
    // runs.
    const OrbeluneQualityBitmap bitmap{box.width(), box.height(), box.stride(), box.data()};
    return estimator(&bitmap);
}

float RankableQuality(double q) {
    const float f = static_cast<float>(q);
    // A NaN would break the ordering of the frames, and a value too large for a float becomes
    // infinite; both are graded 0.
    return std::isfinite(f) ? f : 0.0f;
}

// ---- Operations ----

namespace {

// The band marker over the registration graph: shown for the spectrum methods only.
void placeQualityBand(Workspace& ws) {
    RegistrationState& rs = ws.regState;
    rs.QualityBandShown = rs.QualClassic || rs.QualHumanVisual;
    if (rs.QualityBandShown) {
        // The graph is 400 wide for 50 radii, 8 per radius: a filter value of 11 puts the marker
        // at 80, and a width of 10 makes it 80 wide.
        rs.QualityBandLeft = static_cast<int>(Round((ws.ui.settings.QualityFilter.Value() - 1) / 50.0 * 400.0));
        rs.QualityBandWidth = static_cast<int>(Round(ws.ui.settings.QualFilterDX.Value() / 50.0 * 400.0));
    }
    ws.ui.align.Showgraph_QualityBox.SetVisible(rs.QualityBandShown);
    ws.ui.align.FFTLABELs.SetVisible(rs.QualityBandShown);
}

// A band control changed by the user makes the band manual.
void noteUserBand(Workspace& ws) {
    // The flag is raised by the controls' user-edit event, so a value that the program sets itself
    // leaves the automatic band on.
    if (!ws.regState.QualityFilterUserInput) return;
    ws.regState.QualityFilterUserSet = true;
    ws.ui.settings.Autofilter.SetChecked(false);
}

// The reference spectrum needs a feature on a loaded source.
void recalcWithFeature(Workspace& ws) {
    if (ws.src.SourceLoaded && ws.regState.FeatureSelected) Recalc_FFT(ws);
}

}  // namespace

void QualityFilterChange(Workspace& ws) {
    if (ws.FormInitializing) return;
    placeQualityBand(ws);
    noteUserBand(ws);
}

void CentralHVSChange(Workspace& ws) {
    // The value is stored whatever the method is, so it is ready when the human-visual method is
    // chosen later; the spectrum is recomputed at once only if that method is active.
    ws.regState.CentralHVSValue = static_cast<int>(Round(ws.ui.align.CentralHVS.Value()));
    noteUserBand(ws);
    if (ws.regState.QualHumanVisual) recalcWithFeature(ws);
}

void CompresfactorChange(Workspace& ws) {
    noteUserBand(ws);
    // QualFiltered is set for every method from "Compress" onwards, so the recomputation is not
    // limited to the JPEG measure.
    if (ws.regState.QualFiltered) recalcWithFeature(ws);
}

void AutofilterClick(Workspace& ws) {
    RegistrationState& rs = ws.regState;
    // Ticking the box clears both flags and hands the band back to the program; clearing it marks
    // the band as the user's.
    rs.QualityFilterUserSet = rs.QualityFilterUserInput = !ws.ui.settings.Autofilter.Checked();
    recalcWithFeature(ws);
}

void ChangeQualityMethod(Workspace& ws) {
    RegistrationState& rs = ws.regState;
    // All flags are cleared first, so at most one measure is left set below. "Compress" sets
    // QualFiltered without a measure of its own, and that is how FilteredQuality reaches the JPEG
    // branch.
    rs.QualClassic = rs.QualHumanVisual = rs.QualFiltered = rs.QualLocalContrast = rs.QualGradient =
        rs.QualGradient2 = rs.QualBlurDif = rs.QualDeviation = rs.QualUserDLL = false;
    rs.QualityMode = 0;
    const int index = ws.ui.align.QualityMethodCombo.ItemIndex();
    static const char* const captions[9] = {"Classic",  "Human V.", "Compress", "Lcontrast", "Gradient",
                                            "Gradient2", "BlurDif", "STD",      "User DLL"};
    switch (index) {
        case 0: rs.QualClassic = true; break;
        case 1: rs.QualHumanVisual = true; rs.QualityMode = 1; break;
        case 2: rs.QualFiltered = true; break;
        case 3: rs.QualFiltered = rs.QualLocalContrast = true; break;
        case 4: rs.QualFiltered = rs.QualGradient = true; break;
        case 5: rs.QualFiltered = rs.QualGradient2 = true; break;
        case 6: rs.QualFiltered = rs.QualBlurDif = true; break;
        case 7: rs.QualFiltered = rs.QualDeviation = true; break;
        case 8: rs.QualFiltered = rs.QualUserDLL = true; break;
        default: break;
    }
    if (index >= 0 && index < 9)
        ws.ui.align.Currentquality.SetCaption(std::string("Current Filter: ") + captions[index]);

    placeQualityBand(ws);

    ws.ui.settings.CopyAlignmethods.SetItemIndex(index);

    // The recomputation waits until an alignment centre exists; a coordinate of 0 counts as none
    // chosen.
    if (!ws.FormInitializing && rs.AlignCentreX != 0 && rs.AlignCentreY != 0) {
        {
            ScopedFlag recalc(rs.RecalcReference, true);
            Recalc_FFT(ws);
        }
        rs.RecalcReference = false;   // clear afterwards even when it was set before: intended
    }
    auto& indirect = ws.ui.align.Indirect_Alignmethod;
    if (ws.reg.APCount > 1 && indirect.ItemIndex() == 2) {
        // Item 2 is selected again by way of item 1, so the control goes through a real change of
        // index although it ends where it began.
        indirect.SetItemIndex(1);
        indirect.SetItemIndex(2);
    }
}

QualitySettings ReadQualitySettings(const Workspace& ws) {
    const RegistrationState& rs = ws.regState;
    // A copy of flags and controls, so that the FilteredQuality overload taking it can grade
    // without reading the workspace. The contrast offset is not set here and keeps its default.
    QualitySettings q;
    q.filtered = rs.QualFiltered;
    q.localContrast = rs.QualLocalContrast;
    q.deviation = rs.QualDeviation;
    q.gradient = rs.QualGradient;
    q.gradient2 = rs.QualGradient2;
    q.blurDif = rs.QualBlurDif;
    q.userDll = rs.QualUserDLL;
    q.box.colour = ws.ui.source.Colourstack.Checked();
    q.box.ninox = ws.ui.align.Ninox.Checked();
    q.box.weights = rs.LuminanceWeights;
    // The step reaches only as far as the weights Pix1..Pix3 go.
    q.fom.step = static_cast<int>(std::clamp<long long>(Round(ws.ui.align.FOMspin.Value()), 1, 3));
    q.fom.weights = {ws.ui.align.Pix1.Value(), ws.ui.align.Pix2.Value(), ws.ui.align.Pix3.Value(), 0, 0};
    q.blurRadius = static_cast<uint32_t>(std::max(0LL, Round(ws.ui.align.RxSpinEdit5.Value())));
    q.jpegQuality = static_cast<int>(Round(ws.ui.settings.Compresfactor.Value()));
    q.plugin = QualityPluginPath(ws.AppDir);
    q.mode = rs.QualityMode;
    q.central = rs.CentralHVSValue;
    return q;
}

// The plane is taken as square, its width serving as n. The gradient measure alters re, and the
// plugin measure may throw QualityPluginError, which passes through to the caller.
double FilteredQuality(const QualitySettings& s, T2d_Varray& re, float cm, const Bitmap24& box) {
    const int n = re.width();
    double q;
    if (s.localContrast) {
        q = LocalContrastQuality(re, n, s.contrastOffset);
    } else if (s.deviation) {
        q = DeviationQuality(re, n);
    } else if (s.gradient) {
        q = GradientQuality(re, n, cm, box, s.box, s.fom);
    } else if (s.gradient2) {
        q = Gradient2Quality(box, s.box);
    } else if (s.blurDif) {
        q = BlurDifQuality(box, s.blurRadius, s.box.weights);
    } else if (s.userDll) {
        q = EstimateQuality(s.plugin, box);
    } else {
        q = static_cast<double>(JpegByteCount(box, s.jpegQuality));
    }
    return RankableQuality(q);
}

double FilteredQuality(Workspace& ws, T2d_Varray& re, float cm, const Bitmap24& box) {
    return FilteredQuality(ReadQualitySettings(ws), re, cm, box);
}

namespace {

// The frame's quality into its record (FieldBlock for interlaced field 0), the best so far
// and the plot value.
void storeFrameQuality(Workspace& ws, float quality) {
    RegistrationState& rs = ws.regState;
    // The comparison is strict, so among equal grades the earliest stored frame remains the best.
    if (quality > rs.BestQualitySoFar) {
        rs.BestQualitySoFar = quality;
        rs.BestFrameSoFar = rs.CurrentFrame;
    }
    if (rs.CurrentFrame >= 0 && rs.CurrentFrame < static_cast<int>(ws.reg.FrameRecords.size())) {
        TFrameRecord& rec = ws.reg.FrameRecords[rs.CurrentFrame];
        // With interlaced video the first field's grade goes to the separate field block, so that
        // the other field's grade in block 0 does not replace it.
        if (ws.ui.settings.interlaced.Checked() && rs.InterlaceField == 0) rec.FieldBlock.Quality = quality;
        else rec.Blocks[0].Quality = quality;
    }
    rs.QualityPlotValue = quality * 10000.0f;
}

}  // namespace

void PlotFrameQuality(Workspace& ws, bool shown) {
    RegistrationState& rs = ws.regState;
    FFTState& fs = rs.fft;
    const bool haveRecord = rs.CurrentFrame >= 0 && rs.CurrentFrame < static_cast<int>(ws.reg.FrameRecords.size());
    // A filtered measure is in the record already; the spectrum is only plotted.
    if (!shown && rs.QualFiltered) {
        // Storing the recorded grade once more looks redundant, but it is what updates the best
        // frame and the plot value for filtered methods.
        if (haveRecord) storeFrameQuality(ws, ws.reg.FrameRecords[rs.CurrentFrame].Blocks[0].Quality);
        return;
    }
    const int lo = static_cast<int>(Round(ws.ui.settings.QualityFilter.Value()));
    int w = static_cast<int>(Round(ws.ui.settings.QualFilterDX.Value()));
    // The band is stretched to end at 60, past the last radius of 50, so for this method
    // everything above lo is included.
    if (rs.QualHumanVisual) w = 60 - lo;
    // Intended: the spectrum plot's scale is kept in RadialSpectrumMax, in place of the maximum.
    const float scale = static_cast<float>(1000.0 / (1e-10 + fs.RadialSpectrumMax));
    if (shown) fs.RadialSpectrumMax = scale;
    const SpectrumBand band = SpectrumBandOf(fs.RadialSpectrum, scale, lo, w, rs.GammaLUT);

    double q = 0;
    // In state 2 the grade is the plain band sum, otherwise its share of the total: a band of 2 in
    // a total of 8 gives 0.25. The two are on different scales and must not be ranked against each
    // other.
    if (!rs.QualFiltered) q = ws.ProgStatus == 2 ? band.band : band.band / (1e-10 + band.total);
    else if (haveRecord) q = ws.reg.FrameRecords[rs.CurrentFrame].Blocks[0].Quality;
    const float quality = RankableQuality(q);
    storeFrameQuality(ws, quality);
    if (!shown) return;

    auto& chart = ws.ui.align.AlignPage_chart;
    auto& series = chart.SeriesNamed("Power_spectrumseries");
    series.points.clear();
    for (int i = 0; i <= 50; ++i) series.points.emplace_back(i, band.plot[i]);
    chart.SetCaption("Frame " + std::to_string(rs.CurrentFrame) + " Quality =" + FloatToStrFixed(quality, 7, 5));
    chart.Changed();
}

void ConnectQualityHandlers(Workspace& ws) {
    // The handlers keep this raw pointer, so the workspace has to stay at its address for as long
    // as the controls can fire.
    Workspace* w = &ws;
    auto& set = ws.ui.settings;
    auto& a = ws.ui.align;
    a.QualityMethodCombo.OnChange.connect([w] { ChangeQualityMethod(*w); });
    set.QualityFilter.OnChange.connect([w] { QualityFilterChange(*w); });
    set.QualFilterDX.OnChange.connect([w] { QualityFilterChange(*w); });
    a.CentralHVS.OnChange.connect([w] { CentralHVSChange(*w); });
    set.Compresfactor.OnChange.connect([w] { CompresfactorChange(*w); });
    set.Autofilter.OnClick.connect([w] { AutofilterClick(*w); });
    // What the user edits (a mouse-down or key in the control) counts as the user's.
    for (form::SpinEdit* band : {&set.QualityFilter, &set.QualFilterDX, &a.CentralHVS, &set.Compresfactor})
        band->OnUserEdit.connect([w] { w->regState.QualityFilterUserInput = true; });
    a.FFTFilterspin.OnUserEdit.connect([w] { w->regState.FFTFilterUserInput = true; });
    a.ManualFFT.OnClick.connect([w] { w->regState.FFTFilterUserInput = true; });
}

}  // namespace orbelune
