// Text elements: runs of characters drawn with one font and one text state,
// and each character's Unicode, code, origin and box.
#pragma once

#include "IArray.h"
#include "IPDEElement.h"
#include "IPDFFont.h"

#include "lxobj/Object.h"
#include "lxobj/Rational.h"

#include <cstdint>

namespace PdfIntake {

// Character flags.
enum PDFCharFlags : std::int32_t {
    // The character gave more than one record (a ligature, several code
    // units).
    kCharMultiple = 0x1,
    // The Unicode value is not backed by the font's encoding, or the record
    // stands for a character that gave none.
    kCharNotInFont = 0x2,
};

// Rendering mode (0-7) and the text state numbers in the library's order:
// size, character spacing, word spacing, horizontal scaling, rise.
struct PDFTextState {
    std::int32_t renderMode = 0;
    LxObj::rational values[5];
};

class IPDETextRun : public virtual LxObj::IObject {
public:
    virtual PDFRect GetBBox() = 0;
    virtual LxObj::CPtr<IPDFFont> GetFont() = 0;
    virtual PDFTextState GetTextState() = 0;
    virtual PDFMatrix GetMatrix() = 0;
    virtual LxObj::CPtr<IPDEGraphicsState> GetGraphicsState() = 0;
    // One record per UTF-16 code unit of the run's text; computed on first
    // demand.
    virtual int GetCharCount() = 0;
    // Copies record `index` (0 <= index < GetCharCount()).
    virtual void GetChar(int index, PDFCharRecord& record) = 0;
};

class IPDEText : public IPDEElement, public IArray<IPDETextRun> { };

} // namespace PdfIntake
