/*
 * Tests TThesaurusWrapper's runs of the thesaurus and spelling dialogs, and the TEventHandler jobs
 * that close a dialog left alone. The AutoClose fixture gives a spell checker and a thesaurus over
 * MakeBackend's in-memory English lists, plus a Watchdog. Each test drives a modal dialog from
 * inside its own loop with OnDialog, clicking buttons found by object name or typing into them. It
 * then checks the answer the wrapper returns and the wrapper's Timer. StandaloneDialog shows a
 * dialog outside any run, either to test one job alone or to check that a finished job leaves a
 * later dialog untouched.
 */
#include "PLWrapThesaurus.h"

#include "PLSpellDialogs.h"
#include "QtTestSupport.h"
#include "SpellDialogSupport.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using namespace spelltest;
using namespace std::chrono_literals;
using pl::app::TEventHandler;
using pl::app::TPLSpellChecker;
using pl::app::TPLThesaurus;
using pl::app::TThesaurusWrapper;

// A spelling or thesaurus dialog with its session, shown without a run.
class StandaloneDialog {
public:
    // Builds a thesaurus session on "cat" or a spell-check session on "teh", and the matching
    // dialog over that session; only one of the two session pointers is set.
    StandaloneDialog(const std::shared_ptr<spell::FakeSpellBackend>& backend, TPLSpellChecker& spell,
                     bool thesaurus)
        : thesaurus_(backend)
    {
        if (thesaurus) {
            // Opens its own thesaurus on the shared backend rather than using the fixture's.
            thesaurus_.Open(EnglishThesaurus());
            thesSession_ = std::make_unique<pl::app::TThesaurusSession>(thesaurus_, nullptr, "cat");
            dialog_ = std::make_unique<pl::app::TThesDialog>(*thesSession_);
        } else {
            spellSession_ = std::make_unique<pl::app::TSpellCheckSession>(spell.Checker(), "teh");
            dialog_ = std::make_unique<pl::app::TSpellDialog>(*spellSession_);
        }
    }
    QDialog& Dialog() { return *dialog_; }

private:
    spell::Thesaurus thesaurus_;
    std::unique_ptr<pl::app::TThesaurusSession> thesSession_;
    std::unique_ptr<pl::app::TSpellCheckSession> spellSession_;
    // Declared last, so it is destroyed first, before the sessions and thesaurus it refers to.
    std::unique_ptr<QDialog> dialog_;
};

class AutoClose : public ::testing::Test {
protected:
    AutoClose()
    {
        EXPECT_TRUE(spellChecker.SetMainDictionary(EnglishFiles()));
        spellChecker.SetEndOfCheckMessage(false);
        EXPECT_TRUE(thesaurus.Open(EnglishThesaurus()));
    }

    // ASSERT_NE in a void helper returns only from Click, so a missing button fails the test while
    // the caller carries on.
    static void Click(QDialog* dialog, const char* name)
    {
        QPushButton* button = dialog->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    static void TypeInto(QWidget* widget)
    {
        // sendEvent delivers the key press to this widget synchronously, before it returns.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QApplication::sendEvent(widget, &press);
    }

    pltest::TempDir dir;
    // Declared before spellChecker and thesaurus, which are built from it in declaration order.
    std::shared_ptr<spell::FakeSpellBackend> backend = MakeBackend();
    TPLSpellChecker spellChecker{backend, dir / "words.txt"};
    TPLThesaurus thesaurus{backend};
    Watchdog watchdog;
};

// With a 200 ms interval, a thesaurus dialog nobody touches is closed and answers empty. A
// spelling dialog after one Change click is closed too, leaving "teh" corrected and "caat" as it
// was.
TEST_F(AutoClose, DialogsLeftAloneCloseTheThesaurusAnswersEmptyAndTheCorrectionsStay)
{
    TThesaurusWrapper wrapper(200ms);
    {
        OnDialog leftAlone("TThesDialog", [](QDialog*) {});
        EXPECT_EQ(wrapper.RunThesaurusDialog(thesaurus, "cat"), "");
        EXPECT_EQ(leftAlone.Count(), 1);
    }
    {
        OnDialog oneCorrection("TSpellDialog", [](QDialog* dialog) { Click(dialog, "ChangeButton"); });
        QString text = "teh caat";
        wrapper.RunSpellDialog(spellChecker, text);
        EXPECT_EQ(text, "the caat");
        EXPECT_EQ(oneCorrection.Count(), 1);
    }
    // Each job has freed itself and its timer.
    EXPECT_TRUE(pltest::waitUntil([&] { return wrapper.Timer.isNull(); }));
}

TEST_F(AutoClose, ReplaceAnswersTheChosenSynonym)
{
    // The default interval is 12000 ms, and the timer is still there when the run returns.
    TThesaurusWrapper wrapper;
    OnDialog choose("TThesDialog", [](QDialog* dialog) {
        dialog->findChild<QLineEdit*>("ReplaceWithEdit")->setText("tomcat");
        Click(dialog, "ReplaceButton");
    });
    EXPECT_EQ(wrapper.RunThesaurusDialog(thesaurus, "cat"), "tomcat");
    ASSERT_FALSE(wrapper.Timer.isNull());
    EXPECT_EQ(wrapper.Timer->interval(), 12000);
}

// A job clicks only when its dialog holds exactly one button with its text,
// and only a dialog of its class and caption.
TEST_F(AutoClose, AJobClicksTheOneMatchingButtonOfItsOwnDialogOnly)
{
    struct Case {
        const char* Name;
        bool Thesaurus;
        const char* Caption;   // nullptr: the dialog's own
        const char* Extra;     // text of an added button, or nullptr
        bool Closed;
    };
    // As these cases show, a button matches when its text holds the job's text, ampersand
    // included. So "Cancel all" and "&Close all" make a second match and block the click, while
    // "Close" does not match. The spelling job also needs the caption "Spelling"; the thesaurus
    // job takes any caption.
    for (const Case& c : std::vector<Case>{
             {"spelling, one Cancel", false, nullptr, nullptr, true},
             {"spelling, two buttons holding Cancel", false, nullptr, "Cancel all", false},
             {"spelling under another caption", false, "Spell", nullptr, false},
             {"thesaurus under any caption", true, "Synonyms", nullptr, true},
             {"thesaurus, a second &Close", true, nullptr, "&Close all", false},
             {"thesaurus, a text without the ampersand", true, nullptr, "Close", true},
         }) {
        StandaloneDialog holder(backend, spellChecker, c.Thesaurus);
        QDialog& dialog = holder.Dialog();
        // Created with new because the job frees itself when done; the QPointer turns that into a
        // null the test can wait for.
        auto* job = c.Thesaurus ? new TEventHandler("TThesDialog", std::nullopt, "&Close", 50ms)
                                : new TEventHandler("TSpellDialog", QString("Spelling"), "Cancel", 50ms);
        QPointer<TEventHandler> alive(job);
        job->Start();
        if (c.Caption)
            dialog.setWindowTitle(c.Caption);
        if (c.Extra)
            new QPushButton(c.Extra, &dialog);
        dialog.show();
        ASSERT_TRUE(pltest::waitUntil([&] { return alive.isNull(); })) << c.Name;
        pltest::processEventsFor(50ms);
        // A closed dialog was rejected, and one left open keeps QDialog's default result, so both
        // read Rejected.
        EXPECT_EQ(!dialog.isVisible(), c.Closed) << c.Name;
        EXPECT_EQ(dialog.result(), QDialog::Rejected) << c.Name;
    }
}

// The user's own Close ends the run at once; the job, still counting 300 ms, must then free itself
// without touching a new thesaurus dialog shown before it fires.
TEST_F(AutoClose, AJobWhoseDialogTheUserClosedLeavesTheNextDialogAlone)
{
    TThesaurusWrapper wrapper(300ms);
    {
        OnDialog closeAtOnce("TThesDialog", [](QDialog* dialog) { Click(dialog, "CloseButton"); });
        EXPECT_EQ(wrapper.RunThesaurusDialog(thesaurus, "cat"), "");
    }
    StandaloneDialog next(backend, spellChecker, true);
    next.Dialog().show();
    ASSERT_TRUE(pltest::waitUntil([&] { return wrapper.Timer.isNull(); }));
    pltest::processEventsFor(100ms);
    EXPECT_TRUE(next.Dialog().isVisible());

    // A run that showed no dialog (nothing misspelled) leaves a later
    // spelling dialog alone too.
    QString text = "the cat";
    wrapper.RunSpellDialog(spellChecker, text);
    StandaloneDialog later(backend, spellChecker, false);
    later.Dialog().show();
    ASSERT_TRUE(pltest::waitUntil([&] { return wrapper.Timer.isNull(); }));
    pltest::processEventsFor(100ms);
    EXPECT_TRUE(later.Dialog().isVisible());
}

TEST_F(AutoClose, InputInTheDialogStartsTheCountAgain)
{
    const auto interval = 60s;
    // With 60 s on the timer, typing elsewhere after 300 ms must leave under 59750 ms, while
    // typing in the dialog's edit must restart the count above 59800 ms.
    TThesaurusWrapper wrapper(interval);
    QLineEdit elsewhere;
    elsewhere.show();
    OnDialog typing("TThesDialog", [&](QDialog* dialog) {
        QTimer* timer = wrapper.Timer;
        ASSERT_NE(timer, nullptr);
        pltest::processEventsFor(300ms);
        TypeInto(&elsewhere); // another window's input does not count
        EXPECT_LT(timer->remainingTime(), 60000 - 250);
        TypeInto(dialog->findChild<QLineEdit*>("ReplaceWithEdit"));
        EXPECT_GT(timer->remainingTime(), 60000 - 200);
        Click(dialog, "CloseButton");
    });
    EXPECT_EQ(wrapper.RunThesaurusDialog(thesaurus, "cat"), "");
    EXPECT_EQ(typing.Count(), 1);
}

} // namespace
