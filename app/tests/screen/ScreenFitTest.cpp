// Every window and dialog of the program on a laptop's screen, with a window
// manager: the frame the X server has for it lies wholly on the screen, and
// the dialog's own button, clicked where the screen shows it, closes it.
// The program is built twice, once per screen size (PL_TEST_SCREEN).
#include "../PLFormMainFixture.h"
#include "../SpellDialogSupport.h"
#include "../collection/PLFrameImageCollectorTestImages.h"

#include "About.h"
#include "PLFormConfig.h"
#include "PLFormWait.h"
#include "PLFrameImageCollector.h"
#include "PLFrameHints.h"
#include "PLSettingsWizard.h"
#include "PLSpellDialogs.h"
#include "PLSplash.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPrintDialog>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <unistd.h>
#include <sstream>

#ifndef PL_SCREEN_SUITE
#define PL_SCREEN_SUITE ScreenFit
#endif

namespace {

using namespace std::chrono_literals;

// What the X server knows of a top-level window: the frame the window
// manager put around it, and where the window's own area begins.
struct ServerWindow {
    QRect Frame;
    QPoint ClientOrigin;
    bool Framed = false;
    bool Viewable = false;

    bool operator==(const ServerWindow&) const = default;
};

std::string Describe(const QRect& r)
{
    std::ostringstream out;
    out << r.width() << "x" << r.height() << "+" << r.x() << "+" << r.y();
    return out.str();
}

class XConnection {
public:
    XConnection() : display_(XOpenDisplay(nullptr)) {}
    ~XConnection()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    QRect Screen() const
    {
        return QRect(0, 0, DisplayWidth(display_, DefaultScreen(display_)),
                     DisplayHeight(display_, DefaultScreen(display_)));
    }

    std::optional<ServerWindow> Query(WId id) const
    {
        const auto client = static_cast<Window>(id);
        Window top = client;
        Window root = None;
        for (;;) {
            Window parent = None;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display_, top, &root, &parent, &children, &count))
                return std::nullopt;
            if (children)
                XFree(children);
            if (parent == root || parent == None)
                break;
            top = parent;
        }
        ServerWindow window;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, top, &attributes))
            return std::nullopt;
        const int border = attributes.border_width;
        window.Frame = QRect(attributes.x, attributes.y, attributes.width + 2 * border,
                             attributes.height + 2 * border);
        window.Viewable = attributes.map_state == IsViewable;
        window.Framed = top != client;
        int x = 0;
        int y = 0;
        Window child = None;
        XTranslateCoordinates(display_, client, root, 0, 0, &x, &y, &child);
        window.ClientOrigin = QPoint(x, y);
        return window;
    }

private:
    Display* display_;
};

class PL_SCREEN_SUITE : public pltest::MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        ASSERT_TRUE(pltest::TestDisplay::current().startWindowManager());
        previousFolder_ = pl::ProgramFolder();
        // The pictures the forms show lie in the program folder.
        pl::SetProgramFolder(PL_BIN_DIR "/");
    }
    void TearDown() override
    {
        pl::SetProgramFolder(previousFolder_);
        MainWindowTest::TearDown();
    }

    // The window once the window manager has framed it and its frame has
    // held still for a while.
    ServerWindow Settled(QWidget* window)
    {
        // Held still for a time, not for a number of looks: a loaded window
        // manager may frame a window where its program did not ask and move
        // it there a moment later.
        std::optional<ServerWindow> last;
        auto since = std::chrono::steady_clock::now();
        const bool settled = pltest::waitUntil(
            [&] {
                const auto now = x_.Query(window->winId());
                const auto time = std::chrono::steady_clock::now();
                if (!now || !now->Framed || !now->Viewable) {
                    last.reset();
                    return false;
                }
                if (!last || !(*last == *now)) {
                    last = now;
                    since = time;
                }
                return time - since >= 300ms;
            },
            30s);
        if (!settled) {
            ADD_FAILURE() << window->objectName().toStdString() << " was not framed and still";
            return last.value_or(ServerWindow{});
        }
        return *last;
    }

    // Shows the window and checks its frame against the screen.
    ServerWindow ExpectOnScreen(QWidget* window, const std::string& what)
    {
        if (!window->isVisible())
            window->show();
        const ServerWindow server = Settled(window);
        const QRect screen = x_.Screen();
        EXPECT_TRUE(screen.contains(server.Frame))
            << what << ": frame " << Describe(server.Frame) << " on a screen of " << Describe(screen);
        return server;
    }

    // Clicks the button where the screen shows it.
    void Click(QWidget* window, QAbstractButton* button, const std::string& what)
    {
        ASSERT_NE(button, nullptr) << what;
        const ServerWindow server = Settled(window);
        const QPoint inWindow = button->mapTo(window, button->rect().center());
        const QPoint centre = server.ClientOrigin + inWindow;
        ASSERT_TRUE(x_.Screen().contains(centre))
            << what << ": its button " << button->text().toStdString() << " is off the screen at " << centre.x()
            << "," << centre.y();
        ASSERT_EQ(pltest::runProgram({"xdotool", "mousemove", "--sync", std::to_string(centre.x()),
                                      std::to_string(centre.y()), "click", "1"}),
                  0);
    }

    // Clicks the button where the screen shows it; the window must close.
    void CloseWith(QWidget* window, QAbstractButton* button, const std::string& what)
    {
        Click(window, button, what);
        if (::testing::Test::HasFatalFailure())
            return;
        EXPECT_TRUE(pltest::waitUntil([&] { return !window->isVisible(); }, 5s))
            << what << ": " << button->text().toStdString() << " did not close it";
    }

    // Runs `open`, which opens the print dialog and returns once it has
    // closed, and `handle` on the dialog once it shows; whether it showed.
    bool WithPrintDialog(const std::function<void()>& open, const std::function<void(QPrintDialog*)>& handle)
    {
        bool seen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QPrintDialog*>(widget);
                if (!dialog || !dialog->isVisible() || seen)
                    continue;
                seen = true;
                poll.stop();
                handle(dialog);
            }
        });
        poll.start(20);
        open();
        return seen;
    }

    // Clicks the Cancel button of a dialog's button boxes where the screen
    // shows it; the dialog must close (else it is rejected, for the test to
    // go on).
    void Cancel(QDialog* dialog, const std::string& what)
    {
        QAbstractButton* cancel = nullptr;
        for (auto* box : dialog->findChildren<QDialogButtonBox*>())
            if (auto* button = box->button(QDialogButtonBox::Cancel))
                cancel = button;
        CloseWith(dialog, cancel, what);
        if (dialog->isVisible())
            dialog->reject();
    }

    XConnection x_;
    std::string previousFolder_;
};

TEST_F(PL_SCREEN_SUITE, TheMainWindowWithTheTipsAndAVeryLongSwipeInItsCollectionAndPreview)
{
    Create(true);
    pl::Settings().SetShowHints(true);
    Action("ActionImageCollector")->trigger();
    ASSERT_TRUE(form->isVisible());
    ExpectOnScreen(form.get(), "the main window as it opens");

    // A slow swipe of 16,000 lines: in the collection and in the preview.
    const int length = 16000;
    form->CollectionFrame()->InsertImage(0, pltest::greyImage(length, 128));
    QPixmap preview(length, 128);
    preview.fill(Qt::gray);
    form->ImageOrig->setPixmap(preview);
    pltest::processEventsFor(200ms);
    const ServerWindow server = ExpectOnScreen(form.get(), "the main window after the swipe");
    EXPECT_LE(form->minimumSizeHint().width(), x_.Screen().width());
    // The preview scales into the window; the tips ribbon stays on screen.
    EXPECT_LE(form->ImageOrig->width(), form->width());
    if (form->FrameHints->isVisible()) {
        const QRect tips(server.ClientOrigin + form->FrameHints->mapTo(form.get(), QPoint(0, 0)),
                         form->FrameHints->size());
        EXPECT_TRUE(x_.Screen().contains(tips)) << "tips at " << Describe(tips);
    }
}

TEST_F(PL_SCREEN_SUITE, TheFirstRunWizard)
{
    pl::app::TFormSettingsWizard wizard;
    ExpectOnScreen(&wizard, "the wizard");
    CloseWith(&wizard, wizard.ButtonFinish, "the wizard");
}

TEST_F(PL_SCREEN_SUITE, TheSettingsDialogOnEveryTab)
{
    // Its language lists filled as the main window fills them.
    pl::app::TSettingsForm settings;
    settings.FillLanguageLists();
    settings.LoadControls();
    settings.show();
    QTabBar* tabs = settings.PageControl->tabBar();
    for (int tab = 0; tab < settings.PageControl->count(); ++tab) {
        settings.PageControl->setCurrentIndex(tab);
        const std::string what = "settings, tab " + settings.PageControl->tabText(tab).trimmed().toStdString();
        ExpectOnScreen(&settings, what);
        // Every tab's caption is shown whole, none behind scroll arrows.
        for (int other = 0; other < tabs->count(); ++other)
            EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(other))) << what << ": tab " << other;
    }
    CloseWith(&settings, settings.buttonCancel, "settings");
}

TEST_F(PL_SCREEN_SUITE, TheAboutBoxSplashAndWaitForm)
{
    pl::app::TAboutBox about;
    ExpectOnScreen(&about, "the about box");
    CloseWith(&about, about.findChild<QPushButton*>(), "the about box");

    // The splash frees itself when it closes.
    QPointer<pl::app::TfrmSplash> splash = new pl::app::TfrmSplash(nullptr, 60000);
    ExpectOnScreen(splash, "the splash");
    splash->close();
    EXPECT_TRUE(pltest::waitUntil([&] { return splash.isNull(); }));

    pl::app::TfrmWait wait;
    ExpectOnScreen(&wait, "the wait form");
    wait.hide();
}

TEST_F(PL_SCREEN_SUITE, TheSpellThesaurusAndSetupDialogs)
{
    pltest::TempDir dir;
    auto backend = spelltest::MakeBackend();
    pl::app::TPLSpellChecker checker(backend, dir / "words.txt");
    ASSERT_TRUE(checker.SetMainDictionary(spelltest::EnglishFiles()));
    pl::app::TPLThesaurus thesaurus(backend);
    ASSERT_TRUE(thesaurus.Open(spelltest::EnglishThesaurus()));

    pl::app::TSpellCheckSession spelling(checker.Checker(), "teh cat");
    pl::app::TSpellDialog spell(spelling);
    ExpectOnScreen(&spell, "the spell dialog");
    CloseWith(&spell, spell.CancelButton, "the spell dialog");

    thesaurus.SetStemSource(&checker);
    spelltest::OnDialog thes("TThesDialog", [&](QDialog* dialog) {
        ExpectOnScreen(dialog, "the thesaurus");
        CloseWith(dialog, dialog->findChild<QPushButton*>("CloseButton"), "the thesaurus");
    });
    EXPECT_EQ(thesaurus.LookUp("cat"), "");
    EXPECT_EQ(thes.Count(), 1);

    pl::app::TSpellSetupDialog setup(checker.Checker());
    ExpectOnScreen(&setup, "the spell check setup");
    CloseWith(&setup, setup.CancelButton, "the spell check setup");
}

TEST_F(PL_SCREEN_SUITE, ThePrintDialogWithItsPdfFileNamedAfterTheSavedCollection)
{
    pl::app::TPLImageCollectorFrame frame;
    frame.InsertImage(0, pltest::greyImage(300, 60));
    const auto documents = home.path() / "Documents";
    frame.RunFileDialog = [&](QFileDialog&) { return QString::fromStdString((documents / "scans1.plscroll").string()); };
    frame.findChild<QAction*>("ActionFileSaveAs")->trigger();
    const QString programFolder = QDir::currentPath();
    QString offered;
    const bool seen = WithPrintDialog([&] { EXPECT_EQ(frame.PrintCollection(), 0); },
                                      [&](QPrintDialog* dialog) {
                                          ExpectOnScreen(dialog, "the print dialog");
                                          // No printer is listed here: the PDF file is the one choice.
                                          if (auto* name = dialog->findChild<QLineEdit*>("filename"))
                                              offered = name->text();
                                          Cancel(dialog, "the print dialog");
                                      });
    EXPECT_TRUE(seen);
    EXPECT_EQ(offered.toStdString(), (documents / "scans1.pdf").string());
    EXPECT_EQ(::access(documents.c_str(), W_OK), 0);
    EXPECT_EQ(QDir::currentPath(), programFolder);
}

// The window manager may place the collection's window low on the screen;
// the print dialog it opens is then placed low too, and "Options >>" grows
// it downwards.
TEST_F(PL_SCREEN_SUITE, ThePrintDialogOfAWindowLowOnTheScreenStaysOnItWhenItsOptionsOpen)
{
    Create(true);
    Action("ActionImageCollector")->trigger();
    form->CollectionFrame()->InsertImage(0, pltest::greyImage(300, 60));
    const ServerWindow placed = Settled(form.get());
    const int low = x_.Screen().bottom() + 1 - placed.Frame.height();
    form->move(placed.Frame.x(), low);
    ASSERT_TRUE(pltest::waitUntil([&] { return Settled(form.get()).Frame.top() == low; }, 10s))
        << "the window was not moved to the bottom of the screen";

    std::optional<ServerWindow> before, after;
    const bool seen = WithPrintDialog(
        [&] { form->CollectionFrame()->findChild<QAction*>("ActionPrint")->trigger(); },
        [&](QPrintDialog* dialog) {
            before = ExpectOnScreen(dialog, "the print dialog");
            QPushButton* options = nullptr;
            for (auto* button : dialog->findChildren<QPushButton*>())
                if (button->text().contains("Options"))
                    options = button;
            Click(dialog, options, "the print dialog");
            if (options && pltest::waitUntil([&] { return options->text().contains("<<"); }, 5s))
                after = ExpectOnScreen(dialog, "the print dialog with its options");
            Cancel(dialog, "the print dialog with its options");
        });
    ASSERT_TRUE(seen);
    ASSERT_TRUE(before && after) << "the options did not open";
    EXPECT_GT(after->Frame.height(), before->Frame.height());
}

} // namespace
