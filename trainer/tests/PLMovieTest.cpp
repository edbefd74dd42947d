/*
 * Tests the movie format and its player. Each shipped movie must load with more than ten frames,
 * each frame lasting and drawing something, and must fit an area without stretching. A hand-built
 * folder loads only with a well-formed index of a duration and an SVG file per line. The player
 * either plays once to the last frame or loops.
 */
#include "PLMovie.h"
#include "PLMoviePlayer.h"

#include "QtTestSupport.h"
#include "TempDir.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

using pl::trainer::EMovieError;
using pl::trainer::MovieFolder;
using pl::trainer::TPLMovie;
using pl::trainer::TPLMoviePlayer;

const char* const kShippedMovies[] = {"TRAINER", "WARNINGSLOW", "WARNINGOUTOFLINE", "WARNINGJERKY"};

// Counts pixels that differ from the top-left one: a frame that renders
// draws something.
int drawnPixels(const QImage& image)
{
    // Samples every second pixel in each direction, so a 200 by 150 image checks 100 × 75 = 7500
    // pixels against the corner's colour.
    int count = 0;
    const QRgb background = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            count += image.pixel(x, y) != background;
    return count;
}

TEST(ShippedMovies, EveryFrameRendersAndLasts)
{
    for (const char* name : kShippedMovies) {
        SCOPED_TRACE(name);
        const TPLMovie movie = TPLMovie::Load(MovieFolder(name));
        ASSERT_GT(movie.FrameCount(), 10);
        int total = 0;
        for (int frame = 0; frame < movie.FrameCount(); ++frame) {
            EXPECT_GT(movie.Duration(frame), 0);
            total += movie.Duration(frame);
            QImage image(200, 150, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            movie.Render(frame, painter, QRectF(0, 0, 200, 150));
            painter.end();
            // More than 100 of the 7500 samples must differ from the corner for each frame.
            EXPECT_GT(drawnPixels(image), 100) << "frame " << frame;
        }
        // A few seconds each, the tutorial longer.
        EXPECT_GE(total, 2000);
        // Durations are in milliseconds, so each movie must total between 2 and 20 seconds.
        EXPECT_LE(total, 20000);
    }
}

TEST(ShippedMovies, FramesFitTheAreaWithTheirAspectKept)
{
    // A warning frame (400 x 150) drawn into a square keeps its aspect:
    // the bands above and below stay untouched.
    const TPLMovie movie = TPLMovie::Load(MovieFolder("WARNINGSLOW"));
    QImage image(400, 400, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    movie.Render(0, painter, QRectF(0, 0, 400, 400));
    painter.end();
    // Fitting 400 by 150 into 400 by 400 keeps the width, so the frame is 150 high and centred on
    // rows 125 to 275. Rows 100 and 300 lie in the empty bands, and row 200 lies inside the frame.
    EXPECT_EQ(qAlpha(image.pixel(200, 100)), 0);
    EXPECT_EQ(qAlpha(image.pixel(200, 300)), 0);
    EXPECT_NE(qAlpha(image.pixel(200, 200)), 0);
}

class DamagedMovie : public ::testing::Test {
protected:
    void write(const std::string& name, const std::string& text) { pltest::writeFile(dir / name, text); }
    QString folder() const { return QString::fromStdString(dir.path().string()); }

    pltest::TempDir dir;
    const std::string frame = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">"
                              "<rect width=\"40\" height=\"20\" fill=\"red\"/></svg>";
};

TEST_F(DamagedMovie, LoadsWhenWhole)
{
    write("a.svg", frame);
    write("b.svg", frame);
    // Lines may end in CR LF or LF, and a trailing blank line adds no frame; frames 0 and 1 last
    // 100 and 250.
    write("index", "100 a.svg\r\n250 b.svg\n\n");
    const TPLMovie movie = TPLMovie::Load(folder());
    ASSERT_EQ(movie.FrameCount(), 2);
    EXPECT_EQ(movie.Duration(1), 250);
}

TEST_F(DamagedMovie, FailsToLoad)
{
    struct Case {
        const char* what;
        const char* index; // nullptr: no index at all
        const char* frameText;
    };
    const Case cases[] = {
        {"no index", nullptr, nullptr},
        {"an empty index", "", nullptr},
        {"a duration that is no number", "ten a.svg\n", nullptr},
        {"a duration of 0", "0 a.svg\n", nullptr},
        {"a negative duration", "-100 a.svg\n", nullptr},
        {"a line without a frame", "100\n", nullptr},
        {"a line with three fields", "100 a.svg b.svg\n", nullptr},
        {"a frame outside the folder", "100 ../a.svg\n", nullptr},
        {"a missing frame", "100 a.svg\n100 missing.svg\n", nullptr},
        {"a frame that is not SVG", "100 a.svg\n", "GIF89a this is not a picture"},
        {"a frame with broken SVG", "100 a.svg\n", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, so files left by an earlier case cannot make a later one
        // load.
        pltest::TempDir fresh;
        // a.svg always exists, so only the listed defect can fail the load; "a missing frame"
        // names a second file that is never written.
        pltest::writeFile(fresh / "a.svg", c.frameText ? c.frameText : frame);
        if (c.index)
            pltest::writeFile(fresh / "index", c.index);
        EXPECT_THROW(TPLMovie::Load(QString::fromStdString(fresh.path().string())), EMovieError);
    }
}

TEST(MoviePlayer, PlaysOnceToTheLastFrameOrLoops)
{
    TPLMoviePlayer player;
    EXPECT_EQ(player.ReadyState(), 0);
    player.Play(); // nothing loaded: nothing happens
    EXPECT_FALSE(player.IsPlaying());

    player.LoadMovie(MovieFolder("WARNINGJERKY"));
    // A loaded movie reports ready state 4 at once, without waiting for an event.
    EXPECT_EQ(player.ReadyState(), 4);
    // At 20 times the speed, a movie of a few seconds ends within a short wait.
    player.SetPlaybackRate(20);
    player.SetLoop(false);
    int finished = 0;
    QObject::connect(&player, &TPLMoviePlayer::Finished, [&] { ++finished; });
    player.Play();
    ASSERT_TRUE(pltest::waitUntil([&] { return finished == 1; }));
    EXPECT_EQ(player.CurrentFrame(), player.FrameCount() - 1);
    EXPECT_FALSE(player.IsPlaying());
    // Without loop, Play after the end does not rewind: the frame and the Finished count stay as
    // they were.
    player.Play(); // played once: stays on the last frame
    pltest::processEventsFor(100ms);
    EXPECT_EQ(player.CurrentFrame(), player.FrameCount() - 1);
    EXPECT_EQ(finished, 1);

    player.LoadMovie(MovieFolder("WARNINGSLOW"));
    // Loading another movie resets the current frame to 0.
    EXPECT_EQ(player.CurrentFrame(), 0);
    player.SetLoop(true);
    std::vector<int> shown;
    QObject::connect(&player, &TPLMoviePlayer::FrameShown, [&](int frame) { shown.push_back(frame); });
    player.Play();
    // With N frames, shown[N-1] is 0 when the signals run 1, 2, …, N-1, 0. The first FrameShown
    // after Play is frame 1, because frame 0 is already current.
    ASSERT_TRUE(pltest::waitUntil([&] { return shown.size() > static_cast<std::size_t>(player.FrameCount()) + 2; }));
    EXPECT_EQ(shown[static_cast<std::size_t>(player.FrameCount()) - 1], 0); // wrapped around
    EXPECT_TRUE(player.IsPlaying());
}

} // namespace
