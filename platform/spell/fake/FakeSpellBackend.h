#pragma once

// A spelling backend of word lists held in memory, for tests of what lies
// above the spell layer. It records what was opened and added.

#include "spell/SpellBackend.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace pl::platform::spell {

struct FakeDictionary {
    std::set<std::string> Words; // a word is also correct capitalised
    std::map<std::string, std::vector<std::string>> Suggestions;
    std::map<std::string, std::vector<std::string>> Stems;
    std::u32string WordCharacters = U"0123456789";
};

class FakeSpellBackend : public SpellBackend {
public:
    // By the Name of the files asked for; a name not here fails to open.
    std::map<std::string, FakeDictionary> Dictionaries;
    std::map<std::string, std::map<std::string, std::vector<Meaning>>> Thesauri;

    std::vector<std::string> Opened;
    std::vector<std::string> Added;

    std::unique_ptr<DictionaryBackend> OpenDictionary(const DictionaryFiles& files) override;
    std::unique_ptr<ThesaurusBackend> OpenThesaurus(const ThesaurusFiles& files) override;
};

} // namespace pl::platform::spell
