/*
 * Maps the engine's language names to recogniser data-file codes and back, turns a comma-separated
 * name list into a '+'-joined selection, and vets a data file's part table before the recogniser
 * reads it. Both lookups scan one constant table in order, so the first matching row wins.
 * SelectLanguages resolves each name through LanguageCode. CheckDataFile is meant for a path built
 * by DataFile, usually with the folder from DataFolder.
 */
#include "LanguageFiles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

namespace lxengine {

namespace {

struct NamedLanguage {
    const char* Name;
    const char* Code;
};

// One row per OCR language name of the product's language table.
constexpr std::array<NamedLanguage, 15> kLanguages{{
    {"english", "eng"}, {"french", "fra"},    {"spanish", "spa"}, {"italian", "ita"},
    {"german", "deu"},  {"dutch", "nld"},     {"swedish", "swe"}, {"norwegian", "nor"},
    {"finnish", "fin"}, {"russian", "rus"},   {"latvian", "lav"}, {"ukrainian", "ukr"},
    {"greek", "ell"},   {"turkish", "tur"},   {"digits", "eng"},
}};

// The blank keeps the recogniser from running numbers together.
constexpr const char* kDigitsWhitelist = "0123456789.,-+/ ";
// Used only when TESSDATA_PREFIX is unset or empty.
constexpr const char* kSystemDataFolder = "/usr/share/tesseract-ocr/5/tessdata";
// The distribution's language packs are named by the data file codes.
constexpr const char* kPackagePrefix = "tesseract-ocr-";

// Layout of a data file: a 32-bit little-endian count of parts, then one
// 64-bit offset per part (-1 for an absent part), then the parts in order.
constexpr std::uint32_t kMaxParts = 1000;
// Offsets are counted from zero, so a file must list at least 18 parts for offsets[17] to exist.
constexpr std::uint32_t kLineModelPart = 17;

std::string Lower(std::string text)
{
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values,
    // which would be undefined.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(const std::string& text)
{
    // Strips only blanks and tabs: " German\t" becomes "German"; a string of blanks becomes empty.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

std::string LanguageCode(const std::string& name)
{
    // " GERMAN " and "german" both give "deu"; an empty name matches no row and gives an empty
    // code.
    const std::string key = Lower(Trim(name));
    for (const auto& language : kLanguages) {
        if (key == language.Name)
            return language.Code;
    }
    return {};
}

std::string LanguageNameOfCode(const std::string& code)
{
    // The match is case-sensitive, unlike LanguageCode. "eng" stops at the "english" row, so it
    // yields "English" and never "Digits".
    for (const auto& language : kLanguages) {
        if (code == language.Code) {
            std::string name = language.Name;
            name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
            return name;
        }
    }
    return code;
}

std::string DataPackage(const std::string& code)
{
    return kPackagePrefix + code;
}

bool SelectLanguages(const std::string& list, LanguageSelection& selection, std::string& badName)
{
    // Reset first, so a failed call leaves Codes and Whitelist empty; badName is written only on
    // failure.
    selection = {};
    std::vector<std::string> codes;
    bool allDigits = true;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
        // The final piece runs to the end of the list. A trailing comma therefore yields an empty
        // name, which fails with an empty badName.
        const std::string name = Trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        const std::string code = LanguageCode(name);
        if (code.empty()) {
            badName = name;
            return false;
        }
        // "Digits,English" clears the flag and both map to "eng", so the result is "eng" with no
        // whitelist.
        allDigits = allDigits && Lower(name) == "digits";
        if (std::find(codes.begin(), codes.end(), code) == codes.end())
            codes.push_back(code);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // Codes keep first-seen order: "German,English,German" gives "deu+eng".
    for (const auto& code : codes) {
        if (!selection.Codes.empty())
            selection.Codes += '+';
        selection.Codes += code;
    }
    if (allDigits)
        selection.Whitelist = kDigitsWhitelist;
    return true;
}

std::string DataFolder()
{
    const char* prefix = std::getenv("TESSDATA_PREFIX");
    if (prefix && *prefix)
        return prefix;
    return kSystemDataFolder;
}

std::string DataFile(const std::string& folder, const std::string& code)
{
    std::string path = folder;
    // An empty folder gives a bare relative "<code>.traineddata".
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + code + ".traineddata";
}

DataFileState CheckDataFile(const std::string& path)
{
    std::error_code error;
    // The error_code overload keeps a stat failure from throwing; such a failure counts as Missing
    // below.
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status))
        return DataFileState::Missing;
    if (!std::filesystem::is_regular_file(status))
        return DataFileState::Damaged;
    // Opening at the end lets tellg report the file size.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return DataFileState::Missing;
    const std::streamoff size = file.tellg();
    if (size < 0)
        return DataFileState::Damaged;
    file.seekg(0);

    unsigned char countBytes[4];
    if (!file.read(reinterpret_cast<char*>(countBytes), sizeof countBytes))
        return DataFileState::Damaged;
    const std::uint32_t count = static_cast<std::uint32_t>(countBytes[0]) | (static_cast<std::uint32_t>(countBytes[1]) << 8) |
                                (static_cast<std::uint32_t>(countBytes[2]) << 16) |
                                (static_cast<std::uint32_t>(countBytes[3]) << 24);
    // Files written on a big-endian machine are not read here.
    if (count == 0 || count > kMaxParts || count <= kLineModelPart)
        return DataFileState::Damaged;
    // Four count bytes plus eight per offset: 24 parts end the table at byte 196.
    const std::int64_t tableEnd = 4 + 8 * static_cast<std::int64_t>(count);
    if (size < tableEnd)
        return DataFileState::Damaged;

    std::vector<std::int64_t> offsets(count);
    for (auto& offset : offsets) {
        unsigned char bytes[8];
        if (!file.read(reinterpret_cast<char*>(bytes), sizeof bytes))
            return DataFileState::Damaged;
        std::uint64_t value = 0;
        // Folding from byte 7 down to byte 0 makes byte 0 the least significant, reading the
        // offset as little-endian.
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | bytes[i];
        offset = static_cast<std::int64_t>(value);
    }
    // Every present part starts inside the file, after the table and after
    // the part before it: the recogniser sizes each part from these offsets.
    std::int64_t previous = tableEnd;
    for (const auto offset : offsets) {
        if (offset == -1)
            continue;
        // An offset equal to the size is accepted, which allows an empty final part.
        if (offset < previous || offset > size)
            return DataFileState::Damaged;
        previous = offset;
    }
    const std::int64_t model = offsets[kLineModelPart];
    if (model < 0)
        return DataFileState::Damaged;
    std::int64_t modelEnd = size;
    // The model ends where the next present part begins, or at the file's end. With
    // offsets[17]=5000, [18]=-1 and [19]=9000, it ends at 9000; an empty model is rejected.
    for (std::uint32_t i = kLineModelPart + 1; i < count; ++i) {
        if (offsets[i] >= 0) {
            modelEnd = offsets[i];
            break;
        }
    }
    if (modelEnd <= model)
        return DataFileState::Damaged;
    return DataFileState::Good;
}

} // namespace lxengine
