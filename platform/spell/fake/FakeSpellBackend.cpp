/*
 * Serves dictionaries and thesauri out of the maps of FakeSpellBackend, chosen by the Name of the
 * requested files; a missing name throws SpellError naming a path. Each opened dictionary holds
 * its own copy of its FakeDictionary, so added words reach neither the map nor other dictionaries.
 * Every Add is also appended to the backend's Added by reference, so the backend must outlive its
 * dictionaries. Each successful open of either kind appends the name to Opened.
 */
#include "FakeSpellBackend.h"

#include "spell/Spell.h"

namespace pl::platform::spell {

namespace {

class MemoryDictionary final : public DictionaryBackend {
public:
    MemoryDictionary(FakeDictionary data, std::vector<std::string>& added) : data_(std::move(data)), added_(added) {}

    bool Spell(const std::string& word) override
    {
        // The lower-case retry lets "Hello" pass when "hello" is listed, but not the reverse.
        return data_.Words.count(word) > 0 || data_.Words.count(ToLower(word)) > 0;
    }
    std::vector<std::string> Suggest(const std::string& word) override
    {
        auto found = data_.Suggestions.find(word);
        return found == data_.Suggestions.end() ? std::vector<std::string>{} : found->second;
    }
    std::vector<std::string> Stem(const std::string& word) override
    {
        auto found = data_.Stems.find(word);
        return found == data_.Stems.end() ? std::vector<std::string>{} : found->second;
    }
    void Add(const std::string& word) override
    {
        // Only this copy learns the word; Remove undoes it here but leaves the record in Added.
        data_.Words.insert(word);
        added_.push_back(word);
    }
    void Remove(const std::string& word) override { data_.Words.erase(word); }
    std::u32string WordCharacters() override { return data_.WordCharacters; }

private:
    FakeDictionary data_;
    std::vector<std::string>& added_;
};

class MemoryThesaurus final : public ThesaurusBackend {
public:
    explicit MemoryThesaurus(std::map<std::string, std::vector<Meaning>> entries) : entries_(std::move(entries)) {}
    std::vector<Meaning> Lookup(const std::string& word) override
    {
        auto found = entries_.find(word);
        return found == entries_.end() ? std::vector<Meaning>{} : found->second;
    }

private:
    std::map<std::string, std::vector<Meaning>> entries_;
};

} // namespace

std::unique_ptr<DictionaryBackend> FakeSpellBackend::OpenDictionary(const DictionaryFiles& files)
{
    auto found = Dictionaries.find(files.Name);
    if (found == Dictionaries.end())
        throw SpellError("Cannot read " + files.Aff.string());
    Opened.push_back(files.Name);
    return std::make_unique<MemoryDictionary>(found->second, Added);
}

std::unique_ptr<ThesaurusBackend> FakeSpellBackend::OpenThesaurus(const ThesaurusFiles& files)
{
    auto found = Thesauri.find(files.Name);
    if (found == Thesauri.end())
        throw SpellError("Cannot read " + files.Idx.string());
    Opened.push_back(files.Name);
    return std::make_unique<MemoryThesaurus>(found->second);
}

} // namespace pl::platform::spell
