#pragma once

// Windows that tests type and paste into, and what they received: the Qt
// receiver window of the program folder (receiverwindow), and xterm as a
// receiver that is no Qt program. Both run on the display of the process.

#include "QtTestSupport.h"

#include <QImage>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pltest {

class ReceiverWindow {
public:
    struct Picture {
        int width = 0;
        int height = 0;
        int format = 0;      // QImage::Format of the pasted picture
        std::string offered; // the clipboard formats, comma-separated
    };

    // Starts the receiver window; it takes the keyboard focus by itself.
    ReceiverWindow();
    ~ReceiverWindow();
    ReceiverWindow(const ReceiverWindow&) = delete;
    ReceiverWindow& operator=(const ReceiverWindow&) = delete;

    // Waits until the window has the keyboard focus.
    bool waitReady(std::chrono::milliseconds timeout = 20s);
    // Asks the window to take the focus again and waits until it has.
    bool focus(std::chrono::milliseconds timeout = 10s);
    unsigned long windowId();

    // The whole text of the window as last reported.
    std::u32string text();
    // How many times the window has reported its text.
    int textReports();
    bool waitForText(const std::u32string& expected, std::chrono::milliseconds timeout = 10s);
    // Empties the window and waits until it reports so.
    bool clear(std::chrono::milliseconds timeout = 10s);

    std::vector<Picture> pictures();
    bool waitForPictures(std::size_t count, std::chrono::milliseconds timeout = 10s);
    // The pixels of picture `number` (from 1) as ARGB32.
    std::optional<QImage> pixels(int number, std::chrono::milliseconds timeout = 10s);

    // Reads what the window reported so far, without waiting.
    void poll();

private:
    void request(const std::string& line);
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

    ChildProcess process_;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
    bool ready_ = false;
    unsigned long window_ = 0;
    std::u32string text_;
    int textReports_ = 0;
    std::vector<Picture> pictures_;
    std::vector<std::string> pixelReplies_;
};

class XtermReceiver {
public:
    // Starts xterm with a program that writes every byte it receives to a
    // file, the terminal raw (so no byte is changed or echoed).
    XtermReceiver();
    ~XtermReceiver();
    XtermReceiver(const XtermReceiver&) = delete;
    XtermReceiver& operator=(const XtermReceiver&) = delete;

    // Waits for the terminal's window and gives it the keyboard focus.
    bool waitReady(std::chrono::milliseconds timeout = 20s);
    // The bytes received so far (UTF-8).
    std::string received() const;
    bool waitForText(const std::string& expected, std::chrono::milliseconds timeout = 10s);

private:
    std::filesystem::path folder_;
    ChildProcess process_;
};

} // namespace pltest
