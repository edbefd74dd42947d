/*
 * Builds a small frameless, always-on-top tool window with a turning ring of dots beside a wait
 * message, plus a method that centres, shows and paints it. The spinner's timer runs only while
 * the spinner is shown. Each tick advances step_ and repaints, and paintEvent sets each dot's
 * opacity from how far it lies behind that step. The form owns the label and spinner as children
 * in a horizontal layout. PopUp moves the form to the centre of its screen, or of the primary
 * screen, before showing, raising and repainting it.
 */
#include "PLFormWait.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace pl::app {

namespace {

// Edge of the square spinner in pixels; the centre and radius of the ring in paintEvent are
// derived from it.
constexpr int SpinnerSize = 16;
constexpr int SpinnerDots = 8;
// With 8 dots at 100 ms each, one full turn of the highlight takes 800 ms.
constexpr int SpinnerIntervalMs = 100;

} // namespace

TWaitSpinner::TWaitSpinner(QWidget* parent)
    : QWidget(parent), timer_(new QTimer(this))
{
    setFixedSize(SpinnerSize, SpinnerSize);
    // Only the interval is set here; showEvent starts the timer, so a spinner that is never shown
    // never ticks.
    timer_->setInterval(SpinnerIntervalMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        // The modulo keeps step_ in 0..7; after step 7 the next tick wraps it to 0.
        step_ = (step_ + 1) % SpinnerDots;
        update();
    });
}

void TWaitSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor ink = palette().color(QPalette::WindowText);
    const double centre = SpinnerSize / 2.0;
    // With a 16 px box the centre is 8 and the radius 5.5; a dot of radius 1.8 then reaches at
    // most 15.3, inside the widget.
    const double radius = centre - 2.5;
    for (int i = 0; i < SpinnerDots; ++i) {
        // The highlighted dot is full ink; the ones behind it fade out, so
        // the ring seems to turn clockwise.
        const int behind = (step_ - i + SpinnerDots) % SpinnerDots;
        QColor colour = ink;
        // A dot 0 steps behind is fully opaque; one 7 steps behind gets 1.0 - 0.8 * 7 / 7 = 0.2,
        // the faintest.
        colour.setAlphaF(1.0 - 0.8 * behind / (SpinnerDots - 1));
        painter.setBrush(colour);
        const double angle = 2 * std::numbers::pi * i / SpinnerDots;
        // Angle 0 puts dot 0 straight above the centre, and larger i moves clockwise on screen; i
        // = 2 gives pi/2, the dot right of the centre.
        const QPointF dot(centre + radius * std::sin(angle), centre - radius * std::cos(angle));
        painter.drawEllipse(dot, 1.8, 1.8);
    }
}

void TWaitSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    timer_->start();
}

void TWaitSpinner::hideEvent(QHideEvent* event)
{
    // Stopping before the base handler means no tick repaints a hidden spinner.
    timer_->stop();
    QWidget::hideEvent(event);
}

TfrmWait::TfrmWait(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus),
      label_(new QLabel(QStringLiteral("Processing, please wait..."), this)),
      spinner_(new TWaitSpinner(this))
{
    setObjectName(QStringLiteral("frmWait"));
    // Together with Qt::WindowDoesNotAcceptFocus, showing the form leaves the active window and
    // its keyboard focus where they were.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(ClientWidth, ClientHeight);

    QFont font;
    // Tahoma where it is installed, else the desktop's sans-serif face.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    // The size is set in pixels, not points, so the text keeps the same pixel height inside the
    // fixed 336 x 48 form.
    font.setPixelSize(19);
    label_->setObjectName(QStringLiteral("LabelWait"));
    label_->setFont(font);
    spinner_->setObjectName(QStringLiteral("AnimateWait"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(12);
    layout->addWidget(spinner_);
    // Stretch 1 gives the label all the width left after the fixed 16 px spinner and the margins.
    layout->addWidget(label_, 1);
}

void TfrmWait::PopUp()
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->geometry();
        // QRect::center of a 1920 x 1080 screen at the origin is (959, 539); subtracting half of
        // 336 x 48 puts the top-left at (791, 515).
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    // repaint paints at once instead of scheduling like update, so the form is drawn before
    // control returns to the caller.
    repaint();
}

} // namespace pl::app
