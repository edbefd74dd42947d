// Documents: their pages handed out once while held, the information
// strings against pdfinfo, the trailer's identifiers against qpdf, and the
// colour handles kept until the document closes.
#include "APDFLClient.h"
#include "IPDFDocument.h"
#include "IPDFObject.h"
#include "IPDFPage.h"
#include "ObjectTestSupport.h"
#include "PDFDocumentImpl.h"
#include "PdfIntakeImpl.h"

#include "LxHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace {

using LxObj::CPtr;
using namespace PdfIntake;

LxObj::CUnicodeString U(const std::string& text)
{
    return LxObj::FromFileSystemPath(text);
}

// Counts overlapping occurrences, because each search resumes one character after the last hit.
// For example, "aaa" contains "aa" twice.
std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

class DocumentTest : public pltest::ModuleClientTest {
protected:
    // Records the client's use count before the test runs. Tests compare against it after every
    // document has closed, to show each use was given back.
    void SetUp() override { m_uses = g_apdflClient.GetUseCount(); }

    CPtr<IPDFDocument> Open(const char* fixture)
    {
        // No password callback is passed.
        return m_service->Open(U(pltest::FixturePath(fixture)), nullptr);
    }

    CPtr<IPdfIntake> m_service { new CPdfIntakeImpl };
    std::int32_t m_uses = 0;
};

// Holding a page makes a second request for it return the same wrapper. The library page is still
// acquired for that request but released at once.
TEST_F(DocumentTest, APageHeldIsHandedOutAgain_ALibraryAcquisitionBalancedAtOnce)
{
    CPtr<IPDFDocument> document = Open("three-pages.pdf");
    CPtr<IPDFPage> first = document->GetPage(1);
    ASSERT_TRUE(first);
    // Clearing the log here means only the second request's calls are checked.
    m_bridge.reset();
    CPtr<IPDFPage> again = document->GetPage(1);
    EXPECT_EQ(again.get(), first.get());
    EXPECT_EQ(m_bridge.log(), "AcquirePage\nReleasePage\n");
    CPtr<IPDFPage> other = document->GetPage(2);
    EXPECT_NE(other.get(), first.get());

    IPDFPage* const old = first.get();
    m_bridge.reset();
    // Two references share one wrapper, so dropping one of them must not release the library page.
    // Only dropping the last one should.
    first = nullptr;
    EXPECT_EQ(m_bridge.log(), "") << "still held once";
    again = nullptr;
    EXPECT_EQ(m_bridge.log(), "ReleasePage\n");
    m_bridge.reset();
    // With no wrapper left, the page has to be acquired from the library again.
    CPtr<IPDFPage> fresh = document->GetPage(1);
    EXPECT_EQ(m_bridge.log(), "AcquirePage\n");
    // A new object: it answers for itself, whatever address it got.
    EXPECT_EQ(fresh->GetDocument(), document.get());
    (void)old;
}

TEST_F(DocumentTest, PagesKeepTheirDocument_AndEverythingIsGivenBackAtTheEnd)
{
    CPtr<IPDFPage> page;
    {
        CPtr<IPDFDocument> document = Open("three-pages.pdf");
        page = document->GetPage(0);
        // The reference count is taken after GetPage. The two GetDocument calls below must leave
        // it unchanged.
        const std::int32_t references = document->GetRefCount();
        EXPECT_EQ(page->GetDocument(), document.get());
        EXPECT_EQ(page->GetDocumentImpl(), document.get());
        EXPECT_EQ(document->GetRefCount(), references) << "no reference for the caller";
    }
    // The document's own pointer went out of scope above, so only the page keeps it alive and able
    // to answer.
    EXPECT_EQ(page->GetDocument()->GetPageCount(), 3);
    m_bridge.reset();
    page = nullptr;
    // `rfind(..., 0) == 0` tests that the log starts with this text. Dropping the last page
    // releases the page first and then closes the document.
    EXPECT_EQ(m_bridge.log().rfind("ReleasePage\nCloseDocument\n", 0), 0u) << m_bridge.log();
    EXPECT_EQ(g_apdflClient.GetUseCount(), m_uses);
}

TEST_F(DocumentTest, AnIndexBeyondThePagesFails_AndLeavesNothingAcquired)
{
    CPtr<IPDFDocument> document = Open("one-page.pdf");
    // A one-page document has only index 0, so 1 and -1 both lie outside and throw.
    EXPECT_THROW(document->GetPage(1), LxObj::CCheckException);
    EXPECT_THROW(document->GetPage(-1), LxObj::CCheckException);
    // A failing index must not leave a page release in the log.
    EXPECT_EQ(Count(m_bridge.log(), "ReleasePage"), 0u);
}

// pdfinfo's "Key:    value" lines, the value in UTF-8.
std::map<std::string, std::string> PdfInfo(const std::string& path)
{
    // Parses pdfinfo's "Key: value" output into a map.
    std::map<std::string, std::string> values;
    // The path is wrapped in single quotes for the shell. `-enc UTF-8` makes pdfinfo print values
    // as UTF-8.
    std::istringstream lines(pltest::CommandOutput("pdfinfo -enc UTF-8 '" + path + "'"));
    std::string line;
    // The key is letters only, and the lazy value with a trailing `\s*$` trims blanks at both
    // ends. For example, "Title:   Men  " gives key "Title" and value "Men". A line like "Page
    // size: ..." has a space in its key, so it is skipped.
    const std::regex entry("^([A-Za-z]+):\\s*(.*?)\\s*$");
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, entry))
            values[match[1]] = match[2];
    }
    return values;
}

TEST_F(DocumentTest, InformationStringsAgreeWithPdfinfo_InEachEncoding)
{
    for (const char* fixture : { "info.pdf", "one-page.pdf" }) {
        CPtr<IPDFDocument> document = Open(fixture);
        const auto expected = PdfInfo(pltest::FixturePath(fixture));
        // A key that pdfinfo does not print is expected to read as an empty string.
        for (const char* key : { "Title", "Author", "Subject", "Keywords", "Creator", "Producer" }) {
            const std::string value = LxObj::ToFileSystemPath(document->GetInfo(key));
            auto found = expected.find(key);
            EXPECT_EQ(value, found == expected.end() ? "" : found->second) << fixture << " " << key;
        }
    }
    CPtr<IPDFDocument> document = Open("info.pdf");
    EXPECT_EQ(document->GetInfo("Title"), u"Caf\u00e9 \u2014 Men\u2122 (1)");
    // The last character lies beyond U+FFFF, so the UTF-16 result must carry it as a surrogate
    // pair.
    EXPECT_EQ(document->GetInfo("Author"), u"\u017dlu\u0165ou\u010dk\u00fd k\u016f\u0148 \U0001d11e");
    EXPECT_EQ(document->GetInfo("Subject"), u"");
    EXPECT_EQ(document->GetInfo("Keywords"), u"");
    // An unknown key answers an empty string rather than throwing.
    EXPECT_EQ(document->GetInfo("NoSuchKey"), u"");
}

// Writes two lowercase hex digits per byte, to match qpdf's output and the regex below. For
// example, bytes 0x0a and 0xff give "0aff".
std::string Hex(const LxObj::CByteArray& bytes)
{
    std::string text;
    // The buffer holds two digits and snprintf's terminating zero.
    char digits[3];
    for (int i = 0; i < bytes.GetSize(); ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

TEST_F(DocumentTest, ByteStringsAreTheTrailersIdentifiers)
{
    const std::string path = pltest::FixturePath("info.pdf");
    const std::string trailer = pltest::CommandOutput("qpdf --show-object=trailer '" + path + "'");
    std::smatch match;
    // Captures the two hex strings of the trailer's /ID array, in order.
    ASSERT_TRUE(std::regex_search(trailer, match, std::regex("/ID \\[ <([0-9a-f]+)> <([0-9a-f]+)> \\]")))
        << trailer;
    CPtr<IPDFDocument> document = Open("info.pdf");
    LxObj::CByteArray first(3), second;
    document->GetDocumentByteStrings(first, second);
    EXPECT_EQ(Hex(first), match[1].str());
    EXPECT_EQ(Hex(second), match[2].str());
    // This checks the fixture. If the two identifiers were equal, handing back the same one twice
    // could not be seen.
    EXPECT_NE(Hex(first), Hex(second));
}

TEST_F(DocumentTest, CatalogAndNameTree)
{
    CPtr<IPDFDocument> document = Open("names.pdf");
    CPtr<IPDFDictObject> catalog = document->GetCatalog();
    ASSERT_TRUE(catalog);
    CPtr<IPDFObject> type = catalog->GetItem("Type");
    // GetItem returns a general object. A null cast result means Type is not a name.
    auto* name = dynamic_cast<IPDFNameObject*>(type.get());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetName(), "Catalog");
    EXPECT_TRUE(document->GetNameTree("Dests"));
}

TEST_F(DocumentTest, ACatalogThatIsNoDictionaryIsABadObject)
{
    CPtr<IPDFDocument> document = Open("one-page.pdf");
    // The catalogue's object said to be an integer.
    m_bridge.answerCode(83, PdfBridge::kOk);
    m_bridge.answerValue(83, 1);
    try {
        document->GetCatalog();
        ADD_FAILURE() << "a catalogue";
    } catch (const LxObj::CCheckException& e) {
        // The check exception carries the error's name, which is compared as a file-system string.
        EXPECT_EQ(LxObj::ToFileSystemPath(e.GetName()), "ERR_EN_BAD_PDF_OBJECT");
    }
}

// Colour handles as the colour code hands them over; the test bridge
// answers their releases.
TEST_F(DocumentTest, ColourHandlesAreReleasedAsOftenAsRetained_WhenTheDocumentCloses)
{
    // The bridge is told how to answer before the document is opened.
    m_bridge.answerCode(111, PdfBridge::kOk);
    m_bridge.answerCode(113, PdfBridge::kOk);
    {
        CPtr<IPDFDocument> document = Open("one-page.pdf");
        auto* context = dynamic_cast<IDocContext*>(document.get());
        // Handle 0x501 is retained twice and 0x502 once, and 0x503 is registered under key 7. That
        // adds up to 2 + 1 + 1 = 4 colour-space releases at close.
        context->RetainColorSpace(0x501);
        context->RetainColorSpace(0x501);
        context->RetainColorSpace(0x502);
        context->RetainColorConversion(0x601);
        context->RegisterColorSpace(7, 0x503);
        ColorSpaceHandle found = 0;
        EXPECT_TRUE(context->FindColorSpace(7, found));
        EXPECT_EQ(found, 0x503u);
        // An unregistered key answers false.
        EXPECT_FALSE(context->FindColorSpace(8, found));
        m_bridge.reset();
        // The answers are given again after reset, so the releases at close are answered whatever
        // reset cleared.
        m_bridge.answerCode(111, PdfBridge::kOk);
        m_bridge.answerCode(113, PdfBridge::kOk);
    }
    const std::string log = m_bridge.log();
    EXPECT_EQ(Count(log, "ReleaseColorSpace\n"), 4u);
    EXPECT_EQ(Count(log, "ReleaseColorConversion\n"), 1u);
    // The last colour release must come before the close of the document.
    EXPECT_GT(log.find("CloseDocument"), log.rfind("ReleaseColor")) << log;
    EXPECT_EQ(g_apdflClient.GetUseCount(), m_uses);
}

TEST_F(DocumentTest, RegisteringAKeyTwiceIsAnInternalError)
{
    m_bridge.answerCode(111, PdfBridge::kOk);
    CPtr<IPDFDocument> document = Open("one-page.pdf");
    auto* context = dynamic_cast<IDocContext*>(document.get());
    context->RegisterColorSpace(7, 0x501);
    {
        // While the recorder lives, a duplicate registration is reported as one internal error
        // instead of being thrown.
        pltest::InternalErrorRecorder internalErrors;
        context->RegisterColorSpace(7, 0x502);
        EXPECT_EQ(internalErrors.reports().size(), 1u);
    }
    ColorSpaceHandle found = 0;
    EXPECT_TRUE(context->FindColorSpace(7, found));
    // The refused second registration must not replace the handle stored under key 7.
    EXPECT_EQ(found, 0x501u) << "the first registration stays";
    // Without a recorder, the same duplicate surfaces as a thrown internal error.
    EXPECT_THROW(context->RegisterColorSpace(7, 0x502), LxObj::CInternalError);
}

TEST_F(DocumentTest, FailingReleasesAtCloseDoNotEscape_AndTheDocumentStillCloses)
{
    // The two release kinds are made to fail with different codes.
    m_bridge.answerCode(111, PdfBridge::kBadObject);
    m_bridge.answerCode(113, PdfBridge::kUnknownFailure);
    {
        CPtr<IPDFDocument> document = Open("one-page.pdf");
        auto* context = dynamic_cast<IDocContext*>(document.get());
        context->RetainColorSpace(0x501);
        context->RetainColorSpace(0x502);
        context->RetainColorConversion(0x601);
    }
    const std::string log = m_bridge.log();
    // Both colour spaces are released even though each release fails. The failures are swallowed,
    // and the close still runs once.
    EXPECT_EQ(Count(log, "ReleaseColorSpace\n"), 2u) << "one failure does not stop the others";
    EXPECT_EQ(Count(log, "CloseDocument\n"), 1u);
    EXPECT_EQ(g_apdflClient.GetUseCount(), m_uses);
}

TEST_F(DocumentTest, AFailingCloseDoesNotEscape)
{
    // Closing fails. Leaving the scope must still not throw, and the use count must come back.
    m_bridge.answerCode(9, PdfBridge::kUnknownFailure);
    {
        CPtr<IPDFDocument> document = Open("one-page.pdf");
    }
    EXPECT_EQ(Count(m_bridge.log(), "CloseDocument\n"), 1u);
    EXPECT_EQ(g_apdflClient.GetUseCount(), m_uses);
}

TEST_F(DocumentTest, TheContextOfADocumentCallIsTheDocument)
{
    CPtr<IPDFDocument> document = Open("three-pages.pdf");
    // Makes the page-count call fail.
    m_bridge.answerCode(11, PdfBridge::kInvalidPdf);
    try {
        document->GetPageCount();
        ADD_FAILURE() << "counted";
    } catch (const LxObj::CCheckException& e) {
        // The failure names the document's file as its first parameter, since the document is the
        // context of the call.
        EXPECT_EQ(e.GetParameter(0), U(pltest::FixturePath("three-pages.pdf")));
    }
    // After the failed call, no document context remains current.
    EXPECT_EQ(GetCurrentDocContext(), nullptr);
}

} // namespace
