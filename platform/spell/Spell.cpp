/*
 * Finds hunspell and mythes files for language tags, splits UTF-8 text into words, and builds
 * SpellChecker and Thesaurus on top of a SpellBackend. The search folders live in one global
 * guarded by a mutex: SetSearchFolders replaces them, and the Find functions read them while
 * holding the lock. SpellChecker keeps the open dictionaries, the union of their word characters,
 * a personal word list mirrored in a file, and session words. Every dictionary opened later is
 * given both word lists, and each addition or removal is passed to every open dictionary.
 * Thesaurus looks a word up as given, then lowercased, then through the stems of an optional
 * checker.
 */
#include "spell/Spell.h"

#include "folders/Folders.h"
#include "unicode/Unicode.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <locale.h>
#include <mutex>
#include <wctype.h>

namespace pl::platform::spell {

namespace {

namespace fs = std::filesystem;

// Dictionary and thesaurus tags of the language rows, with their packages;
// en_GB has no thesaurus of its own and shares the American one, Finnish
// has neither, the distribution has no Dutch, Greek or Turkish thesaurus,
// the digits row checks as American English.
constexpr std::array<LanguageRowFiles, LanguageRowCount> Rows{{
    {"en_US", "en_US", "hunspell-en-us", "mythes-en-us"},
    {"en_GB", "en_US", "hunspell-en-gb", "mythes-en-us"},
    {"fr_FR", "fr_FR", "hunspell-fr", "mythes-fr"},
    {"es_ES", "es_ES", "hunspell-es", "mythes-es"},
    {"it_IT", "it_IT", "hunspell-it", "mythes-it"},
    {"de_DE", "de_DE", "hunspell-de-de", "mythes-de"},
    {"nl_NL", "nl_NL", "hunspell-nl", ""},
    {"sv_SE", "sv_SE", "hunspell-sv", "mythes-sv"},
    {"nb_NO", "nb_NO", "hunspell-no", "mythes-no"},
    {"", "", "", ""},
    {"ru_RU", "ru_RU", "hunspell-ru", "mythes-ru"},
    {"lv_LV", "lv_LV", "hunspell-lv", "mythes-lv"},
    {"uk_UA", "uk_UA", "hunspell-uk", "mythes-uk"},
    {"el_GR", "el_GR", "hunspell-el", ""},
    {"tr_TR", "tr_TR", "hunspell-tr", ""},
    {"en_US", "en_US", "hunspell-en-us", "mythes-en-us"},
}};

// The usual system folders for hunspell and myspell files, searched in this order.
std::vector<fs::path> DefaultDictionaryFolders()
{
    return {"/usr/share/hunspell", "/usr/share/myspell", "/usr/share/myspell/dicts"};
}
std::vector<fs::path> DefaultThesaurusFolders()
{
    return {"/usr/share/mythes", "/usr/share/myspell/dicts"};
}

// A Find function holds the lock for its whole search, so SetSearchFolders cannot swap the lists
// in the middle of it.
struct SearchFolders {
    std::mutex Lock;
    std::vector<fs::path> Dictionaries = DefaultDictionaryFolders();
    std::vector<fs::path> Thesauri = DefaultThesaurusFolders();
};
SearchFolders& Folders()
{
    // Made on first use and shared by every caller.
    static SearchFolders folders;
    return folders;
}

bool Readable(const fs::path& file)
{
    std::error_code error;
    // A directory with a dictionary's name fails here, before the open check.
    if (!fs::is_regular_file(file, error))
        return false;
    std::ifstream in(file, std::ios::binary);
    return in.good();
}

// A tag is a file-name part, never a path.
bool PlainTag(const std::string& tag)
{
    // Rejects empty tags, any tag with a slash, and the dot entries, so a tag joined onto a search
    // folder cannot lead out of it.
    return !tag.empty() && tag.find('/') == std::string::npos && tag != "." && tag != "..";
}

// Some packages name their files by the language alone ("fr.aff",
// "thes_fr.dat").
std::string Language(const std::string& tag)
{
    // Everything before the first underscore: "en_GB" gives "en". A tag without an underscore is
    // returned whole.
    return tag.substr(0, tag.find('_'));
}

locale_t UnicodeLocale()
{
    // Made once. newlocale gives null when C.UTF-8 is missing, and the callers then fall back to
    // ASCII rules.
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

bool IsLetter(char32_t c)
{
    locale_t locale = UnicodeLocale();
    if (!locale)
        return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    return iswalpha_l(static_cast<wint_t>(c), locale) != 0;
}

bool IsLetterOrDigit(char32_t c)
{
    return IsLetter(c) || (c >= U'0' && c <= U'9');
}

// Accents written as combining marks stay inside their word.
bool IsCombiningMark(char32_t c)
{
    // The Combining Diacritical Marks block with its Extended and Supplement blocks, the combining
    // marks for symbols, and the combining half marks.
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE20 && c <= 0xFE2F);
}

bool IsApostrophe(char32_t c)
{
    // The ASCII apostrophe and U+2019, the right single quotation mark.
    return c == U'\'' || c == U'\u2019';
}

// Decodes the code point at `at` and moves past it; a malformed sequence
// counts as one U+FFFD byte.
char32_t Decode(std::string_view text, std::size_t& at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    // The lead byte sets the length: F0..F4 means four bytes, E0..EF three, C2..DF two. C0, C1 and
    // stray continuation bytes 80..BF give 0.
    int length = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    // On any error only one byte is consumed, so decoding starts again at the next byte.
    if (length == 0 || at + length > text.size()) {
        ++at;
        return 0xFFFD;
    }
    // Keeps the payload bits of the lead byte: 0x7F >> 2 is 0x1F for two bytes, 0x0F for three and
    // 0x07 for four.
    char32_t c = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return 0xFFFD;
        }
        c = (c << 6) | (next & 0x3F);
    }
    // Rejects overlong forms, values above U+10FFFF and surrogates. For example, E0 80 80 decodes
    // to 0, which is below the three-byte minimum of 0x800.
    static constexpr char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < Least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++at;
        return 0xFFFD;
    }
    at += length;
    return c;
}

void AppendUnique(std::vector<std::string>& list, const std::string& item)
{
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

// A personal word: one line of the list, without surrounding blanks.
std::string CleanWord(const std::string& word)
{
    // Removes line breaks anywhere in the word, then trims spaces and tabs at both ends: "
    // \tfoo\r\n" gives "foo". Blank input gives an empty string, which every caller ignores.
    std::string result = word;
    result.erase(std::remove_if(result.begin(), result.end(),
                                [](char c) { return c == '\r' || c == '\n'; }),
                 result.end());
    const auto first = result.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return result.substr(first, result.find_last_not_of(" \t") - first + 1);
}

} // namespace

const LanguageRowFiles& RowFiles(int row)
{
    // Throws std::out_of_range for any row outside 0..LanguageRowCount-1.
    if (row < 0 || row >= LanguageRowCount)
        throw std::out_of_range("Language row out of range");
    return Rows[static_cast<std::size_t>(row)];
}

void SetSearchFolders(std::vector<fs::path> dictionaryFolders, std::vector<fs::path> thesaurusFolders)
{
    std::lock_guard lock(Folders().Lock);
    Folders().Dictionaries = std::move(dictionaryFolders);
    Folders().Thesauri = std::move(thesaurusFolders);
}

void ResetSearchFolders()
{
    SetSearchFolders(DefaultDictionaryFolders(), DefaultThesaurusFolders());
}

std::optional<DictionaryFiles> FindDictionary(const std::string& tag)
{
    if (!PlainTag(tag))
        return std::nullopt;
    std::lock_guard lock(Folders().Lock);
    for (const fs::path& folder : Folders().Dictionaries) {
        // Inside each folder, the full tag is tried before the language alone, and only then does
        // the search move to the next folder. For "fr_FR" it tries fr_FR.aff/.dic and then
        // fr.aff/.dic.
        for (const std::string& stem : {tag, Language(tag)}) {
            DictionaryFiles files{tag, folder / (stem + ".aff"), folder / (stem + ".dic")};
            if (Readable(files.Aff) && Readable(files.Dic))
                return files;
        }
    }
    return std::nullopt;
}

std::optional<ThesaurusFiles> FindThesaurus(const std::string& tag)
{
    if (!PlainTag(tag))
        return std::nullopt;
    std::lock_guard lock(Folders().Lock);
    for (const fs::path& folder : Folders().Thesauri) {
        const std::string language = Language(tag);
        // Four names per folder, the most specific first. For "de_DE" these are th_de_DE_v2,
        // th_de_DE, th_de_v2 and thes_de.
        for (const std::string& stem : {"th_" + tag + "_v2", "th_" + tag, "th_" + language + "_v2", "thes_" + language}) {
            ThesaurusFiles files{tag, folder / (stem + ".idx"), folder / (stem + ".dat")};
            if (Readable(files.Idx) && Readable(files.Dat))
                return files;
        }
    }
    return std::nullopt;
}

std::optional<DictionaryFiles> DictionaryOfRow(int row)
{
    return FindDictionary(RowFiles(row).Dictionary);
}

std::optional<ThesaurusFiles> ThesaurusOfRow(int row)
{
    // A row whose thesaurus tag is empty fails PlainTag and gives nullopt.
    return FindThesaurus(RowFiles(row).Thesaurus);
}

fs::path DefaultPersonalWordList()
{
    // When the common application data folder is unknown, the path is empty: SpellChecker then
    // loads no list, and SavePersonal throws.
    auto data = specialFolder(SpecialFolder::CommonAppData);
    if (!data)
        return {};
    return *data / "penlyn" / "personal-words.txt";
}

std::vector<WordSpan> SplitWords(std::string_view text, const std::u32string& wordCharacters)
{
    // A word may start with a letter or with any of the dictionaries' extra word characters.
    const auto inWord = [&](char32_t c) {
        return IsLetter(c) || wordCharacters.find(c) != std::u32string::npos;
    };
    struct Point {
        std::size_t Offset;
        std::size_t End;
        char32_t Code;
    };
    std::vector<WordSpan> words;
    std::vector<Point> run;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = at;
        char32_t c = Decode(text, next);
        if (!inWord(c)) {
            at = next;
            continue;
        }
        // The run records each code point with its byte range, so the word can be trimmed later
        // without decoding again.
        run.assign(1, Point{at, next, c});
        at = next;
        while (at < text.size()) {
            std::size_t after = at;
            char32_t d = Decode(text, after);
            if (inWord(d) || IsCombiningMark(d)) {
                run.push_back({at, after, d});
                at = after;
                continue;
            }
            // An apostrophe stays inside a word only when a word character follows it: "don't" is
            // one word, while "dogs'" ends before the apostrophe.
            if (IsApostrophe(d) && after < text.size()) {
                std::size_t afterNext = after;
                char32_t e = Decode(text, afterNext);
                if (inWord(e)) {
                    run.push_back({at, after, d});
                    run.push_back({after, afterNext, e});
                    at = afterNext;
                    continue;
                }
            }
            break;
        }
        std::size_t first = 0;
        std::size_t last = run.size();
        // Trims non-letters and non-digits from both ends, but keeps trailing combining marks, so
        // an accent at the end stays. If '-' is a word character, "-well-" gives "well". A run
        // with no letter or digit gives no word.
        while (first < last && !IsLetterOrDigit(run[first].Code))
            ++first;
        while (last > first && !IsLetterOrDigit(run[last - 1].Code) && !IsCombiningMark(run[last - 1].Code))
            --last;
        if (first < last)
            words.push_back({run[first].Offset, run[last - 1].End - run[first].Offset});
    }
    return words;
}

// Letters outside the Basic Multilingual Plane keep their case.
std::string ToLower(std::string_view text)
{
    // Works on UTF-16 units, so surrogates, and with them letters beyond the BMP, are passed over.
    // Without the C.UTF-8 locale, only ASCII A-Z are lowered.
    std::u16string wide = Utf8ToUtf16(text);
    locale_t locale = UnicodeLocale();
    for (char16_t& unit : wide) {
        if (unit >= 0xD800 && unit <= 0xDFFF)
            continue;
        if (locale)
            unit = static_cast<char16_t>(towlower_l(static_cast<wint_t>(unit), locale));
        else if (unit >= u'A' && unit <= u'Z')
            unit = static_cast<char16_t>(unit + 32);
    }
    return Utf16ToUtf8(wide);
}

// ---------------------------------------------------------------------------

struct SpellChecker::Opened {
    std::string Name;
    std::unique_ptr<DictionaryBackend> Backend;
};

SpellChecker::SpellChecker(std::shared_ptr<SpellBackend> backend, fs::path personalWordList)
    : backend_(std::move(backend)), personalWordList_(std::move(personalWordList))
{
    // No dictionary is open yet; the personal words reach each dictionary as it is opened.
    LoadPersonal();
}

SpellChecker::~SpellChecker() = default;

std::unique_ptr<SpellChecker::Opened> SpellChecker::Open(const DictionaryFiles& files) const
{
    auto opened = std::make_unique<Opened>();
    opened->Name = files.Name;
    opened->Backend = backend_->OpenDictionary(files);
    // Each new dictionary learns the personal and session words, so they stay accepted when
    // dictionaries are replaced or added.
    for (const std::string& word : personal_)
        opened->Backend->Add(word);
    for (const std::string& word : session_)
        opened->Backend->Add(word);
    return opened;
}

void SpellChecker::SetMainDictionary(const DictionaryFiles& files)
{
    // The new dictionary is opened before anything is cleared, so if OpenDictionary throws, the
    // current dictionaries and word characters stay as they were.
    auto opened = Open(files);
    dictionaries_.clear();
    wordCharacters_.clear();
    dictionaries_.push_back(std::move(opened));
    wordCharacters_ = dictionaries_.back()->Backend->WordCharacters();
}

void SpellChecker::AddDictionary(const DictionaryFiles& files)
{
    auto opened = Open(files);
    // Merges the new characters in without duplicates, keeping the order in which they first
    // appeared.
    for (char32_t c : opened->Backend->WordCharacters())
        if (wordCharacters_.find(c) == std::u32string::npos)
            wordCharacters_ += c;
    dictionaries_.push_back(std::move(opened));
}

void SpellChecker::ClearDictionaries()
{
    dictionaries_.clear();
    wordCharacters_.clear();
}

std::vector<std::string> SpellChecker::DictionaryNames() const
{
    std::vector<std::string> names;
    for (const auto& dictionary : dictionaries_)
        names.push_back(dictionary->Name);
    return names;
}

bool SpellChecker::Check(const std::string& word) const
{
    // With no dictionary every word passes; otherwise a word is correct if any dictionary accepts
    // it.
    if (dictionaries_.empty())
        return true;
    return std::any_of(dictionaries_.begin(), dictionaries_.end(),
                       [&](const auto& dictionary) { return dictionary->Backend->Spell(word); });
}

// Calls the given member on each dictionary in order and merges the answers without duplicates,
// keeping the order in which they were first seen.
std::vector<std::string> SpellChecker::Collect(
    std::vector<std::string> (DictionaryBackend::*answer)(const std::string&), const std::string& word) const
{
    std::vector<std::string> all;
    for (const auto& dictionary : dictionaries_)
        for (const std::string& item : ((*dictionary->Backend).*answer)(word))
            AppendUnique(all, item);
    return all;
}

std::vector<std::string> SpellChecker::Suggest(const std::string& word) const
{
    return Collect(&DictionaryBackend::Suggest, word);
}

std::vector<std::string> SpellChecker::Stems(const std::string& word) const
{
    return Collect(&DictionaryBackend::Stem, word);
}

void SpellChecker::AddForSession(const std::string& word)
{
    const std::string clean = CleanWord(word);
    if (clean.empty())
        return;
    // Session words are never written to the file; they last only as long as this checker.
    AppendUnique(session_, clean);
    for (const auto& dictionary : dictionaries_)
        dictionary->Backend->Add(clean);
}

void SpellChecker::AddToPersonal(const std::string& word)
{
    const std::string clean = CleanWord(word);
    if (clean.empty())
        return;
    // The dictionaries learn the word even when it is already in the list, but the file is
    // rewritten only for a new word.
    for (const auto& dictionary : dictionaries_)
        dictionary->Backend->Add(clean);
    if (std::find(personal_.begin(), personal_.end(), clean) != personal_.end())
        return;
    personal_.push_back(clean);
    SavePersonal();
}

std::vector<std::string> SpellChecker::PersonalWords() const
{
    return personal_;
}

void SpellChecker::SetPersonalWords(const std::vector<std::string>& words)
{
    std::vector<std::string> cleaned;
    for (const std::string& word : words) {
        const std::string clean = CleanWord(word);
        if (!clean.empty())
            AppendUnique(cleaned, clean);
    }
    // Removes from the dictionaries only the words that left the list and are not session words,
    // so a session word stays accepted.
    for (const std::string& old : personal_) {
        const bool kept = std::find(cleaned.begin(), cleaned.end(), old) != cleaned.end();
        const bool inSession = std::find(session_.begin(), session_.end(), old) != session_.end();
        if (!kept && !inSession)
            for (const auto& dictionary : dictionaries_)
                dictionary->Backend->Remove(old);
    }
    for (const std::string& word : cleaned)
        for (const auto& dictionary : dictionaries_)
            dictionary->Backend->Add(word);
    personal_ = std::move(cleaned);
    // personal_ already holds the new list, so if writing fails and this throws, the new list
    // stays in effect.
    SavePersonal();
}

std::vector<WordSpan> SpellChecker::SplitWords(std::string_view text) const
{
    return spell::SplitWords(text, wordCharacters_);
}

std::size_t SpellChecker::CountMisspellings(std::string_view text) const
{
    // With no dictionary, Check passes every word anyway, so the count is 0 without splitting the
    // text.
    if (dictionaries_.empty())
        return 0;
    std::size_t count = 0;
    for (const WordSpan& span : SplitWords(text))
        if (!Check(std::string(text.substr(span.Offset, span.Length))))
            ++count;
    return count;
}

void SpellChecker::LoadPersonal()
{
    personal_.clear();
    if (personalWordList_.empty())
        return;
    // A missing or unreadable file leaves the list empty. Blank lines and duplicates are dropped.
    std::ifstream in(personalWordList_, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const std::string clean = CleanWord(line);
        if (!clean.empty())
            AppendUnique(personal_, clean);
    }
}

// The list is written beside itself and renamed into place, so that a
// failed write never loses the words already kept.
void SpellChecker::SavePersonal() const
{
    if (personalWordList_.empty())
        throw SpellError("No folder for the personal word list");
    std::error_code error;
    // A failure to create the folder is not reported here; the write below fails and reports it.
    fs::create_directories(personalWordList_.parent_path(), error);
    fs::path temporary = personalWordList_;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const std::string& word : personal_)
            out << word << '\n';
        out.flush();
        if (!out)
            throw SpellError("Cannot write the personal word list " + personalWordList_.string());
    }
    // The permissions are set on the temporary file, so the renamed list has them from the moment
    // it appears.
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, error);
    fs::rename(temporary, personalWordList_, error);
    if (error) {
        fs::remove(temporary, error);
        throw SpellError("Cannot write the personal word list " + personalWordList_.string());
    }
}

// ---------------------------------------------------------------------------

Thesaurus::Thesaurus(std::shared_ptr<SpellBackend> backend) : backend_(std::move(backend)) {}

Thesaurus::~Thesaurus() = default;

void Thesaurus::Open(const ThesaurusFiles& files)
{
    // Closes first, so if OpenThesaurus throws, no thesaurus is left open and the name is empty.
    Close();
    backend_thesaurus_ = backend_->OpenThesaurus(files);
    name_ = files.Name;
}

void Thesaurus::Close()
{
    backend_thesaurus_.reset();
    name_.clear();
}

std::vector<Meaning> Thesaurus::LookUp(const std::string& word, const SpellChecker* stems) const
{
    if (!backend_thesaurus_ || word.empty())
        return {};
    std::vector<std::string> tried;
    // Each distinct candidate is looked up at most once in the whole search.
    const auto attempt = [&](const std::string& candidate) -> std::vector<Meaning> {
        if (candidate.empty() || std::find(tried.begin(), tried.end(), candidate) != tried.end())
            return {};
        tried.push_back(candidate);
        return backend_thesaurus_->Lookup(candidate);
    };
    // Tries the word, then its lowercase form: "Happy", then "happy". The first candidate with
    // meanings wins.
    for (const std::string& candidate : {word, ToLower(word)})
        if (auto meanings = attempt(candidate); !meanings.empty())
            return meanings;
    if (!stems)
        return {};
    // The stems come from every dictionary of the checker, and each stem is tried as given and
    // lowercased.
    for (const std::string& stem : stems->Stems(word))
        for (const std::string& candidate : {stem, ToLower(stem)})
            if (auto meanings = attempt(candidate); !meanings.empty())
                return meanings;
    return {};
}

} // namespace pl::platform::spell
