// The service's file operations: recognising PDF files by their first bytes,
// and opening documents directly or through a temporary copy.
#include "APDFLClient.h"
#include "IPDFDocument.h"
#include "ObjectTestSupport.h"
#include "PdfIntakeImpl.h"

#include "LxHost.h"
#include "TempDir.h"

#include "lxobj/Errors.h"
#include "lxobj/Strings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using LxObj::CPtr;
using namespace PdfIntake;
namespace fs = std::filesystem;

// Converts through the file-system string form, matching what GetFileName and the exceptions
// report.
LxObj::CUnicodeString U(const fs::path& path)
{
    return LxObj::FromFileSystemPath(path.string());
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    // Binary mode keeps bytes such as \r and \0 unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Each case gives a name for failure messages, the exact file bytes, and whether IsPdfFile should
// say yes.
struct HeaderCase {
    const char* name;
    std::string bytes;
    bool pdf;
};

// Cases for IsPdfFile: a header counts only if its text up to "PDF-" lies within the first 1024
// bytes.
std::vector<HeaderCase> HeaderCases()
{
    // Worked sizes: 1018 x's plus a newline puts "%" at index 1019, so "%PDF-" ends at index 1023,
    // the 1024th byte. The PostScript text up to "PDF-" is 19 bytes, so after 1004 x's and a
    // newline it ends exactly at 1024. The whitespace case passes a length of 30, keeping its
    // embedded \0.
    return {
        { "version header", "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n", true },
        { "header alone, nothing after the dash", "%PDF-", true },
        { "four bytes short of a header", "%PDF", false },
        { "PostScript header naming PDF", "%!PS-Adobe-3.0 PDF-1.2\n", true },
        { "PostScript header, white space of every kind",
            std::string("%!PS-Adobe-12.345\t\r\n\f\0 PDF-1.3", 30), true },
        { "PostScript header without PDF", "%!PS-Adobe-3.0 EPSF-3.0\n", false },
        { "PostScript version without digit before the point", "%!PS-Adobe-.0 PDF-1.2\n", false },
        { "PostScript version without point", "%!PS-Adobe-3 PDF-1.2\n", false },
        { "PostScript version without digit after the point", "%!PS-Adobe-3. PDF-1.2\n", false },
        { "PostScript version too large for an int", "%!PS-Adobe-99999999999.0 PDF-1.2\n", false },
        { "comment lines before the header", "%comment\r\n% another\r%PDF-1.4\n", true },
        { "header in the middle of a line", "text %PDF-1.4\n", true },
        { "second header on a line after a failed test", "%junk %PDF-1.4\n", false },
        { "header on the next line after a failed test", "%junk\n%PDF-1.4\n", true },
        { "CR LF ends one line only", "%junk\r\n%PDF-1.4\n", true },
        { "no percent sign", "PDF-1.4\n", false },
        { "empty file", "", false },
        // The "%" at 1019: "PDF-" ends at the last byte read.
        { "header ending at byte 1024", std::string(1018, 'x') + "\n%PDF-1.4", true },
        { "header ending beyond the first 1024 bytes", std::string(1019, 'x') + "\n%PDF-1.4", false },
        { "PostScript header ending at byte 1024", std::string(1004, 'x') + "\n%!PS-Adobe-3.0 PDF-1", true },
        { "PostScript header running past 1024 bytes", std::string(1005, 'x') + "\n%!PS-Adobe-3.0 PDF-1", false },
    };
}

class ReaderTest : public pltest::ModuleClientTest {
protected:
    void SetUp() override
    {
        // Temporary files go to a folder of the test's own, so that every
        // one left behind is seen.
        m_env.set("TMPDIR", m_temp.path().string());
        // Taken after the fixture is set up, so each test compares against its own starting count.
        m_uses = g_apdflClient.GetUseCount();
    }

    // Tests switch the code page to Latin-1. Restoring UTF-8 keeps that from leaking into later
    // tests.
    void TearDown() override { LxObj::SetAnsiCodePageForTest(LxObj::CP_UTF8); }

    std::vector<std::string> TempFilesLeft() const
    {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(m_temp.path()))
            left.push_back(entry.path().string());
        return left;
    }

    // The two files OpenDocument was given and their modes, from the test
    // bridge's details: {path, mode, temporary path, mode} per call.
    std::vector<std::vector<std::string>> OpenCalls() const
    {
        // Only lines starting with "OpenDocument" are kept, and their remaining words are split on
        // whitespace.
        std::vector<std::vector<std::string>> calls;
        std::istringstream lines(m_bridge.details());
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string word;
            std::vector<std::string> call;
            words >> word;
            if (word != "OpenDocument")
                continue;
            while (words >> word)
                call.push_back(word);
            calls.push_back(call);
        }
        return calls;
    }

    // The document names the engine's path, as document and as context,
    // and reads the file.
    static void ExpectDocumentOf(IPDFDocument* document, const fs::path& path, int pages)
    {
        // ASSERT in a helper returns only from the helper, not from the test.
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->GetFileName(), U(path));
        EXPECT_EQ(dynamic_cast<IDocContext*>(document)->GetFileName(), U(path));
        EXPECT_EQ(document->GetPageCount(), pages);
    }

    CPtr<IPdfIntake> m_service { new CPdfIntakeImpl };
    // TMPDIR is pointed here, so every temporary file the service leaves behind shows up.
    pltest::TempDir m_temp;
    // Holds files the tests write themselves, apart from the temporary ones.
    pltest::TempDir m_files;
    pltest::ScopedEnv m_env;
    std::int32_t m_uses = 0;
};

TEST_F(ReaderTest, IsPdfFileLooksForAHeaderInTheFirst1024Bytes)
{
    for (const HeaderCase& c : HeaderCases()) {
        // One file is rewritten for each case.
        const fs::path file = m_files / "file";
        WriteFile(file, c.bytes);
        EXPECT_EQ(m_service->IsPdfFile(U(file)), c.pdf) << c.name;
    }
    EXPECT_TRUE(m_service->IsPdfFile(U(pltest::FixturePath("one-page.pdf"))));
    EXPECT_FALSE(m_service->IsPdfFile(U(pltest::FixturePath("not-a-pdf.txt"))));
}

TEST_F(ReaderTest, IsPdfFileOfAMissingFileRaisesTheFileException)
{
    const fs::path missing = m_files / "missing.pdf";
    try {
        m_service->IsPdfFile(U(missing));
        ADD_FAILURE() << "answered";
    } catch (const LxObj::CFileException& e) {
        // A missing file surfaces as the file exception, with its kind and path, not as an answer.
        EXPECT_EQ(e.GetKind(), LxObj::CFileException::fileNotFound);
        EXPECT_EQ(e.GetPath(), U(missing));
    }
}

TEST_F(ReaderTest, OpensDirectly_AndLeavesNoTemporaryFile)
{
    const std::string path = pltest::FixturePath("three-pages.pdf");
    {
        CPtr<IPDFDocument> document = m_service->Open(U(path), nullptr);
        ExpectDocumentOf(document.get(), path, 3);
        const auto calls = OpenCalls();
        ASSERT_EQ(calls.size(), 1u);
        // Opened directly: the library was given the fixture's own path.
        EXPECT_EQ(calls[0][0], path);
        // The temporary file existed, private, while the library had it.
        EXPECT_EQ(calls[0][3], "600");
        // The temporary file is already gone by the time Open returns.
        EXPECT_TRUE(TempFilesLeft().empty());
    }
    EXPECT_EQ(g_apdflClient.GetUseCount(), m_uses);
}

// The document of a copy reports the engine's path; after Open only the
// copy's second deletion is left to the document, and after the document
// nothing is left.
TEST_F(ReaderTest, OpensThroughACopy_WhenTheCodePageCannotCarryThePath)
{
    // Under Latin-1, the file name below cannot be carried, as the test's title says, so Open must
    // go through a copy.
    LxObj::SetAnsiCodePageForTest(LxObj::CP_LATIN1);
    const fs::path path = m_files / "dokument-\xc5\xbe.pdf";
    fs::copy_file(pltest::FixturePath("three-pages.pdf"), path);
    {
        CPtr<IPDFDocument> document = m_service->Open(U(path), nullptr);
        ExpectDocumentOf(document.get(), path, 3);
        const auto calls = OpenCalls();
        ASSERT_EQ(calls.size(), 1u) << "opened through the copy alone";
        // The library was given a copy in the temporary folder, not the original.
        EXPECT_NE(calls[0][0], path.string());
        EXPECT_EQ(fs::path(calls[0][0]).parent_path(), m_temp.path());
        EXPECT_EQ(calls[0][1], "600");
        EXPECT_EQ(calls[0][3], "600");
        EXPECT_NE(calls[0][0], calls[0][2]);
        EXPECT_TRUE(TempFilesLeft().empty());
    }
    EXPECT_TRUE(TempFilesLeft().empty());
    // The original stays in place; only the copy is removed.
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(g_apdflClient.GetUseCount(), m_uses);
}

TEST_F(ReaderTest, APathOfTheCodePageOpensDirectly)
{
    // This name can be carried by Latin-1, so no copy is made.
    LxObj::SetAnsiCodePageForTest(LxObj::CP_LATIN1);
    const fs::path path = m_files / "caf\xc3\xa9.pdf";
    fs::copy_file(pltest::FixturePath("one-page.pdf"), path);
    CPtr<IPDFDocument> document = m_service->Open(U(path), nullptr);
    const auto calls = OpenCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][0], path.string());
}

TEST_F(ReaderTest, OpensThroughACopy_WhenTheLibraryCannotReadAnAccessibleFile)
{
    const std::string path = pltest::FixturePath("one-page.pdf");
    // One bridge call is answered with a file error, once, so the second attempt succeeds.
    m_bridge.answerCode(8, PdfBridge::kFileError);
    m_bridge.answerTimes(8, 1);
    {
        CPtr<IPDFDocument> document = m_service->Open(U(path), nullptr);
        ExpectDocumentOf(document.get(), path, 1);
        const auto calls = OpenCalls();
        // The direct attempt fails and a second attempt goes through a copy.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0][0], path);
        EXPECT_EQ(fs::path(calls[1][0]).parent_path(), m_temp.path());
        EXPECT_EQ(calls[1][1], "600");
        // Both attempts name the same temporary path.
        EXPECT_EQ(calls[1][2], calls[0][2]) << "one temporary file for the whole opening";
        EXPECT_TRUE(TempFilesLeft().empty());
    }
    EXPECT_TRUE(TempFilesLeft().empty());
    EXPECT_EQ(g_apdflClient.GetUseCount(), m_uses);
}

TEST_F(ReaderTest, AMissingFileFailsWithTheFileExceptionOfItsPath)
{
    const fs::path missing = m_files / "missing.pdf";
    try {
        m_service->Open(U(missing), nullptr);
        ADD_FAILURE() << "opened";
    } catch (const LxObj::CFileException& e) {
        EXPECT_EQ(e.GetKind(), LxObj::CFileException::fileNotFound);
        EXPECT_EQ(e.GetPath(), U(missing));
    }
    // A missing file is not retried through a copy.
    EXPECT_EQ(OpenCalls().size(), 1u) << "no copy of a file that is not there";
    EXPECT_TRUE(TempFilesLeft().empty());
}

TEST_F(ReaderTest, ALibraryErrorNamesTheFile)
{
    const std::string path = pltest::FixturePath("not-a-pdf.txt");
    try {
        m_service->Open(U(path), nullptr);
        ADD_FAILURE() << "opened";
    } catch (const LxObj::CCheckException& e) {
        EXPECT_EQ(LxObj::ToFileSystemPath(e.GetName()), "ERR_PDF_INVALID_PDF_FILE");
        // The library error carries the path the caller gave.
        EXPECT_EQ(e.GetParameter(0), U(path));
    }
    EXPECT_TRUE(TempFilesLeft().empty());
    EXPECT_EQ(g_apdflClient.GetUseCount(), m_uses);
}

// The engine's callback that cancels.
class CancellingCallback final : public IPdfPasswordCallback {
public:
    // Counts the request and cancels by throwing the user exception.
    bool GetPassword(std::uint32_t, std::uint32_t, LxObj::CString&) override
    {
        ++asked;
        throw LxObj::CUserException();
    }
    int asked = 0;
};

TEST_F(ReaderTest, ACancelInThePasswordCallbackReachesTheCaller_AndLeavesNoDocument)
{
    CancellingCallback callback;
    try {
        m_service->Open(U(pltest::FixturePath("user-password.pdf")), &callback);
        ADD_FAILURE() << "opened";
    } catch (const LxObj::CUserException&) {
    }
    EXPECT_EQ(callback.asked, 1);
    // No document was opened, so none is closed.
    EXPECT_EQ(m_bridge.log().find("CloseDocument"), std::string::npos);
    EXPECT_EQ(g_apdflClient.GetUseCount(), m_uses);
    EXPECT_TRUE(TempFilesLeft().empty());
}

TEST_F(ReaderTest, ACancelAfterWhichTheLibraryStillOpenedClosesTheDocumentAgain)
{
    CancellingCallback callback;
    // The bridge is set up so the library asks for a password once and then opens the file anyway.
    m_bridge.answerAskPassword(1, 0);
    m_bridge.answerValue(8, 0x4242);
    m_bridge.answerCode(9, PdfBridge::kOk);
    try {
        m_service->Open(U(pltest::FixturePath("one-page.pdf")), &callback);
        ADD_FAILURE() << "opened";
    } catch (const LxObj::CUserException&) {
    }
    // The cancelled callback gave the library no password.
    EXPECT_EQ(m_bridge.passwordAnswers(), "(null)\n");
    const std::string log = m_bridge.log();
    EXPECT_NE(log.find("OpenDocument\n"), std::string::npos);
    // The document the library opened despite the cancel must be closed before the cancel reaches
    // the caller.
    EXPECT_NE(log.find("CloseDocument\n"), std::string::npos);
    EXPECT_EQ(g_apdflClient.GetUseCount(), m_uses);
}

} // namespace
