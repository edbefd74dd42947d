// The plug-in's static objects (built in PdfIntakeModule.cpp, in the order
// listed there) and its module globals.
#pragma once

#include "lxobj/LxObj.h"

#include <array>
#include <cstdint>

namespace PdfIntake {

// The module as the dynamic linker loaded it; the main program's when none
// was recorded.
LxObj::ModuleHandle GetModuleHandle();
// The folder of the plug-in's file, with a trailing "/"; found anew on every
// call.
LxObj::CUnicodeString GetPluginFolder();

// Named errors; those of one parameter take the current file as "%0".
extern const LxObj::CError ERR_PDF_INVALID_COMPACT_FONT_FILE;
extern const LxObj::CError ERR_PDFINTAKE_NO_APDFL;
extern const LxObj::CError ERR_PDF2BMP_CANNOT_INIT_APDFL;
extern const LxObj::CError ERR_PDF_INVALID_PDF_FILE;
extern const LxObj::CError ERR_PDF_ENCRYPTED;
extern const LxObj::CError ERR_PDF_OPERATION_NOT_PERMITTED;
extern const LxObj::CError ERR_PDF_UNKNOWN_ERROR;
extern const LxObj::CError ERR_EN_BAD_PDF_OBJECT;
extern const LxObj::CError ERR_PDF_TOO_BIG_IMAGE;

// The key of SharedFiles.ini's "Folders" section that names the library's
// resource folder.
extern const LxObj::CUnicodeString g_sharedFolderKey;

// Ligature characters and the letters they stand for.
class CLigatureTable {
public:
    struct Entry {
        char16_t ligature;
        const char16_t* letters;
    };
    constexpr CLigatureTable()
        : m_entries { { { u'\uFB00', u"ff" }, { u'\uFB01', u"fi" }, { u'\uFB02', u"fl" },
            { u'\uFB03', u"ffi" }, { u'\uFB04', u"ffl" } } }
    {
    }
    // The letters of a ligature, or null for another character.
    const char16_t* Find(char16_t c) const;
    const std::array<Entry, 5>& Entries() const { return m_entries; }

private:
    std::array<Entry, 5> m_entries;
};
extern const CLigatureTable g_ligatures;

// The resolution used where the engine gives none, in dots per inch.
extern const LxObj::rational g_defaultResolution;

// PDF's white-space bytes: 0, 9, 10, 12, 13 and 32.
class CPdfWhiteSpace {
public:
    constexpr bool Contains(std::uint8_t c) const
    {
        return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
    }
};
extern const CPdfWhiteSpace g_pdfWhiteSpace;

} // namespace PdfIntake
