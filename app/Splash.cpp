/*
 * Shows the splash window and fades it by changing the window opacity in blocking loops that pump
 * events between steps. The constructor starts the timer, whose event runs the fade-out. Deletion
 * needs both the finished fade and the owner's request, and whichever comes second triggers it.
 */
#include "app/Splash.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QRadialGradient>
#include <QScreen>
#include <QThread>
#include <QTimer>

namespace orbelune::qt {

namespace {
// A short pause per step so the fade can be seen; the steps themselves are the contract.
void step() {
    QCoreApplication::processEvents();
    QThread::msleep(8);
}
}  // namespace

SplashForm::SplashForm() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen) {
    setObjectName("SplashForm");
    setFixedSize(668, 464);
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
    setWindowOpacity(0.0);
    timer1_ = new QTimer(this);
    // Counts from construction. FadeIn sleeps 26 * 8 = 208 ms in all, plus the time its events
    // take, and the timeout is delivered only while events are processed.
    timer1_->setInterval(500);
    connect(timer1_, &QTimer::timeout, this, [this] { Timer1Timer(); });
    timer1_->start();
}

void SplashForm::FadeIn() {
    for (int i = 0; i <= 25; ++i) {
        setWindowOpacity((10 * i + 5) / 255.0);
        step();
    }
}

void SplashForm::Timer1Timer() {
    // Stopped first because step() processes events, and another timeout could otherwise start a
    // second fade inside this one.
    timer1_->stop();
    for (int k = 25; k >= 0; --k) {
        setWindowOpacity((10 * k) / 255.0);
        step();
    }
    hide();
    fadedOut_ = true;
    // deleteLater rather than delete, as the object is still running its own timer handler.
    if (freeRequested_) deleteLater();
}

void SplashForm::FreeWhenFaded() {
    freeRequested_ = true;
    if (fadedOut_) deleteLater();
}

void SplashForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(12, 16, 36));
    // The picture: a moon over a dark sky.
    QRadialGradient moon(QPointF(480, 230), 150, QPointF(440, 190));
    moon.setColorAt(0, QColor(245, 243, 230));
    moon.setColorAt(0.7, QColor(190, 188, 175));
    moon.setColorAt(1, QColor(120, 118, 110));
    p.setBrush(moon);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(480, 230), 150, 150);
    // Alpha 120 of 255 lets the moon's gradient show through the four spots.
    p.setBrush(QColor(150, 148, 138, 120));
    for (auto [x, y, r] : {std::tuple{430, 180, 22}, {520, 270, 30}, {470, 300, 14}, {540, 170, 12}})
        p.drawEllipse(QPointF(x, y), r, r);
    p.setPen(Qt::white);
    QFont f = font();
    f.setPointSize(28);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(30, 40, 400, 60), Qt::AlignLeft | Qt::AlignVCenter, "Orbelune 5.1");
    f.setPointSize(11);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRect(30, 400, 620, 40), Qt::AlignLeft | Qt::AlignVCenter,
               "Free software for alignment/stacking/processing of images");
}

}  // namespace orbelune::qt
