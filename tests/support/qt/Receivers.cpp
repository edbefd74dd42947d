/*
 * Drives two helper programs that receive input during tests. ReceiverWindow spawns the receiver
 * program with pipes on its standard input and output, sends it one-line commands, and parses the
 * lines it writes back (READY, TEXT, IMAGE, PIXELS, ERROR) into cached state. Every accessor polls
 * first, so what it answers takes in all output read up to that call. XtermReceiver starts an
 * xterm whose shell writes the terminal's window id to a file and then appends every byte it
 * receives to another file in a temporary folder, which the test reads back.
 */
#include "Receivers.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace pltest {

namespace {

std::string receiverProgram() { return PL_RECEIVER_PROGRAM; }

std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

} // namespace

ReceiverWindow::ReceiverWindow()
{
    int toChild[2];
    int fromChild[2];
    // Both pipes are close-on-exec, so the child keeps only the ends the spawn duplicates onto its
    // standard input and output.
    if (::pipe2(toChild, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        throw std::runtime_error("pipe failed");
    }
    process_ = ChildProcess({receiverProgram()}, {}, toChild[0], fromChild[1]);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The parent keeps the write end toward the child and the read end from it; the child's ends
    // were closed just above.
    input_ = toChild[1];
    output_ = fromChild[0];
    ::fcntl(output_, F_SETFL, ::fcntl(output_, F_GETFL) | O_NONBLOCK);
    if (process_.pid() < 0)
        throw std::runtime_error("the receiver window did not start: " + receiverProgram());
}

ReceiverWindow::~ReceiverWindow()
{
    process_.stop();
    ::close(input_);
    ::close(output_);
}

void ReceiverWindow::poll()
{
    // Drains everything available; a line without its newline stays in pending_ until a later poll
    // completes it.
    char buffer[65536];
    for (;;) {
        const auto n = ::read(output_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        pending_.append(buffer, std::size_t(n));
    }
    // Parses each complete line: "READY 3a00007" sets window_ to 0x3a00007, and "TEXT 48 e9" sets
    // text_ to the code points 0x48 and 0xE9.
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
        const std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        const auto words = split(line);
        if (words.empty())
            continue;
        if (words[0] == "READY" && words.size() == 2) {
            ready_ = true;
            window_ = std::stoul(words[1], nullptr, 16);
        } else if (words[0] == "TEXT") {
            text_.clear();
            for (std::size_t i = 1; i < words.size(); ++i)
                text_.push_back(char32_t(std::stoul(words[i], nullptr, 16)));
            // Counted for each TEXT line, even when its text matches the last one, so clear() can
            // tell that a new report has come in.
            ++textReports_;
        } else if (words[0] == "IMAGE" && words.size() >= 4) {
            Picture picture;
            const auto x = words[2].find('x');
            // words[2] has the form "<width>x<height>", e.g. "640x480" gives 640 and 480.
            picture.width = std::stoi(words[2].substr(0, x));
            picture.height = std::stoi(words[2].substr(x + 1));
            picture.format = std::stoi(words[3]);
            if (words.size() > 4)
                picture.offered = words[4];
            pictures_.push_back(picture);
        } else if (words[0] == "PIXELS" || words[0] == "ERROR") {
            // The whole line is kept for pixels() to parse.
            pixelReplies_.push_back(line);
        }
    }
}

bool ReceiverWindow::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    // Polls before each test of the condition, so the condition sees the latest output.
    return waitUntil(
        [&] {
            poll();
            return condition();
        },
        timeout);
}

void ReceiverWindow::request(const std::string& line)
{
    const std::string data = line + "\n";
    const auto written = ::write(input_, data.data(), data.size());
    (void)written;
}

bool ReceiverWindow::waitReady(std::chrono::milliseconds timeout)
{
    return waitFor([this] { return ready_; }, timeout);
}

bool ReceiverWindow::focus(std::chrono::milliseconds timeout)
{
    poll();
    // Resetting ready_ makes waitReady wait for a READY sent after FOCUS, not for the one left
    // from startup.
    ready_ = false;
    request("FOCUS");
    return waitReady(timeout);
}

unsigned long ReceiverWindow::windowId()
{
    poll();
    return window_;
}

std::u32string ReceiverWindow::text()
{
    poll();
    return text_;
}

int ReceiverWindow::textReports()
{
    poll();
    return textReports_;
}

bool ReceiverWindow::waitForText(const std::u32string& expected, std::chrono::milliseconds timeout)
{
    return waitFor([&] { return text_ == expected; }, timeout);
}

bool ReceiverWindow::clear(std::chrono::milliseconds timeout)
{
    poll();
    // Only a TEXT report that comes after this count, with empty text, counts as done.
    const int before = textReports_;
    request("CLEAR");
    return waitFor([&] { return textReports_ > before && text_.empty(); }, timeout);
}

std::vector<ReceiverWindow::Picture> ReceiverWindow::pictures()
{
    poll();
    return pictures_;
}

bool ReceiverWindow::waitForPictures(std::size_t count, std::chrono::milliseconds timeout)
{
    return waitFor([&] { return pictures_.size() >= count; }, timeout);
}

std::optional<QImage> ReceiverWindow::pixels(int number, std::chrono::milliseconds timeout)
{
    poll();
    // Emptied before the request so that an older reply is not taken for the answer.
    pixelReplies_.clear();
    request("PIXELS " + std::to_string(number));
    if (!waitFor([this] { return !pixelReplies_.empty(); }, timeout))
        return std::nullopt;
    const auto words = split(pixelReplies_.front());
    if (words.size() != 5 || words[0] != "PIXELS")
        return std::nullopt;
    const int width = std::stoi(words[2]);
    const int height = std::stoi(words[3]);
    const std::string& data = words[4];
    // Eight hex digits per pixel, read as ARGB: a 2x1 image needs 16 characters.
    if (width <= 0 || height <= 0 || data.size() != std::size_t(width) * std::size_t(height) * 8)
        return std::nullopt;
    QImage image(width, height, QImage::Format_ARGB32);
    std::size_t at = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, at += 8)
            image.setPixel(x, y, QRgb(std::stoul(data.substr(at, 8), nullptr, 16)));
    return image;
}

XtermReceiver::XtermReceiver()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "plxterm.XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the pattern in place.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    // The shell gives away the terminal's window id through a file renamed
    // into place, then becomes a cat that keeps every byte.
    const std::string script = "echo $WINDOWID > \"$1/window.tmp\" && mv \"$1/window.tmp\" \"$1/window\""
                               " && stty raw -echo && exec cat > \"$1/received\"";
    process_ = ChildProcess({"xterm", "-u8", "-geometry", "80x10", "-e", "sh", "-c", script, "sh",
                             folder_.string()},
                            {"LC_ALL=C.UTF-8"});
}

XtermReceiver::~XtermReceiver()
{
    process_.stop();
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(folder_, ignored);
}

bool XtermReceiver::waitReady(std::chrono::milliseconds timeout)
{
    std::string window;
    if (!waitUntil(
            [&] {
                std::ifstream in(folder_ / "window");
                // Ready once the id has been read from the file and the received file exists,
                // which the shell's redirection creates before cat starts.
                return static_cast<bool>(in >> window) && std::filesystem::exists(folder_ / "received");
            },
            timeout))
        return false;
    // The window may not be mapped yet when the shell runs: ask until the
    // focus is set.
    return waitUntil([&] { return runProgram({"xdotool", "windowfocus", "--sync", window}) == 0; },
                     timeout);
}

std::string XtermReceiver::received() const
{
    std::ifstream in(folder_ / "received", std::ios::binary);
    // Reads the whole file as raw bytes; a file that is not there yet gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool XtermReceiver::waitForText(const std::string& expected, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return received() == expected; }, timeout);
}

} // namespace pltest
