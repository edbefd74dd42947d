// The spelling backend over hunspell and mythes. Both libraries take and
// give bytes in the encoding of their files (the "SET" line of a .aff, the
// first line of a thesaurus), so every text crosses an iconv conversion.

#include "spell/SpellBackend.h"

#include <hunspell/hunspell.hxx>
#include <mythes.hxx>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <iconv.h>
#include <optional>

namespace pl::platform::spell {

namespace {

// hunspell and mythes spell some encodings their own way.
std::string IconvName(std::string encoding)
{
    // Normalises the name for iconv_open: upper case, no blanks and no "MICROSOFT-" prefix, so
    // "microsoft-cp1251" becomes "CP1251". An empty name is taken as ISO-8859-1.
    std::transform(encoding.begin(), encoding.end(), encoding.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    encoding.erase(std::remove_if(encoding.begin(), encoding.end(),
                                  [](unsigned char c) { return std::isspace(c) != 0; }),
                   encoding.end());
    if (encoding.rfind("MICROSOFT-", 0) == 0)
        encoding = encoding.substr(10);
    if (encoding.empty())
        encoding = "ISO-8859-1";
    return encoding;
}

bool IsUtf8(const std::string& iconvName)
{
    // Called on names already passed through IconvName, so only upper-case spellings are compared.
    return iconvName == "UTF-8" || iconvName == "UTF8";
}

// One direction of a conversion. Text that the target cannot hold gives
// nothing: such a word is simply not in that dictionary.
class Converter {
public:
    // iconv_open takes the target first and the source second. An unknown pair throws SpellError,
    // so the dictionary or thesaurus fails to open.
    Converter(const std::string& to, const std::string& from)
        : handle_(iconv_open(to.c_str(), from.c_str()))
    {
        if (handle_ == reinterpret_cast<iconv_t>(-1))
            throw SpellError("Unknown encoding " + from + " -> " + to);
    }
    ~Converter() { iconv_close(handle_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    std::optional<std::string> operator()(const std::string& text) const
    {
        // Resets the conversion state, so each call starts fresh on the reused handle.
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        // Four output bytes per input byte, plus slack, is enough for most text. When it is not,
        // E2BIG doubles the buffer and the loop carries on from where iconv stopped, keeping the
        // bytes already written.
        std::string out(text.size() * 4 + 8, '\0');
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char* outAt = out.data();
        std::size_t outLeft = out.size();
        while (inLeft > 0) {
            // Any other failure, such as a character the target lacks or malformed input, gives
            // nullopt.
            if (iconv(handle_, &in, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1)) {
                if (errno != E2BIG)
                    return std::nullopt;
                const std::size_t used = static_cast<std::size_t>(outAt - out.data());
                out.resize(out.size() * 2);
                outAt = out.data() + used;
                outLeft = out.size() - used;
            }
        }
        // Trims the buffer to the bytes actually written.
        out.resize(static_cast<std::size_t>(outAt - out.data()));
        return out;
    }

private:
    iconv_t handle_;
};

struct Codec {
    // Members are initialised in declaration order, so Name is set before Utf8, In and Out read
    // it.
    explicit Codec(const std::string& encoding)
        : Name(IconvName(encoding)), Utf8(IsUtf8(Name)), In(Name, "UTF-8"), Out("UTF-8", Name)
    {
    }
    std::optional<std::string> Inward(const std::string& text) const
    {
        return Utf8 ? std::optional<std::string>(text) : In(text);
    }
    std::string Outward(const std::string& text) const
    {
        if (Utf8)
            return text;
        // Text that cannot be converted comes back empty; the list form below then leaves it out.
        return Out(text).value_or(std::string());
    }
    std::vector<std::string> Outward(const std::vector<std::string>& texts) const
    {
        std::vector<std::string> result;
        for (const std::string& text : texts)
            if (std::string converted = Outward(text); !converted.empty())
                result.push_back(std::move(converted));
        return result;
    }

    std::string Name;
    bool Utf8;
    Converter In;
    Converter Out;
};

// Checked before the library objects are built, so a missing file gives a SpellError that names
// it.
void RequireReadable(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in.good())
        throw SpellError("Cannot read " + file.string());
}

std::u32string DecodeUtf8(const std::string& text)
{
    std::u32string result;
    Converter toUtf32("UTF-32LE", "UTF-8");
    // Builds each group of four little-endian bytes into one code point. Text that fails to
    // convert gives an empty result.
    if (auto wide = toUtf32(text))
        for (std::size_t i = 0; i + 4 <= wide->size(); i += 4)
            result += static_cast<char32_t>(static_cast<unsigned char>((*wide)[i]) |
                                            static_cast<unsigned char>((*wide)[i + 1]) << 8 |
                                            static_cast<unsigned char>((*wide)[i + 2]) << 16 |
                                            static_cast<unsigned char>((*wide)[i + 3]) << 24);
    return result;
}

class HunspellDictionary final : public DictionaryBackend {
public:
    // hunspell_ is declared before codec_, so the encoding is read from the .aff already loaded.
    explicit HunspellDictionary(const DictionaryFiles& files)
        : hunspell_(files.Aff.c_str(), files.Dic.c_str()), codec_(hunspell_.get_dict_encoding())
    {
    }

    bool Spell(const std::string& word) override
    {
        auto native = codec_.Inward(word);
        // A word that is empty, or cannot be written in the dictionary's encoding, counts as
        // misspelled.
        return native && !native->empty() && hunspell_.spell(*native);
    }
    std::vector<std::string> Suggest(const std::string& word) override
    {
        auto native = codec_.Inward(word);
        return native ? codec_.Outward(hunspell_.suggest(*native)) : std::vector<std::string>{};
    }
    std::vector<std::string> Stem(const std::string& word) override
    {
        auto native = codec_.Inward(word);
        return native ? codec_.Outward(hunspell_.stem(*native)) : std::vector<std::string>{};
    }
    void Add(const std::string& word) override
    {
        if (auto native = codec_.Inward(word); native && !native->empty())
            hunspell_.add(*native);
    }
    void Remove(const std::string& word) override
    {
        if (auto native = codec_.Inward(word); native && !native->empty())
            hunspell_.remove(*native);
    }
    std::u32string WordCharacters() override
    {
        if (codec_.Utf8) {
            std::u32string result;
            // In a UTF-8 dictionary the word characters come as UTF-16 units; the high and low
            // bytes of each unit are joined into one value.
            for (const w_char& unit : hunspell_.get_wordchars_utf16())
                result += static_cast<char32_t>(unit.h << 8 | unit.l);
            return result;
        }
        // Otherwise the native bytes are converted to UTF-8 and then decoded into code points.
        return DecodeUtf8(codec_.Outward(hunspell_.get_wordchars_cpp()));
    }

private:
    Hunspell hunspell_;
    Codec codec_;
};

// The encoding a thesaurus's data file names on its first line; the index
// names it too, and mythes reads that one.
std::string DataEncoding(const ThesaurusFiles& files, MyThes& mythes)
{
    std::ifstream in(files.Dat, std::ios::binary);
    std::string line;
    std::getline(in, line);
    // Trailing carriage returns and blanks are cut, so "UTF-8\r" gives "UTF-8". An empty or
    // unreadable first line falls back to the encoding mythes read from the index, or to an empty
    // name, which IconvName turns into ISO-8859-1.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    if (!line.empty())
        return line;
    return mythes.get_th_encoding() ? mythes.get_th_encoding() : "";
}

class MythesThesaurus final : public ThesaurusBackend {
public:
    // mythes_ is declared before codec_, so DataEncoding can ask the MyThes that is already built.
    explicit MythesThesaurus(const ThesaurusFiles& files)
        : mythes_(files.Idx.c_str(), files.Dat.c_str()), codec_(DataEncoding(files, mythes_))
    {
    }

    std::vector<Meaning> Lookup(const std::string& word) override
    {
        auto native = codec_.Inward(word);
        if (!native || native->empty())
            return {};
        mentry* entries = nullptr;
        // Walks the returned entries and converts each definition and synonym back to UTF-8. Null
        // pointers are skipped, and synonyms that fail to convert are dropped.
        const int count = mythes_.Lookup(native->c_str(), static_cast<int>(native->size()), &entries);
        std::vector<Meaning> meanings;
        for (int i = 0; i < count; ++i) {
            Meaning meaning;
            meaning.Definition = entries[i].defn ? codec_.Outward(entries[i].defn) : std::string();
            for (int k = 0; k < entries[i].count; ++k)
                if (entries[i].psyns[k])
                    if (std::string synonym = codec_.Outward(entries[i].psyns[k]); !synonym.empty())
                        meaning.Synonyms.push_back(std::move(synonym));
            meanings.push_back(std::move(meaning));
        }
        // The entries are handed back to mythes once converted copies of them exist.
        if (entries)
            mythes_.CleanUpAfterLookup(&entries, count);
        return meanings;
    }

private:
    MyThes mythes_;
    Codec codec_;
};

class Backend final : public SpellBackend {
public:
    std::unique_ptr<DictionaryBackend> OpenDictionary(const DictionaryFiles& files) override
    {
        RequireReadable(files.Aff);
        RequireReadable(files.Dic);
        return std::make_unique<HunspellDictionary>(files);
    }
    std::unique_ptr<ThesaurusBackend> OpenThesaurus(const ThesaurusFiles& files) override
    {
        RequireReadable(files.Idx);
        RequireReadable(files.Dat);
        return std::make_unique<MythesThesaurus>(files);
    }
};

} // namespace

std::shared_ptr<SpellBackend> HunspellBackend()
{
    // One backend for the whole process, made on first use; since C++11, initialising a
    // function-local static is thread-safe.
    static std::shared_ptr<SpellBackend> backend = std::make_shared<Backend>();
    return backend;
}

} // namespace pl::platform::spell
