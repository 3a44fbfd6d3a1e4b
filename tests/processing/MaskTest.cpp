#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "WaveletFixture.h"
#include "model/Numeric.h"
#include "processing/MaskHandlers.h"
#include "processing/Masks.h"
#include "sources/BmpReader.h"
#include "sources/ImageWriters.h"
#include "sources/PngReader.h"
#include "sources/FileBytes.h"
#include "support/TestSupport.h"

namespace orbelune {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

T2d_Varray planeOf(int w, int h, float (*f)(int, int)) {
    T2d_Varray p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p(x, y) = f(x, y);
    return p;
}

TEST(MaskKernel, ClipAndFeather) {
    struct Case {
        double lo, hi, feather;   // spin units, 0..255
        float sourceMax;
        double v;
        float mask;
    };
    const Case cases[] = {
        {0, 255, 5, 255, 0, 1.0f},       // the default clips keep every value of the source
        {0, 255, 5, 255, 255, 1.0f},
        {0, 255, 1, 80, 80, 1.0f},
        {100, 255, 10, 255, 95, 0.5f},   // half way into the low feather
        {100, 255, 10, 255, 89, 0.0f},   // beyond the feather
        {100, 255, 10, 255, 90, 0.0f},   // at its far end
        {100, 255, 10, 255, 100, 1.0f},
        {0, 200, 10, 255, 205, 0.5f},    // the high side
        {0, 200, 10, 255, 211, 0.0f},
        {0, 127.5, 5, 510, 260, 0.5f},   // levels scale with the source maximum
        {0, 255, 5, 0, 0, 1.0f},         // before "Initialize": 0 stays
        {0, 255, 5, 0, 3, 0.0f},         // and anything above 0 gets 0
    };
    for (const Case& c : cases) {
        const MaskClip clip = MaskClipLevels(c.lo, c.hi, c.feather, c.sourceMax);
        EXPECT_FLOAT_EQ(MaskValue(c.v, clip), c.mask) << c.lo << " " << c.hi << " " << c.feather << " v " << c.v;
    }
}

TEST(MaskKernel, HistogramOfEitherSource) {
    // A 9 x 7 ramp: v = 10 x + y + 2, 2..88.
    const T2d_Varray ramp = planeOf(9, 7, [](int x, int y) { return 10.0f * x + y + 2; });
    {
        const MaskHistogram h = MaskSourceHistogram(ramp, 9, 7, MaskSource::Clipping);
        EXPECT_FLOAT_EQ(h.Max, 88.0f);
        EXPECT_FLOAT_EQ(h.Min, 0.0f);   // a positive minimum counts from 0
        int total = 0;
        for (int b : h.Bars) total += b;
        EXPECT_EQ(total, 63);   // every pixel
        EXPECT_EQ(h.Bars[static_cast<size_t>(Round(2 * 255.0 / 88))], 1);
        EXPECT_EQ(h.Bars[255], 1);
    }
    {
        // The edge measure leaves out two pixels at every edge: 5 x 3 remain.
        const MaskHistogram h = MaskSourceHistogram(ramp, 9, 7, MaskSource::Gradient);
        int total = 0;
        for (int b : h.Bars) total += b;
        EXPECT_EQ(total, 15);
        EXPECT_FLOAT_EQ(h.Max, 66.0f);   // the largest with x in 2..6, y in 2..4
    }
    {
        // A flat source of zeros: the range is taken as 0.01, all in bar 0.
        const T2d_Varray flat(6, 4);
        const MaskHistogram h = MaskSourceHistogram(flat, 6, 4, MaskSource::Clipping);
        EXPECT_EQ(h.Bars[0], 24);
        EXPECT_FLOAT_EQ(h.Max, 0.0f);
    }
    {
        // A negative minimum stays the origin of the bars.
        const T2d_Varray signedRamp = planeOf(3, 1, [](int x, int) { return 10.0f * x - 10; });
        const MaskHistogram h = MaskSourceHistogram(signedRamp, 3, 1, MaskSource::Clipping);
        EXPECT_FLOAT_EQ(h.Min, -10.0f);
        EXPECT_EQ(h.Bars[0], 1);
        EXPECT_EQ(h.Bars[128], 1);   // Round(127.5) is 128, half to even
        EXPECT_EQ(h.Bars[255], 1);
    }
}

TEST(MaskKernel, EdgeMeasureSourceAtEveryPixel) {
    T2d_Varray stack(20, 20);   // the stack plane with its margin
    stack(8, 8) = 10;
    const T2d_Varray g = MaskSourcePlane(stack, 12, 12, MaskSource::Gradient);
    ASSERT_EQ(g.width(), 12);
    EXPECT_FLOAT_EQ(g(8, 8), 24 * 10.0f);   // 24 neighbours 10 below it
    EXPECT_FLOAT_EQ(g(7, 9), 10.0f);        // one neighbour 10 above it
    EXPECT_FLOAT_EQ(g(2, 2), 0.0f);         // within 3 pixels of the left and top edge
    EXPECT_FLOAT_EQ(g(0, 0), 0.0f);
    const T2d_Varray same = MaskSourcePlane(stack, 12, 12, MaskSource::Clipping);
    EXPECT_FLOAT_EQ(same(8, 8), 10.0f);
}

TEST(MaskKernel, PictureLoadCoversOnlyItsPartAndNormalises) {
    struct Case {
        const char* what;
        int pw, ph;
        uint8_t r, g, b;
        float expected;   // the mask inside the covered part
    };
    const std::array<float, 3> weights{0.299f, 0.587f, 0.114f};
    const Case cases[] = {
        {"smaller picture", 4, 3, 200, 100, 50, 1.0f},
        {"larger picture", 12, 9, 10, 20, 30, 1.0f},
        {"black picture", 4, 3, 0, 0, 0, 0.0f},   // the divisor 0.001 keeps it 0
    };
    for (const Case& c : cases) {
        Bitmap24 pic(c.pw, c.ph);
        for (int y = 0; y < c.ph; ++y)
            for (int x = 0; x < c.pw; ++x) {
                uint8_t* p = pic.pixel(x, y);
                p[0] = c.b;
                p[1] = c.g;
                p[2] = static_cast<uint8_t>(x == 0 ? c.r / 2 : c.r);   // a darker first column
            }
        T2d_Varray mask(10, 8);
        mask.fill(7.0f);
        LoadMaskPicture(pic, weights, 8, 6, mask);
        const int cw = std::min(c.pw, 8), ch = std::min(c.ph, 6);
        const double full = (c.r * 0.299f + c.g * 0.587f + c.b * 0.114f) / 255.0;
        const double half = ((c.r / 2) * 0.299f + c.g * 0.587f + c.b * 0.114f) / 255.0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) {
                if (x < cw && y < ch) {
                    const float want = x == 0 && full > 0 ? static_cast<float>(half / full) : c.expected;
                    EXPECT_NEAR(mask(x, y), want, 1e-6) << c.what << " " << x << "," << y;
                } else {
                    EXPECT_EQ(mask(x, y), 7.0f) << c.what << ": outside the picture or the image " << x << "," << y;
                }
            }
    }
}

TEST(MaskKernel, PicturesOfTheMask) {
    T2d_Varray mask(6, 4);
    mask(1, 1) = 1.0f;
    mask(2, 1) = 0.5f;
    mask(3, 1) = -0.2f;
    const Bitmap24 grey = MaskGreyPicture(mask, 5, 3);
    ASSERT_EQ(grey.width(), 5);
    ASSERT_EQ(grey.height(), 3);
    const uint8_t* p = grey.pixel(1, 1);
    EXPECT_EQ(p[0], 250);   // the brightest mask value writes 250, not 255
    EXPECT_EQ(p[1], 250);
    EXPECT_EQ(p[2], 250);
    EXPECT_EQ(grey.pixel(2, 1)[0], 125);
    EXPECT_EQ(grey.pixel(3, 1)[0], 0);
    const std::vector<uint16_t> words = MaskWords(mask, 5, 3);
    ASSERT_EQ(words.size(), 45u);
    EXPECT_EQ(words[(1 * 5 + 1) * 3], 65535);
    EXPECT_EQ(words[(1 * 5 + 2) * 3 + 2], 32768);   // Round(32767.5), half to even
    // An empty mask divides by 0.001 and stays black.
    const T2d_Varray none(4, 4);
    EXPECT_EQ(MaskGreyPicture(none, 4, 4).pixel(2, 2)[1], 0);
    // Over the view: red := Round(255 v / (m + 0.0001)), m at least 1.
    Bitmap24 view(6, 4);
    view.pixel(2, 1)[1] = 77;
    PaintMaskOverView(mask, view);
    EXPECT_EQ(view.pixel(1, 1)[2], 255);
    EXPECT_EQ(view.pixel(2, 1)[2], 127);
    EXPECT_EQ(view.pixel(2, 1)[1], 77);
}

// ---- the panel's operations ----

struct MaskFixture : test::WaveletFixture {
    static constexpr int W = 40, H = 30;
    TempDir dir;
    MaskFixture() {
        test::SyntheticStack(ws, W, H, false);
        Calc_Waveletlayers(ws);
    }
    void openPanel() {
        if (!ws.ui.wavelet.CreateMask.Checked()) ws.ui.wavelet.CreateMask.Click();
    }
};

TEST(MaskOps, BuildingKeepsTheLuminanceStackAndTheRecombinationUsesTheMask) {
    MaskFixture f;
    Workspace& ws = f.ws;
    for (int y = 0; y < ws.AuxPlane.height(); ++y)
        for (int x = 0; x < ws.AuxPlane.width(); ++x) ws.AuxPlane(x, y) = 3.0f + x;
    const T2d_Varray luminance = ws.AuxPlane;
    f.openPanel();
    EXPECT_TRUE(ws.ui.pages.Create_Mask_Panel.Visible());
    EXPECT_GT(ws.wavelet.MaskSourceMax, 0.0f);
    // Only the bright disc: the sky falls below the low clip.
    ws.ui.info.LoClip.SetValue(200);
    for (int y = 0; y < ws.AuxPlane.height(); ++y)
        for (int x = 0; x < ws.AuxPlane.width(); ++x)
            ASSERT_EQ(ws.AuxPlane(x, y), luminance(x, y)) << "the luminance stack was overwritten at " << x << "," << y;
    const MaskClip clip = MaskClipLevels(200, 255, 5, ws.wavelet.MaskSourceMax);
    int zeros = 0, ones = 0;
    for (int y = 0; y < f.H; ++y)
        for (int x = 0; x < f.W; ++x) {
            ASSERT_EQ(ws.MaskPlane(x, y), MaskValue(ws.StackPlanes[1](x, y), clip));
            zeros += ws.MaskPlane(x, y) == 0.0f;
            ones += ws.MaskPlane(x, y) == 1.0f;
        }
    EXPECT_GT(zeros, 0);
    EXPECT_GT(ones, 0);
    // The slider follows the spins.
    EXPECT_EQ(ws.ui.mask.ClipSlider.MinPosition(), 200);

    // Sharpened layer 1 with the mask in use: where the mask is 0 the layers keep weight 1.
    ws.ui.mask.MaskMethod.SetItemIndex(1);
    LayerSlider(ws, 1).SetPosition(LayerSlider(ws, 1).Max());
    ws.ui.mask.MaskUsed.Click();
    ASSERT_TRUE(ws.wavelet.MaskInUse);
    EXPECT_EQ(ws.ui.mask.MaskMethod.Items()[1], "Wavelets (Mask ON)");
    Change_Layers(ws);
    const T2d_Varray masked = ws.work.LayerPlanes[1];
    ws.ui.mask.MaskUsed.Click();
    EXPECT_FALSE(ws.wavelet.MaskInUse);
    EXPECT_EQ(ws.ui.mask.MaskMethod.Items()[1], "Wavelets (Mask OFF)");
    Change_Layers(ws);
    const T2d_Varray sharpened = ws.work.LayerPlanes[1];
    int differing = 0;
    const PixelRect tile = ClippedTile(ws);
    for (int y = tile.Y1; y <= tile.Y2; ++y)
        for (int x = tile.X1; x <= tile.X2; ++x) {
            const float m = ws.MaskPlane(x, y);
            const float a = masked(x - tile.X1, y - tile.Y1), b = sharpened(x - tile.X1, y - tile.Y1);
            if (m == 1.0f) {
                ASSERT_EQ(a, b) << x << "," << y;
            }
            differing += m == 0.0f && a != b;
        }
    EXPECT_GT(differing, 0) << "the mask did not hold the sharpening back";
}

TEST(MaskOps, SliderResetSpinsToggleAndClose) {
    MaskFixture f;
    Workspace& ws = f.ws;
    auto& m = ws.ui.mask;
    f.openPanel();
    ws.ui.info.LoClip.SetValue(40);
    ws.ui.info.HiClip.SetValue(90);
    m.SpTBXItem2.Click();   // "Reset" moves both thumbs at once
    EXPECT_EQ(ws.ui.info.LoClip.Value(), 0);
    EXPECT_EQ(ws.ui.info.HiClip.Value(), 255);
    EXPECT_EQ(m.ClipSlider.MinPosition(), 0);
    EXPECT_EQ(m.ClipSlider.MaxPosition(), 255);
    m.ClipSlider.SetMaxPosition(120);
    EXPECT_EQ(ws.ui.info.HiClip.Value(), 120);

    EXPECT_EQ(m.MaskMethod.ItemIndex(), 0);
    m.SpTBXButton22.Click();
    EXPECT_EQ(m.MaskMethod.ItemIndex(), 1);
    m.SpTBXButton22.Click();
    EXPECT_EQ(m.MaskMethod.ItemIndex(), 0);
    // Showing the mask paints it into the red channel of the processed view.
    m.Masking.Click();
    EXPECT_FALSE(m.ShowMask.Checked());
    const float mx = std::max(1.0f, MaskMaximum(ws.MaskPlane, f.W, f.H));
    EXPECT_EQ(ws.Process_Image.Picture.pixel(5, 5)[2], Round(255.0 * ws.MaskPlane(5, 5) / (mx + 0.0001)));

    // "Toggle" to the masked render gives the rendered view back; the sky, masked off, is
    // no longer painted black in red.
    ws.ui.info.LoClip.SetValue(200);
    ASSERT_EQ(ws.MaskPlane(2, 2), 0.0f);
    EXPECT_EQ(ws.Process_Image.Picture.pixel(2, 2)[2], 0);
    m.SpTBXButton22.Click();
    ASSERT_EQ(m.MaskMethod.ItemIndex(), 1);
    const Bitmap24 rendered = ws.Process_Image.Picture;
    EXPECT_GT(rendered.pixel(2, 2)[2], 0);
    Change_Layers(ws);
    EXPECT_EQ(0, std::memcmp(rendered.data(), ws.Process_Image.Picture.data(), rendered.byteSize()));
    m.SpTBXButton22.Click();
    EXPECT_EQ(ws.Process_Image.Picture.pixel(2, 2)[2], 0);

    // The edge measure as the source: "Initialize" runs again with the mode.
    ws.ui.info.Mask_mode.SetItemIndex(1);
    const MaskHistogram g = MaskSourceHistogram(MaskSourcePlane(ws.StackPlanes[1], f.W, f.H, MaskSource::Gradient),
                                                f.W, f.H, MaskSource::Gradient);
    EXPECT_FLOAT_EQ(ws.wavelet.MaskSourceMax, g.Max);
    ws.ui.info.Mask_mode.SetItemIndex(0);

    m.MaskUsed.Click();
    ASSERT_TRUE(ws.wavelet.MaskInUse);
    m.UseLoadedMask.SetEnabled(true);
    m.UseLoadedMask.Click();
    ASSERT_TRUE(m.UseLoadedMask.Checked());
    Create_Mask_PanelClose(ws);
    EXPECT_FALSE(ws.ui.wavelet.CreateMask.Checked());
    EXPECT_FALSE(m.UseLoadedMask.Checked());
    EXPECT_FALSE(ws.wavelet.MaskInUse);
    // With the panel closed, restored settings leave the processed view as it is.
    const Bitmap24 view = ws.Process_Image.Picture;
    ws.ui.info.LoClip.SetValue(77);
    ws.ui.info.Mask_mode.SetItemIndex(1);
    m.MaskMethod.SetItemIndex(1);
    EXPECT_EQ(0, std::memcmp(view.data(), ws.Process_Image.Picture.data(), view.byteSize()));
}

TEST(MaskOps, LoadsEachPictureKindAndRefusesABrokenOne) {
    MaskFixture f;
    Workspace& ws = f.ws;
    auto& m = ws.ui.mask;
    f.openPanel();
    // Pictures of 24 x 20, inside the 40 x 30 image: one half bright, the other at half of it
    // (the BMP bright on the left, the JPEG on the right, so a JPEG that is not read shows).
    const auto halves = [](bool brightLeft) {
        Bitmap24 pic(24, 20);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x) {
                uint8_t* p = pic.pixel(x, y);
                p[0] = p[1] = p[2] = (x < 12) == brightLeft ? 200 : 100;
            }
        return pic;
    };
    const fs::path bmp = f.dir / "mask.bmp", jpg = f.dir / "mask.jpg", broken = f.dir / "broken.jpg";
    WriteBmpFile(bmp, halves(true));
    WriteJpegFile(jpg, halves(false));
    test::writeFile(broken, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F'});
    struct Case {
        const char* what;
        fs::path file;
        int entry;
        double tolerance;
        const char* type;
        double left, right;
    };
    for (const Case& c : {Case{"BMP", bmp, 1, 1e-6, "BMP", 1.0, 0.5}, Case{"JPEG", jpg, 3, 0.03, "JPG", 0.5, 1.0}}) {
        ws.MaskPlane.fill(0.25f);
        ws.ui.settings.OpenPictureDialog1.FilterIndex = c.entry;
        f.host.answerFile(c.file.string());
        m.LoadMask.Click();
        EXPECT_TRUE(m.UseLoadedMask.Checked()) << c.what;
        EXPECT_TRUE(m.UseLoadedMask.Enabled()) << c.what;
        EXPECT_EQ(m.Mask_Image.Picture.width(), 24) << c.what;
        EXPECT_EQ(ws.SettingsRegistry->ReadString("Files", "LastloadMask", "unset"), c.type);
        EXPECT_NEAR(ws.MaskPlane(3, 4), c.left, c.tolerance) << c.what;
        EXPECT_NEAR(ws.MaskPlane(20, 10), c.right, c.tolerance) << c.what;
        EXPECT_EQ(ws.MaskPlane(30, 10), 0.25f) << c.what << ": outside the picture";
        EXPECT_EQ(ws.MaskPlane(5, 25), 0.25f) << c.what << ": outside the picture";
        // A clip change keeps the loaded plane while "Use Loaded" is ticked.
        ws.ui.info.LoClip.SetValue(ws.ui.info.LoClip.Value() + 1);
        EXPECT_NEAR(ws.MaskPlane(20, 10), c.right, c.tolerance) << c.what;
    }
    // Unticked, the build cuts the mask from the stack again.
    m.UseLoadedMask.Click();
    const MaskClip clip = MaskClipLevels(ws.ui.info.LoClip.Value(), ws.ui.info.HiClip.Value(),
                                         ws.ui.info.FeatherClip.Value(), ws.wavelet.MaskSourceMax);
    EXPECT_EQ(ws.MaskPlane(20, 10), MaskValue(ws.StackPlanes[1](20, 10), clip));
    // Ticked again, the plane is rebuilt from the kept picture.
    m.UseLoadedMask.Click();
    EXPECT_NEAR(ws.MaskPlane(3, 4), 0.5, 0.03);
    EXPECT_NEAR(ws.MaskPlane(20, 10), 1.0, 0.03);
    // A file that cannot be decoded says so and changes neither the plane nor the picture.
    const T2d_Varray before = ws.MaskPlane;
    ws.ui.settings.OpenPictureDialog1.FilterIndex = 3;
    f.host.answerFile(broken.string());
    m.LoadMask.Click();
    EXPECT_FALSE(m.UseLoadedMask.Checked());
    ASSERT_NE(f.host.lastMessage(), nullptr);
    EXPECT_EQ(f.host.lastMessage()->request.caption, "Mask not loaded");
    EXPECT_EQ(ws.MaskPlane(20, 10), before(20, 10));
    EXPECT_EQ(m.Mask_Image.Picture.width(), 24);
}

TEST(MaskOps, SavesGreyBitmapAndSixteenBitPng) {
    MaskFixture f;
    Workspace& ws = f.ws;
    auto& m = ws.ui.mask;
    f.openPanel();
    ws.wavelet.ImageInfoActive = true;   // the image-info panel has been opened
    ws.ui.info.LoClip.SetValue(150);
    ws.ui.info.FeatherClip.SetValue(40);
    const float mx = MaskMaximum(ws.MaskPlane, f.W, f.H);
    ASSERT_GT(mx, 0.0f);

    auto& dialog = ws.ui.settings.MaskSaveDialog;
    dialog.FilterIndex = 1;
    f.host.answerFile((f.dir / "m").string());
    m.SaveMask.Click();
    EXPECT_EQ(dialog.Filter, "BMP|*.bmp|PNG|*.png");
    EXPECT_EQ(dialog.FileName, (f.dir / "m").string());
    EXPECT_EQ(ws.SettingsRegistry->ReadString("Files", "LastSaveMask", "unset"), "BMP");
    Bitmap24 grey;
    ReadBmpFile(f.dir / "m.bmp", grey);
    ASSERT_EQ(grey.width(), f.W);
    ASSERT_EQ(grey.height(), f.H);
    for (int y = 0; y < f.H; ++y)
        for (int x = 0; x < f.W; ++x)
            ASSERT_EQ(grey.pixel(x, y)[1], Round(250.0 * ws.MaskPlane(x, y) / mx)) << x << "," << y;

    dialog.FilterIndex = 2;
    f.host.answerFile((f.dir / "m.png").string());
    m.SaveMask.Click();
    EXPECT_EQ(ws.SettingsRegistry->ReadString("Files", "LastSaveMask", "unset"), "PNG");
    const std::vector<uint8_t> bytes = ReadWholeFile(f.dir / "m.png", "m.png");
    const PngImage png = DecodePng(bytes.data(), bytes.size());
    ASSERT_TRUE(png.sixteenBit);
    ASSERT_EQ(png.fileSize.Width, ws.Process_Image.Picture.width());
    for (int y = 0; y < f.H; ++y)
        for (int x = 0; x < f.W; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(png.words.Word(x, y, c), Round(65535.0 * ws.MaskPlane(x, y) / mx)) << x << "," << y;

    if (test::toolAvailable("pngcheck")) {
        const auto r = test::runCommand("pngcheck -v " + test::shellQuote((f.dir / "m.png").string()), true);
        EXPECT_EQ(r.status, 0) << r.output;
        for (const char* e : {"48-bit RGB", "tEXt", "No errors"}) EXPECT_NE(r.output.find(e), std::string::npos) << e << r.output;
    } else {
        std::cout << "independent tool missing, not checked: pngcheck\n";
    }
    if (test::toolAvailable("identify")) {
        const auto r = test::runCommand("identify -verbose " + test::shellQuote((f.dir / "m.png").string()), true);
        EXPECT_EQ(r.status, 0) << r.output;
        for (const char* e : {"Depth: 16", "png:IHDR.bit_depth: 16", "png:IHDR.color_type: 2", "Software: OrbeLune File Version:"})
            EXPECT_NE(r.output.find(e), std::string::npos) << e << r.output;
        const auto b = test::runCommand("identify -verbose " + test::shellQuote((f.dir / "m.bmp").string()), true);
        EXPECT_EQ(b.status, 0) << b.output;
        EXPECT_NE(b.output.find("Format: BMP"), std::string::npos) << b.output;
        EXPECT_NE(b.output.find("Geometry: 40x30"), std::string::npos) << b.output;
    } else {
        std::cout << "independent tool missing, not checked: identify\n";
    }

    // The name the dialog is given while the image information is active.
    ws.ui.info.HiClip.SetValue(240.4);
    f.host.cancelFile();
    m.SaveMask.Click();
    EXPECT_EQ(dialog.FileName, "Mask_Cl-L150H240F40");
    ws.ui.info.Mask_mode.SetItemIndex(1);
    ws.ui.info.LoClip.SetValue(0);
    ws.ui.info.HiClip.SetValue(255);
    ws.ui.info.FeatherClip.SetValue(5);
    EXPECT_EQ(MaskSettingsTag(ws), "Mask_Gr-L0H255F5");
}

}  // namespace
}  // namespace orbelune
