/*
 * Tests the spell-check session, the spell, thesaurus and setup dialogs, and which dictionary rows
 * are offered, all over a fake spell back end loaded with English word and thesaurus files. The
 * fixture lets the thesaurus find words by their stem through the spell checker and collects the
 * end-of-check messages in `messages` instead of showing a box. Each dialog test registers an
 * OnDialog handler by class name before the call that opens the dialog; the handler reads and
 * clicks named child widgets through Child and Click. The personal word list is kept in words.txt
 * inside a temporary folder.
 */
#include "PLSpellDialogs.h"

#include "SpellDialogSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using namespace spelltest;
using pl::app::TPLSpellChecker;
using pl::app::TPLThesaurus;
using pl::app::TSpellCheckSession;

class SpellDialogs : public ::testing::Test {
protected:
    SpellDialogs()
    {
        EXPECT_TRUE(spellChecker.SetMainDictionary(EnglishFiles()));
        EXPECT_TRUE(thesaurus.Open(EnglishThesaurus()));
        thesaurus.SetStemSource(&spellChecker);
        // Messages are gathered here, so the tests can compare exactly which ones a check
        // produced.
        spellChecker.SetMessagePresenter([this](const QString& message) { messages << message; });
    }
    template <class W>
    static W* Child(QDialog* dialog, const char* name)
    {
        W* widget = dialog->findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    static void Click(QDialog* dialog, const char* name) { Child<QPushButton>(dialog, name)->click(); }

    pltest::TempDir dir;
    std::shared_ptr<spell::FakeSpellBackend> backend = MakeBackend();
    // The personal word file, read back by the setup dialog test.
    TPLSpellChecker spellChecker{backend, dir / "words.txt"};
    TPLThesaurus thesaurus{backend};
    QStringList messages;
    Watchdog watchdog;
};

TEST_F(SpellDialogs, EachChoiceActsOnTheTextAndTheWordListsAsNamed)
{
    struct Case {
        const char* Name;
        std::function<void(TSpellCheckSession&)> Choices;
        QString Expected;
        std::vector<std::string> Personal;
    };
    // "teh" and "caat" each appear twice, so each choice can be seen acting on one occurrence or
    // on all of them.
    const QString text = "teh caat sat on teh mat caat";
    const std::vector<Case> cases = {
        {"Change changes this one", [](auto& s) { s.Change("the"); }, "the caat sat on teh mat caat", {}},
        {"Change All changes the later ones too",
         [](auto& s) {
             s.Ignore();         // teh
             s.ChangeAll("cat"); // caat, and the last caat when it is reached
             s.Ignore();         // the second teh
         },
         "teh cat sat on teh mat cat", {}},
        {"Ignore skips this one", [](auto& s) { s.Ignore(); s.Ignore(); s.Change("the"); },
         "teh caat sat on the mat caat", {}},
        {"Ignore All skips every one", [](auto& s) { s.IgnoreAll(); s.Change("cat"); }, "teh cat sat on teh mat caat", {}},
        {"Add keeps the word", [](auto& s) { s.Ignore(); s.Add(); s.Change("the"); }, "teh caat sat on the mat caat", {"caat"}},
    };
    // Each case gets its own checker and folder, so a word added in one case is not known in the
    // next.
    for (const Case& c : cases) {
        pltest::TempDir own;
        TPLSpellChecker checker(MakeBackend(), own / "words.txt");
        ASSERT_TRUE(checker.SetMainDictionary(EnglishFiles()));
        TSpellCheckSession session(checker.Checker(), text);
        // The session stops at each misspelling in turn: teh, caat, teh, caat. In the Add case,
        // Ignore passes the first teh and Add keeps caat, so the second caat is no longer a stop
        // and Change lands on the second teh.
        c.Choices(session);
        EXPECT_EQ(session.Text(), c.Expected) << c.Name;
        EXPECT_EQ(checker.Checker().PersonalWords(), c.Personal) << c.Name;
    }

    // The word's place is in UTF-16 units, after a correction too.
    TSpellCheckSession session(spellChecker.Checker(), "ça teh");
    EXPECT_EQ(session.Word(), "ça");
    session.Ignore();
    // "ça" takes two UTF-16 units and the space a third, so the next word, "teh", starts at 3.
    EXPECT_EQ(session.WordStart(), 3);
    EXPECT_EQ(session.Suggestions(), (QStringList{"the", "ten"}));
}

TEST_F(SpellDialogs, TheSpellDialogCorrectsTheTextAndCancelKeepsTheCorrections)
{
    // Runs when a dialog of class TSpellDialog opens during CheckInteractive.
    OnDialog driver("TSpellDialog", [&](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Spelling");
        EXPECT_STREQ(dialog->metaObject()->className(), "pl::app::TSpellDialog");
        EXPECT_EQ(Child<QLineEdit>(dialog, "NotInDictionaryEdit")->text(), "teh");
        EXPECT_EQ(Child<QLineEdit>(dialog, "ChangeToEdit")->text(), "the");
        // Applies the proposed "the" and moves on to "caat".
        Click(dialog, "ChangeButton");
        EXPECT_EQ(Child<QLineEdit>(dialog, "NotInDictionaryEdit")->text(), "caat");
        auto* suggestions = Child<QListWidget>(dialog, "SuggestionsList");
        ASSERT_EQ(suggestions->count(), 2);
        // Choosing a suggestion copies it into the change-to field.
        suggestions->setCurrentRow(1);
        EXPECT_EQ(Child<QLineEdit>(dialog, "ChangeToEdit")->text(), "coat");
        // The check stops here, but the "the" already applied stays in the result, as the expected
        // "the caat" shows.
        Click(dialog, "CancelButton");
    });
    EXPECT_EQ(spellChecker.CheckInteractive("teh caat"), "the caat");
    EXPECT_EQ(driver.Count(), 1);
    EXPECT_TRUE(messages.isEmpty()); // a cancelled check has no end box
}

TEST_F(SpellDialogs, TheEndOfCheckBoxAppearsOnlyWhenSwitchedOn)
{
    // A different unknown word in each round, because Add puts the first round's word into the
    // personal list and it would no longer be flagged.
    for (bool on : {true, false}) {
        messages.clear();
        spellChecker.SetEndOfCheckMessage(on);
        OnDialog driver("TSpellDialog", [&](QDialog* dialog) {
            Click(dialog, "AddButton");
            Click(dialog, "ChangeAllButton");
        });
        const QString word = on ? "zork" : "blorp";
        EXPECT_EQ(spellChecker.CheckInteractive(word + " teh cat teh"), word + " the cat the");
        EXPECT_EQ(messages, on ? QStringList{"The spelling check is complete."} : QStringList{}) << on;
    }
    // A text without misspellings shows no dialog, only the box.
    messages.clear();
    spellChecker.SetEndOfCheckMessage(true);
    // Nothing misspelt: no dialog opens, yet the end message still comes when it is switched on.
    EXPECT_EQ(spellChecker.CheckInteractive("the cat"), "the cat");
    EXPECT_EQ(messages.size(), 1);
    // "zork" is still in the personal list from the loop, so only "teh" and "caat" count, with the
    // punctuation ignored.
    EXPECT_TRUE(spellChecker.Checker().Check("zork"));
    EXPECT_EQ(spellChecker.CountMisspellings("zork teh, caat!"), 2);
}

TEST_F(SpellDialogs, TheThesaurusDialogReplacesWithTheChosenSynonymOrClosesEmpty)
{
    OnDialog replace("TThesDialog", [&](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Thesaurus");
        auto* meanings = Child<QListWidget>(dialog, "MeaningsList");
        auto* synonyms = Child<QListWidget>(dialog, "SynonymsList");
        auto* replaceWith = Child<QLineEdit>(dialog, "ReplaceWithEdit");
        EXPECT_EQ(Child<QComboBox>(dialog, "LookedUpCombo")->currentText(), "cats"); // found by its stem "cat"
        ASSERT_EQ(meanings->count(), 2);
        EXPECT_EQ(synonyms->item(1)->text(), "tomcat");
        EXPECT_EQ(replaceWith->text(), "feline");
        // Look up a synonym, come back, choose the second meaning.
        Click(dialog, "LookupButton");
        EXPECT_EQ(Child<QComboBox>(dialog, "LookedUpCombo")->currentText(), "feline");
        EXPECT_EQ(synonyms->item(0)->text(), "catlike");
        EXPECT_TRUE(Child<QPushButton>(dialog, "PreviousButton")->isEnabled());
        Click(dialog, "PreviousButton");
        meanings->setCurrentRow(1);
        EXPECT_EQ(replaceWith->text(), "vomit");
        synonyms->setCurrentRow(1);
        // Setting the current row does not emit itemClicked, so the test emits it itself to stand
        // for the user's click.
        emit synonyms->itemClicked(synonyms->currentItem());
        EXPECT_EQ(replaceWith->text(), "puke");
        Click(dialog, "ReplaceButton");
    });
    // LookUp answers the text chosen with Replace.
    EXPECT_EQ(thesaurus.LookUp("cats"), "puke");

    OnDialog close("TThesDialog", [&](QDialog* dialog) {
        // "dog" has no meanings: the label shows, the word itself is offered, and Close makes
        // LookUp answer an empty string.
        EXPECT_FALSE(Child<QLabel>(dialog, "NoMeaningsLabel")->isHidden());
        EXPECT_EQ(Child<QLineEdit>(dialog, "ReplaceWithEdit")->text(), "dog");
        Click(dialog, "CloseButton");
    });
    EXPECT_EQ(thesaurus.LookUp("dog"), "");
}

TEST(ThesaurusEntryWord, TheNotesOfTheThesaurusFilesAreNotPartOfTheWord)
{
    const struct {
        const char* entry;
        const char* word;
    } cases[] = {
        // The notes the English, German, French and Russian files add.
        {"blessed (similar term)", "blessed"},
        {"happiness (related term)", "happiness"},
        {"feeling (generic term)", "feeling"},
        {"unhappy (antonym)", "unhappy"},
        {"Valuta (fachspr.) ", "Valuta"},
        {"Kohle (ugs., fig.)", "Kohle"},
        {"Währung (Hauptform) ", "Währung"},
        {"flic (familier)", "flic"},
        {"актриса (жен.)", "актриса"},
        {"бояться (кого) (прост.)", "бояться"},
        // Brackets that belong to the entry stay.
        {"(sich) freuen", "(sich) freuen"},
        {"und viele(s) andere mehr", "und viele(s) andere mehr"},
        {"(Jahreszahl)", "(Jahreszahl)"},
        {"live birth", "live birth"},
        {"  glad ", "glad"},
    };
    // Trailing bracketed notes and the spaces around them are dropped, more than one if present;
    // brackets at the start or inside the entry, or an entry that is only a bracket, stay.
    for (const auto& c : cases)
        EXPECT_EQ(pl::app::ThesaurusEntryWord(QString::fromUtf8(c.entry)).toStdString(), c.word) << c.entry;
}

TEST_F(SpellDialogs, TheThesaurusTypesTheEntryWithoutItsNote)
{
    // The first synonym as offered, a click, and a double click that replaces.
    OnDialog replace("TThesDialog", [&](QDialog* dialog) {
        auto* synonyms = Child<QListWidget>(dialog, "SynonymsList");
        auto* replaceWith = Child<QLineEdit>(dialog, "ReplaceWithEdit");
        // The list shows the entry with its note, while the replace field gets the word alone.
        EXPECT_EQ(synonyms->item(0)->text(), "felicitous (similar term)");
        EXPECT_EQ(replaceWith->text(), "felicitous");
        synonyms->setCurrentRow(2);
        emit synonyms->itemClicked(synonyms->currentItem());
        EXPECT_EQ(replaceWith->text(), "unhappy");
        synonyms->setCurrentRow(1);
        // A double click replaces at once with that row's word, so LookUp answers "glad".
        emit synonyms->itemDoubleClicked(synonyms->currentItem());
    });
    EXPECT_EQ(thesaurus.LookUp("happy"), "glad");
}

TEST_F(SpellDialogs, TheSetupDialogShowsTheDictionariesAndEditsThePersonalList)
{
    // The only personal word when the dialog opens, and the one it deletes.
    spellChecker.Checker().AddToPersonal("zork");
    OnDialog edit("TSpellSetupDialog", [&](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Spell check setup");
        auto* dictionaries = Child<QListWidget>(dialog, "DictionariesList");
        ASSERT_EQ(dictionaries->count(), 1);
        EXPECT_EQ(dictionaries->item(0)->text(), "en_XX");
        auto* words = Child<QListWidget>(dialog, "WordsList");
        ASSERT_EQ(words->count(), 1);
        // The spaces around the typed word are trimmed before it is added.
        Child<QLineEdit>(dialog, "NewWordEdit")->setText(" blorp ");
        Click(dialog, "AddWordButton");
        words->setCurrentRow(0);
        Click(dialog, "DeleteWordButton");
        Click(dialog, "OKButton");
    });
    spellChecker.Setup();
    EXPECT_EQ(spellChecker.Checker().PersonalWords(), std::vector<std::string>{"blorp"});
    EXPECT_FALSE(spellChecker.Checker().Check("zork"));
    // OK rewrites the personal word file as well as the list in memory.
    EXPECT_EQ(pltest::readFile(dir / "words.txt"), "blorp\n");

    OnDialog cancel("TSpellSetupDialog", [&](QDialog* dialog) {
        Click(dialog, "DeleteWordButton"); // nothing chosen: nothing happens
        Child<QListWidget>(dialog, "WordsList")->setCurrentRow(0);
        Click(dialog, "DeleteWordButton");
        // Cancel drops the deletion, so "blorp" stays.
        Click(dialog, "CancelButton");
    });
    spellChecker.Setup();
    EXPECT_EQ(spellChecker.Checker().PersonalWords(), std::vector<std::string>{"blorp"});
}

TEST_F(SpellDialogs, RowsWithoutFilesOfferNothing)
{
    // Empty en_US files in a folder made the only search path, and the back end is given an en_US
    // dictionary copied from en_XX so that loading works.
    pltest::TempDir folders;
    pltest::writeFile(folders / "en_US.aff", "");
    pltest::writeFile(folders / "en_US.dic", "");
    spell::SetSearchFolders({folders.path()}, {folders.path()});
    backend->Dictionaries["en_US"] = backend->Dictionaries["en_XX"];
    // Row 0 has files; row 2 has none; row 16 is past the last language row. The thesaurus is not
    // offered for row 0 as the folder has no thesaurus files.
    EXPECT_TRUE(TPLSpellChecker::OffersDictionary(0));
    EXPECT_FALSE(TPLSpellChecker::OffersDictionary(2));
    EXPECT_FALSE(TPLSpellChecker::OffersDictionary(16));
    EXPECT_FALSE(TPLThesaurus::Offered(0));
    EXPECT_TRUE(spellChecker.SetMainDictionary(0));
    EXPECT_FALSE(spellChecker.AddMainDictionary(2));
    EXPECT_TRUE(spellChecker.AddMainDictionary(15)); // the same files: not twice
    EXPECT_EQ(spellChecker.MainDictionaries(), QStringList{"en_US"});
    EXPECT_FALSE(thesaurus.SetLanguage(0));
    EXPECT_FALSE(thesaurus.IsOpen());
    // Restores the search folders so later tests see the usual ones.
    spell::ResetSearchFolders();
}

} // namespace
