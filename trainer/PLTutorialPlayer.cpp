// PLTutorialPlayer <code> <file>: shows the warning movie of `code` with
// the first line of `file` through the trainer library beside it, and ends
// when the window has gone. It holds the instance class "PLTutorialPlayer",
// so that a newer player, or the tray program's TerminateTrainer, makes it
// quit. Bad arguments or an unreadable file: a message, status 2.
#include "PLTrainer.h"
#include "TutorialPlayerRequest.h"
#include "instances/Instances.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <memory>

namespace {

constexpr const char* kPlayerClass = "PLTutorialPlayer";

struct TrainerLibrary {
    decltype(&::ShowWarning) showWarning = nullptr;
    decltype(&::TrainerLastError) lastError = nullptr;
};

TrainerLibrary openTrainer(const QString& folder)
{
    const QByteArray path = (folder + QStringLiteral("/libPLTrainer.so")).toLocal8Bit();
    void* handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw std::runtime_error(::dlerror());
    TrainerLibrary library{reinterpret_cast<decltype(&::ShowWarning)>(::dlsym(handle, "ShowWarning")),
                           reinterpret_cast<decltype(&::TrainerLastError)>(::dlsym(handle, "TrainerLastError"))};
    if (!library.showWarning || !library.lastError)
        throw std::runtime_error("the trainer library lacks its exports: " + path.toStdString());
    return library;
}

bool anyWindowVisible()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            return true;
    return false;
}

// Takes the class once the player told to quit has let it go.
std::unique_ptr<pl::platform::InstanceLock> takeInstance()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        if (auto lock = pl::platform::InstanceLock::acquire(kPlayerClass))
            return lock;
        if (std::chrono::steady_clock::now() > deadline)
            return nullptr;
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

} // namespace

int main(int argc, char** argv)
{
    pl::trainer::TPlayerRequest request;
    try {
        request = pl::trainer::ParsePlayerArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "PLTutorialPlayer: %s\n", e.what());
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        const TrainerLibrary trainer = openTrainer(QCoreApplication::applicationDirPath());
        // The show also tells a player that is still showing to quit.
        if (trainer.showWarning(request.Code, request.Message.c_str()) < 0) {
            std::fprintf(stderr, "PLTutorialPlayer: %s\n",
                         QString::fromStdU16String(trainer.lastError()).toLocal8Bit().constData());
            return 1;
        }
        const std::unique_ptr<pl::platform::InstanceLock> instance = takeInstance();
        if (!instance) {
            std::fprintf(stderr, "PLTutorialPlayer: another player keeps running\n");
            return 1;
        }

        QSocketNotifier quitNotifier(instance->quitFd(), QSocketNotifier::Read);
        QObject::connect(&quitNotifier, &QSocketNotifier::activated, [&] {
            if (instance->takeQuitRequest())
                QCoreApplication::quit();
        });
        // Ends when the warning's window has gone: closed by its timer, by
        // hand, or replaced.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [] {
            if (!anyWindowVisible())
                QCoreApplication::quit();
        });
        watch.start(100);
        return app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "PLTutorialPlayer: %s\n", e.what());
        return 1;
    }
}
