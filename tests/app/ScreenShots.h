#pragma once
// Looking at what the window shows: colour counts and kept screenshots.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace orbelune::test {

// Distinct colours in a picture (up to a bound): a blank or one-colour rendering has one.
inline int coloursIn(const QImage& img, int bound = 64) {
    std::vector<QRgb> seen;
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3) {
            const QRgb c = img.pixel(x, y);
            if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
            if (static_cast<int>(seen.size()) >= bound) return bound;
        }
    return static_cast<int>(seen.size());
}

// The whole screen where there is one (a real display shows the floating panels too),
// else the window; kept where ORBELUNE_SHOT_DIR points, when it does.
inline void keepShot(QWidget& window, const char* name) {
    const char* dir = std::getenv("ORBELUNE_SHOT_DIR");
    if (!dir) return;
    QCoreApplication::processEvents();
    QPixmap shot;
    if (QGuiApplication::platformName() == "xcb")
        if (QScreen* s = QGuiApplication::primaryScreen()) shot = s->grabWindow(0);
    if (shot.isNull()) shot = window.grab();
    shot.save(QString::fromStdString((std::filesystem::path(dir) / name).string()));
}

}  // namespace orbelune::test
