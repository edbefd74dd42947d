#pragma once

// The spell checker and the thesaurus the main window holds (its fields
// AddictSpell3 and Thesaurus3): the language of each, the switches the
// thesaurus mode sets, and the modal dialogs they run.

#include "spell/Spell.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace pl::app {

class TPLSpellChecker : public QObject {
    Q_OBJECT
public:
    explicit TPLSpellChecker(
        std::shared_ptr<platform::spell::SpellBackend> backend = platform::spell::HunspellBackend(),
        const std::filesystem::path& personalWordList = platform::spell::DefaultPersonalWordList(),
        QObject* parent = nullptr);

    // Whether the dictionary of a language row is installed.
    static bool OffersDictionary(int row);
    // What the user is told when the row has no dictionary installed: that
    // the distribution has none for the language, or which package to
    // install; empty when the row has one.
    static std::u16string MissingDictionaryNotice(int row);
    // The row's dictionary as the only main dictionary, or added to them;
    // false (nothing changed) when the row has none or it cannot be read.
    bool SetMainDictionary(int row);
    bool AddMainDictionary(int row);
    bool SetMainDictionary(const platform::spell::DictionaryFiles& files);
    bool AddMainDictionary(const platform::spell::DictionaryFiles& files);
    QStringList MainDictionaries() const;

    // The information box at the end of an interactive check.
    bool EndOfCheckMessage() const { return endOfCheckMessage_; }
    void SetEndOfCheckMessage(bool on) { endOfCheckMessage_ = on; }
    // The interface language of the dialogs: kept, not used (the dialogs
    // speak the program's language).
    std::uint8_t UILanguage() const { return uiLanguage_; }
    void SetUILanguage(std::uint8_t language) { uiLanguage_ = language; }

    int CountMisspellings(const QString& text) const;
    // Runs the spelling dialog over the text when it holds a misspelling and
    // answers the text with the corrections the user made (also when the
    // dialog was cancelled).
    QString CheckInteractive(const QString& text, QWidget* parent = nullptr);
    // Runs the configuration dialog "Spell check setup".
    void Setup(QWidget* parent = nullptr);

    // Shows the end-of-check box; tests replace it.
    using MessagePresenter = std::function<void(const QString& message)>;
    void SetMessagePresenter(MessagePresenter presenter) { presenter_ = std::move(presenter); }

    platform::spell::SpellChecker& Checker() { return checker_; }
    const platform::spell::SpellChecker& Checker() const { return checker_; }

private:
    platform::spell::SpellChecker checker_;
    bool endOfCheckMessage_ = true;
    std::uint8_t uiLanguage_ = 0;
    MessagePresenter presenter_;
};

class TPLThesaurus : public QObject {
    Q_OBJECT
public:
    explicit TPLThesaurus(
        std::shared_ptr<platform::spell::SpellBackend> backend = platform::spell::HunspellBackend(),
        QObject* parent = nullptr);

    // Whether a thesaurus of the language row is installed.
    static bool Offered(int row);
    // As TPLSpellChecker::MissingDictionaryNotice, for the thesaurus.
    static std::u16string MissingNotice(int row);
    // Opens the row's thesaurus; false (and closed) when it has none or it
    // cannot be read.
    bool SetLanguage(int row);
    bool Open(const platform::spell::ThesaurusFiles& files);
    bool IsOpen() const { return thesaurus_.IsOpen(); }

    // Where a word without an entry finds its stems.
    void SetStemSource(const TPLSpellChecker* spell) { stems_ = spell; }

    std::uint8_t UILanguage() const { return uiLanguage_; }
    void SetUILanguage(std::uint8_t language) { uiLanguage_ = language; }

    // Runs the thesaurus dialog on the word; answers the word the user chose,
    // or an empty text when the dialog was closed.
    QString LookUp(const QString& word, QWidget* parent = nullptr);

private:
    platform::spell::Thesaurus thesaurus_;
    const TPLSpellChecker* stems_ = nullptr;
    std::uint8_t uiLanguage_ = 0;
};

} // namespace pl::app
