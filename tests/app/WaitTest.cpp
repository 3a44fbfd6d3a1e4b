// A run that waits for a click on the preview sleeps on the window's events while it waits,
// and the wait ends on Cancel and on closing the window.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <ctime>
#include <functional>

#include "AlignPageFixture.h"
#include "app/ImageView.h"
#include "registration/AlignFrame.h"

using namespace orbelune;
using orbelune::test::AlignWindow;

namespace {

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

enum class Wait { Manual, LockLoss };
enum class End { CancelButton, CloseWindow };

// Eight planet frames; with a lock loss the fourth is empty sky.
struct WaitWindow : AlignWindow {
    explicit WaitWindow(Wait wait) {
        start();
        std::vector<std::string> files = test::writePlanetSeries(work.path() / "", 8);
        if (wait == Wait::LockLoss) {
            Bitmap24 sky(240, 180);
            for (int y = 0; y < 180; ++y)
                for (int x = 0; x < 240; ++x) sky.setPixel(x, y, 10, 10, 10);
            WriteBmpFile(files[3], sky);
        }
        // The dialog's first name becomes the last frame.
        std::vector<std::string> picked{files.back()};
        picked.insert(picked.end(), files.begin(), files.end() - 1);
        openThroughDialog(picked);
        clickFeature();
        ws.alignRun.ManualAlignActive = wait == Wait::Manual;
    }

    void pressCancel() {
        for (auto* b : window.findChildren<QToolButton*>())
            if (b->text() == "Cancel") b->click();
    }
};

struct Measured {
    bool waitSeen = false, stillWaiting = false;
    double cpu = -1;
};

// Once the run waits for the click: the process CPU time over one second of waiting, then `end`.
void measureThen(WaitWindow& w, Measured& m, const std::function<void()>& end, int polls = 100) {
    if (!w.ws.work.AwaitingFeatureClick) {
        if (polls > 0) QTimer::singleShot(50, [&w, &m, end, polls] { measureThen(w, m, end, polls - 1); });
        return;
    }
    m.waitSeen = true;
    const double cpu0 = processCpuSeconds();
    QTimer::singleShot(1000, [&w, &m, end, cpu0] {
        m.cpu = processCpuSeconds() - cpu0;
        m.stillWaiting = w.ws.work.AwaitingFeatureClick;
        end();
    });
}

}  // namespace

TEST(Wait, AClickWaitSleepsAndEndsOnCancelAndOnClose) {
    struct Case { const char* name; Wait wait; End end; };
    const Case cases[] = {
        {"manual alignment, Cancel", Wait::Manual, End::CancelButton},
        {"lost lock, Cancel", Wait::LockLoss, End::CancelButton},
        {"manual alignment, closing", Wait::Manual, End::CloseWindow},
        {"lost lock, closing", Wait::LockLoss, End::CloseWindow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaitWindow w(c.wait);
        ASSERT_TRUE(w.ws.regState.FeatureSelected);
        Measured m;
        QTimer::singleShot(0, [&] {
            measureThen(w, m, [&] {
                if (c.end == End::CancelButton) w.pressCancel();
                else w.window.close();
            });
        });
        w.find<QPushButton>(w.ws.ui.align.AlignButton)->click();

        ASSERT_TRUE(m.waitSeen);
        EXPECT_TRUE(m.stillWaiting) << "only a click, Cancel or closing ends the wait";
        EXPECT_GE(m.cpu, 0.0);
        EXPECT_LT(m.cpu, 0.2) << "CPU seconds over one second of waiting";
        EXPECT_FALSE(w.ws.work.AwaitingFeatureClick);
        if (c.wait == Wait::Manual) {
            // A cancelled manual wait leaves manual alignment, and the cancel ends the run.
            EXPECT_FALSE(w.ws.alignRun.ManualAlignActive);
            EXPECT_EQ(w.ws.ProgStatus, 0);
        } else {
            // The frame that lost the lock stores nothing; the run goes on to its end.
            ASSERT_FALSE(w.host.messages.empty());
            EXPECT_EQ(w.host.messages.front().text, LockLossText);
            const TFrameRecord& lost = w.ws.reg.FrameRecords[3];
            EXPECT_FALSE(lost.Excluded);
            EXPECT_EQ(lost.Blocks[0].Quality, 0.0f);
            EXPECT_GT(w.ws.reg.FrameRecords[4].Blocks[0].Quality, 0.0f);
            EXPECT_EQ(w.ws.ProgStatus, 2);
        }
        QCoreApplication::processEvents();
        // Closed during the run, the window goes once the run has ended.
        EXPECT_EQ(w.window.isVisible(), c.end == End::CancelButton);
    }
}
