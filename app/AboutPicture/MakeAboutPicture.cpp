// Draws the picture of the about box, wbg.jpg: the product's name and a pen
// gliding over a line of text, above a calm area where the box puts its
// acknowledgements. Run at build time; the argument is the file to write.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

constexpr int Width = 597;
constexpr int Height = 403;

void drawBackground(QPainter& painter)
{
    QLinearGradient sky(0, 0, 0, Height);
    sky.setColorAt(0.0, QColor(18, 52, 96));
    sky.setColorAt(0.45, QColor(32, 96, 140));
    sky.setColorAt(1.0, QColor(226, 236, 244));
    painter.fillRect(0, 0, Width, Height, sky);

    QRadialGradient glow(QPointF(Width * 0.78, 40), 260);
    glow.setColorAt(0.0, QColor(255, 255, 255, 70));
    glow.setColorAt(1.0, QColor(255, 255, 255, 0));
    painter.fillRect(0, 0, Width, Height, glow);
}

// A line of "printed text" as grey bars of varying width, with the part
// the pen has already passed lit up.
void drawTextLine(QPainter& painter, double y, double litUntil)
{
    const int widths[] = {34, 18, 46, 26, 12, 38, 22, 30, 16, 42, 24, 20};
    double x = 28;
    for (const int w : widths) {
        const bool lit = x + w <= litUntil;
        painter.setBrush(lit ? QColor(255, 214, 92) : QColor(255, 255, 255, 150));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(x, y, w, 9), 3, 3);
        x += w + 9;
    }
}

void drawPen(QPainter& painter, QPointF tip)
{
    painter.save();
    painter.translate(tip);
    painter.rotate(28);
    QPainterPath body;
    body.moveTo(0, 0);
    body.lineTo(10, -18);
    body.lineTo(10, -120);
    body.quadTo(10, -132, 0, -132);
    body.lineTo(-18, -132);
    body.quadTo(-28, -132, -28, -120);
    body.lineTo(-28, -18);
    body.lineTo(-18, 0);
    body.closeSubpath();
    QLinearGradient shade(-28, 0, 10, 0);
    shade.setColorAt(0.0, QColor(60, 64, 72));
    shade.setColorAt(0.5, QColor(170, 176, 186));
    shade.setColorAt(1.0, QColor(48, 52, 60));
    painter.setPen(QPen(QColor(20, 24, 30), 1.2));
    painter.setBrush(shade);
    painter.drawPath(body);
    // The sensor window and a button.
    painter.setBrush(QColor(120, 220, 255, 200));
    painter.drawRect(QRectF(-18, -6, 18, 4));
    painter.setBrush(QColor(230, 90, 60));
    painter.drawEllipse(QPointF(-9, -70), 4, 4);
    painter.restore();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeAboutPicture <file.jpg>\n");
        return 2;
    }
    QImage image(Width, Height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawBackground(painter);

    QFont title;
    title.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    title.setPixelSize(54);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(QColor(255, 255, 255));
    painter.drawText(QPointF(28, 78), QStringLiteral("Penlyn"));

    QFont subtitle = title;
    subtitle.setPixelSize(17);
    subtitle.setBold(false);
    painter.setFont(subtitle);
    painter.setPen(QColor(210, 230, 245));
    painter.drawText(QPointF(31, 104), QStringLiteral("Scan a line of print, type it anywhere"));

    drawTextLine(painter, 146, 392);
    drawPen(painter, QPointF(404, 158));
    painter.end();

    if (!image.save(QString::fromLocal8Bit(argv[1]), "JPG", 90)) {
        std::fprintf(stderr, "MakeAboutPicture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
