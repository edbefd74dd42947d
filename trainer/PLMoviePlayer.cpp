/*
 * Plays a loaded TPLMovie with a single-shot timer. Each timeout advances one frame, repaints and
 * rearms the timer for the new frame's duration divided by the rate. Playing means the timer is
 * active, so Stop leaves the current frame on screen.
 */
#include "PLMoviePlayer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pl::trainer {

TPLMoviePlayer::TPLMoviePlayer(QWidget* parent) : QWidget(parent)
{
    // Single-shot, so each frame can be given its own interval.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TPLMoviePlayer::NextFrame);
}

void TPLMoviePlayer::LoadMovie(const QString& folder)
{
    Stop();
    // Cleared before loading, so if Load throws the player is left empty instead of holding the
    // old movie.
    movie_.reset();
    frame_ = 0;
    movie_ = TPLMovie::Load(folder);
    folder_ = folder;
    update();
    emit OnReadyStateChange(ReadyStateComplete);
}

void TPLMoviePlayer::Play()
{
    if (ReadyState() <= 2 || IsPlaying())
        return;
    // A one-frame movie that does not loop never starts, because frame 0 is already its last
    // frame.
    if (!loop_ && frame_ == FrameCount() - 1)
        return; // played once already: stays on the last frame
    ScheduleNext();
}

void TPLMoviePlayer::Stop() { timer_.stop(); }

void TPLMoviePlayer::ScheduleNext()
{
    // For example, 100 ms at rate 4 gives 25 ms; the result is never below 1 ms.
    timer_.start(std::max(1, static_cast<int>(std::lround(movie_->Duration(frame_) / rate_))));
}

void TPLMoviePlayer::NextFrame()
{
    if (!movie_)
        return;
    if (frame_ + 1 < FrameCount())
        ++frame_;
    else if (loop_)
        frame_ = 0;
    else {
        emit Finished();
        return;
    }
    update();
    emit FrameShown(frame_);
    if (!loop_ && frame_ + 1 == FrameCount()) {
        // The last frame stays; the movie has been played once.
        emit Finished();
        return;
    }
    ScheduleNext();
}

void TPLMoviePlayer::paintEvent(QPaintEvent*)
{
    if (!movie_)
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    movie_->Render(frame_, painter, QRectF(rect()));
}

} // namespace pl::trainer
