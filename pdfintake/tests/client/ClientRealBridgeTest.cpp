// The client over the real bridge on the test documents: errors as the
// engine sees them, and the private heap while a document is open.
#include "APDFLClient.h"
#include "BridgeFolder.h"
#include "DocContext.h"
#include "PasswordCallback.h"
#include "PdfIntakeImpl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using PdfIntake::APDFLClient;
using pltest::BridgeFolder;
using PdfBridge::BridgeHandle;

// Root of the test documents, fixed at build time through PL_PDF_FIXTURES; each expected error
// text below is built from it, so the path parameter must match it exactly.
const std::string kFixtures = PL_PDF_FIXTURES;

// Password callback that hands out its answers in order and records every (first, second) pair it
// is asked with; once the answers run out it returns false.
class ScriptedEngine final : public PdfIntake::IPdfPasswordCallback {
public:
    explicit ScriptedEngine(std::vector<std::string> answers) : m_answers(std::move(answers)) {}
    bool GetPassword(std::uint32_t first, std::uint32_t second, LxObj::CString& password) override
    {
        asked.emplace_back(first, second);
        if (m_next >= m_answers.size())
            return false;
        password = LxObj::CString(m_answers[m_next++].c_str());
        return true;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;

private:
    std::vector<std::string> m_answers;
    std::size_t m_next = 0;
};

class ClientRealBridgeTest : public ::testing::Test {
protected:
    // Opens a test document as the opening operation will: its path as the
    // current context, the password callback's exceptions after the bridge.
    BridgeHandle Open(const std::string& name, PdfIntake::IPdfPasswordCallback* engine)
    {
        const std::string path = kFixtures + "/" + name;
        LxObj::CPtr<PdfIntake::CFakeDocContext> context(
            new PdfIntake::CFakeDocContext(LxObj::FromFileSystemPath(path)));
        PdfIntake::CDocContextScope scope(context.get());
        PdfIntake::CPasswordCallback passwords(engine);
        BridgeHandle document = m_client.OpenDocument(path.c_str(), &passwords, "");
        // Without this, an exception the engine threw while OpenDocument ran would be lost,
        // because the callback captures it instead of letting it cross the bridge.
        passwords.RethrowCaptured();
        return document;
    }

    // Returns "" when the document opens and closes, "<error name> <first parameter>" for a check
    // error, or "file <path>" for a file error; any other exception reaches the test.
    std::string ErrorOf(const std::string& name, PdfIntake::IPdfPasswordCallback* engine)
    {
        try {
            m_client.CloseDocument(Open(name, engine));
            return "";
        } catch (const LxObj::CCheckException& e) {
            return LxObj::ToFileSystemPath(e.GetName()) + " " + LxObj::ToFileSystemPath(e.GetParameter(0));
        } catch (const LxObj::CFileException& e) {
            return "file " + LxObj::ToFileSystemPath(e.GetPath());
        }
    }

    // Declared before m_client, so the folder exists when the client is built from it and is
    // destroyed after the client.
    BridgeFolder m_folder{BridgeFolder::Bridge::Real};
    APDFLClient m_client{m_folder.folder()};
};

TEST_F(ClientRealBridgeTest, ErrorsOfOpening)
{
    EXPECT_EQ(ErrorOf("one-page.pdf", nullptr), "");
    EXPECT_EQ(ErrorOf("user-password.pdf", nullptr),
        "ERR_PDF_ENCRYPTED " + kFixtures + "/user-password.pdf");
    EXPECT_EQ(ErrorOf("no-copy.pdf", nullptr),
        "ERR_PDF_OPERATION_NOT_PERMITTED " + kFixtures + "/no-copy.pdf");
    EXPECT_EQ(ErrorOf("not-a-pdf.txt", nullptr), "ERR_PDF_INVALID_PDF_FILE " + kFixtures + "/not-a-pdf.txt");
    EXPECT_EQ(ErrorOf("missing.pdf", nullptr), "file " + kFixtures + "/missing.pdf");
}

TEST_F(ClientRealBridgeTest, PasswordsFromTheEngine)
{
    // The first answer is wrong, so the engine is asked twice: the expected pairs are (1, 0) and
    // then (2, 0), against a single (1, 1) for the owner password of no-copy.pdf.
    ScriptedEngine user({"wrong", "user-secret"});
    BridgeHandle document = Open("user-password.pdf", &user);
    EXPECT_EQ(m_client.GetPageCount(document), 1);
    EXPECT_EQ(user.asked, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 0}, {2, 0}}));
    m_client.CloseDocument(document);

    ScriptedEngine owner({"owner-secret"});
    document = Open("no-copy.pdf", &owner);
    EXPECT_EQ(m_client.GetPageCount(document), 3);
    EXPECT_EQ(owner.asked, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}}));
    m_client.CloseDocument(document);
}

TEST_F(ClientRealBridgeTest, OpenDocumentsLiveInThePrivateHeapUntilTheBridgeGoes)
{
    m_client.EnsureLoaded();
    // Baseline taken with the bridge loaded but no document open, so the later comparison measures
    // only what the open documents add.
    const std::int64_t loaded = m_client.GetPrivateHeap()->GetBytesInUse();
    BridgeHandle first = Open("three-pages.pdf", nullptr);
    BridgeHandle second = Open("three-pages.pdf", nullptr);
    EXPECT_NE(first, second);
    EXPECT_GT(m_client.GetPrivateHeap()->GetBytesInUse(), loaded);
    m_client.CloseDocument(first);
    // second is still open here: Unload must drop the bridge and its heap anyway.
    m_client.Unload();
    EXPECT_FALSE(m_client.IsLoaded());
    EXPECT_EQ(m_client.GetPrivateHeap(), nullptr);
    // Loaded again on the next use, with a fresh heap.
    BridgeHandle third = Open("one-page.pdf", nullptr);
    EXPECT_EQ(m_client.GetPageCount(third), 1);
}

} // namespace
