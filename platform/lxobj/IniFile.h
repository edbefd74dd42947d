// Reading ini files: "[section]" lines and "key=value" lines. Sections and
// keys match without regard to case; values are trimmed of blanks; a line
// starting with ';' is a comment.
#pragma once

#include "lxobj/LxObjApi.h"
#include "lxobj/Strings.h"

#include <string>
#include <vector>

namespace LxObj {

class LXOBJ_API CIniFile {
public:
    // Reads the file (UTF-8); a file that cannot be read reads as empty.
    explicit CIniFile(const CUnicodeString& path);

    // The value of `key` in `section`, or `defaultValue` when there is none.
    // The first of several equal keys counts.
    CUnicodeString GetString(const CUnicodeString& section, const CUnicodeString& key,
        const CUnicodeString& defaultValue = {}) const;

private:
    struct Entry {
        std::string section;
        std::string key;
        std::string value;
    };
    std::vector<Entry> m_entries;
};

} // namespace LxObj
