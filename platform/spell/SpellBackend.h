#pragma once

// What a spelling backend offers the spell layer: opened dictionaries and
// thesauri that take and give UTF-8, whatever their files hold. The layer
// above (Spell.h) combines dictionaries, splits texts into words and keeps
// the personal word list; a backend only answers for one file set.

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace pl::platform::spell {

// A dictionary or thesaurus that cannot be opened.
class SpellError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The two files of a spelling dictionary; Name is its language tag ("en_US").
struct DictionaryFiles {
    std::string Name;
    std::filesystem::path Aff;
    std::filesystem::path Dic;
};

// The two files of a thesaurus; Name is its language tag.
struct ThesaurusFiles {
    std::string Name;
    std::filesystem::path Idx;
    std::filesystem::path Dat;
};

// One meaning of a looked-up word: its definition (part of speech and
// first synonym) and its synonyms.
struct Meaning {
    std::string Definition;
    std::vector<std::string> Synonyms;

    bool operator==(const Meaning&) const = default;
};

class DictionaryBackend {
public:
    virtual ~DictionaryBackend() = default;
    virtual bool Spell(const std::string& word) = 0;
    virtual std::vector<std::string> Suggest(const std::string& word) = 0;
    virtual std::vector<std::string> Stem(const std::string& word) = 0;
    // Adds a word for the life of this object; Remove takes it back.
    virtual void Add(const std::string& word) = 0;
    virtual void Remove(const std::string& word) = 0;
    // The characters besides letters that words of this language hold.
    virtual std::u32string WordCharacters() = 0;
};

class ThesaurusBackend {
public:
    virtual ~ThesaurusBackend() = default;
    // The meanings of exactly this entry; none when it has no entry.
    virtual std::vector<Meaning> Lookup(const std::string& word) = 0;
};

class SpellBackend {
public:
    virtual ~SpellBackend() = default;
    // Both throw SpellError when the files cannot be read.
    virtual std::unique_ptr<DictionaryBackend> OpenDictionary(const DictionaryFiles& files) = 0;
    virtual std::unique_ptr<ThesaurusBackend> OpenThesaurus(const ThesaurusFiles& files) = 0;
};

// The backend over hunspell and mythes.
std::shared_ptr<SpellBackend> HunspellBackend();

} // namespace pl::platform::spell
