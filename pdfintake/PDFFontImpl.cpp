/*
 * Provides font wrappers over library font handles and turns a simple font's character codes into
 * Unicode. CPDFFontImpl answers attribute, dictionary and width questions through the client, each
 * under a document context scope, and creates a CPDFTextTranslator on the first Translate. The
 * translator first asks the library through the font's ToUnicode map. When that map is absent or
 * its answer fails, the translator builds a 256-entry table once from the Encoding: either a base
 * encoding or a default chosen by font type, embedding and flags, with Differences applied over
 * it. Composite fonts and other font types get no table, so for them the table path adds no
 * records.
 */
#include "PDFFontImpl.h"

#include "1CFileParser.h"
#include "APDFLClient.h"
#include "FixedToRationalConversion.h"
#include "ObjCreator.h"
#include "PdfIntakeStatics.h"

#include "lxobj/Errors.h"

#include <array>
#include <cstring>
#include <string>

namespace PdfIntake {

namespace {

using LxObj::CPtr;
using LxObj::CString;

// The steps the font programs are read in.
constexpr int kReadStep = 2048;

// Gives a null pointer when the object is not a T.
template<typename T> CPtr<T> As(const CPtr<IPDFObject>& object)
{
    return CPtr<T>(dynamic_cast<T*>(object.get()));
}

CPtr<IPDFObject> Item(IPDFDictObject& dict, const char* key)
{
    return dict.GetItem(CString(key));
}

bool IsNull(IPDFObject* object)
{
    // Treats a missing item and an object of type 0 alike.
    return !object || object->GetType() == 0;
}

template<typename T> CPtr<T> Required(const CPtr<IPDFObject>& object)
{
    // Raises ERR_EN_BAD_PDF_OBJECT when the object is missing or of another type.
    CPtr<T> typed = As<T>(object);
    if (!typed)
        LxObj::GenerateCheck(ERR_EN_BAD_PDF_OBJECT);
    return typed;
}

std::string NameText(IPDFObject* object)
{
    auto* name = dynamic_cast<IPDFNameObject*>(object);
    if (!name)
        return {};
    const CString text = name->GetName();
    return std::string(text.c_str());
}

[[noreturn]] void UnknownError()
{
    // Raises ERR_PDF_UNKNOWN_ERROR with the current file name.
    LxObj::GenerateCheck(ERR_PDF_UNKNOWN_ERROR, GetCurrentFileName());
}

// Reads a stream in steps until `enough` bytes are in or a step comes short.
std::vector<std::uint8_t> ReadProgram(IPDFStreamObject& stream, std::size_t enough)
{
    // `enough` only lets reading stop early, so the result can pass it by up to one step. A short
    // step means the stream has ended. With enough set to 0, only one step is read.
    CPtr<IPDFStream> reader = stream.CreateStream(2);
    std::vector<std::uint8_t> bytes;
    for (;;) {
        const std::size_t start = bytes.size();
        // The buffer grows by a whole step before each read and shrinks back to the count actually
        // read, so bytes holds only data that was read.
        bytes.resize(start + kReadStep);
        const int count = reader->Read(bytes.data() + start, kReadStep);
        if (count < 0 || count > kReadStep)
            LX_RAISE_INTERNAL_ERROR();
        bytes.resize(start + static_cast<std::size_t>(count));
        if (count < kReadStep || bytes.size() >= enough)
            return bytes;
    }
}

bool IsWhite(std::uint8_t byte)
{
    // The PDF white-space bytes: NUL, tab, line feed, form feed, carriage return and space.
    return byte == 0 || byte == 9 || byte == 10 || byte == 12 || byte == 13 || byte == 32;
}

bool IsDelimiter(std::uint8_t byte)
{
    return IsWhite(byte) || std::strchr("%()/<>[]{}", byte) != nullptr;
}

// The clear text of a Type 1 program, read word by word.
class CClearText {
public:
    // Reads over memory it does not own, so the data must outlive it.
    CClearText(const std::uint8_t* data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    // The first whole word from `from`; npos when there is none.
    std::size_t Find(std::string_view word, std::size_t from) const
    {
        for (std::size_t p = from; p + word.size() <= m_size; ++p) {
            if (std::memcmp(m_data + p, word.data(), word.size()) != 0)
                continue;
            // A match counts only when it is not part of a longer word. The byte before it must be
            // a delimiter, or the match is at the start, or the word itself begins with a
            // delimiter, as "/Encoding" does. For example, "dup" inside "endup" is skipped.
            const bool startsWell = IsDelimiter(static_cast<std::uint8_t>(word[0])) || p == 0
                || IsDelimiter(m_data[p - 1]);
            const std::size_t end = p + word.size();
            if (startsWell && (end == m_size || IsDelimiter(m_data[end])))
                return p;
        }
        return std::string_view::npos;
    }

    std::size_t SkipWhite(std::size_t p) const
    {
        while (p < m_size && IsWhite(m_data[p]))
            ++p;
        return p;
    }

    // The token at `p`: its first byte and the bytes up to a delimiter.
    std::string_view Token(std::size_t p) const
    {
        if (p >= m_size)
            return {};
        // The first byte is always taken, even when it is a delimiter, so at "/A put" the token is
        // "/A". At the end of the data the token is empty.
        std::size_t end = p + 1;
        while (end < m_size && !IsDelimiter(m_data[end]))
            ++end;
        return std::string_view(reinterpret_cast<const char*>(m_data + p), end - p);
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

} // namespace

bool IsDingbatsName(std::string_view name)
{
    constexpr std::string_view kDingbats = "ZapfDingbats";
    if (name == kDingbats)
        return true;
    // True for exactly "ZapfDingbats", or for six characters followed by '+' and then
    // "ZapfDingbats". For example, "ABCDEF+ZapfDingbats" is true and "ZapfDingbats-Bold" is false.
    return name.size() >= 7 + kDingbats.size() && name[6] == '+'
        && name.substr(7, kDingbats.size()) == kDingbats;
}

// Requires a "def" somewhere after /Encoding. A StandardEncoding or ISOLatin1Encoding name applies
// a whole table. Otherwise, each "dup <code> /<name> put" from there to the end of the data sets
// one entry, until no dup is left (true) or one is malformed (false, with the earlier entries
// kept).
bool ReadType1Encoding(
    const std::uint8_t* data, std::size_t size, bool symbolic, TranslatorTable& table)
{
    const CClearText text(data, size);
    const std::size_t encoding = text.Find("/Encoding", 0);
    if (encoding == std::string_view::npos)
        return false;
    // 9 is the length of "/Encoding".
    const std::size_t start = text.SkipWhite(encoding + 9);
    if (text.Find("def", start) == std::string_view::npos)
        return false;
    const std::string_view first = text.Token(start);
    if (first == "StandardEncoding") {
        ApplyEncodingTable(table, kStandardEncoding);
        return true;
    }
    if (first == "ISOLatin1Encoding") {
        ApplyEncodingTable(table, kISOLatin1Encoding);
        return true;
    }
    std::size_t p = start;
    for (;;) {
        const std::size_t dup = text.Find("dup", p);
        if (dup == std::string_view::npos)
            return true;
        p = text.SkipWhite(dup + 3);
        const std::string_view number = text.Token(p);
        if (number.empty() || number.size() > 3
            || number.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        // At most three digits are allowed, so stoi cannot overflow, and codes above 255 are
        // rejected next.
        const int code = std::stoi(std::string(number));
        if (code > 255)
            return false;
        p = text.SkipWhite(p + number.size());
        const std::string_view name = text.Token(p);
        if (name.empty() || name[0] != '/')
            return false;
        p = text.SkipWhite(p + name.size());
        const std::string_view put = text.Token(p);
        if (put != "put")
            return false;
        p = text.SkipWhite(p + put.size());
        // substr(1) drops the slash from the glyph name.
        const GlyphUnicode glyph = LookupGlyphName(name.substr(1), symbolic);
        table[static_cast<std::size_t>(code)]
            = { glyph.code, static_cast<std::uint8_t>(glyph.defined), 0 };
    }
}

int FontTypeOfName(std::string_view name)
{
    static constexpr std::array<std::string_view, 7> kNames { "CIDFontType0", "CIDFontType2",
        "Type0", "Type1", "Type3", "MMType1", "TrueType" };
    // The position in kNames is the type that is returned; any name not in the list gives
    // kOtherFont.
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (name == kNames[i])
            return static_cast<int>(i);
    }
    return kOtherFont;
}

CPDFTextTranslator::CPDFTextTranslator(CPDFFontImpl& font)
    : m_font(font)
    , m_hasToUnicode(font.HasToUnicode())
{
}

void CPDFTextTranslator::Translate(
    const std::uint8_t* codes, int length, std::vector<PDFCharRecord>& records)
{
    // When ToUnicode answers, only its records are added and the table is never built.
    if (m_hasToUnicode && TranslateThroughToUnicode(codes, length, records))
        return;
    if (!m_built)
        BuildTable();
    if (m_noTable)
        return;
    // Adds one record per byte; entries without a defined glyph get flags 2 instead of 0.
    for (int i = 0; i < length; ++i) {
        const TranslatorEntry& entry = m_table[codes[i]];
        PDFCharRecord record;
        record.unicode = entry.code;
        record.flags = entry.defined ? 0 : 2;
        records.push_back(record);
    }
}

bool CPDFTextTranslator::TranslateThroughToUnicode(
    const std::uint8_t* codes, int length, std::vector<PDFCharRecord>& records)
{
    // Empty, or holding a code unit of the private use area.
    const auto failed = [](const char16_t* units, std::size_t count) {
        // Rejecting these sends the caller to the table path instead.
        if (units[0] == 0)
            return true;
        for (std::size_t i = 0; i < count; ++i) {
            if (units[i] >= 0xE000 && units[i] <= 0xF8FF)
                return true;
        }
        return false;
    };
    const auto ask = [&](char16_t* units, std::size_t count) {
        // The library fills count * 2 bytes, and the two bytes of each unit are swapped after the
        // call. An answer of 0 means the text fit; any other answer is taken as the number of
        // bytes needed. For example, an answer of 4 asks again with two units, and that second
        // answer must be 0.
        const std::int32_t answer = g_apdflClient.FontCodesToUnicode(
            m_font.Handle(), codes, length, units, static_cast<std::int32_t>(count * 2));
        for (std::size_t i = 0; i < count; ++i)
            units[i] = static_cast<char16_t>((units[i] >> 8) | (units[i] << 8));
        return answer;
    };
    // The answer that ends the road decides: the first when the text fit,
    // else the second, which must fit. Most characters are one code unit:
    // the first question needs no allocation.
    char16_t single = 0;
    std::vector<char16_t> longer;
    const char16_t* units = &single;
    std::size_t count = 1;
    std::int32_t answer = ask(&single, 1);
    if (answer != 0) {
        // An answer of 1 or less gives no usable size.
        if (answer < 2)
            return false;
        longer.assign(static_cast<std::size_t>(answer / 2), 0);
        if (ask(longer.data(), longer.size()) != 0)
            return false;
        units = longer.data();
        count = longer.size();
    }
    if (failed(units, count))
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        PDFCharRecord record;
        record.unicode = units[i];
        records.push_back(record);
    }
    return true;
}

void CPDFTextTranslator::BuildTable()
{
    // Every entry starts as U+FFFD and undefined, so codes that no encoding names keep that value.
    m_table.fill({ u'\xFFFD', 0, 0 });
    const int type = m_font.GetFontType();
    if (!m_font.IsComposite()
        && (type == kType1Font || type == kType3Font || type == kMMType1Font
            || type == kTrueTypeFont))
        BuildFromEncoding(type);
    else
        m_noTable = true;
    // m_built is set only after building succeeds, so if building raises, the next Translate
    // builds again from the start.
    m_built = true;
}

void CPDFTextTranslator::BuildFromEncoding(int type)
{
    CPtr<IPDFDictObject> dict = Required<IPDFDictObject>(m_font.GetDict());
    bool symbolic = false;
    // Only Type 1 fonts whose BaseFont is a Dingbats name count as symbolic.
    if (type == kType1Font)
        symbolic = IsDingbatsName(NameText(Item(*dict, "BaseFont").get()));
    CPtr<IPDFObject> encoding = Item(*dict, "Encoding");
    // A Type 3 font must have an Encoding and gets no default; other types fall back to a default
    // when no base encoding applies. Differences come last in both cases, so they override.
    if (type == kType3Font) {
        if (IsNull(encoding.get()))
            UnknownError();
        ApplyBaseEncoding(encoding.get());
        ApplyDifferences(encoding.get(), symbolic, true);
        return;
    }
    if (!ApplyBaseEncoding(encoding.get()))
        ApplyDefaultEncoding(type, *dict, symbolic);
    ApplyDifferences(encoding.get(), symbolic, false);
}

// Returns false when there is no encoding, or when a dictionary has no BaseEncoding. An object
// that is neither a name nor a dictionary raises, and so does any name other than the three
// handled below.
bool CPDFTextTranslator::ApplyBaseEncoding(IPDFObject* encoding)
{
    if (IsNull(encoding))
        return false;
    CPtr<IPDFObject> named(encoding);
    if (auto* dict = dynamic_cast<IPDFDictObject*>(encoding)) {
        named = Item(*dict, "BaseEncoding");
        if (IsNull(named.get()))
            return false;
    } else if (!dynamic_cast<IPDFNameObject*>(encoding)) {
        UnknownError();
    }
    const std::string name = NameText(named.get());
    if (name == "MacRomanEncoding")
        ApplyEncodingTable(m_table, kMacRomanEncoding);
    else if (name == "MacExpertEncoding")
        ApplyEncodingTable(m_table, kMacExpertEncoding);
    else if (name == "WinAnsiEncoding")
        ApplyEncodingTable(m_table, kWinAnsiEncoding);
    else
        UnknownError();
    return true;
}

void CPDFTextTranslator::ApplyDefaultEncoding(int type, IPDFDictObject& dict, bool symbolic)
{
    // Order of choice: TrueType gets WinAnsi; for Type 1 and MMType1, an embedded font uses its
    // program, a symbolic one ZapfDingbats, one with bit 0x10 of the attribute flags Standard, and
    // any other WinAnsi.
    if (type == kTrueTypeFont) {
        ApplyEncodingTable(m_table, kWinAnsiEncoding);
        return;
    }
    if (type != kType1Font && type != kMMType1Font)
        LX_RAISE_INTERNAL_ERROR();
    if (m_font.IsEmbedded())
        ApplyEmbeddedProgram(dict, symbolic);
    else if (symbolic)
        ApplyEncodingTable(m_table, kZapfDingbatsEncoding);
    else if (m_font.GetAttributes().flags & 0x10)
        ApplyEncodingTable(m_table, kStandardEncoding);
    else
        ApplyEncodingTable(m_table, kWinAnsiEncoding);
}

void CPDFTextTranslator::ApplyEmbeddedProgram(IPDFDictObject& dict, bool symbolic)
{
    // Without a descriptor nothing is applied, and the table keeps its initial entries.
    CPtr<IPDFObject> descriptorItem = Item(dict, "FontDescriptor");
    if (IsNull(descriptorItem.get()))
        return;
    CPtr<IPDFDictObject> descriptor = Required<IPDFDictObject>(descriptorItem);
    CPtr<IPDFObject> files[3] = { Item(*descriptor, "FontFile"), Item(*descriptor, "FontFile2"),
        Item(*descriptor, "FontFile3") };
    int present = 0;
    for (const auto& file : files)
        present += IsNull(file.get()) ? 0 : 1;
    // More than one of FontFile, FontFile2 and FontFile3 raises. A FontFile2 on its own applies
    // nothing.
    if (present > 1)
        UnknownError();
    if (!IsNull(files[0].get())) {
        CPtr<IPDFStreamObject> program = Required<IPDFStreamObject>(files[0]);
        CPtr<IPDFDictObject> streamDict = program->GetDict();
        CPtr<IPDFIntObject> length1 = Required<IPDFIntObject>(Item(*streamDict, "Length1"));
        const int clear = length1->GetValue();
        const std::vector<std::uint8_t> bytes
            = ReadProgram(*program, clear > 0 ? static_cast<std::size_t>(clear) : 0);
        TranslatorTable scratch {};
        ReadType1Encoding(bytes.data(), bytes.size(), symbolic, scratch);
        // The parsed table replaces m_table whatever ReadType1Encoding returned.
        m_table = scratch;
    } else if (!IsNull(files[2].get())) {
        CPtr<IPDFStreamObject> program = Required<IPDFStreamObject>(files[2]);
        CPtr<IPDFDictObject> streamDict = program->GetDict();
        // Only a Type1C FontFile3 is parsed; it is read until the stream ends.
        if (NameText(Item(*streamDict, "Subtype").get()) != "Type1C")
            return;
        const std::vector<std::uint8_t> bytes = ReadProgram(*program, SIZE_MAX);
        C1CFileParser parser(bytes.data(), bytes.size(), symbolic);
        parser.Parse();
        parser.FillEncoding(m_table);
    }
}

void CPDFTextTranslator::ApplyDifferences(IPDFObject* encoding, bool symbolic, bool type3)
{
    // The array holds integers, each followed by names. An integer sets the code, and each name
    // after it fills that code and moves to the next one. Example: [32 /a /b 40 /c] sets 32, 33
    // and 40.
    auto* dict = dynamic_cast<IPDFDictObject*>(encoding);
    if (!dict)
        return;
    CPtr<IPDFObject> item = Item(*dict, "Differences");
    if (IsNull(item.get()))
        return;
    CPtr<IPDFArrayObject> differences = Required<IPDFArrayObject>(item);
    const int length = differences->GetLength();
    std::int64_t code = 0;
    bool inGroup = false;
    for (int i = 0; i < length; ++i) {
        CPtr<IPDFObject> element = differences->GetItem(i);
        auto* name = dynamic_cast<IPDFNameObject*>(element.get());
        if (!name || !inGroup) {
            // A name before any integer raises ERR_EN_BAD_PDF_OBJECT, and so does an item that is
            // neither a name nor an integer.
            if (name)
                LxObj::GenerateCheck(ERR_EN_BAD_PDF_OBJECT);
            code = Required<IPDFIntObject>(element)->GetValue();
            inGroup = true;
            continue;
        }
        // A code outside 0..255 raises only when a name reaches it.
        if (code < 0 || code > 255)
            UnknownError();
        const std::string glyph = NameText(name);
        GlyphUnicode found = LookupGlyphName(glyph, symbolic);
        // In Type 3 fonts, an unknown one-character name whose byte equals its code in 33..127
        // maps to that character.
        if (type3 && found.code == u'\xFFFD' && glyph.size() == 1
            && static_cast<unsigned char>(glyph[0]) == code && code >= 33 && code <= 127)
            found = { static_cast<char16_t>(code), true };
        m_table[static_cast<std::size_t>(code)]
            = { found.code, static_cast<std::uint8_t>(found.defined), 0 };
        ++code;
    }
}

CPDFFontImpl::CPDFFontImpl(PdfBridge::BridgeHandle font, IDocContext* context)
    : m_font(font)
    , m_context(context)
    , m_hold(font, context)
{
}

CPDFFontImpl::~CPDFFontImpl()
{
    // The translator, which refers back to this font, goes first. The font's entry in the object
    // creator is then removed under the document's context.
    m_translator.reset();
    CDocContextScope scope(m_context.get());
    try {
        g_objCreator.RemoveHandle(m_font);
    } catch (...) {
        // The entry cannot outlive the wrapper: nothing more to do.
    }
}

int CPDFFontImpl::GetFontType()
{
    CDocContextScope scope(m_context.get());
    // The subtype comes from the font that the library returns for this font's dictionary; a null
    // subtype gives kOtherFont.
    const PdfBridge::PdfObj dict = g_apdflClient.GetFontObject(m_font);
    const PdfBridge::BridgeHandle font = g_apdflClient.GetFontFromObject(dict);
    const char* subtype = g_apdflClient.GetFontSubtype(font);
    return FontTypeOfName(subtype ? subtype : "");
}

bool CPDFFontImpl::IsComposite()
{
    CDocContextScope scope(m_context.get());
    return g_apdflClient.IsCompositeFont(m_font);
}

bool CPDFFontImpl::IsEmbedded()
{
    CDocContextScope scope(m_context.get());
    const PdfBridge::PdfObj dict = g_apdflClient.GetFontObject(m_font);
    return g_apdflClient.IsFontEmbedded(g_apdflClient.GetFontFromObject(dict));
}

bool CPDFFontImpl::HasToUnicode()
{
    CDocContextScope scope(m_context.get());
    CPtr<IPDFDictObject> dict = Required<IPDFDictObject>(GetDict());
    // ToUnicode counts only when it is present and not null.
    return !IsNull(Item(*dict, "ToUnicode").get());
}

PDFFontAttributes CPDFFontImpl::GetAttributes()
{
    CDocContextScope scope(m_context.get());
    const PdfBridge::BridgeFontAttributes bridge = g_apdflClient.GetFontAttributes(m_font);
    // Null strings become empty.
    const auto text = [](const char* value) { return CString(value ? value : ""); };
    PDFFontAttributes attributes;
    attributes.name = text(bridge.name);
    attributes.type = FontTypeOfName(bridge.type ? bridge.type : "");
    attributes.roman = bridge.charSet && std::strcmp(bridge.charSet, "Roman") == 0;
    const std::string_view encoding = bridge.encoding ? bridge.encoding : "";
    // The encoding becomes 0 for MacRoman, 1 for WinAnsi and 2 for anything else.
    attributes.encoding = encoding == "MacRomanEncoding" ? 0
        : encoding == "WinAnsiEncoding"                  ? 1
                                                         : 2;
    // Only the low nine bits of the flags are kept.
    attributes.flags = bridge.flags & 0x1FFu;
    const PdfBridge::Fixed box[4]
        = { bridge.bbox.left, bridge.bbox.bottom, bridge.bbox.right, bridge.bbox.top };
    for (int i = 0; i < 4; ++i)
        attributes.bbox[i] = FixedToRationalConversion::ToRational(box[i]);
    std::copy(std::begin(bridge.metrics), std::end(bridge.metrics), attributes.metrics);
    attributes.cidFontType = FontTypeOfName(bridge.cidFontType ? bridge.cidFontType : "");
    // Any embedded value other than 0 or 1 is an internal error.
    if (bridge.embedded != 0 && bridge.embedded != 1)
        LX_RAISE_INTERNAL_ERROR();
    attributes.embedded = bridge.embedded;
    attributes.registry = text(bridge.registry);
    attributes.ordering = text(bridge.ordering);
    attributes.supplement = bridge.supplement;
    return attributes;
}

void CPDFFontImpl::Translate(
    const std::uint8_t* codes, int length, std::vector<PDFCharRecord>& records)
{
    CDocContextScope scope(m_context.get());
    // The translator is made on the first call and kept for the life of the font.
    if (!m_translator)
        m_translator = std::make_unique<CPDFTextTranslator>(*this);
    m_translator->Translate(codes, length, records);
}

void CPDFFontImpl::GetWidths(std::vector<PDFWidthEntry>& table)
{
    CDocContextScope scope(m_context.get());
    CPtr<IPDFDictObject> dict = Required<IPDFDictObject>(GetDict());
    CPtr<IPDFArrayObject> widths = As<IPDFArrayObject>(Item(*dict, "Widths"));
    // Without a Widths array or an integer FirstChar, the table is left unchanged.
    if (!widths)
        return;
    CPtr<IPDFIntObject> first = As<IPDFIntObject>(Item(*dict, "FirstChar"));
    if (!first)
        return;
    const std::int64_t firstChar = first->GetValue();
    const int length = widths->GetLength();
    for (int i = 0; i < length; ++i) {
        CPtr<IPDFObject> item = widths->GetItem(i);
        LxObj::rational value;
        if (auto* integer = dynamic_cast<IPDFIntObject*>(item.get()))
            value = LxObj::rational(integer->GetValue());
        else if (auto* fixed = dynamic_cast<IPDFFixedObject*>(item.get()))
            value = fixed->GetValue();
        else
            LxObj::GenerateCheck(ERR_EN_BAD_PDF_OBJECT);
        const std::int64_t n = value.numerator();
        const std::int64_t d = value.denominator();
        // Rounds to the nearest integer with halves going up, computed as the floor of (2n + d) /
        // 2d. Examples: 1001/2 gives 2004 / 4 = 501, and -5/2 gives -8, whose floor over 4 is -2.
        const std::int64_t twice = 2 * n + d;
        const std::int64_t rounded
            = twice >= 0 ? twice / (2 * d) : -((-twice + 2 * d - 1) / (2 * d));
        PDFWidthEntry entry;
        // Entry i has code FirstChar + i.
        entry.code = static_cast<std::int32_t>(firstChar + i);
        entry.width = static_cast<std::int32_t>(rounded);
        // Only codes 0..255 are translated, and the result is used only when exactly one record
        // comes back. A check exception clears the whole table, including any entries it held
        // before the call, and ends the method.
        if (entry.code >= 0 && entry.code < 256) {
            const std::uint8_t byte = static_cast<std::uint8_t>(entry.code);
            std::vector<PDFCharRecord> scratch;
            try {
                Translate(&byte, 1, scratch);
            } catch (const LxObj::CCheckException&) {
                table.clear();
                return;
            }
            if (scratch.size() == 1)
                entry.unicode = scratch[0].unicode;
        }
        table.push_back(entry);
    }
}

CPtr<IPDFObject> CPDFFontImpl::GetDict()
{
    CDocContextScope scope(m_context.get());
    // The dictionary is wrapped through the object creator under the document's context.
    return g_objCreator.GetObjectWrapper(g_apdflClient.GetFontObject(m_font), m_context.get());
}

} // namespace PdfIntake
