// "Imageinfo": once opened, every render composes the result name again; before, a render
// leaves it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/Savers.h"
#include "processing/WaveletFixture.h"

using namespace orbelune;

TEST(ImageInfo, OpenedOnceEveryRenderComposesTheName) {
    test::RenderedFixture f;
    Workspace& ws = f.ws;
    auto& info = ws.ui.info;
    auto& layer = ws.ui.settings.Layer1Slider;
    info.Showwaveletvalues.SetChecked(true);
    ws.ui.source.Objectnameedit.SetText("Moon");   // composes through its own event
    const std::vector<std::string> first = info.Memo3.Lines();
    ASSERT_EQ(first.size(), 1u);
    const auto moveLayer = [&] {
        const int before = f.pictures;
        layer.SetPosition(layer.Position() + 7);
        Change_Layers(ws);
        ASSERT_GT(f.pictures, before);
    };
    moveLayer();
    EXPECT_EQ(info.Memo3.Lines(), first);
    EXPECT_FALSE(ws.wavelet.ImageInfoActive);

    form::Control& panel = ws.ui.settings.ImageInfo_Panel;
    panel.SetVisible(false);   // as start-up leaves it
    info.ImageInfoMenu.Click();
    EXPECT_TRUE(ws.wavelet.ImageInfoActive);
    EXPECT_TRUE(panel.Visible());
    EXPECT_TRUE(panel.Floating);
    moveLayer();
    const std::string tag = ComposeSchemeFileTag(ws);
    EXPECT_NE(std::vector<std::string>{tag}, first);
    EXPECT_EQ(info.Memo3.Lines(), std::vector<std::string>{tag});
    EXPECT_EQ(ws.SchemeFileTag, tag);

    // Closed again, the panel hides; the renders go on composing (and with "Use Imageinfo"
    // offer the name to the save dialogs).
    info.ImageInfoMenu.Click();
    EXPECT_FALSE(panel.Visible());
    EXPECT_TRUE(ws.wavelet.ImageInfoActive);
    info.ActiveImageinfo.SetChecked(true);
    moveLayer();
    EXPECT_EQ(info.Memo3.Lines(), std::vector<std::string>{ComposeSchemeFileTag(ws)});
    EXPECT_NE(ws.SchemeFileTag, tag);
    EXPECT_EQ(ws.ui.settings.WaveletSave.FileName, ws.SchemeFileTag);
    EXPECT_TRUE(f.host.messages.empty());
}
