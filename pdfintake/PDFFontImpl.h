// Fonts of text runs and the translation of their character codes.
#pragma once

#include "DocContext.h"
#include "EncodingTables.h"
#include "IPDFFont.h"
#include "PDFContentImpl.h"
#include "PdfLibBridge.h"

#include "lxobj/Object.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace PdfIntake {

class CPDFFontImpl;

// Whether a BaseFont names the dingbats font, whole or as a subset
// ("ABCDEF+ZapfDingbats"); reads only within the name.
bool IsDingbatsName(std::string_view name);

// Reads the encoding of a Type 1 program's clear text into `table`: the
// predefined Standard or ISOLatin1 encoding, else its `dup code /name put`
// entries. False when the text names no encoding or an entry is malformed;
// the entries read before stay.
bool ReadType1Encoding(
    const std::uint8_t* data, std::size_t size, bool symbolic, TranslatorTable& table);

// The translator of one font: the file's ToUnicode map, else a single-byte
// table built once from the font's encodings.
class CPDFTextTranslator {
public:
    explicit CPDFTextTranslator(CPDFFontImpl& font);
    void Translate(const std::uint8_t* codes, int length, std::vector<PDFCharRecord>& records);

private:
    bool TranslateThroughToUnicode(
        const std::uint8_t* codes, int length, std::vector<PDFCharRecord>& records);
    void BuildTable();
    void BuildFromEncoding(int type);
    bool ApplyBaseEncoding(IPDFObject* encoding);
    void ApplyDefaultEncoding(int type, IPDFDictObject& dict, bool symbolic);
    void ApplyEmbeddedProgram(IPDFDictObject& dict, bool symbolic);
    void ApplyDifferences(IPDFObject* encoding, bool symbolic, bool type3);

    CPDFFontImpl& m_font;
    bool m_hasToUnicode;
    TranslatorTable m_table {};
    bool m_built = false;
    bool m_noTable = false;
};

// A font of the library, one per font handle while it lives.
class CPDFFontImpl final : public IPDFFont {
public:
    CPDFFontImpl(PdfBridge::BridgeHandle font, IDocContext* context);

    int GetFontType() override;
    bool IsComposite() override;
    bool IsEmbedded() override;
    bool HasToUnicode() override;
    PDFFontAttributes GetAttributes() override;
    void Translate(
        const std::uint8_t* codes, int length, std::vector<PDFCharRecord>& records) override;
    void GetWidths(std::vector<PDFWidthEntry>& table) override;
    LxObj::CPtr<IPDFObject> GetDict() override;

    PdfBridge::BridgeHandle Handle() const { return m_font; }

private:
    // The translator goes first, then the wrapper leaves the cache and the
    // use of the client is given back. Raises nothing.
    ~CPDFFontImpl() override;

    // One use of the client, and the handle acquired, while the font
    // lives.
    CClientUseHold m_use;
    PdfBridge::BridgeHandle m_font;
    LxObj::CPtr<IDocContext> m_context;
    CAcquiredHandle m_hold;
    std::unique_ptr<CPDFTextTranslator> m_translator;
};

// The font type code of a subtype name.
int FontTypeOfName(std::string_view name);

} // namespace PdfIntake
