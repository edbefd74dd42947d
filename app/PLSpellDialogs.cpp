/*
 * Drives the spelling and thesaurus dialogs through session objects that hold their state.
 * TSpellCheckSession keeps the text as UTF-8 and a current misspelling found by Advance; each user
 * choice edits the text or the session's ignore and change-all sets and then moves on, and
 * TSpellDialog redraws or accepts after every step. TThesaurusSession holds the looked-up word,
 * its meanings and a history stack that TThesDialog shows and walks back. TSpellSetupDialog edits
 * a copy of the personal word list and writes it to the checker only on OK.
 */
#include "PLSpellDialogs.h"

#include "PLApplication.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace pl::app {

namespace spell = platform::spell;

namespace {

// Turning autoDefault off means a focused button does not take over Enter; Enter goes only to the
// button each dialog marks as default.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

// Returns the widget so that creating and naming fit in one expression.
template <class W>
W* Named(W* widget, const char* name)
{
    widget->setObjectName(name);
    return widget;
}

// UTF-16 length of the first `bytes` bytes of a UTF-8 text.
int Utf16Length(const std::string& text, std::size_t bytes)
{
    // The checker's offsets count UTF-8 bytes, while QLineEdit positions count UTF-16 units. For
    // example, in "café tst" the word "tst" starts at byte 6 but at UTF-16 position 5, since é
    // takes two bytes and one unit.
    return static_cast<int>(QString::fromUtf8(text.data(), static_cast<qsizetype>(bytes)).size());
}

} // namespace

// ---------------------------------------------------------------------------

TSpellCheckSession::TSpellCheckSession(spell::SpellChecker& checker, const QString& text)
    : checker_(checker), text_(text.toStdString())
{
    // Looking for the first misspelling here lets the caller decide, before any dialog exists,
    // whether there is anything to show.
    Advance(0);
}

QString TSpellCheckSession::Word() const
{
    if (!current_)
        return {};
    return QString::fromStdString(text_.substr(current_->Offset, current_->Length));
}

int TSpellCheckSession::WordStart() const
{
    // Answers -1 when there is no current word; ShowCurrent tests for this before selecting.
    return current_ ? Utf16Length(text_, current_->Offset) : -1;
}

int TSpellCheckSession::WordLength() const
{
    // The length is the difference of two prefix lengths, so a two-byte é counts as one unit.
    return current_ ? Utf16Length(text_, current_->Offset + current_->Length) - WordStart() : 0;
}

QStringList TSpellCheckSession::Suggestions() const
{
    QStringList list;
    if (current_)
        for (const std::string& suggestion : checker_.Suggest(Word().toStdString()))
            list << QString::fromStdString(suggestion);
    return list;
}

// Finds the next misspelling at or after `from`; words the user asked to
// change everywhere are changed on the way.
void TSpellCheckSession::Advance(std::size_t from)
{
    // Cleared first, so current_ stays empty when the search finds nothing.
    current_.reset();
    while (true) {
        std::optional<spell::WordSpan> found;
        // The whole text is split again on each pass because a replacement shifts the offsets;
        // spans starting before from are passed over.
        for (const spell::WordSpan& span : checker_.SplitWords(text_)) {
            if (span.Offset < from)
                continue;
            const std::string word = text_.substr(span.Offset, span.Length);
            // A word is passed over when ignored, or when it spells correctly and has no
            // change-all rule; a word with a rule stops the search even if it is spelled
            // correctly.
            if (ignored_.count(word) || (!changeAll_.count(word) && checker_.Check(word)))
                continue;
            found = span;
            break;
        }
        if (!found)
            return;
        const std::string word = text_.substr(found->Offset, found->Length);
        auto change = changeAll_.find(word);
        if (change == changeAll_.end()) {
            current_ = found;
            return;
        }
        // Example: in "teh cat teh" with the rule teh→the, the first match at 0 is replaced and
        // the search resumes at 3; the next pass finds byte 8, replaces it and resumes at 11, then
        // finds nothing.
        Replace(*found, change->second);
        from = found->Offset + change->second.size();
    }
}

void TSpellCheckSession::Replace(const spell::WordSpan& span, const std::string& replacement)
{
    // Offset and length are byte positions in the UTF-8 text.
    text_.replace(span.Offset, span.Length, replacement);
}

void TSpellCheckSession::Ignore()
{
    // Skips only this occurrence; later ones are stopped at again.
    if (current_)
        Advance(current_->Offset + current_->Length);
}

void TSpellCheckSession::IgnoreAll()
{
    if (!current_)
        return;
    // Recorded for this session, so Advance passes over every later occurrence.
    ignored_.insert(Word().toStdString());
    Advance(current_->Offset + current_->Length);
}

void TSpellCheckSession::Change(const QString& replacement)
{
    if (!current_)
        return;
    const std::string with = replacement.toStdString();
    // The check resumes just past the replacement, so the new word is not checked. For example,
    // "teh" at 4 changed to "the" resumes at 7.
    const spell::WordSpan span = *current_;
    Replace(span, with);
    Advance(span.Offset + with.size());
}

void TSpellCheckSession::ChangeAll(const QString& replacement)
{
    if (!current_)
        return;
    const std::string word = Word().toStdString();
    const std::string with = replacement.toStdString();
    // An unchanged word gets no rule, so its later occurrences are still judged by the checker.
    if (word != with)
        changeAll_[word] = with;
    // Change handles this occurrence; the rule handles later ones through Advance.
    Change(replacement);
}

void TSpellCheckSession::Add()
{
    if (!current_)
        return;
    const spell::WordSpan span = *current_;
    // The word goes to the checker's personal list, and the check resumes after it.
    checker_.AddToPersonal(Word().toStdString());
    Advance(span.Offset + span.Length);
}

// ---------------------------------------------------------------------------

TSpellDialog::TSpellDialog(TSpellCheckSession& session, QWidget* parent) : QDialog(parent), session_(session)
{
    setObjectName("TSpellDialog");
    setWindowTitle("Spelling");
    setModal(true);

    ContextEdit = Named(new QLineEdit(this), "ContextEdit");
    ContextEdit->setReadOnly(true);
    NotInDictionaryEdit = Named(new QLineEdit(this), "NotInDictionaryEdit");
    NotInDictionaryEdit->setReadOnly(true);
    ChangeToEdit = Named(new QLineEdit(this), "ChangeToEdit");
    SuggestionsList = Named(new QListWidget(this), "SuggestionsList");
    IgnoreButton = MakeButton(this, "IgnoreButton", "Ignore");
    IgnoreAllButton = MakeButton(this, "IgnoreAllButton", "Ignore All");
    ChangeButton = MakeButton(this, "ChangeButton", "Change");
    ChangeAllButton = MakeButton(this, "ChangeAllButton", "Change All");
    AddButton = MakeButton(this, "AddButton", "Add");
    CancelButton = MakeButton(this, "CancelButton", "Cancel");
    // Enter applies the text in ChangeToEdit.
    ChangeButton->setDefault(true);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel("Not in dictionary:", this), 0, 0);
    fields->addWidget(NotInDictionaryEdit, 0, 1);
    fields->addWidget(new QLabel("Change to:", this), 1, 0);
    fields->addWidget(ChangeToEdit, 1, 1);
    fields->addWidget(new QLabel("Suggestions:", this), 2, 0, Qt::AlignTop);
    fields->addWidget(SuggestionsList, 2, 1);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {IgnoreButton, IgnoreAllButton, ChangeButton, ChangeAllButton, AddButton, CancelButton})
        buttons->addWidget(button);
    buttons->addStretch();
    auto* columns = new QHBoxLayout;
    columns->addLayout(fields, 1);
    columns->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ContextEdit);
    layout->addLayout(columns);

    connect(IgnoreButton, &QPushButton::clicked, this, Guarded([this] { IgnoreButtonClick(); }));
    connect(IgnoreAllButton, &QPushButton::clicked, this, Guarded([this] { IgnoreAllButtonClick(); }));
    connect(ChangeButton, &QPushButton::clicked, this, Guarded([this] { ChangeButtonClick(); }));
    connect(ChangeAllButton, &QPushButton::clicked, this, Guarded([this] { ChangeAllButtonClick(); }));
    connect(AddButton, &QPushButton::clicked, this, Guarded([this] { AddButtonClick(); }));
    connect(CancelButton, &QPushButton::clicked, this, Guarded([this] { CancelButtonClick(); }));
    connect(SuggestionsList, &QListWidget::itemClicked, this, Guarded([this] { SuggestionsListClick(); }));
    // Also follows keyboard moves in the list; ShowCurrent blocks these signals while it refills
    // the list.
    connect(SuggestionsList, &QListWidget::currentItemChanged, this, Guarded([this] { SuggestionsListClick(); }));
    // A double click changes to the clicked suggestion, which the click handler has just copied
    // into ChangeToEdit.
    connect(SuggestionsList, &QListWidget::itemDoubleClicked, this, Guarded([this] { ChangeButtonClick(); }));
    // Shows the session's current misspelling; CheckInteractive makes this dialog only when there
    // is one.
    ShowCurrent();
}

void TSpellDialog::ShowCurrent()
{
    ContextEdit->setText(session_.Text());
    NotInDictionaryEdit->setText(session_.Word());
    const QStringList suggestions = session_.Suggestions();
    // Signals are blocked so that refilling the list does not run SuggestionsListClick;
    // ChangeToEdit is set once, below.
    SuggestionsList->blockSignals(true);
    SuggestionsList->clear();
    SuggestionsList->addItems(suggestions);
    if (!suggestions.isEmpty())
        SuggestionsList->setCurrentRow(0);
    SuggestionsList->blockSignals(false);
    // With no suggestions, the misspelt word itself is offered, so Change without editing keeps
    // it.
    ChangeToEdit->setText(suggestions.isEmpty() ? session_.Word() : suggestions.front());
    // Highlights the word inside the context line, using UTF-16 positions.
    if (session_.WordStart() >= 0)
        ContextEdit->setSelection(session_.WordStart(), session_.WordLength());
}

// After each choice: the next misspelling, or the end of the check.
void TSpellDialog::Next()
{
    // Accepting when the check is done is what CheckInteractive takes as finished, which allows
    // the end-of-check box.
    if (session_.Done())
        accept();
    else
        ShowCurrent();
}

void TSpellDialog::IgnoreButtonClick()
{
    session_.Ignore();
    Next();
}

void TSpellDialog::IgnoreAllButtonClick()
{
    session_.IgnoreAll();
    Next();
}

void TSpellDialog::ChangeButtonClick()
{
    session_.Change(ChangeToEdit->text());
    Next();
}

void TSpellDialog::ChangeAllButtonClick()
{
    session_.ChangeAll(ChangeToEdit->text());
    Next();
}

void TSpellDialog::AddButtonClick()
{
    session_.Add();
    Next();
}

// The corrections made so far stay in the session.
void TSpellDialog::CancelButtonClick()
{
    // CheckInteractive still returns the session's text, so earlier changes survive.
    reject();
}

void TSpellDialog::SuggestionsListClick()
{
    // currentItem is null after the list is cleared.
    if (QListWidgetItem* item = SuggestionsList->currentItem())
        ChangeToEdit->setText(item->text());
}

// ---------------------------------------------------------------------------

TThesaurusSession::TThesaurusSession(const spell::Thesaurus& thesaurus, const spell::SpellChecker* stems,
                                     const QString& word)
    : thesaurus_(thesaurus), stems_(stems)
{
    // The word is trimmed so that surrounding blanks do not spoil the lookup.
    Load(word.trimmed());
}

void TThesaurusSession::Load(const QString& word)
{
    lookedUp_ = word;
    // Load leaves the history alone; LookUp and Previous manage it.
    meanings_ = thesaurus_.LookUp(word.toStdString(), stems_);
}

QStringList TThesaurusSession::Definitions() const
{
    QStringList list;
    for (const spell::Meaning& meaning : meanings_)
        list << QString::fromStdString(meaning.Definition);
    return list;
}

QStringList TThesaurusSession::Synonyms(int meaning) const
{
    QStringList list;
    // A row outside the meanings, such as -1 for no selection, answers an empty list.
    if (meaning < 0 || meaning >= static_cast<int>(meanings_.size()))
        return list;
    for (const std::string& synonym : meanings_[static_cast<std::size_t>(meaning)].Synonyms)
        list << QString::fromStdString(synonym);
    return list;
}

QStringList TThesaurusSession::History() const
{
    QStringList list;
    // The history is pushed at the back, so walking it in reverse lists the newest word first;
    // ShowSession places this list after the current word.
    for (auto word = history_.rbegin(); word != history_.rend(); ++word)
        list << *word;
    return list;
}

void TThesaurusSession::LookUp(const QString& word)
{
    const QString clean = word.trimmed();
    // An empty word, or the one already shown, changes nothing, so the history gains no duplicate
    // of the current word.
    if (clean.isEmpty() || clean == lookedUp_)
        return;
    // The word being left joins the history before the new one is loaded.
    history_.push_back(lookedUp_);
    Load(clean);
}

void TThesaurusSession::Previous()
{
    if (history_.empty())
        return;
    // The word is copied before pop_back, since back() refers into the vector.
    const QString word = history_.back();
    history_.pop_back();
    Load(word);
}

// Examples: "house (building)" becomes "house" and "word (a) (b)" becomes "word", while "viele(s)"
// and "(sich)" stay whole. Here open <= 0 covers both a missing "(" (-1) and one at the start.
QString ThesaurusEntryWord(const QString& entry)
{
    QString word = entry.trimmed();
    // A note is a bracketed group at the end, after a blank; "viele(s)" and
    // a leading "(sich) ..." belong to the word.
    while (word.endsWith(u')')) {
        const qsizetype open = word.lastIndexOf(u'(');
        if (open <= 0 || !word.at(open - 1).isSpace())
            break;
        const QString rest = word.left(open).trimmed();
        if (rest.isEmpty())
            break;
        word = rest;
    }
    return word;
}

// ---------------------------------------------------------------------------

TThesDialog::TThesDialog(TThesaurusSession& session, QWidget* parent) : QDialog(parent), session_(session)
{
    setObjectName("TThesDialog");
    setWindowTitle("Thesaurus");
    setModal(true);

    LookedUpCombo = Named(new QComboBox(this), "LookedUpCombo");
    MeaningsList = Named(new QListWidget(this), "MeaningsList");
    SynonymsList = Named(new QListWidget(this), "SynonymsList");
    ReplaceWithEdit = Named(new QLineEdit(this), "ReplaceWithEdit");
    NoMeaningsLabel = Named(new QLabel("No meanings found.", this), "NoMeaningsLabel");
    PreviousButton = MakeButton(this, "PreviousButton", "Previous");
    LookupButton = MakeButton(this, "LookupButton", "Lookup");
    ReplaceButton = MakeButton(this, "ReplaceButton", "Replace");
    CloseButton = MakeButton(this, "CloseButton", "&Close");
    // Enter replaces with the text in ReplaceWithEdit.
    ReplaceButton->setDefault(true);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel("Looked up:", this), 0, 0);
    fields->addWidget(new QLabel("Replace with:", this), 0, 1);
    fields->addWidget(LookedUpCombo, 1, 0);
    fields->addWidget(ReplaceWithEdit, 1, 1);
    fields->addWidget(new QLabel("Meanings:", this), 2, 0);
    fields->addWidget(new QLabel("Synonyms:", this), 2, 1);
    fields->addWidget(MeaningsList, 3, 0);
    fields->addWidget(SynonymsList, 3, 1);
    fields->addWidget(NoMeaningsLabel, 4, 0, 1, 2);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {ReplaceButton, LookupButton, PreviousButton, CloseButton})
        buttons->addWidget(button);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(fields, 1);
    layout->addLayout(buttons);

    connect(MeaningsList, &QListWidget::currentRowChanged, this, Guarded([this] { MeaningsListClick(); }));
    connect(SynonymsList, &QListWidget::itemClicked, this, Guarded([this] { SynonymsListClick(); }));
    connect(SynonymsList, &QListWidget::itemDoubleClicked, this, Guarded([this] { SynonymsListDblClick(); }));
    // activated fires only on a user's choice, not on the setCurrentIndex in ShowSession.
    connect(LookedUpCombo, &QComboBox::activated, this, Guarded([this] { LookedUpComboChange(); }));
    connect(PreviousButton, &QPushButton::clicked, this, Guarded([this] { PreviousButtonClick(); }));
    connect(LookupButton, &QPushButton::clicked, this, Guarded([this] { LookupButtonClick(); }));
    connect(ReplaceButton, &QPushButton::clicked, this, Guarded([this] { ReplaceButtonClick(); }));
    // Closing rejects, so TPLThesaurus::LookUp answers an empty text.
    connect(CloseButton, &QPushButton::clicked, this, Guarded([this] { reject(); }));
    ShowSession();
}

void TThesDialog::ShowSession()
{
    // showing_ makes MeaningsListClick ignore the row changes that clearing and refilling the
    // lists send.
    showing_ = true;
    LookedUpCombo->clear();
    LookedUpCombo->addItem(session_.LookedUp());
    LookedUpCombo->addItems(session_.History());
    LookedUpCombo->setCurrentIndex(0);
    MeaningsList->clear();
    MeaningsList->addItems(session_.Definitions());
    SynonymsList->clear();
    NoMeaningsLabel->setVisible(session_.Meanings().empty());
    PreviousButton->setEnabled(session_.CanGoBack());
    showing_ = false;
    // The looked-up word is the default replacement until a meaning's synonyms supply one.
    ReplaceWithEdit->setText(session_.LookedUp());
    // Selecting row 0 fires MeaningsListClick through the signal; the direct call after it covers
    // a row that did not change. With no meanings the current row is negative and that call
    // returns at once, keeping the looked-up word.
    if (MeaningsList->count() > 0)
        MeaningsList->setCurrentRow(0);
    MeaningsListClick();
}

// The synonyms of the chosen meaning; the first is offered as replacement.
void TThesDialog::MeaningsListClick()
{
    if (showing_ || MeaningsList->currentRow() < 0)
        return;
    const QStringList synonyms = session_.Synonyms(MeaningsList->currentRow());
    SynonymsList->clear();
    SynonymsList->addItems(synonyms);
    // Example: a first synonym "house (building)" offers "house".
    ReplaceWithEdit->setText(synonyms.isEmpty() ? session_.LookedUp() : ThesaurusEntryWord(synonyms.front()));
}

void TThesDialog::SynonymsListClick()
{
    if (QListWidgetItem* item = SynonymsList->currentItem())
        ReplaceWithEdit->setText(ThesaurusEntryWord(item->text()));
}

// A double click replaces with the synonym.
void TThesDialog::SynonymsListDblClick()
{
    QListWidgetItem* item = SynonymsList->currentItem();
    if (!item)
        return;
    ReplaceWithEdit->setText(ThesaurusEntryWord(item->text()));
    ReplaceButtonClick();
}

// Choosing an earlier word of the list looks it up again.
void TThesDialog::LookedUpComboChange()
{
    const int index = LookedUpCombo->currentIndex();
    // Index 0 is the word already shown, so choosing it does nothing.
    if (index <= 0)
        return;
    // The word currently shown joins the history, and the chosen one is loaded.
    session_.LookUp(LookedUpCombo->itemText(index));
    ShowSession();
}

void TThesDialog::PreviousButtonClick()
{
    // With an empty history Previous does nothing, and ShowSession has then disabled the button.
    session_.Previous();
    ShowSession();
}

void TThesDialog::LookupButtonClick()
{
    // Looks up whatever is in ReplaceWithEdit, so the user can type any word there.
    session_.LookUp(ReplaceWithEdit->text());
    ShowSession();
}

void TThesDialog::ReplaceButtonClick()
{
    // Stored trimmed; TPLThesaurus::LookUp reads it through Result after the dialog is accepted.
    result_ = ReplaceWithEdit->text().trimmed();
    accept();
}

// ---------------------------------------------------------------------------

TSpellSetupDialog::TSpellSetupDialog(spell::SpellChecker& checker, QWidget* parent)
    : QDialog(parent), checker_(checker)
{
    setObjectName("TSpellSetupDialog");
    setWindowTitle("Spell check setup");
    setModal(true);

    DictionariesList = Named(new QListWidget(this), "DictionariesList");
    WordsList = Named(new QListWidget(this), "WordsList");
    NewWordEdit = Named(new QLineEdit(this), "NewWordEdit");
    AddWordButton = MakeButton(this, "AddWordButton", "Add");
    DeleteWordButton = MakeButton(this, "DeleteWordButton", "Delete");
    OKButton = MakeButton(this, "OKButton", "OK");
    CancelButton = MakeButton(this, "CancelButton", "Cancel");
    OKButton->setDefault(true);

    for (const std::string& name : checker_.DictionaryNames())
        DictionariesList->addItem(QString::fromStdString(name));
    // The placeholder is only shown, since the list allows no selection.
    if (DictionariesList->count() == 0)
        DictionariesList->addItem("(none)");
    DictionariesList->setSelectionMode(QAbstractItemView::NoSelection);
    for (const std::string& word : checker_.PersonalWords())
        WordsList->addItem(QString::fromStdString(word));

    auto* wordRow = new QHBoxLayout;
    wordRow->addWidget(NewWordEdit, 1);
    wordRow->addWidget(AddWordButton);
    wordRow->addWidget(DeleteWordButton);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    closeRow->addWidget(OKButton);
    closeRow->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Dictionaries in use:", this));
    layout->addWidget(DictionariesList);
    layout->addWidget(new QLabel("Personal word list:", this));
    layout->addWidget(WordsList, 1);
    layout->addLayout(wordRow);
    layout->addLayout(closeRow);

    connect(AddWordButton, &QPushButton::clicked, this, Guarded([this] { AddWordButtonClick(); }));
    connect(NewWordEdit, &QLineEdit::returnPressed, this, Guarded([this] { AddWordButtonClick(); }));
    connect(DeleteWordButton, &QPushButton::clicked, this, Guarded([this] { DeleteWordButtonClick(); }));
    connect(OKButton, &QPushButton::clicked, this, Guarded([this] { OKButtonClick(); }));
    connect(CancelButton, &QPushButton::clicked, this, Guarded([this] { reject(); }));
}

void TSpellSetupDialog::AddWordButtonClick()
{
    const QString word = NewWordEdit->text().trimmed();
    if (word.isEmpty())
        return;
    // A word already in the list by exact, case-sensitive match is not added twice.
    if (WordsList->findItems(word, Qt::MatchExactly).isEmpty())
        WordsList->addItem(word);
    NewWordEdit->clear();
}

void TSpellSetupDialog::DeleteWordButtonClick()
{
    // With no current row takeItem answers null, and deleting null does nothing.
    delete WordsList->takeItem(WordsList->currentRow());
}

void TSpellSetupDialog::OKButtonClick()
{
    std::vector<std::string> words;
    for (int i = 0; i < WordsList->count(); ++i)
        words.push_back(WordsList->item(i)->text().toStdString());
    // Only OK hands the edited list to the checker; Cancel leaves its personal words as they were.
    checker_.SetPersonalWords(words);
    accept();
}

} // namespace pl::app
