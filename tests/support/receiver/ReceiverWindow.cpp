// receiverwindow: a window with one plain-text edit that takes the keyboard
// focus and reports on its standard output what it receives, one line each,
// so that tests and the demo wait for exact content instead of sleeping.
//
// Reports:
//   READY <window id in hex>      the edit has the keyboard focus (again)
//   TEXT <code points in hex>     the whole text, after every change
//   IMAGE <n> <width>x<height> <QImage format> <offered formats, comma-separated>
//                                 picture n (from 1) was pasted
//   PIXELS <n> <width> <height> <AARRGGBB per pixel, row by row, no blanks>
//   ERROR <text>                  a request could not be answered
// Requests, one a line on standard input:
//   CLEAR      empties the edit (a TEXT line follows)
//   FOCUS      takes the keyboard focus again (a READY line follows)
//   PIXELS <n> the pixels of picture n
//   QUIT       ends the program
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void report(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string hex(unsigned value, int width = 0)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*x", width, value);
    return buffer;
}

class ReceiverEdit : public QPlainTextEdit {
public:
    std::vector<QImage> images;

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override
    {
        return source->hasImage() || QPlainTextEdit::canInsertFromMimeData(source);
    }

    void insertFromMimeData(const QMimeData* source) override
    {
        if (!source->hasImage()) {
            QPlainTextEdit::insertFromMimeData(source);
            return;
        }
        // The formats first: an owner that serves one transfer is gone once
        // the picture has been fetched.
        std::string formats;
        for (const QString& format : source->formats()) {
            if (!formats.empty())
                formats += ',';
            formats += format.toStdString();
        }
        const QImage image = qvariant_cast<QImage>(source->imageData());
        images.push_back(image);
        report("IMAGE " + std::to_string(images.size()) + " " + std::to_string(image.width()) + "x"
               + std::to_string(image.height()) + " " + std::to_string(int(image.format())) + " "
               + formats);
    }
};

class Receiver : public QObject {
public:
    Receiver() : stdin_(STDIN_FILENO, QSocketNotifier::Read)
    {
        edit_.setWindowTitle("Receiver");
        edit_.resize(640, 240);
        edit_.setTabChangesFocus(false);
        QObject::connect(&edit_, &QPlainTextEdit::textChanged, [this] { reportText(); });
        QObject::connect(&stdin_, &QSocketNotifier::activated, [this] { readRequests(); });
        focusTimer_.setInterval(20);
        QObject::connect(&focusTimer_, &QTimer::timeout, [this] { checkFocus(); });
        edit_.show();
        takeFocus();
    }

private:
    void takeFocus()
    {
        ready_ = false;
        attempts_ = 0;
        edit_.raise();
        edit_.activateWindow();
        edit_.setFocus();
        focusTimer_.start();
    }

    // The server's focus, not only Qt's idea of it: with the focus on
    // PointerRoot Qt may take the window for active while keys typed then
    // have no focus window to go to.
    bool serverFocusHere()
    {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11)
            return true;
        xcb_connection_t* connection = x11->connection();
        auto* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        const bool here = reply && reply->focus == xcb_window_t(edit_.winId());
        std::free(reply);
        return here;
    }

    // Without a window manager nobody gives the window the focus, and the
    // request only takes once the window is mapped: it is asked again until
    // the edit has the focus.
    void checkFocus()
    {
        if (edit_.isActiveWindow() && edit_.hasFocus() && serverFocusHere()) {
            focusTimer_.stop();
            if (!ready_) {
                ready_ = true;
                report("READY " + hex(unsigned(edit_.winId())));
            }
            return;
        }
        if (attempts_++ % 10 != 0)
            return;
        edit_.activateWindow();
        edit_.setFocus();
        if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
            xcb_connection_t* connection = x11->connection();
            // Refused while the window is not yet viewable: the error is
            // dropped and the next round asks again.
            xcb_discard_reply(connection, xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_PARENT,
                                                                      xcb_window_t(edit_.winId()),
                                                                      XCB_CURRENT_TIME)
                                              .sequence);
            xcb_flush(connection);
        }
    }

    void reportText()
    {
        std::string line = "TEXT";
        for (const char32_t c : edit_.toPlainText().toStdU32String())
            line += " " + hex(unsigned(c));
        report(line);
    }

    void readRequests()
    {
        char buffer[4096];
        const auto n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            stdin_.setEnabled(false);
            return;
        }
        pending_.append(buffer, std::size_t(n));
        for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
            const std::string request = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            handle(request);
        }
    }

    void handle(const std::string& request)
    {
        if (request == "CLEAR") {
            if (edit_.toPlainText().isEmpty())
                reportText();
            else
                edit_.clear();
        } else if (request == "FOCUS") {
            takeFocus();
        } else if (request == "QUIT") {
            QApplication::quit();
        } else if (request.rfind("PIXELS ", 0) == 0) {
            reportPixels(std::atoi(request.c_str() + 7));
        } else {
            report("ERROR unknown request " + request);
        }
    }

    void reportPixels(int number)
    {
        if (number < 1 || std::size_t(number) > edit_.images.size()) {
            report("ERROR no picture " + std::to_string(number));
            return;
        }
        const QImage image = edit_.images[std::size_t(number) - 1].convertToFormat(QImage::Format_ARGB32);
        std::string line = "PIXELS " + std::to_string(number) + " " + std::to_string(image.width()) + " "
                           + std::to_string(image.height()) + " ";
        line.reserve(line.size() + std::size_t(image.width()) * std::size_t(image.height()) * 8);
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line += hex(row[x], 8);
        }
        report(line);
    }

    ReceiverEdit edit_;
    QSocketNotifier stdin_;
    QTimer focusTimer_;
    std::string pending_;
    bool ready_ = false;
    int attempts_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    Receiver receiver;
    return application.exec();
}
