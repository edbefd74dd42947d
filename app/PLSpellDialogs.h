#pragma once

// The spelling dialog, the thesaurus dialog and the spell-check setup, with
// what they decide kept in plain classes that tests drive without a screen.
// The dialogs' class names and captions are what the auto-close of
// PLWrapThesaurus looks for.

#include "spell/Spell.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace pl::app {

// One interactive check of a text: where the next misspelling is and what
// the user's choices do to the text and the word lists.
class TSpellCheckSession {
public:
    TSpellCheckSession(platform::spell::SpellChecker& checker, const QString& text);

    // True when no misspelling is left after the current position.
    bool Done() const { return !current_; }
    QString Word() const;
    // The text with every correction made so far.
    QString Text() const { return QString::fromStdString(text_); }
    // The misspelled word's place in Text(), in UTF-16 units.
    int WordStart() const;
    int WordLength() const;
    QStringList Suggestions() const;

    // Each moves on to the next misspelling.
    void Ignore();
    void IgnoreAll();
    void Change(const QString& replacement);
    // Also changes every later occurrence of the word.
    void ChangeAll(const QString& replacement);
    // Adds the word to the personal word list.
    void Add();

private:
    void Advance(std::size_t from);
    void Replace(const platform::spell::WordSpan& span, const std::string& replacement);

    platform::spell::SpellChecker& checker_;
    std::string text_;
    std::optional<platform::spell::WordSpan> current_;
    std::set<std::string> ignored_;
    std::map<std::string, std::string> changeAll_;
};

class TSpellDialog : public QDialog {
    Q_OBJECT
public:
    // The dialog works on the session; the caller reads its text afterwards.
    // It accepts when no misspelling is left and rejects on Cancel; the
    // corrections made before stay in the session either way.
    explicit TSpellDialog(TSpellCheckSession& session, QWidget* parent = nullptr);

    QLineEdit* ContextEdit;
    QLineEdit* NotInDictionaryEdit;
    QLineEdit* ChangeToEdit;
    QListWidget* SuggestionsList;
    QPushButton* IgnoreButton;
    QPushButton* IgnoreAllButton;
    QPushButton* ChangeButton;
    QPushButton* ChangeAllButton;
    QPushButton* AddButton;
    QPushButton* CancelButton;

private:
    void ShowCurrent();
    void Next();
    void IgnoreButtonClick();
    void IgnoreAllButtonClick();
    void ChangeButtonClick();
    void ChangeAllButtonClick();
    void AddButtonClick();
    void CancelButtonClick();
    void SuggestionsListClick();

    TSpellCheckSession& session_;
};

// The word of a thesaurus entry without the notes the thesaurus files add
// after it in brackets ("blessed (similar term)", "Valuta (fachspr.) "):
// what is typed for it and looked up. An entry that is nothing but a note
// stays as it is.
QString ThesaurusEntryWord(const QString& entry);

// One look-up in the thesaurus: the word looked up, its meanings, the words
// looked up before it.
class TThesaurusSession {
public:
    TThesaurusSession(const platform::spell::Thesaurus& thesaurus,
                      const platform::spell::SpellChecker* stems, const QString& word);

    QString LookedUp() const { return lookedUp_; }
    const std::vector<platform::spell::Meaning>& Meanings() const { return meanings_; }
    QStringList Definitions() const;
    QStringList Synonyms(int meaning) const;
    // The words looked up before, latest first.
    QStringList History() const;

    void LookUp(const QString& word);
    bool CanGoBack() const { return !history_.empty(); }
    void Previous();

private:
    void Load(const QString& word);

    const platform::spell::Thesaurus& thesaurus_;
    const platform::spell::SpellChecker* stems_;
    QString lookedUp_;
    std::vector<platform::spell::Meaning> meanings_;
    std::vector<QString> history_;
};

class TThesDialog : public QDialog {
    Q_OBJECT
public:
    // Accepts on Replace (Result() is the chosen word) and rejects on Close.
    explicit TThesDialog(TThesaurusSession& session, QWidget* parent = nullptr);

    QString Result() const { return result_; }

    QComboBox* LookedUpCombo;
    QListWidget* MeaningsList;
    QListWidget* SynonymsList;
    QLineEdit* ReplaceWithEdit;
    QLabel* NoMeaningsLabel;
    QPushButton* PreviousButton;
    QPushButton* LookupButton;
    QPushButton* ReplaceButton;
    QPushButton* CloseButton;

private:
    void ShowSession();
    void MeaningsListClick();
    void SynonymsListClick();
    void SynonymsListDblClick();
    void LookedUpComboChange();
    void PreviousButtonClick();
    void LookupButtonClick();
    void ReplaceButtonClick();

    TThesaurusSession& session_;
    QString result_;
    bool showing_ = false;
};

// The spell checker's configuration: the dictionaries in use and the
// personal word list, which OK writes.
class TSpellSetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSpellSetupDialog(platform::spell::SpellChecker& checker, QWidget* parent = nullptr);

    QListWidget* DictionariesList;
    QListWidget* WordsList;
    QLineEdit* NewWordEdit;
    QPushButton* AddWordButton;
    QPushButton* DeleteWordButton;
    QPushButton* OKButton;
    QPushButton* CancelButton;

private:
    void AddWordButtonClick();
    void DeleteWordButtonClick();
    void OKButtonClick();

    platform::spell::SpellChecker& checker_;
};

} // namespace pl::app
