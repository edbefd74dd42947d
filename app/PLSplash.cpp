/*
 * Builds a frameless, always-on-top splash widget from text labels placed on a painted picture and
 * frees it with its own single-shot timer. The constructor lays out the labels once and starts the
 * timer. paintEvent redraws the background, a sheet with lines and a pen. When the timer fires,
 * SplashTimerTimer schedules deletion, and closing the widget frees it as well.
 */
#include "PLSplash.h"

#include "PLApplication.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

namespace pl::app {

namespace {

// The label is owned by parent. adjustSize runs before move, so width() already fits the text when
// the caller places the next label after it.
QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int pointSize,
                 bool bold, const QColor& colour)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->adjustSize();
    label->move(x, y);
    return label;
}

} // namespace

TfrmSplash::TfrmSplash(QWidget* parent, int interval)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(500, 370);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    // Centres the widget on the primary screen's usable area. With no primary screen it keeps its
    // default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The product's name in three pieces, then what it does for the user.
    const QColor ink(0x1d, 0x3a, 0x5f);
    const QColor accent(0xd9, 0x5d, 0x1e);
    auto* first = AddLabel(this, "lblProduct1", QStringLiteral("Pen"), 36, 28, 30, true, ink);
    // Each name piece starts where the one before it ends. If the first label is 70 wide, the
    // second starts at x = 106 and the third at 106 plus the second's width.
    auto* second = AddLabel(this, "lblProduct2", QStringLiteral("lyn"), 36 + first->width(), 28, 30, true, accent);
    AddLabel(this, "lblProduct3", QStringLiteral("\u2122"), 36 + first->width() + second->width(), 28, 12, false, ink);
    AddLabel(this, "lblLine1", QStringLiteral("You can now use your Penlyn "), 36, 212, 14, false, ink);
    AddLabel(this, "lblLine2", QStringLiteral("to scan text"), 36, 240, 14, false, ink);
    AddLabel(this, "lblLine3", QStringLiteral("to any desktop application"), 36, 268, 14, false, ink);
    AddLabel(this, "lblSubtitle", QStringLiteral("Touch and Scan"), 36, 318, 16, true, accent);

    SplashTimer = new QTimer(this);
    SplashTimer->setObjectName(QStringLiteral("SplashTimer"));
    SplashTimer->setSingleShot(true);
    SplashTimer->setInterval(interval);
    // The timeout ends the splash through SplashTimerTimer.
    connect(SplashTimer, &QTimer::timeout, this, Guarded([this] { SplashTimerTimer(); }));
    SplashTimer->start();
}

void TfrmSplash::SplashTimerTimer()
{
    // Stopping matters when this is called before the timeout, so that the timer cannot fire again
    // later.
    SplashTimer->stop();
    // Deferred deletion keeps the widget and its child timer alive until the timer's signal has
    // finished being delivered.
    deleteLater();
}

void TfrmSplash::paintEvent(QPaintEvent*)
{
    // The picture: a printed line on a sheet and the pen gliding along it.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0, QColor(0xf4, 0xf8, 0xfc));
    sky.setColorAt(1, QColor(0xdc, 0xe8, 0xf4));
    painter.fillRect(rect(), sky);

    const QRectF sheet(250, 70, 220, 120);
    painter.setPen(QPen(QColor(0xb0, 0xbc, 0xc8), 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(sheet, 6, 6);
    painter.setPen(QPen(QColor(0x9a, 0xa6, 0xb2), 5, Qt::SolidLine, Qt::RoundCap));
    // With the sheet's top at 70, the rows lie at y 98, 122, 146 and 170. Their lengths are 120,
    // 150, 120 and 140.
    for (int row = 0; row < 4; ++row) {
        const double y = sheet.top() + 28 + row * 24;
        const double length = row == 1 ? 150 : 120 + 20 * (row % 2);
        painter.drawLine(QPointF(sheet.left() + 20, y), QPointF(sheet.left() + 20 + length, y));
    }
    // The swiped line, highlighted, with the pen at its end.
    painter.setPen(QPen(QColor(0xd9, 0x5d, 0x1e, 150), 12, Qt::SolidLine, Qt::RoundCap));
    // The highlight lies on row 1 (y = 122) and covers its first 110 of 150 units.
    painter.drawLine(QPointF(sheet.left() + 20, sheet.top() + 52), QPointF(sheet.left() + 130, sheet.top() + 52));
    QPainterPath pen;
    pen.moveTo(sheet.left() + 128, sheet.top() + 60);
    pen.lineTo(sheet.left() + 142, sheet.top() + 44);
    // The pen's body reaches above the sheet, up to y = 16.
    pen.lineTo(sheet.left() + 215, sheet.top() - 40);
    pen.lineTo(sheet.left() + 198, sheet.top() - 54);
    pen.lineTo(sheet.left() + 122, sheet.top() + 34);
    pen.closeSubpath();
    painter.setPen(QPen(QColor(0x1d, 0x3a, 0x5f), 2));
    painter.setBrush(QColor(0x2f, 0x5d, 0x8f));
    painter.drawPath(pen);
}

} // namespace pl::app
