#pragma once
// The main window as the program builds it, started in a fresh folder, with a series of
// planet frames written by the test.
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ImageView.h"
#include "app/MainWindow.h"
#include "app/OpenDialog.h"
#include "app/QtApp.h"
#include "app/QtHost.h"
#include "app/core/MainForm.h"
#include "model/Bitmap24.h"
#include "model/Workspace.h"
#include "sources/BmpReader.h"
#include "sources/OpenSource.h"
#include "support/TestSupport.h"

namespace orbelune::test {

// The window's host, with the message box answered (first of OK, Yes, Ignore, All, No,
// Cancel offered) and recorded instead of shown.
class RecordingQtHost : public qt::QtHost {
public:
    std::vector<MessageRequest> messages;
    MessageAnswer MessageBox(const MessageRequest& r) override {
        messages.push_back(r);
        MessageAnswer a;
        const std::pair<unsigned, int> order[] = {{mbOK, mrOk}, {mbYes, mrYes}, {mbIgnore, mrIgnore},
                                                  {mbAll, mrAll}, {mbNo, mrNo},  {mbCancel, mrCancel}};
        for (const auto& [button, result] : order)
            if (r.buttons & button) {
                a.result = result;
                break;
            }
        return a;
    }
    bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
};

// A bright textured disc on a dark sky: bands and spots that move with the disc.
inline Bitmap24 planetFrame(int w, int h, double cx, double cy, double contrast) {
    Bitmap24 b(w, h);
    const double R = 0.33 * std::min(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = x - cx, dy = y - cy;
            const double r2 = (dx * dx + dy * dy) / (R * R);
            double v = 10;
            if (r2 <= 1.0) {
                // Wavy belts, a dark oval and fine ripples, darkened towards the limb.
                const double u = dy / R, wave = 0.06 * std::sin(5.0 * dx / R);
                const double belts = std::sin(9.0 * (u + wave)) + 0.5 * std::sin(23.0 * (u - wave));
                const double ox = (dx - 0.35 * R) / (0.22 * R), oy = (dy - 0.3 * R) / (0.12 * R);
                const double oval = std::exp(-(ox * ox + oy * oy));
                const double ripples = 0.25 * std::sin(0.9 * dx) * std::sin(1.1 * dy);
                v = (160 + contrast * (belts + ripples) - 80 * oval) * (0.5 + 0.5 * std::sqrt(1.0 - r2));
            }
            const auto g = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
            b.setPixel(x, y, g, g, g);
        }
    return b;
}

// Frames frame00.bmp .. in frame order, each disc shifted a little.
inline std::vector<std::string> writePlanetSeries(const std::filesystem::path& dir, int count, int w = 240,
                                                  int h = 180) {
    std::vector<std::string> files;
    for (int k = 0; k < count; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%02d.bmp", k);
        files.push_back((dir / name).string());
        const double sx = (k * 7) % 9 - 4, sy = (k * 5) % 7 - 3;
        WriteBmpFile(files.back(), planetFrame(w, h, w / 2.0 + sx, h / 2.0 + sy, 35.0 + (k * 13) % 30));
    }
    return files;
}

// The object name of the widget bound to a control.
inline QString objectName(const form::Component& c) { return QString::fromStdString(c.Name); }

struct AppFirst {
    AppFirst() { qtApp(); }
};

struct AlignWindow {
    AppFirst app;
    RecordingQtHost host;
    Workspace ws{host};
    TempDir work, config;
    qt::MainWindow window{ws};
    std::unique_ptr<MainForm> mf;

    AlignWindow() {
        host.SetWindow(&window);
        StartupOptions o;
        o.currentDir = work.path();
        o.exePath = work / "orbelune";
        o.configDir = config.path();
        mf = std::make_unique<MainForm>(ws, window, o);
        window.SetMainForm(mf.get());
    }

    void start(int width = 1280, int height = 880) {
        FormCreate(*mf);
        host.messages.clear();   // start-up's own notices (no RAW decoder here)
        window.resize(width, height);
        window.show();
        QCoreApplication::processEvents();
    }

    // The widget bound to a control.
    template <class W>
    W* find(const form::Component& c) const {
        return window.findChild<W*>(objectName(c));
    }
    // A widget of the window that is no control (a group box, a panel) by its own name.
    template <class W>
    W* findWidget(const char* name) const {
        return window.findChild<W*>(name);
    }

    // Opens the files through "Select" and the open dialog, as a user picks them: the
    // BMP filter, then the names in the order given.
    void openThroughDialog(const std::vector<std::string>& picked) {
        QTimer::singleShot(0, [this, picked] { fillDialog(picked); });
        find<QToolButton>(ws.ui.source.SelectButton)->click();
        QCoreApplication::processEvents();
    }

    // A left click on the preview at (120, 90), where the test series has its feature.
    void clickFeature() {
        auto* view = find<qt::ImageView>(ws.ui.source.Loaded_Image);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(120, 90), view->mapToGlobal(QPointF(120, 90)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
    }

    // The feature clicked, every frame aligned, and the limit set at preview position limitAt.
    void alignAndLimit(int limitAt) {
        clickFeature();
        find<QPushButton>(ws.ui.align.AlignButton)->click();
        find<QSlider>(ws.ui.source.PreviewSlider)->setValue(limitAt);
        find<QPushButton>(ws.ui.stack.SetLimitButton)->click();
    }

    void fillDialog(const std::vector<std::string>& picked) {
        auto* d = find<qt::OpenDialog>(ws.ui.source.Addbitmapdialog);
        if (!d || !d->isVisible()) {
            QTimer::singleShot(5, [this, picked] { fillDialog(picked); });
            return;
        }
        d->setDirectory(QString::fromStdString(std::filesystem::path(picked.front()).parent_path().string()));
        d->selectNameFilter(qt::NameFilters(ws.ui.source.Addbitmapdialog.Filter)[fiBMP - 1]);
        QString names;
        for (const auto& p : picked)
            names += "\"" + QString::fromStdString(std::filesystem::path(p).filename().string()) + "\" ";
        d->findChild<QLineEdit*>("fileNameEdit")->setText(names.trimmed());
        QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
    }
};

}  // namespace orbelune::test
