/*
 * Runs the program in a fixed order: settings first, then the Qt application and logger, then the
 * single-instance lock, then TPenlynProgram builds the forms, shows the splash, sets up the pages
 * and title, and enters the event loop. TPenlynProgram owns the forms, and its destructor frees
 * the main window before the others. Any startup exception ends in ShowStartupError, whose answer
 * becomes the exit status. Settings are finalized only after the application object is gone.
 */
#include "PLProgram.h"

#include "About.h"
#include "PLApplication.h"
#include "PLConsts.h"
#include "PLFormConfig.h"
#include "PLFormWait.h"
#include "PLLogger.h"
#include "PLSettings.h"
#include "PLSplash.h"
#include "PLStartup.h"
#include "PLUtilFunctions.h"
#include "instances/Instances.h"

#include <cstdio>
#include <unistd.h>

namespace pl::app {

namespace {

void LogStep(const char* step)
{
    MainLogger().Log(std::string("[main execuatable] ") + step, TOVLogger::LevelDebug);
}

} // namespace

TPenlynProgram::TPenlynProgram(TPLFormHooks hooks) : hooks_(std::move(hooks)) {}

TPenlynProgram::~TPenlynProgram()
{
    // The main window goes first, before the settings and wait forms whose pointers it received
    // through its hooks.
    mainForm_.reset();
    // QPointer turns null once the splash has been deleted elsewhere, so it is deleted here only
    // if it still exists.
    if (splash_)
        delete splash_.data();
    aboutBox_.reset();
    settingsForm_.reset();
    waitForm_.reset();
}

void TPenlynProgram::CreateForms()
{
    LogStep("Creating forms");
    settingsForm_ = std::make_unique<TSettingsForm>();
    // The wait form exists before the main window, which keeps a reference
    // to it for its wait notifier.
    waitForm_ = std::make_unique<TfrmWait>();
    // Starts from the given hooks; the settings and wait forms made here replace any the caller
    // supplied.
    TPLFormHooks hooks = hooks_;
    hooks.SettingsForm = settingsForm_.get();
    hooks.WaitForm = waitForm_.get();
    mainForm_ = std::make_unique<TPLForm>(std::move(hooks));
    aboutBox_ = std::make_unique<TAboutBox>();
    splash_ = new TfrmSplash();
}

void TPenlynProgram::ShowSplash()
{
    LogStep("Showing splash");
    if (splash_ && Settings().GetShowSplash()) {
        splash_->show();
        // Paints at once, because the event loop is not running yet.
        splash_->repaint();
    }
}

void TPenlynProgram::SetUpPages()
{
    LogStep("Adding document to Image Collector");
    mainForm_->SetUpPages();
}

void TPenlynProgram::SetTitle()
{
    LogStep("Setting title to show version");
    const QString caption = QStringLiteral("Penlyn version ") + QString::fromStdString(GetExeFileVersion());
    mainForm_->setWindowTitle(caption);
    // The application's title is the product's, whatever the file version.
    QGuiApplication::setApplicationDisplayName(QString::fromLatin1(ApplicationTitle));
}

int RunPenlyn(int argc, char** argv)
{
    try {
        // Settings come before the application, since the logger's level is read from them; with
        // no GUI yet, a failure goes to stderr.
        InitializeSettings();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "penlyn: %s\n", e.what());
        return 1;
    }
    int status = 0;
    {
        TPLApplication application(argc, argv);
        auto& logger = MainLogger();
        logger.Name = "LINK_PROCESSES";
        logger.LevelFlags = Settings().GetLogLevelFlags();

        // One copy only; a second one ends at once and silently, before it
        // touches the work folder.
        std::unique_ptr<platform::InstanceLock> instance;
        try {
            instance = TakeSingleInstance();
        } catch (const std::exception& e) {
            status = ShowStartupError(e.what());
        }
        if (instance) {
            std::vector<std::string> arguments(argv, argv + argc);
            const TStartupFlags flags = ParseSwitches(arguments);
            try {
                // Relative paths resolve against the program folder from here on.
                if (::chdir(ProgramFolder().c_str()) != 0)
                    throw EPLError("Cannot change to the program folder " + ProgramFolder());
                // Declared inside the try, so the forms are freed before the catch shows its
                // error.
                TPenlynProgram program;
                program.CreateForms();
                program.ShowSplash();
                program.SetUpPages();
                program.SetTitle();
                LogStep("Run");
                // A failed creation exits with status 1 without entering the loop, as do flags[2]
                // or a request to end from the program or the application.
                if (program.CreationFailed())
                    status = 1;
                else if (!flags[2] && !program.TerminateRequested() && !application.TerminateRequested())
                    application.exec();
            } catch (const std::exception& e) {
                status = ShowStartupError(e.what());
            }
        }
    }
    FinalizeSettings();
    return status;
}

} // namespace pl::app
