/*
 * Parses an ini file once, in the constructor, into a flat list of (section, key, value) entries
 * in file order. Sections and keys are stored ASCII-lowercased and trimmed; values are trimmed
 * only. GetString folds its arguments the same way and searches that list, so the first entry that
 * matches wins.
 */
#include "lxobj/IniFile.h"

#include <fstream>

namespace LxObj {

namespace {

std::string Trim(const std::string& text)
{
    // \r is among the blanks, so lines of a CRLF file lose their carriage return here.
    const char* blanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Case is ignored for ASCII letters, as in the names ini files use.
std::string Folded(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

} // namespace

CIniFile::CIniFile(const CUnicodeString& path)
{
    std::ifstream file(ToFileSystemPath(path), std::ios::binary);
    std::string line;
    std::string section;
    bool first = true;
    while (std::getline(file, line)) {
        // A UTF-8 byte order mark is removed only from the first line.
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        first = false;
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == ';')
            continue;
        if (trimmed[0] == '[') {
            const auto end = trimmed.find(']');
            // "[ Main ]" gives end 7 and the text " Main ", so the section is "main". A line with
            // "[" but no "]" is skipped and keeps the previous section.
            if (end != std::string::npos)
                section = Folded(Trim(trimmed.substr(1, end - 1)));
            continue;
        }
        const auto equals = trimmed.find('=');
        if (equals == std::string::npos)
            continue;
        // Lines before any section header go into the empty section. "  Key = Val " becomes key
        // "key" and value "Val"; a line starting with "=" gives an empty key.
        m_entries.push_back({section, Folded(Trim(trimmed.substr(0, equals))), Trim(trimmed.substr(equals + 1))});
    }
}

CUnicodeString CIniFile::GetString(
    const CUnicodeString& section, const CUnicodeString& key, const CUnicodeString& defaultValue) const
{
    const std::string wantedSection = Folded(ToFileSystemPath(section));
    const std::string wantedKey = Folded(ToFileSystemPath(key));
    // The search is linear in the number of entries and stops at the first match.
    for (const Entry& entry : m_entries) {
        if (entry.section == wantedSection && entry.key == wantedKey)
            return FromFileSystemPath(entry.value);
    }
    return defaultValue;
}

} // namespace LxObj
