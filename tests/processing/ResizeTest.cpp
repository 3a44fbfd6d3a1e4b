// The resize panel and the crop spins: sizes and filters by item, the 5000-pixel refusal
// that leaves nothing held, the size spins, the mirrors, and the crop rectangle.
#include <gtest/gtest.h>

#include "WaveletFixture.h"
#include "processing/Final.h"
#include "processing/Resize.h"
#include "registration/resample.h"

using namespace orbelune;

namespace {

constexpr int pgWavelet = 3, pgFinal = 4;

Bitmap24 Gradient(int W, int H) {
    Bitmap24 b(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            b.setPixel(x, y, static_cast<uint8_t>((x * 37 + y * 11) & 255), static_cast<uint8_t>((x * 5) & 255),
                       static_cast<uint8_t>((y * 23) & 255));
    return b;
}

struct ResizeFixture {
    test::WaveletFixture f;
    Workspace& ws = f.ws;
    controls::ResizeControls& r = ws.ui.resize;
    ResizeFixture(int W, int H, int page = pgFinal) {
        ws.ui.final.Rotate_Image.Picture = Gradient(W, H);
        ws.Process_Image.Picture.setSize(W, H);
        ws.ui.main.Tab_pages.SetItemIndex(page);
    }
    const Bitmap24& view() const { return r.ResizeImage.Picture; }
    size_t refusals() const {
        size_t n = 0;
        for (const auto& m : f.host.messages) n += m.request.text == ResizeTooLargeMessage;
        return n;
    }
};

}  // namespace

TEST(Resize, SizesByRatio) {
    struct Case { int W, H, item, w, h; };
    const Case cases[] = {
        {2600, 100, 6, 5200, 200}, {2600, 100, 5, 3900, 150}, {100, 60, 1, 25, 15},  {10, 6, 1, 2, 2},   // 2.5, 1.5
        {10, 7, 0, 1, 1},          {640, 480, 4, 640, 480},   {3, 5, 3, 2, 4},       {333, 1, 2, 166, 0},  // 2.25, 3.75; 166.5, 0.5
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        ResizedSize(c.W, c.H, c.item, w, h);
        EXPECT_EQ(w, c.w) << c.W << " x " << c.H << " item " << c.item;
        EXPECT_EQ(h, c.h) << c.W << " x " << c.H << " item " << c.item;
    }
}

TEST(Resize, FiltersByItem) {
    struct Case { int item; const char* name; float width; };
    const Case cases[] = {{0, "Bell", 1.5f}, {1, "B-Spline", 2.0f}, {2, "Lanczos3", 3.0f}, {3, "Mitchell", 2.0f}};
    for (const Case& c : cases) {
        const TResampleFilter& f = ResampleFilters[static_cast<size_t>(ResizeFilterIndex(c.item))];
        EXPECT_STREQ(f.Name, c.name);
        EXPECT_EQ(f.Width, c.width);
        // The picture is the filter's own stretch.
        const Bitmap24 src = Gradient(9, 7);
        Bitmap24 temp, out, direct(13, 5);
        ResizePicture(src, 13, 5, c.item, false, false, temp, out);
        Stretch(src, direct, f.Filter, f.Width);
        EXPECT_TRUE(out == direct) << c.name;
        EXPECT_TRUE(temp == direct) << c.name;
    }
}

// Both mirrors turn the picture by 180 degrees; the copy before the mirrors stays as scaled.
TEST(Resize, MirrorsAndTheCopyBeforeThem) {
    ResizeFixture fx(30, 20);
    auto& r = fx.r;
    r.ResizeImage_group.SetItemIndex(2);
    ASSERT_EQ(fx.view().width(), 15);
    const Bitmap24 plain = fx.view();
    r.ResizeFlipx.SetChecked(true);
    r.ResizeFlipy.SetChecked(true);
    ASSERT_EQ(fx.view().height(), 10);
    EXPECT_TRUE(fx.ws.wavelet.TempImage == plain);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 15; ++x)
            ASSERT_EQ(std::memcmp(fx.view().pixel(x, y), plain.pixel(14 - x, 9 - y), 3), 0) << x << "," << y;
    EXPECT_EQ(r.Imagesize.Caption(), "Imagesize: 15x10");
    EXPECT_EQ(r.ImageSizeX.Value(), 15);
    EXPECT_EQ(r.ImageSizey.Value(), 10);
    EXPECT_EQ(fx.ws.ui.settings.CopyResize.ItemIndex(), 2);
    EXPECT_TRUE(fx.ws.ui.settings.ResizeImage_Panel.Visible());
    EXPECT_EQ(r.ResizeFilters.Caption(), " Filters ");
}

// "200%" of a 2600-pixel picture is refused with the message and leaves the panel and
// UpdateBusy as they were, from a ratio, from "Use settings" and from a render; the next
// resize and the next render work.
TEST(Resize, TooLargeIsRefusedAndLeavesNothingHeld) {
    ResizeFixture fx(2600, 4);
    auto& ws = fx.ws;
    auto& r = fx.r;
    r.ResizeImage_group.SetItemIndex(5);
    ASSERT_EQ(fx.view().width(), 3900);
    const Bitmap24 shown = fx.view();

    r.ResizeImage_group.SetItemIndex(6);
    EXPECT_EQ(fx.refusals(), 1u);
    EXPECT_TRUE(fx.view() == shown);
    EXPECT_FALSE(ws.browse.UpdateBusy);

    r.ImageSizeX.SetValue(640);
    r.ImageSizey.SetValue(480);
    r.SpTBXButton24.Click();                   // the ratio's own size is tested first
    EXPECT_EQ(fx.refusals(), 2u);
    EXPECT_TRUE(fx.view() == shown);
    EXPECT_FALSE(ws.browse.UpdateBusy);

    // A render while the panel is shown refreshes it: refused, told, and the render goes on.
    fx.f.stack(24, 16);
    fx.f.wholeImageTile();
    ws.Process_Image.Picture.setSize(0, 0);
    EXPECT_NO_THROW(Calc_Waveletlayers(ws));
    EXPECT_EQ(fx.refusals(), 3u);
    EXPECT_FALSE(ws.browse.UpdateBusy);
    EXPECT_EQ(ws.Process_Image.Picture.width(), 24);
    EXPECT_NO_THROW(Change_Layers(ws));
    EXPECT_EQ(fx.refusals(), 4u);

    r.ResizeImage_group.SetItemIndex(4);
    EXPECT_EQ(fx.view().width(), 2600);
    r.ImageSizeX.SetValue(640);
    r.ImageSizey.SetValue(480);
    r.SpTBXButton24.Click();
    EXPECT_EQ(fx.view().width(), 640);
    EXPECT_EQ(fx.view().height(), 480);
    EXPECT_EQ(r.Imagesize.Caption(), "Imagesize: 640x480");
    EXPECT_FALSE(ws.browse.UpdateBusy);
    EXPECT_EQ(fx.refusals(), 4u);
}

// "Use settings" takes the spins whatever the ratio; "Original" goes back to 100%.
TEST(Resize, UseSettingsAndOriginal) {
    ResizeFixture fx(50, 40);
    auto& r = fx.r;
    r.ResizeImage_group.SetItemIndex(0);
    EXPECT_EQ(fx.view().width(), 5);
    r.ImageSizeX.SetValue(64);
    r.ImageSizey.SetValue(48);
    r.SpTBXButton24.Click();
    EXPECT_EQ(fx.view().width(), 64);
    EXPECT_EQ(fx.view().height(), 48);
    r.Shrinktooriginal.Click();
    EXPECT_EQ(r.ResizeImage_group.ItemIndex(), 4);
    EXPECT_EQ(fx.view().width(), 50);
    EXPECT_TRUE(fx.view() == fx.ws.ui.final.Rotate_Image.Picture) << "100% Lanczos of corner-aligned pixels";
    EXPECT_TRUE(fx.f.host.messages.empty());
}

// The source by page: the final image, the processed image, or none (only resized).
TEST(Resize, SourceByPage) {
    for (const int page : {pgFinal, pgWavelet}) {
        ResizeFixture fx(60, 40, page);
        fx.ws.ui.final.Rotate_Image.Picture = Gradient(60, 40);
        fx.ws.Process_Image.Picture = Gradient(40, 60);
        fx.r.ResizeImage_group.SetItemIndex(2);
        const Bitmap24& src = page == pgFinal ? fx.ws.ui.final.Rotate_Image.Picture : fx.ws.Process_Image.Picture;
        EXPECT_EQ(fx.view().width(), 30) << "the size comes from the final image";
        Bitmap24 scaled(30, 20);
        const TResampleFilter& f = ResampleFilters[5];
        Stretch(src, scaled, f.Filter, f.Width);
        EXPECT_TRUE(fx.view() == scaled) << page;
    }
    ResizeFixture fx(60, 40);
    fx.r.ResizeImage_group.SetItemIndex(2);
    const Bitmap24 before = fx.view();
    fx.ws.ui.main.Tab_pages.SetItemIndex(2);
    fx.r.ResizeImage_group.SetItemIndex(1);
    ASSERT_EQ(fx.view().width(), 15);
    ASSERT_EQ(fx.view().height(), 10);
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(std::memcmp(fx.view().row(y), before.row(y), 3 * 15), 0) << "kept where the sizes overlap";
}

// "Resize" opens the floating panel with the final image's size in the spins, unticks the
// crop and puts the stacking resample factor to 1.0 unless resampling is on without
// drizzle; a second click closes it.
TEST(Resize, ShrinkOpensAndClosesThePanel) {
    struct Case { bool resampled, drizzle; float factor; };
    for (const Case c : {Case{false, false, 1.0f}, Case{true, false, 2.0f}, Case{true, true, 1.0f}}) {
        ResizeFixture fx(36, 18);
        auto& ws = fx.ws;
        auto& panel = ws.ui.settings.ResizeImage_Panel;
        ws.stack.ResampleFactor = 2.0f;
        ws.ui.stack.Resampled.SetChecked(c.resampled);
        ws.ui.stack.Drizzle2.SetChecked(c.drizzle);
        fx.r.Cropping.SetChecked(true);
        ws.ui.settings.CopyResize.SetItemIndex(2);
        panel.SetVisible(false);
        fx.r.Shrink.Click();
        EXPECT_TRUE(panel.Visible());
        EXPECT_TRUE(panel.Floating);
        EXPECT_FALSE(fx.r.Cropping.Checked());
        EXPECT_EQ(ws.stack.ResampleFactor, c.factor) << c.resampled << c.drizzle;
        EXPECT_EQ(fx.r.ResizeImage_group.ItemIndex(), 2);
        EXPECT_EQ(fx.view().width(), 18);
        EXPECT_EQ(fx.view().height(), 9);
        EXPECT_FALSE(ws.browse.UpdateBusy);
        fx.r.Shrink.Click();
        EXPECT_FALSE(panel.Visible());
    }
    // The "Resize" "Image" button: the panel follows it, docked again when hidden.
    ResizeFixture fx(36, 18);
    auto& panel = fx.ws.ui.settings.ResizeImage_Panel;
    fx.ws.ui.stack.Resizebutton.Click();
    EXPECT_TRUE(fx.ws.ui.stack.Resizebutton.Checked());
    EXPECT_TRUE(panel.Visible());
    EXPECT_TRUE(panel.Floating);
    EXPECT_EQ(fx.view().width(), 36);
    fx.ws.ui.stack.Resizebutton.Click();
    EXPECT_FALSE(panel.Visible());
    EXPECT_FALSE(panel.Floating);
}

// The crop spins set their fields of the rectangle and report its size; the switch shows
// them with the final image's size as their limits.
TEST(Crop, SpinsSetTheRectangle) {
    ResizeFixture fx(200, 120);
    auto& ws = fx.ws;
    auto& r = fx.r;
    ws.Process_Image.Picture.setSize(200, 120);
    ws.ProcessedImage48.SetSize48(201, 121);
    r.Cropping.SetChecked(true);
    for (form::SpinEdit* s : {&r.FinalCropXlo, &r.FinalCropXhi, &r.FinalCropYlo, &r.FinalCropYhi}) EXPECT_TRUE(s->Visible());
    EXPECT_EQ(r.FinalCropXhi.MaxValue, 200);
    EXPECT_EQ(r.FinalCropYhi.MaxValue, 120);
    r.FinalCropXlo.SetValue(10);
    r.FinalCropXhi.SetValue(110);
    EXPECT_EQ(ws.work.CropRect.Left, 10);
    EXPECT_EQ(ws.work.CropRect.Right, 110);
    EXPECT_EQ(fx.f.host.statusText[3], "X=10 ,Y=-1 W=100 H=0");
    r.FinalCropYhi.SetValue(90);
    r.FinalCropYlo.SetValue(30);
    EXPECT_EQ(fx.f.host.statusText[3], "X=10 ,Y=30 W=100 H=60");
    EXPECT_EQ((std::array<int, 4>{ws.work.CropRect.Left, ws.work.CropRect.Top, ws.work.CropRect.Right,
                                   ws.work.CropRect.Bottom}),
              (std::array<int, 4>{10, 30, 110, 90}));
    r.FinalCropXhi.SetValue(500);
    EXPECT_EQ(ws.work.CropRect.Right, 200) << "the spin keeps to the image";
    r.Cropping.SetChecked(false);
    for (form::SpinEdit* s : {&r.FinalCropXlo, &r.FinalCropXhi, &r.FinalCropYlo, &r.FinalCropYhi}) EXPECT_FALSE(s->Visible());
}
