#pragma once

// The trainer's movies. A movie is a folder (in the library's resources, or
// on disk for tests) holding an index and SVG frames. Each line of the index
// is "<duration in ms> <frame file>", frames in playing order; the frame
// files lie beside the index.

#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

class QPainter;
class QRectF;
class QSvgRenderer;

namespace pl::trainer {

// A movie that cannot be loaded; the message says what is wrong with it.
class EMovieError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TPLMovie {
public:
    // Reads the index and parses every frame. Throws EMovieError for a
    // missing or damaged index, a missing frame or one that is not SVG.
    static TPLMovie Load(const QString& folder);

    int FrameCount() const { return static_cast<int>(frames_.size()); }
    int Duration(int frame) const;
    // Draws a frame into the area, fitted with its aspect kept and centred.
    void Render(int frame, QPainter& painter, const QRectF& area) const;

private:
    struct Frame {
        int DurationMs;
        std::shared_ptr<QSvgRenderer> Renderer;
    };
    std::vector<Frame> frames_;
};

// The folder of a movie compiled into the library ("TRAINER",
// "WARNINGSLOW", ...).
QString MovieFolder(const QString& name);

} // namespace pl::trainer
