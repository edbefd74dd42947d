// The MuPDF bridge loaded directly, without the client: opening documents,
// the password rounds, handles and the memory it takes from the heap.
#include "LoadedBridgeTest.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace PdfBridge;

namespace {

const std::string kFixtures = PL_PDF_FIXTURES;

std::string Fixture(const char* name)
{
    return kFixtures + "/" + name;
}

// The private heap the client hands over, counting the bytes in use.
using PrivateHeap = PdfIntake::CMemoryManager;

// Answers from a script and records what the bridge asked.
class ScriptedPasswords final : public IPasswordCallback {
public:
    // The answers are handed out in the order given.
    explicit ScriptedPasswords(std::vector<const char*> answers) : m_answers(std::move(answers)) {}

    const char* GetPassword(std::int32_t attempt, std::int32_t kind) override
    {
        // Every request is recorded as (attempt, kind), even when no answer is left to give.
        asked.emplace_back(attempt, kind);
        if (m_next >= m_answers.size())
            return nullptr;
        return m_answers[m_next++];
    }

    std::vector<std::pair<int, int>> asked;

private:
    std::vector<const char*> m_answers;
    std::size_t m_next = 0;
};

using Asks = std::vector<std::pair<int, int>>;

class PdfLibBridgeTest : public LoadedBridgeTest {
protected:
    std::int32_t Open(const std::string& path, IPasswordCallback* passwords, BridgeHandle* document)
    {
        *document = 0;
        // Every test open passes a temporary-file path, which these tests do not check.
        return m_bridge->OpenDocument(path.c_str(), passwords, "/nonexistent/unused.tmp", document);
    }

};

// The page count poppler's pdfinfo reads, given the owner password.
int PdfinfoPages(const std::string& path)
{
    // The path is placed inside single quotes for the shell, and pdfinfo's error output is
    // discarded.
    std::string command = "pdfinfo -opw owner-secret '" + path + "' 2>/dev/null";
    // The pipe is closed with pclose when it goes out of scope. The function returns -1 if popen
    // fails or if no "Pages: N" line appears.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return -1;
    char line[512];
    while (std::fgets(line, sizeof line, pipe.get())) {
        int pages = 0;
        if (std::sscanf(line, "Pages: %d", &pages) == 1)
            return pages;
    }
    return -1;
}

TEST_F(PdfLibBridgeTest, PageCountsAreThoseOfPdfinfo)
{
    for (const char* name : {"one-page.pdf", "three-pages.pdf"}) {
        SCOPED_TRACE(name);
        BridgeHandle document = 0;
        ASSERT_EQ(Open(Fixture(name), nullptr, &document), kOk);
        std::int32_t pages = -1;
        ASSERT_EQ(m_bridge->GetPageCount(document, &pages), kOk);
        EXPECT_EQ(pages, PdfinfoPages(Fixture(name)));
        EXPECT_GT(pages, 0);
        EXPECT_EQ(m_bridge->CloseDocument(document), kOk);
    }
}

// Each case lists the file, the scripted answers, the expected return code and the exact sequence
// of (attempt, kind) requests. The attempt count starts at 1, and at most three attempts are made:
// the third case offers the right password fourth and still ends with kEncrypted.
TEST_F(PdfLibBridgeTest, PasswordRounds)
{
    struct Case {
        const char* file;
        std::vector<const char*> answers;
        std::int32_t code;
        Asks asked;
    };
    const Case cases[] = {
        // A user password is asked for while none is accepted.
        {"user-password.pdf", {"wrong", "user-secret"}, kOk, {{1, 0}, {2, 0}}},
        {"user-password.pdf", {}, kEncrypted, {{1, 0}}},
        {"user-password.pdf", {"a", "b", "c", "user-secret"}, kEncrypted, {{1, 0}, {2, 0}, {3, 0}}},
        // The owner password opens as well, and then copying is allowed.
        {"user-password.pdf", {"owner-secret"}, kOk, {{1, 0}}},
        // Copying forbidden: only the owner password will do.
        {"no-copy.pdf", {"owner-secret"}, kOk, {{1, 1}}},
        {"no-copy.pdf", {}, kNotPermitted, {{1, 1}}},
        {"no-copy.pdf", {"", "wrong", "owner-secret"}, kOk, {{1, 1}, {2, 1}, {3, 1}}},
        {"no-copy.pdf", {"x", "y", "z"}, kNotPermitted, {{1, 1}, {2, 1}, {3, 1}}},
        // An unprotected document asks nothing.
        {"one-page.pdf", {"anything"}, kOk, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " after " + std::to_string(c.answers.size()) + " answers");
        ScriptedPasswords passwords(c.answers);
        BridgeHandle document = 0;
        EXPECT_EQ(Open(Fixture(c.file), &passwords, &document), c.code);
        EXPECT_EQ(passwords.asked, c.asked);
        if (c.code == kOk) {
            std::int32_t pages = 0;
            EXPECT_EQ(m_bridge->GetPageCount(document, &pages), kOk);
            EXPECT_EQ(pages, PdfinfoPages(Fixture(c.file)));
            EXPECT_EQ(m_bridge->CloseDocument(document), kOk);
        } else {
            // A failed open leaves the output handle at zero.
            EXPECT_EQ(document, 0u);
        }
    }
}

TEST_F(PdfLibBridgeTest, NoCallbackRefusesProtectedDocuments)
{
    BridgeHandle document = 0;
    EXPECT_EQ(Open(Fixture("user-password.pdf"), nullptr, &document), kEncrypted);
    EXPECT_EQ(Open(Fixture("no-copy.pdf"), nullptr, &document), kNotPermitted);
}

TEST_F(PdfLibBridgeTest, FilesThatAreNoDocuments)
{
    BridgeHandle document = 0;
    // A file that is not a PDF, a missing file and a folder are told apart by their return codes.
    // A null path is a bad argument.
    EXPECT_EQ(Open(Fixture("not-a-pdf.txt"), nullptr, &document), kInvalidPdf);
    EXPECT_EQ(Open(Fixture("missing.pdf"), nullptr, &document), kFileError);
    EXPECT_EQ(Open(kFixtures, nullptr, &document), kFileError) << "a folder";
    EXPECT_EQ(m_bridge->OpenDocument(nullptr, nullptr, nullptr, &document), kBadArgument);
    // The heap is not back to zero after these failures, because the bridge's context stays
    // allocated on it.
    EXPECT_GT(m_heap.GetBytesInUse(), 0) << "the context itself lives on the heap";
}

TEST_F(PdfLibBridgeTest, HandlesAreUniqueAndChecked)
{
    BridgeHandle first = 0;
    BridgeHandle second = 0;
    ASSERT_EQ(Open(Fixture("one-page.pdf"), nullptr, &first), kOk);
    ASSERT_EQ(Open(Fixture("one-page.pdf"), nullptr, &second), kOk);
    // Zero is never handed out as a document handle.
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);

    EXPECT_EQ(m_bridge->CloseDocument(first), kOk);
    std::int32_t pages = -1;
    EXPECT_EQ(m_bridge->GetPageCount(first, &pages), kBadObject) << "a closed handle";
    EXPECT_EQ(m_bridge->CloseDocument(first), kBadObject);
    // Handle 0, a closed handle and a number never issued all answer kBadObject. In each case the
    // page count is left at its -1 starting value.
    EXPECT_EQ(m_bridge->GetPageCount(0, &pages), kBadObject);
    EXPECT_EQ(m_bridge->GetPageCount(second + 1000, &pages), kBadObject);
    EXPECT_EQ(pages, -1);

    BridgeHandle third = 0;
    ASSERT_EQ(Open(Fixture("one-page.pdf"), nullptr, &third), kOk);
    EXPECT_NE(third, first) << "handles are not reused";
    EXPECT_NE(third, second);
    // Closing one document leaves the other open document's handle working.
    EXPECT_EQ(m_bridge->GetPageCount(second, &pages), kOk);
    EXPECT_EQ(pages, 1);
}

TEST_F(PdfLibBridgeTest, SlotsNotYetImplementedAnswerUnknownFailure)
{
    BridgeHandle document = 0;
    ASSERT_EQ(Open(Fixture("one-page.pdf"), nullptr, &document), kOk);
    EXPECT_EQ(m_bridge->Reserved3(), kUnknownFailure);
    EXPECT_EQ(m_bridge->Reserved28(), kUnknownFailure);
    // A handle of another kind is no conversion.
    EXPECT_EQ(m_bridge->ReleaseColorConversion(document), kBadObject);
    EXPECT_FALSE(m_bridge->ShouldUnload());
}

TEST_F(PdfLibBridgeTest, InitializeTwiceIsRefused)
{
    const char16_t* folders[] = {u"Cmap", u"Font", nullptr};
    // SetUp has already initialised the bridge, so this second call is refused.
    EXPECT_EQ(m_bridge->Initialize(folders, &m_heap), kBadArgument);
}

// Fixed is 16.16 fixed point. A rational is rounded to the nearest unit of 1/65536, halves round
// away from zero, and values outside the range clamp to INT32_MIN and INT32_MAX.
TEST_F(PdfLibBridgeTest, FixedPointRoundsToNearestAndSaturates)
{
    struct Case {
        std::int32_t numerator;
        std::int32_t denominator;
        Fixed fixed;
    };
    const Case cases[] = {
        { 3, 2, 0x18000 },
        { -3, 2, -0x18000 },
        { 1, 3, 21845 }, // 21845.33
        { 2, 3, 43691 }, // 43690.67
        { 1, 131072, 1 }, // exactly half a unit: away from zero
        { -1, 131072, -1 },
        { 1, 131073, 0 },
        { 32767, 1, 0x7FFF0000 },
        { 32768, 1, INT32_MAX },
        { -32768, 1, INT32_MIN },
        { -32769, 1, INT32_MIN },
        { 5, -2, -0x28000 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_bridge->RationalToFixed(c.numerator, c.denominator), c.fixed)
            << c.numerator << "/" << c.denominator;
    }
    EXPECT_EQ(m_bridge->IntToFixed(-7), -7 * 65536);
    // IntToFixed clamps in the same way, because 40000 × 65536 is outside the int32 range.
    EXPECT_EQ(m_bridge->IntToFixed(40000), INT32_MAX);
    EXPECT_EQ(m_bridge->IntToFixed(-40000), INT32_MIN);

    // Back in lowest terms, exactly.
    const std::pair<Fixed, std::pair<int, int>> back[] = { { 0x18000, { 3, 2 } },
        { -0x28000, { -5, 2 } }, { 0, { 0, 1 } }, { 1, { 1, 65536 } }, { 0x70000, { 7, 1 } } };
    for (const auto& [fixed, expected] : back) {
        std::int32_t numerator = 0;
        std::int32_t denominator = 0;
        ASSERT_EQ(m_bridge->FixedToRational(fixed, &numerator, &denominator), kOk);
        EXPECT_EQ(std::make_pair(numerator, denominator), expected) << fixed;
    }
}

TEST_F(PdfLibBridgeTest, ObjectHandlesLiveWithTheirDocument)
{
    BridgeHandle first = 0;
    BridgeHandle second = 0;
    ASSERT_EQ(Open(Fixture("cos.pdf"), nullptr, &first), kOk);
    ASSERT_EQ(Open(Fixture("cos.pdf"), nullptr, &second), kOk);
    BridgeHandle store = 0;
    BridgeHandle again = 0;
    // Asking twice for a document's object store returns the same handle, and that handle differs
    // from the document's own.
    ASSERT_EQ(m_bridge->GetCosDocument(first, &store), kOk);
    ASSERT_EQ(m_bridge->GetCosDocument(first, &again), kOk);
    EXPECT_EQ(store, again);
    EXPECT_NE(store, first) << "the object store is a handle of its own";
    PdfObj root;
    ASSERT_EQ(m_bridge->GetRootObject(store, &root), kOk);
    EXPECT_EQ(m_bridge->GetRootObject(first, &root), kBadObject) << "a document is no store";
    std::int32_t type = -1;
    ASSERT_EQ(m_bridge->GetObjectType(root, &type), kOk);
    EXPECT_EQ(type, 6);

    // The same object of the other document is another object.
    BridgeHandle otherStore = 0;
    PdfObj otherRoot;
    ASSERT_EQ(m_bridge->GetCosDocument(second, &otherStore), kOk);
    ASSERT_EQ(m_bridge->GetRootObject(otherStore, &otherRoot), kOk);
    bool equal = true;
    // Both documents open the same file, yet their roots compare unequal, because each object
    // belongs to its own document.
    ASSERT_EQ(m_bridge->AreObjectsEqual(root, otherRoot, &equal), kOk);
    EXPECT_FALSE(equal);

    // A string's bytes stay where they are while the document is open.
    PdfObj cos;
    PdfObj literal;
    ASSERT_EQ(m_bridge->GetDictValue(root, "Cos", &cos), kOk);
    ASSERT_EQ(m_bridge->GetDictValue(cos, "Literal", &literal), kOk);
    const std::uint8_t* bytes = nullptr;
    std::int32_t length = 0;
    ASSERT_EQ(m_bridge->GetStringBytes(literal, &bytes, &length), kOk);
    PdfObj more;
    // Several other values are looked up in between to show that the pointer returned earlier
    // still holds "Hello (world)" afterwards.
    for (const char* key : { "Hex", "Utf16", "Zeros", "Array", "Stream" })
        ASSERT_EQ(m_bridge->GetDictValue(cos, key, &more), kOk);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)),
        "Hello (world)");

    // Wrong kinds and handles out of the table.
    const char* name = nullptr;
    EXPECT_EQ(m_bridge->GetNameText(literal, &name), kBadObject);
    // An object index far beyond the table, and an object paired with the store handle instead of
    // the document, are both refused.
    EXPECT_EQ(m_bridge->GetObjectType(PdfObj { first, 100000 }, &type), kBadObject);
    EXPECT_EQ(m_bridge->GetObjectType(PdfObj { store, 0 }, &type), kBadObject);
    std::int32_t items = 0;
    PdfObj item;
    PdfObj array;
    ASSERT_EQ(m_bridge->GetDictValue(cos, "Rect1", &array), kOk);
    ASSERT_EQ(m_bridge->GetArrayLength(array, &items), kOk);
    // Valid item indices run from 0 to length - 1. The length itself, and -1, are bad arguments.
    EXPECT_EQ(m_bridge->GetArrayItem(array, items, &item), kBadArgument);
    EXPECT_EQ(m_bridge->GetArrayItem(array, -1, &item), kBadArgument);

    // Closing ends its objects and its store.
    ASSERT_EQ(m_bridge->CloseDocument(first), kOk);
    EXPECT_EQ(m_bridge->GetObjectType(root, &type), kBadObject);
    EXPECT_EQ(m_bridge->GetRootObject(store, &root), kBadObject);
    // Closing the first document leaves the second document's root readable.
    ASSERT_EQ(m_bridge->GetObjectType(otherRoot, &type), kOk);
    EXPECT_EQ(type, 6);
}

TEST_F(PdfLibBridgeTest, StringsAreReadDecrypted)
{
    // one-page.pdf is unprotected and never consults the callback. Both files must give the same
    // plain "en-GB" bytes.
    for (const char* name : { "one-page.pdf", "user-password.pdf" }) {
        ScriptedPasswords passwords({ "user-secret" });
        BridgeHandle document = 0;
        ASSERT_EQ(Open(Fixture(name), &passwords, &document), kOk) << name;
        BridgeHandle store = 0;
        PdfObj root;
        PdfObj lang;
        ASSERT_EQ(m_bridge->GetCosDocument(document, &store), kOk);
        ASSERT_EQ(m_bridge->GetRootObject(store, &root), kOk);
        ASSERT_EQ(m_bridge->GetDictValue(root, "Lang", &lang), kOk);
        const std::uint8_t* bytes = nullptr;
        std::int32_t length = 0;
        ASSERT_EQ(m_bridge->GetStringBytes(lang, &bytes, &length), kOk) << name;
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)),
            "en-GB")
            << name;
    }
}

TEST_F(PdfLibBridgeTest, StreamsTreesAndStructureCheckTheirArguments)
{
    BridgeHandle document = 0;
    ASSERT_EQ(Open(Fixture("streams.pdf"), nullptr, &document), kOk);
    BridgeHandle store = 0;
    PdfObj root;
    PdfObj streams;
    PdfObj plain;
    ASSERT_EQ(m_bridge->GetCosDocument(document, &store), kOk);
    ASSERT_EQ(m_bridge->GetRootObject(store, &root), kOk);
    ASSERT_EQ(m_bridge->GetDictValue(root, "Streams", &streams), kOk);
    ASSERT_EQ(m_bridge->GetDictValue(streams, "Plain1500", &plain), kOk);

    BridgeHandle stream = 0;
    // The second argument of OpenStream accepts values from 0 to 2 in these tests. 3 and -1 are
    // refused, and a dictionary that is not a stream is a bad object.
    EXPECT_EQ(m_bridge->OpenStream(plain, 3, &stream), kBadArgument);
    EXPECT_EQ(m_bridge->OpenStream(plain, -1, &stream), kBadArgument);
    EXPECT_EQ(m_bridge->OpenStream(streams, 0, &stream), kBadObject) << "no stream";
    ASSERT_EQ(m_bridge->OpenStream(plain, 0, &stream), kOk);
    EXPECT_NE(stream, document);
    std::uint8_t buffer[1000];
    std::int32_t count = -1;
    // ReadStream takes the buffer, its size, the stream handle and the count, in that order. A
    // null buffer or a negative size is a bad argument, and a document handle is a bad object.
    EXPECT_EQ(m_bridge->ReadStream(nullptr, 10, stream, &count), kBadArgument);
    EXPECT_EQ(m_bridge->ReadStream(buffer, -1, stream, &count), kBadArgument);
    EXPECT_EQ(m_bridge->ReadStream(buffer, 10, document, &count), kBadObject);

    // A reader outlives its document's closing; its handle ends with it.
    ASSERT_EQ(m_bridge->ReadStream(buffer, 1000, stream, &count), kOk);
    EXPECT_EQ(count, 1000);
    PdfObj integer;
    std::int32_t kids = 0;
    ASSERT_EQ(m_bridge->GetStreamDict(plain, &integer), kOk);
    // The same variable is reused. From here on `integer` holds the stream's Length value, which
    // is not a dictionary, so the name-tree and structure calls on it below answer kBadObject.
    ASSERT_EQ(m_bridge->GetDictValue(integer, "Length", &integer), kOk);
    bool found = true;
    PdfObj value;
    // The third argument of LookupNameTree accepts values from 0 to 2, the same range as
    // OpenStream.
    EXPECT_EQ(m_bridge->LookupNameTree(streams, nullptr, 3, &value, &found), kBadArgument);
    EXPECT_EQ(m_bridge->LookupNameTree(streams, nullptr, -1, &value, &found), kBadArgument);
    EXPECT_EQ(m_bridge->LookupNameTree(integer, nullptr, 0, &value, &found), kBadObject);
    ASSERT_EQ(m_bridge->LookupNameTree(streams, nullptr, 0, &value, &found), kOk);
    EXPECT_FALSE(found) << "a dictionary without Names or Kids holds no key";
    EXPECT_EQ(m_bridge->GetStructKidCount(integer, &kids), kBadObject);
    EXPECT_EQ(m_bridge->GetNameTreeFromDict(integer, &value), kBadObject);

    ASSERT_EQ(m_bridge->CloseDocument(document), kOk);
    // The reader keeps working after the document is closed. The first read took 1000 bytes and
    // this one returns the remaining 500.
    ASSERT_EQ(m_bridge->ReadStream(buffer, 1000, stream, &count), kOk);
    EXPECT_EQ(count, 500);
    EXPECT_EQ(m_bridge->CloseStream(stream), kOk);
    // Closing the stream a second time, or reading from it afterwards, answers kBadObject.
    EXPECT_EQ(m_bridge->CloseStream(stream), kBadObject);
    EXPECT_EQ(m_bridge->ReadStream(buffer, 10, stream, &count), kBadObject);
}

// The font dictionary named `name` in the first page's resources.
PdfObj PageFont(IPdfLibBridge* bridge, BridgeHandle document, const char* name)
{
    BridgeHandle store = 0;
    PdfObj object;
    EXPECT_EQ(bridge->GetCosDocument(document, &store), kOk);
    EXPECT_EQ(bridge->GetRootObject(store, &object), kOk);
    for (const char* key : { "Pages", "Kids" })
        EXPECT_EQ(bridge->GetDictValue(object, key, &object), kOk);
    EXPECT_EQ(bridge->GetArrayItem(object, 0, &object), kOk);
    for (const char* key : { "Resources", "Font" })
        EXPECT_EQ(bridge->GetDictValue(object, key, &object), kOk);
    EXPECT_EQ(bridge->GetDictValue(object, name, &object), kOk);
    return object;
}

TEST_F(PdfLibBridgeTest, FontsOfHandWrittenDictionaries)
{
    BridgeHandle document = 0;
    ASSERT_EQ(Open(Fixture("fonts.pdf"), nullptr, &document), kOk);
    struct Case {
        const char* key;
        const char* subtype;
        bool embedded;
        bool composite;
        const char* charSet;
        const char* encoding;
        std::uint32_t flags;
    };
    // Embedded and the subtype as pdffonts reads them (a Type 3 font has no
    // font program of its own).
    const Case cases[] = {
        { "Helv", "Type1", false, false, "Roman", "", 0x10 },
        { "SubsetZapf", "Type1", false, false, "Roman", "", 0x10 },
        { "MacQuote", "Type1", false, false, "Roman", "MacRomanEncoding", 0x10 },
        { "T3Digits", "Type3", false, false, "Roman", "", 0 },
        { "TrueType", "TrueType", false, false, "Roman", "", 32 },
        { "ToUnicode", "Type1", false, false, "Roman", "WinAnsiEncoding", 0x10 },
        { "Composite", "Type0", true, true, "", "Identity-H", 4 },
        { "Damaged", "Type1", true, false, "Roman", "", 32 },
        { "Odd", "Type42", false, false, "Roman", "", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A fresh walk is made for each case, so every font dictionary is reached on its own path.
        const PdfObj dict = PageFont(m_bridge, document, c.key);
        BridgeHandle font = 0;
        BridgeHandle again = 0;
        ASSERT_EQ(m_bridge->GetFontFromObject(dict, &font), kOk);
        ASSERT_EQ(m_bridge->GetFontFromObject(dict, &again), kOk);
        // The bridge keeps one font handle per dictionary, so repeated requests return the same
        // number.
        EXPECT_EQ(font, again) << "one handle per font dictionary";
        PdfObj back;
        ASSERT_EQ(m_bridge->GetFontObject(font, &back), kOk);
        // Mapping the font back to its object gives the same second word as the dictionary it came
        // from.
        EXPECT_EQ(back.word2, dict.word2);
        const char* subtype = nullptr;
        ASSERT_EQ(m_bridge->GetFontSubtype(font, &subtype), kOk);
        EXPECT_STREQ(subtype, c.subtype);
        bool flag = false;
        ASSERT_EQ(m_bridge->IsFontEmbedded(font, &flag), kOk);
        EXPECT_EQ(flag, c.embedded);
        ASSERT_EQ(m_bridge->IsCompositeFont(font, &flag), kOk);
        EXPECT_EQ(flag, c.composite);
        BridgeFontAttributes attributes;
        ASSERT_EQ(m_bridge->GetFontAttributes(font, &attributes), kOk);
        EXPECT_STREQ(attributes.type, c.subtype);
        EXPECT_STREQ(attributes.charSet, c.charSet);
        EXPECT_STREQ(attributes.encoding, c.encoding);
        EXPECT_EQ(attributes.flags, c.flags);
        EXPECT_EQ(attributes.embedded, c.embedded ? 1 : 0);
    }

    // The descriptor's numbers, and a Type 0 font's descendant.
    BridgeHandle font = 0;
    ASSERT_EQ(m_bridge->GetFontFromObject(PageFont(m_bridge, document, "Composite"), &font), kOk);
    BridgeFontAttributes attributes;
    ASSERT_EQ(m_bridge->GetFontAttributes(font, &attributes), kOk);
    EXPECT_STREQ(attributes.name, "Wide");
    EXPECT_STREQ(attributes.cidFontType, "CIDFontType2");
    EXPECT_STREQ(attributes.registry, "Adobe");
    EXPECT_STREQ(attributes.ordering, "Identity");
    EXPECT_EQ(attributes.supplement, 3);
    EXPECT_EQ(attributes.bbox.left, -10 * 65536);
    // The bounding box bottom is -200.5 in fixed point, which is -200 × 65536 minus half a unit of
    // 32768.
    EXPECT_EQ(attributes.bbox.bottom, -200 * 65536 - 32768);
    EXPECT_EQ(attributes.bbox.top, 900 * 65536);
    const std::int32_t metrics[11] = { 1, 2, 3, 4, 5, 6, -7, 8, 9, 10, -12 };
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(attributes.metrics[i], metrics[i]) << i;

    // Handles of other kinds, and fonts end with their document.
    bool composite = false;
    EXPECT_EQ(m_bridge->IsCompositeFont(document, &composite), kBadObject);
    PdfObj notDict = PageFont(m_bridge, document, "Missing");
    // The "Missing" entry is not a dictionary, so no font can be made from it.
    EXPECT_EQ(m_bridge->GetFontFromObject(notDict, &font), kBadObject);
    ASSERT_EQ(m_bridge->CloseDocument(document), kOk);
    EXPECT_EQ(m_bridge->GetFontAttributes(font, &attributes), kBadObject);
}

TEST_F(PdfLibBridgeTest, FontCodesToUnicodeReadsTheFilesOwnMap)
{
    BridgeHandle document = 0;
    ASSERT_EQ(Open(Fixture("fonts.pdf"), nullptr, &document), kOk);
    BridgeHandle font = 0;
    ASSERT_EQ(m_bridge->GetFontFromObject(PageFont(m_bridge, document, "ToUnicode"), &font), kOk);
    // The lambda fills `units` UTF-16 slots with 0xFFFF, converts one code with a capacity given
    // in bytes (units × 2) and returns the bridge's answer. An answer of 0 means success, and a
    // positive answer is the number of bytes needed.
    const auto ask = [&](std::uint8_t code, int units, std::vector<char16_t>* text) {
        text->assign(static_cast<std::size_t>(units), u'\xFFFF');
        std::int32_t answer = -1;
        EXPECT_EQ(m_bridge->FontCodesToUnicode(font, &code, 1, text->data(), units * 2, &answer),
            kOk);
        return answer;
    };
    std::vector<char16_t> text;
    EXPECT_EQ(ask(0x41, 1, &text), 0);
    // The units are written as big-endian bytes. Read back as native char16_t on a little-endian
    // host, U+0041 therefore appears as 0x4100.
    EXPECT_EQ(text[0], char16_t(0x4100)) << "big-endian";
    // The mapping for this code holds two units, so with room for one the answer is the 4 bytes it
    // needs.
    EXPECT_EQ(ask(0x02, 1, &text), 4) << "\"ab\" needs two units";
    EXPECT_EQ(ask(0x02, 2, &text), 0);
    EXPECT_EQ(text, (std::vector<char16_t> { 0x6100, 0x6200 }));
    EXPECT_EQ(ask(0x01, 1, &text), 0);
    EXPECT_EQ(text[0], char16_t(0x01E0));
    EXPECT_EQ(ask(0x7A, 1, &text), 0) << "a code the map does not give";
    // A code the map does not cover yields a zero unit while still succeeding.
    EXPECT_EQ(text[0], 0);

    // Without a map of its own a font translates nothing.
    ASSERT_EQ(m_bridge->GetFontFromObject(PageFont(m_bridge, document, "Helv"), &font), kOk);
    EXPECT_EQ(ask(0x41, 1, &text), 0);
    EXPECT_EQ(text[0], 0);
}

TEST_F(PdfLibBridgeTest, FontsOfADocumentMadeByPs2pdf)
{
    BridgeHandle document = 0;
    ASSERT_EQ(Open(PL_MANPAGE_PDF, nullptr, &document), kOk);
    // As pdffonts lists them: compact subsets, embedded, the dingbats alone
    // with a ToUnicode map.
    for (const char* key : { "R7", "R9", "R11", "R13", "R15" }) {
        SCOPED_TRACE(key);
        BridgeHandle font = 0;
        ASSERT_EQ(m_bridge->GetFontFromObject(PageFont(m_bridge, document, key), &font), kOk);
        bool flag = false;
        ASSERT_EQ(m_bridge->IsFontEmbedded(font, &flag), kOk);
        EXPECT_TRUE(flag);
        BridgeFontAttributes attributes;
        ASSERT_EQ(m_bridge->GetFontAttributes(font, &attributes), kOk);
        EXPECT_STREQ(attributes.type, "Type1");
        // Subset font names start with a six-letter tag followed by '+', so character 6 must be
        // the plus sign.
        EXPECT_EQ(std::string(attributes.name).size() > 7 && attributes.name[6] == '+', true);
        std::uint8_t code = 0x21;
        char16_t unit = 0;
        std::int32_t answer = -1;
        ASSERT_EQ(m_bridge->FontCodesToUnicode(font, &code, 1, &unit, 2, &answer), kOk);
        EXPECT_EQ(answer, 0);
        // Only the font whose name ends in ZapfDingbats maps code 0x21 to a non-zero unit.
        EXPECT_EQ(unit != 0, std::string(attributes.name).ends_with("ZapfDingbats"));
    }
}

// This test does its own loading instead of using the fixture, so it can measure the heap from
// initialisation through to Release.
TEST(PdfLibBridgeMemory, OpenDocumentsLiveOnTheHeapAndReleaseFreesAll)
{
    PrivateHeap heap;
    void* library = dlopen(PL_BRIDGE_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<GetPdfLibBridgeFn>(dlsym(library, "GetPdfLibBridge"));
    IPdfLibBridge* bridge = entry();
    const char16_t* folders[] = {u"Cmap", u"Font", nullptr};
    ASSERT_EQ(bridge->Initialize(folders, &heap), kOk);
    std::int64_t initialised = heap.GetBytesInUse();
    EXPECT_GT(initialised, 0);

    BridgeHandle first = 0;
    BridgeHandle second = 0;
    ASSERT_EQ(bridge->OpenDocument(Fixture("three-pages.pdf").c_str(), nullptr, "", &first), kOk);
    std::int64_t oneOpen = heap.GetBytesInUse();
    EXPECT_GT(oneOpen, initialised);
    ASSERT_EQ(bridge->OpenDocument(Fixture("one-page.pdf").c_str(), nullptr, "", &second), kOk);
    EXPECT_GT(heap.GetBytesInUse(), oneOpen);
    EXPECT_EQ(bridge->CloseDocument(first), kOk);
    BridgeHandle store = 0;
    PdfObj root;
    ASSERT_EQ(bridge->GetCosDocument(second, &store), kOk);
    ASSERT_EQ(bridge->GetRootObject(store, &root), kOk);
    PdfObj pages;
    PdfObj kids;
    PdfObj page;
    PdfObj contents;
    BridgeHandle stream = 0;
    ASSERT_EQ(bridge->GetDictValue(root, "Pages", &pages), kOk);
    ASSERT_EQ(bridge->GetDictValue(pages, "Kids", &kids), kOk);
    ASSERT_EQ(bridge->GetArrayItem(kids, 0, &page), kOk);
    ASSERT_EQ(bridge->GetDictValue(page, "Contents", &contents), kOk);
    // A stream is still open, and the second document's objects are still handed out, when Release
    // is called below.
    ASSERT_EQ(bridge->OpenStream(contents, 2, &stream), kOk);

    // The second document is still open, with objects and a stream handed
    // out: Release closes them too.
    bridge->Release();
    // Release must close every open document, object and stream, and hand back everything the
    // bridge took from the heap.
    EXPECT_EQ(heap.GetBytesInUse(), 0);
    dlclose(library);
}

TEST(PdfLibBridgeLibrary, ExportsItsEntryAlone)
{
    // nm lists only the dynamic symbols the library defines.
    std::string command = std::string("nm -D --defined-only '") + PL_BRIDGE_FILE + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::vector<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe.get())) {
        char type = 0;
        char name[400] = {};
        // The format skips the address field and reads the type letter and the name. Lines that do
        // not yield both, such as those for undefined symbols, are ignored.
        if (std::sscanf(line, "%*s %c %399s", &type, name) == 2)
            symbols.push_back(name);
    }
    // The library must export exactly one symbol, its entry function.
    EXPECT_EQ(symbols, std::vector<std::string>{"GetPdfLibBridge"});
}

} // namespace
