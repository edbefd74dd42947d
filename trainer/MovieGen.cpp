// Draws the frames of the trainer's four movies as SVG files, with an index
// per movie, and the Qt resource file that compiles them into the library.
//
//   plmoviegen <output folder>
//
// writes <output folder>/<MOVIE>/index, <output folder>/<MOVIE>/fNNNN.svg and
// <output folder>/movies.qrc. An index line is "<duration in ms> <frame file>".
// The pictures carry no text: the warning window's label says what went wrong.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kFrameMs = 100;

std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
// Smooth start and stop of a movement.
double ease(double t)
{
    t = clamp01(t);
    return t * t * (3 - 2 * t);
}
double lerp(double a, double b, double t) { return a + (b - a) * t; }
// Progress of t through [from, to], 0 before and 1 after.
double phase(double t, double from, double to) { return clamp01((t - from) / (to - from)); }

// One picture, built element by element.
class Svg {
public:
    Svg(int width, int height) : width_(width), height_(height) {}

    Svg& add(const std::string& element)
    {
        body_ << element << '\n';
        return *this;
    }
    std::string text() const
    {
        std::ostringstream out;
        out << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << width_ << "\" height=\""
            << height_ << "\" viewBox=\"0 0 " << width_ << ' ' << height_ << "\">\n"
            << body_.str() << "</svg>\n";
        return out.str();
    }

private:
    int width_;
    int height_;
    std::ostringstream body_;
};

std::string rect(double x, double y, double w, double h, const std::string& fill, double r = 0,
                 const std::string& extra = {})
{
    return "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" + num(h) +
           "\" rx=\"" + num(r) + "\" fill=\"" + fill + "\" " + extra + "/>";
}

std::string circle(double cx, double cy, double r, const std::string& fill, const std::string& extra = {})
{
    return "<circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"" + num(r) + "\" fill=\"" + fill + "\" " +
           extra + "/>";
}

std::string line(double x1, double y1, double x2, double y2, const std::string& stroke, double width,
                 const std::string& extra = {})
{
    return "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" + num(y2) +
           "\" stroke=\"" + stroke + "\" stroke-width=\"" + num(width) + "\" stroke-linecap=\"round\" " + extra +
           "/>";
}

// A printed line as grey word blocks between x0 and x1, centred on y.
std::string printedLine(double x0, double x1, double y, double height)
{
    static const double words[] = {46, 28, 64, 36, 52, 22, 58, 40, 30, 60, 34, 48};
    const double unit = (x1 - x0) / 540.0;
    std::string out;
    double x = x0;
    for (int i = 0; x < x1; ++i) {
        const double w = std::min(words[i % 12] * unit, x1 - x);
        out += rect(x, y - height / 2, w, height, "#9a9a9a", height / 5) + '\n';
        x += w + 14 * unit;
    }
    return out;
}

// The pen seen from the side, its tip window at (x, y), leaning back by
// `angle` degrees. With contact, the tip window glows where it reads.
std::string pen(double x, double y, double scale, double angle, bool contact, double opacity = 1)
{
    std::ostringstream g;
    g << "<g transform=\"translate(" << num(x) << ',' << num(y) << ") rotate(" << num(angle) << ") scale("
      << num(scale) << ")\" opacity=\"" << num(opacity) << "\">\n";
    if (contact)
        g << circle(0, 0, 16, "#4cc24c", "opacity=\"0.45\"") << '\n';
    g << rect(-13, -150, 26, 130, "#2f5e9e", 11, "stroke=\"#1d3b66\" stroke-width=\"2\"") << '\n'
      << rect(-9, -140, 6, 90, "#5f8fd0", 3) << '\n'
      << "<path d=\"M -13 -22 L 13 -22 L 9 -4 L -9 -4 Z\" fill=\"#444\"/>\n"
      << rect(-10, -6, 20, 6, contact ? "#6fe06f" : "#cccccc", 2) << '\n'
      << circle(0, -120, 4, "#d33", "") << '\n'
      << "</g>";
    return g.str();
}

// A speed gauge: red too slow, green right, red too fast; value 0..1.
std::string gauge(double cx, double cy, double r, double value)
{
    auto arc = [&](double from, double to, const std::string& colour) {
        const double a0 = kPi * (1 - from), a1 = kPi * (1 - to);
        return "<path d=\"M " + num(cx + r * std::cos(a0)) + ' ' + num(cy - r * std::sin(a0)) + " A " + num(r) +
               ' ' + num(r) + " 0 0 1 " + num(cx + r * std::cos(a1)) + ' ' + num(cy - r * std::sin(a1)) +
               "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"" + num(r / 4) + "\"/>";
    };
    const double a = kPi * (1 - clamp01(value));
    return arc(0, 0.3, "#d9534f") + '\n' + arc(0.3, 0.7, "#5cb85c") + '\n' + arc(0.7, 1, "#d9534f") + '\n' +
           line(cx, cy, cx + r * 0.85 * std::cos(a), cy - r * 0.85 * std::sin(a), "#222", r / 10) + '\n' +
           circle(cx, cy, r / 8, "#222");
}

std::string checkMark(double cx, double cy, double size, double opacity)
{
    return "<path d=\"M " + num(cx - size) + ' ' + num(cy) + " L " + num(cx - size / 3) + ' ' + num(cy + size * 0.7) +
           " L " + num(cx + size) + ' ' + num(cy - size * 0.8) +
           "\" fill=\"none\" stroke=\"#3aa03a\" stroke-width=\"" + num(size / 4) +
           "\" stroke-linecap=\"round\" stroke-linejoin=\"round\" opacity=\"" + num(opacity) + "\"/>";
}

std::string cross(double cx, double cy, double size, double opacity)
{
    const std::string o = "opacity=\"" + num(opacity) + "\"";
    return line(cx - size, cy - size, cx + size, cy + size, "#d22", size / 3, o) + '\n' +
           line(cx - size, cy + size, cx + size, cy - size, "#d22", size / 3, o);
}

struct Frame {
    int durationMs;
    std::string svg;
};

// The tutorial: the pen comes down on the start of the line, swipes along
// it in one steady motion while the gauge stays green, lifts, and the line
// is read.
Frame tutorialFrame(int i, int /*count*/)
{
    const double t = i * kFrameMs / 1000.0;
    const double lineY = 300, x0 = 120, x1 = 680;
    Svg svg(800, 600);
    svg.add(rect(0, 0, 800, 600, "#eef2f7"));
    svg.add(rect(60, 150, 680, 300, "#ffffff", 8, "stroke=\"#c8d0da\" stroke-width=\"2\""));
    svg.add(printedLine(x0 + 10, x1 - 10, lineY - 60, 18));
    svg.add(printedLine(x0 + 10, x1 - 10, lineY + 60, 18));
    svg.add(printedLine(x0 + 10, x1 - 10, lineY, 26));

    double penX = x0, penY = lineY, lift = 0;
    bool contact = false;
    if (t < 1.5) { // comes down on the start of the line
        const double p = ease(phase(t, 0, 1.5));
        penX = lerp(560, x0, p);
        penY = lerp(60, lineY, p);
    } else if (t < 2.5) { // set on the line
        contact = t >= 1.9;
    } else if (t < 7.5) { // one steady motion
        contact = true;
        penX = lerp(x0, x1, phase(t, 2.5, 7.5));
    } else { // lifted at the end
        penX = x1;
        lift = ease(phase(t, 7.5, 8.5)) * 80;
    }
    const double read = t < 2.5 ? x0 : std::min(penX, x1);
    if (read > x0)
        svg.add(rect(x0, lineY - 22, read - x0, 44, "#4cc24c", 6, "opacity=\"0.30\""));
    if (t >= 2.5 && t < 7.5) {
        // Motion lines behind the pen.
        for (int k = 1; k <= 3; ++k)
            svg.add(line(penX - 20 - 18 * k, lineY - 40 + 12 * k, penX - 8 - 18 * k, lineY - 40 + 12 * k, "#7a8aa0",
                         3, "opacity=\"0.6\""));
    }
    svg.add(pen(penX, penY - lift, 1.2, 25, contact));

    // The speed gauge stays in the green while the pen moves.
    const double speed = (t >= 2.5 && t < 7.5) ? 0.5 + 0.03 * std::sin(t * 5) : 0.0;
    svg.add(gauge(400, 540, 60, speed));

    if (t >= 8.5) {
        const double p = ease(phase(t, 8.5, 9.3));
        svg.add(checkMark(400, 90, 40 * p + 1, p));
    }
    // A short fade before the movie starts over.
    if (t >= 11)
        svg.add(rect(0, 0, 800, 600, "#eef2f7", 0, "opacity=\"" + num(phase(t, 11, 12)) + "\""));
    return {kFrameMs, svg.text()};
}

// The warnings are drawn on a 400 x 150 stage: the line in the upper part,
// the pen on it, a sign of what went wrong at the end.
Svg warningStage()
{
    Svg svg(400, 150);
    svg.add(rect(0, 0, 400, 150, "#f4f4f4"));
    svg.add(printedLine(30, 300, 75, 16));
    return svg;
}

// Too slow: the pen crawls, the gauge stays in the red at the slow end.
Frame slowFrame(int i, int count)
{
    const double t = i * kFrameMs / 1000.0;
    Svg svg = warningStage();
    const double penX = lerp(40, 110, phase(t, 0.3, 3.0));
    svg.add(rect(40, 61, penX - 40, 28, "#f0ad4e", 4, "opacity=\"0.45\""));
    svg.add(pen(penX, 75, 0.45, 25, true));
    // A clock whose hand runs while the pen hardly moves.
    svg.add(circle(250, 115, 22, "#ffffff", "stroke=\"#555\" stroke-width=\"3\""));
    const double a = t * 2 * kPi / 1.5;
    svg.add(line(250, 115, 250 + 16 * std::sin(a), 115 - 16 * std::cos(a), "#555", 3));
    svg.add(gauge(345, 125, 32, 0.08 + 0.03 * std::sin(t * 3)));
    if (t >= 3.0)
        svg.add(cross(345, 108, 14, ease(phase(t, 3.0, 3.4))));
    return {i + 1 == count ? 1000 : kFrameMs, svg.text()};
}

// Out of line: the pen drifts off the line as it moves; its reading leaves
// the line and turns red, the dashed path shows where it should have gone.
Frame outOfLineFrame(int i, int count)
{
    const double t = i * kFrameMs / 1000.0;
    Svg svg = warningStage();
    const double p = phase(t, 0.2, 2.8);
    const double penX = lerp(40, 280, p);
    const double penY = 75 + 50 * p * p;
    const bool off = penY > 90;
    svg.add("<path d=\"M 40 61 L " + num(penX) + ' ' + num(penY - 14) + " L " + num(penX) + ' ' + num(penY + 14) +
            " L 40 89 Z\" fill=\"" + std::string(off ? "#d9534f" : "#4cc24c") + "\" opacity=\"0.35\"/>");
    svg.add(pen(penX, penY, 0.45, 25, true));
    if (t >= 2.8) {
        const double q = ease(phase(t, 2.8, 3.3));
        svg.add(line(40, 75, lerp(40, 300, q), 75, "#3aa03a", 3, "stroke-dasharray=\"8 6\""));
        svg.add(cross(penX + 40, penY - 20, 12, q));
    }
    return {i + 1 == count ? 1000 : kFrameMs, svg.text()};
}

// Stop and go: the pen stops and starts again; the speed curve below
// jumps between standing still and rushing.
Frame jerkyFrame(int i, int count)
{
    const double t = i * kFrameMs / 1000.0;
    // Moving 0.3 s fast, then standing 0.4 s, four times.
    auto position = [](double time) {
        double x = 40;
        for (int step = 0; step < 4; ++step) {
            const double start = 0.2 + step * 0.7;
            x += 60 * ease(phase(time, start, start + 0.3));
        }
        return x;
    };
    auto speed = [&](double time) { return (position(time + 0.05) - position(time - 0.05)) / 0.1; };
    Svg svg = warningStage();
    const double penX = position(t);
    svg.add(rect(40, 61, penX - 40, 28, "#f0ad4e", 4, "opacity=\"0.45\""));
    svg.add(pen(penX, 75, 0.45, 25, true));
    // The speed curve, drawn as far as the movie has come.
    svg.add(line(30, 140, 370, 140, "#999", 1));
    std::string points;
    for (double s = 0; s <= std::min(t, 3.2); s += 0.05)
        points += num(30 + s * 105) + ',' + num(140 - std::min(speed(s), 400.0) / 400.0 * 45) + ' ';
    if (!points.empty())
        svg.add("<polyline points=\"" + points + "\" fill=\"none\" stroke=\"#d9534f\" stroke-width=\"2.5\"/>");
    if (t >= 3.1)
        svg.add(cross(345, 75, 14, ease(phase(t, 3.1, 3.5))));
    return {i + 1 == count ? 1000 : kFrameMs, svg.text()};
}

struct Movie {
    const char* name;
    int frames;
    std::function<Frame(int, int)> draw;
};

void writeText(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: plmoviegen <output folder>\n";
        return 2;
    }
    try {
        const fs::path out = argv[1];
        const Movie movies[] = {
            {"TRAINER", 120, tutorialFrame},
            {"WARNINGSLOW", 35, slowFrame},
            {"WARNINGOUTOFLINE", 34, outOfLineFrame},
            {"WARNINGJERKY", 36, jerkyFrame},
        };
        std::ostringstream qrc;
        qrc << "<RCC>\n  <qresource prefix=\"/movies\">\n";
        for (const Movie& movie : movies) {
            const fs::path folder = out / movie.name;
            fs::remove_all(folder);
            fs::create_directories(folder);
            std::ostringstream index;
            for (int i = 0; i < movie.frames; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "f%04d.svg", i);
                const Frame frame = movie.draw(i, movie.frames);
                writeText(folder / name, frame.svg);
                index << frame.durationMs << ' ' << name << '\n';
                qrc << "    <file>" << movie.name << '/' << name << "</file>\n";
            }
            writeText(folder / "index", index.str());
            qrc << "    <file>" << movie.name << "/index</file>\n";
        }
        qrc << "  </qresource>\n</RCC>\n";
        writeText(out / "movies.qrc", qrc.str());
    } catch (const std::exception& e) {
        std::cerr << "plmoviegen: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
