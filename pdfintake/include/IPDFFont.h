// The font of a text run: its type, attributes, widths and the translation
// of its character codes into Unicode.
#pragma once

#include "IPDFObject.h"
#include "PDFGeometry.h"

#include "lxobj/Object.h"
#include "lxobj/Rational.h"
#include "lxobj/Strings.h"

#include <cstdint>
#include <vector>

namespace PdfIntake {

// Font type codes, from the font's subtype name.
enum PDFFontType {
    kCIDFontType0 = 0,
    kCIDFontType2 = 1,
    kType0Font = 2,
    kType1Font = 3,
    kType3Font = 4,
    kMMType1Font = 5,
    kTrueTypeFont = 6,
    kOtherFont = 7,
};

// One character of a text run: its code (-1 until the run fills it in), a
// UTF-16 code unit, flags (2: the font does not define the code), its origin
// and its box (zero until the run fills them in).
struct PDFCharRecord {
    std::int32_t code = -1;
    char16_t unicode = 0;
    std::int32_t flags = 0;
    PDFPoint origin {};
    PDFRect box {};
};

struct PDFFontAttributes {
    LxObj::CString name;
    int type = kOtherFont;
    bool roman = false;
    // 0 MacRoman, 1 WinAnsi, 2 any other.
    int encoding = 2;
    std::uint32_t flags = 0;
    LxObj::rational bbox[4];
    std::int32_t metrics[11] = {};
    int cidFontType = kOtherFont;
    std::int32_t embedded = 0;
    LxObj::CString registry;
    LxObj::CString ordering;
    std::int32_t supplement = 0;
};

// A width of the font's Widths array with the Unicode of its code (-3 when
// there is none).
struct PDFWidthEntry {
    std::int32_t code = 0;
    std::int32_t unicode = -3;
    std::int32_t width = 0;
};

class IPDFFont : public virtual LxObj::IObject {
public:
    virtual int GetFontType() = 0;
    virtual bool IsComposite() = 0;
    virtual bool IsEmbedded() = 0;
    virtual bool HasToUnicode() = 0;
    virtual PDFFontAttributes GetAttributes() = 0;
    // Appends the translation of the codes of one character.
    virtual void Translate(
        const std::uint8_t* codes, int length, std::vector<PDFCharRecord>& records)
        = 0;
    virtual void GetWidths(std::vector<PDFWidthEntry>& table) = 0;
    virtual LxObj::CPtr<IPDFObject> GetDict() = 0;
};

} // namespace PdfIntake
