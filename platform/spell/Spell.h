#pragma once

// The spell checker and thesaurus of the product: dictionaries and thesauri
// of a language row, checking and suggesting, the user's personal word list,
// splitting a text into words. Texts are UTF-8 on both sides.

#include "spell/SpellBackend.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pl::platform::spell {

// The language rows of the product (the rows of its language table).
inline constexpr int LanguageRowCount = 16;

// The files that serve a language row: the dictionary's and the thesaurus's
// language tags, empty where the row has none, and the distribution's
// packages that install them, empty where it has none.
struct LanguageRowFiles {
    const char* Dictionary;
    const char* Thesaurus;
    const char* DictionaryPackage;
    const char* ThesaurusPackage;
};
// Throws std::out_of_range outside 0..LanguageRowCount-1.
const LanguageRowFiles& RowFiles(int row);

// Where dictionaries (<tag>.aff, <tag>.dic) and thesauri
// (th_<tag>_v2.idx/.dat, th_<tag>.idx/.dat) are looked for, in order. By
// default the system's folders; tests point them elsewhere.
void SetSearchFolders(std::vector<std::filesystem::path> dictionaryFolders,
                      std::vector<std::filesystem::path> thesaurusFolders);
void ResetSearchFolders();

// The installed files of a tag, or of a row; nothing when they are missing.
std::optional<DictionaryFiles> FindDictionary(const std::string& tag);
std::optional<ThesaurusFiles> FindThesaurus(const std::string& tag);
std::optional<DictionaryFiles> DictionaryOfRow(int row);
std::optional<ThesaurusFiles> ThesaurusOfRow(int row);

// The personal word list: UTF-8, one word a line, in the user's data folder.
std::filesystem::path DefaultPersonalWordList();

// A word of a text, as a byte range of the UTF-8 text.
struct WordSpan {
    std::size_t Offset;
    std::size_t Length;
    bool operator==(const WordSpan&) const = default;
};

// Splits a text into words: runs of Unicode letters and of the given extra
// word characters, an apostrophe between two such characters included. Word
// characters that are not letters or digits are trimmed from the ends.
std::vector<WordSpan> SplitWords(std::string_view text, const std::u32string& wordCharacters);

// Lower case of a UTF-8 text, by the Unicode tables of the C library.
std::string ToLower(std::string_view text);

class SpellChecker {
public:
    explicit SpellChecker(std::shared_ptr<SpellBackend> backend = HunspellBackend(),
                          std::filesystem::path personalWordList = DefaultPersonalWordList());
    ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    // Makes the dictionary the only one; AddDictionary adds a further one
    // (a second language). Both throw SpellError when it cannot be opened
    // and then leave the dictionaries as they were. The personal words are
    // known to every dictionary.
    void SetMainDictionary(const DictionaryFiles& files);
    void AddDictionary(const DictionaryFiles& files);
    void ClearDictionaries();
    // The tags of the open dictionaries, main one first.
    std::vector<std::string> DictionaryNames() const;
    bool HasDictionary() const { return !dictionaries_.empty(); }

    // A word is correct when one dictionary knows it; without a dictionary
    // every word is.
    bool Check(const std::string& word) const;
    // Suggestions of every dictionary, main one first, without repeats.
    std::vector<std::string> Suggest(const std::string& word) const;
    // Stems of the word, from every dictionary, without repeats.
    std::vector<std::string> Stems(const std::string& word) const;

    // Known until the dictionaries change.
    void AddForSession(const std::string& word);
    // Known from now on, also after reopening: added to the personal list.
    void AddToPersonal(const std::string& word);
    std::vector<std::string> PersonalWords() const;
    // Replaces the personal list (as the user edited it) and writes it.
    void SetPersonalWords(const std::vector<std::string>& words);

    std::vector<WordSpan> SplitWords(std::string_view text) const;
    std::size_t CountMisspellings(std::string_view text) const;

private:
    struct Opened;
    std::unique_ptr<Opened> Open(const DictionaryFiles& files) const;
    // The answers of every dictionary, main one first, without repeats.
    std::vector<std::string> Collect(std::vector<std::string> (DictionaryBackend::*answer)(const std::string&),
                                     const std::string& word) const;
    void LoadPersonal();
    void SavePersonal() const;

    std::shared_ptr<SpellBackend> backend_;
    std::filesystem::path personalWordList_;
    std::vector<std::string> personal_;
    std::vector<std::string> session_;
    std::vector<std::unique_ptr<Opened>> dictionaries_;
    std::u32string wordCharacters_;
};

class Thesaurus {
public:
    explicit Thesaurus(std::shared_ptr<SpellBackend> backend = HunspellBackend());
    ~Thesaurus();

    // Throws SpellError when the files cannot be read; the thesaurus is then
    // closed.
    void Open(const ThesaurusFiles& files);
    void Close();
    bool IsOpen() const { return backend_thesaurus_ != nullptr; }
    const std::string& Name() const { return name_; }

    // The meanings of the word, of its lower case, and else of the stems the
    // spell checker gives (when one is given). None when closed.
    std::vector<Meaning> LookUp(const std::string& word, const SpellChecker* stems = nullptr) const;

private:
    std::shared_ptr<SpellBackend> backend_;
    std::unique_ptr<ThesaurusBackend> backend_thesaurus_;
    std::string name_;
};

} // namespace pl::platform::spell
