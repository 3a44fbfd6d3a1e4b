#pragma once
// The splash window: fades in at start, and half a second after it was made its timer
// fades it out while the main window is being created.
#include <QWidget>

class QTimer;

namespace orbelune::qt {

class SplashForm : public QWidget {
public:
    SplashForm();
    // Steps 5, 15, ... 255 of the opacity, handling pending messages after each.
    void FadeIn();
    // The timer's event: 250, 240, ... 0, then hidden.
    void Timer1Timer();
    bool FadedOut() const { return fadedOut_; }
    // Frees the splash once its fade-out has run (at once when it has).
    void FreeWhenFaded();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QTimer* timer1_ = nullptr;
    bool fadedOut_ = false;
    bool freeRequested_ = false;
};

}  // namespace orbelune::qt
