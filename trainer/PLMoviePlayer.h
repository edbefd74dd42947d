#pragma once

// The player of the trainer's windows: shows a movie's frames in turn, each
// for its duration, fitted into the widget with the aspect kept and centred.
// It plays in a loop or once (stopping on the last frame).

#include "PLMovie.h"

#include <QTimer>
#include <QWidget>

#include <optional>

namespace pl::trainer {

class TPLMoviePlayer : public QWidget {
    Q_OBJECT
public:
    // Ready states: nothing loaded, and every frame parsed.
    static constexpr int ReadyStateEmpty = 0;
    static constexpr int ReadyStateComplete = 4;

    explicit TPLMoviePlayer(QWidget* parent = nullptr);

    // Loads a movie (see TPLMovie::Load; throws EMovieError) and shows its
    // first frame; not playing.
    void LoadMovie(const QString& folder);
    int ReadyState() const { return movie_ ? ReadyStateComplete : ReadyStateEmpty; }

    void SetLoop(bool loop) { loop_ = loop; }
    bool Loop() const { return loop_; }
    // Starts playing from the current frame; takes effect only once the
    // movie is loaded (ready state above 2).
    void Play();
    void Stop();
    bool IsPlaying() const { return timer_.isActive(); }

    int CurrentFrame() const { return frame_; }
    int FrameCount() const { return movie_ ? movie_->FrameCount() : 0; }
    const QString& MovieFolder() const { return folder_; }

    // Durations are divided by the rate (tests play faster).
    void SetPlaybackRate(double rate) { rate_ = rate > 0 ? rate : 1.0; }

signals:
    void OnReadyStateChange(int state);
    void FrameShown(int frame);
    // Played once to the last frame.
    void Finished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ScheduleNext();
    void NextFrame();

    std::optional<TPLMovie> movie_;
    QString folder_;
    QTimer timer_;
    int frame_ = 0;
    bool loop_ = true;
    double rate_ = 1.0;
};

} // namespace pl::trainer
