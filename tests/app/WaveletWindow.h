#pragma once
// The window on the "Wavelet" page over a synthetic stack, its layers computed on the way.
#include <QCoreApplication>
#include <QTabWidget>

#include "AlignPageFixture.h"
#include "processing/WaveletFixture.h"

namespace orbelune::test {

inline void OpenWaveletPage(AlignWindow& w, int width, int height, int stackWidth, int stackHeight) {
    w.start(width, height);
    SyntheticStack(w.ws, stackWidth, stackHeight);
    w.ws.browse.WaveletRecalcOnTab = true;
    w.window.Pages()->setCurrentIndex(3);
    QCoreApplication::processEvents();
}

}  // namespace orbelune::test
