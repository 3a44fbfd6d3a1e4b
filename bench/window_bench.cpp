// The alignment run in the window against the same run headless: the capture is opened in a
// headless workspace, the feature is clicked and the run timed; then the same in the main
// window (offscreen unless a display is given), counting the repaints of the frame view.
// The figures last as one JSON line.
//
//   window_bench --source FILE.ser [--box N]
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include <unistd.h>

#include "app/ImageView.h"
#include "app/MainWindow.h"
#include "app/QtHost.h"
#include "app/core/Assemble.h"
#include "app/core/MainForm.h"
#include "app/core/Shutdown.h"
#include "bench/BenchCapture.h"
#include "model/HeadlessHost.h"
#include "model/RunGuard.h"
#include "model/Workspace.h"
#include "registration/AlignRun.h"
#include "sources/OpenSource.h"

namespace fs = std::filesystem;
using namespace orbelune;
using Clock = std::chrono::steady_clock;

namespace {

// The window's host with every message box closed by its default button; it adds up the
// time the run spends handing the window its messages, progress and texts.
class AnsweringQtHost : public qt::QtHost {
public:
    double pumpSeconds = 0, largestPump = 0;
    int pumps = 0;
    Clock::time_point firstPump, lastPumpEnd;
    MessageAnswer MessageBox(const MessageRequest& r) override { return {DefaultResult(r), false}; }
    bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    void ProcessMessages() override {
        const auto t0 = Clock::now();
        if (pumps == 0) firstPump = t0;
        timed([this] { QtHost::ProcessMessages(); });
        lastPumpEnd = Clock::now();
        largestPump = std::max(largestPump, std::chrono::duration<double>(lastPumpEnd - t0).count());
        ++pumps;
    }
    void SetStatusText(int field, const std::string& text) override {
        timed([&] { QtHost::SetStatusText(field, text); });
    }
    void SetProgress(int position, int max) override {
        timed([&] { QtHost::SetProgress(position, max); });
    }

private:
    template <class F>
    void timed(F&& f) {
        const auto t0 = Clock::now();
        f();
        pumpSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
};

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Opens the capture, clicks the feature at the centre and times the run; false when a step failed.
// settle: what the host does between the click and the run (the window draws what the opening
// and the click changed, as it has long done before a person clicks Align).
bool alignCapture(Workspace& ws, const fs::path& source, int boxItem, double& seconds,
                  const std::function<void()>& settle = [] {},
                  std::pair<Clock::time_point, Clock::time_point>* times = nullptr) {
    if (!bench::OpenAndClickCentre(ws, source, boxItem)) return false;
    settle();
    const auto t0 = Clock::now();
    ws.ui.align.AlignButton.Click();
    const auto t1 = Clock::now();
    seconds = std::chrono::duration<double>(t1 - t0).count();
    if (times) *times = {t0, t1};
    return ws.ProgStatus == 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string source;
    int box = 256;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--source") source = argv[i + 1];
        else if (a == "--box") box = std::atoi(argv[i + 1]);
    }
    int item = -1;
    for (int k = 0, n = 32; k < 5; ++k, n *= 2)
        if (box == n) item = k;
    if (source.empty() || item < 0) {
        std::fprintf(stderr, "usage: window_bench --source FILE.ser [--box 32|64|128|256|512]\n");
        return 1;
    }
    const bench::TempFolder tmp("windowbench");
    fs::create_directories(tmp.path / "cache");
    fs::create_directories(tmp.path / "config");

    double windowSeconds = 0, headlessSeconds = 0, pumpSeconds = 0, largestPump = 0, startSeconds = 0, endSeconds = 0;
    int frames = 0, paints = 0, pumps = 0;
    // Headless first: the window's run leaves nothing behind that the headless one could reuse.
    {
        HeadlessHost host;
        Workspace ws(host);
        ws.currentDir = ws.AppDir = tmp.path;
        ws.cacheDir = tmp.path / "cache";
        AssembleWorkspace(ws);
        if (!alignCapture(ws, source, item, headlessSeconds)) {
            std::fprintf(stderr, "window_bench: the headless run did not finish\n");
            return 1;
        }
    }
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    {
        AnsweringQtHost host;
        Workspace ws(host);
        qt::MainWindow window(ws);
        host.SetWindow(&window);
        StartupOptions o;
        o.currentDir = tmp.path;
        o.exePath = tmp.path / "orbelune";
        o.configDir = tmp.path / "config";
        MainForm mf(ws, window, o);
        window.SetMainForm(&mf);
        FormCreate(mf);
        ws.cacheDir = tmp.path / "cache";
        window.resize(1280, 880);
        window.show();
        QCoreApplication::processEvents();
        PaintCounter counter;
        for (auto* view : window.findChildren<qt::ImageView*>())
            if (view->objectName() == QString::fromStdString(ws.ui.source.Loaded_Image.Name)) view->installEventFilter(&counter);
        int before = 0;
        const auto settle = [&] {
            QElapsedTimer shown;
            shown.start();
            while (shown.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            before = counter.paints;
            host.pumpSeconds = host.largestPump = 0;
            host.pumps = 0;
        };
        std::pair<Clock::time_point, Clock::time_point> times;
        if (!alignCapture(ws, source, item, windowSeconds, settle, &times)) {
            std::fprintf(stderr, "window_bench: the run in the window did not finish\n");
            return 1;
        }
        paints = counter.paints - before;
        pumpSeconds = host.pumpSeconds;
        pumps = host.pumps;
        largestPump = host.largestPump;
        // Before the first pump (the run's start) and after the last (its end).
        if (host.pumps > 0) {
            startSeconds = std::chrono::duration<double>(host.firstPump - times.first).count();
            endSeconds = std::chrono::duration<double>(times.second - host.lastPumpEnd).count();
        }
        frames = ws.ui.source.PreviewSlider.Max() + 1;
        FormDestroy(mf);
    }
    std::printf("{\"source\": \"%s\", \"frames\": %d, \"box\": %d, \"window_s\": %.4f, \"headless_s\": %.4f, "
                "\"ratio\": %.3f, \"view_paints\": %d, \"pumps\": %d, \"pump_s\": %.4f, \"largest_pump_s\": %.4f, \"start_s\": %.4f, \"end_s\": %.4f}\n",
                source.c_str(), frames, box, windowSeconds, headlessSeconds, windowSeconds / headlessSeconds, paints,
                pumps, pumpSeconds, largestPump, startSeconds, endSeconds);
    return 0;
}
