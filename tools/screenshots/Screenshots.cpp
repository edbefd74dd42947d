// Pictures of the tray menu and the settings dialog for the README, taken
// on the X server the caller gives (with a tray host) in a temporary home:
//
//   penlyn-screenshots FOLDER
//
// writes FOLDER/tray-menu.png and FOLDER/settings-dialog.png.
#include "LinkFileMonitor.h"
#include "PLApplication.h"
#include "PLFormConfig.h"
#include "PLFormMain.h"
#include "PLSettings.h"
#include "PLStageFiles.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// No workers run; the pen shows as connected, as a scan manager that sees
// it would mark it.
struct NoWorkers : pl::app::TLinkedProcesses {
    void Start() override { pl::StageFolder(pl::WorkFolder()).CreateMarker(pl::kStatusMarker); }
    void Stop() override {}
};

void settle(std::chrono::milliseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

bool save(const QPixmap& picture, const QString& file)
{
    if (picture.isNull() || !picture.save(file)) {
        std::fprintf(stderr, "penlyn-screenshots: cannot write %s\n", file.toLocal8Bit().constData());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: penlyn-screenshots FOLDER\n");
        return 2;
    }
    pl::InitializeSettings();
    pl::Settings().SetFirstTimeRun(false);
    int status = 0;
    {
        pl::app::TPLApplication application(argc, argv);
        const QString folder = QString::fromLocal8Bit(argv[1]);
        NoWorkers workers;
        pl::app::TSettingsForm settings;
        pl::app::TPLFormHooks hooks;
        hooks.Processes = &workers;
        hooks.SettingsForm = &settings;
        hooks.InternetConnected = [] { return true; };
        auto form = std::make_unique<pl::app::TPLForm>(hooks);
        form->SetUpPages();
        settle(std::chrono::milliseconds(1500));

        // The menu as a click on the icon opens it, at the screen's
        // top right where the tray host sits.
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen->geometry();
        form->PopupMenuIcon->popup(QPoint(area.right() - form->PopupMenuIcon->sizeHint().width() - 8, 40));
        settle(std::chrono::milliseconds(800));
        const QRect menu = form->PopupMenuIcon->geometry().adjusted(-40, -40, 8, 8).intersected(area);
        if (!save(screen->grabWindow(0, menu.x(), menu.y(), menu.width(), menu.height()),
                  folder + "/tray-menu.png"))
            status = 1;
        form->PopupMenuIcon->hide();

        settings.LoadControls();
        settings.show();
        settle(std::chrono::milliseconds(800));
        const QRect dialog = settings.frameGeometry().intersected(area);
        if (!save(screen->grabWindow(0, dialog.x(), dialog.y(), dialog.width(), dialog.height()),
                  folder + "/settings-dialog.png"))
            status = 1;
        settings.hide();
        form.reset();
    }
    pl::FinalizeSettings();
    return status;
}
