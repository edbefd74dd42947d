/*
 * Loads a movie from a folder. It reads the index line by line, checks each line's duration and
 * frame name, and parses each named frame file into an SVG renderer kept with its duration. Load
 * either returns a movie with at least one frame or throws EMovieError. Duration and Render index
 * that frame list through at(). MovieFolder maps a compiled-in movie's name to its resource path
 * after making sure the resources are registered.
 */
#include "PLMovie.h"

#include <QFile>
#include <QPainter>
#include <QRectF>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <charconv>

// The compiled-in movies live in this static library's object files; naming
// their registration here keeps the linker from dropping them.
static void RegisterCompiledMovies()
{
    // A function-local static is initialised once, so registration runs on the first call only,
    // even when several threads make that call together.
    static const bool registered = [] {
        Q_INIT_RESOURCE(pltrainer_movies);
        return true;
    }();
    (void)registered;
}

namespace pl::trainer {

namespace {

// Bounds that keep a damaged index from asking for more than a movie needs.
constexpr qint64 kMaxIndexBytes = 1 << 20;
// 4 << 20 is 4 MiB for each frame file; the index gets 1 MiB.
constexpr qint64 kMaxFrameBytes = 4 << 20;
constexpr int kMaxFrames = 10000;
constexpr int kMaxDurationMs = 60000;

QByteArray readAll(const QString& path, qint64 limit, const QString& what)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EMovieError(QStringLiteral("%1 missing: %2").arg(what, path).toStdString());
    // The size is checked before reading, so an oversized file is never loaded into memory.
    if (file.size() > limit)
        throw EMovieError(QStringLiteral("%1 too large: %2").arg(what, path).toStdString());
    return file.readAll();
}

int parseDuration(const QByteArray& field)
{
    int value = 0;
    const char* end = field.constData() + field.size();
    // The whole field must be digits: "120" gives 120, "12a" fails on ptr != end, and "0", "-5"
    // and "70000" fail the range checks. Every failure returns -1.
    const auto [ptr, ec] = std::from_chars(field.constData(), end, value);
    if (ec != std::errc() || ptr != end || value <= 0 || value > kMaxDurationMs)
        return -1;
    return value;
}

} // namespace

TPLMovie TPLMovie::Load(const QString& folder)
{
    const QByteArray index = readAll(folder + QStringLiteral("/index"), kMaxIndexBytes, QStringLiteral("index"));
    // A frame is a plain file name in the movie's folder, never a path.
    static const QRegularExpression frameName(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
    TPLMovie movie;
    int lineNumber = 0;
    for (QByteArray line : index.split('\n')) {
        ++lineNumber;
        // Handles indexes with CRLF line endings.
        if (line.endsWith('\r'))
            line.chop(1);
        // Blank lines are skipped but still counted, so an error names the line's real number in
        // the file.
        if (line.isEmpty())
            continue;
        // The split is on single spaces, so "100  a.svg" with two spaces gives three fields and is
        // rejected.
        const QList<QByteArray> fields = line.split(' ');
        const int duration = fields.size() == 2 ? parseDuration(fields[0]) : -1;
        const QString name = fields.size() == 2 ? QString::fromUtf8(fields[1]) : QString();
        if (duration < 0 || !frameName.match(name).hasMatch())
            throw EMovieError("bad index line " + std::to_string(lineNumber));
        if (movie.FrameCount() == kMaxFrames)
            throw EMovieError("too many frames");
        const QByteArray svg = readAll(folder + '/' + name, kMaxFrameBytes, QStringLiteral("frame"));
        // Held by shared_ptr, so copies of a movie share one parsed renderer per frame.
        auto renderer = std::make_shared<QSvgRenderer>(svg);
        if (!renderer->isValid() || renderer->defaultSize().isEmpty())
            throw EMovieError("frame is not SVG: " + name.toStdString());
        movie.frames_.push_back({duration, std::move(renderer)});
    }
    if (movie.frames_.empty())
        throw EMovieError("the index lists no frame");
    return movie;
}

int TPLMovie::Duration(int frame) const { return frames_.at(static_cast<std::size_t>(frame)).DurationMs; }

void TPLMovie::Render(int frame, QPainter& painter, const QRectF& area) const
{
    QSvgRenderer& renderer = *frames_.at(static_cast<std::size_t>(frame)).Renderer;
    QSizeF size = renderer.viewBoxF().size();
    if (size.isEmpty())
        size = renderer.defaultSize();
    // For example, a 200x100 view box drawn into a 400x150 area scales to 300x150 and is placed
    // (400 - 300) / 2 = 50 pixels in from the left.
    size.scale(area.size(), Qt::KeepAspectRatio);
    const QRectF target(area.x() + (area.width() - size.width()) / 2,
                        area.y() + (area.height() - size.height()) / 2, size.width(), size.height());
    renderer.render(&painter, target);
}

QString MovieFolder(const QString& name)
{
    RegisterCompiledMovies();
    return QStringLiteral(":/movies/") + name;
}

} // namespace pl::trainer
