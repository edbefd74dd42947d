// Every corpus document walked through the plug-in as the engine would walk
// it: opened with its password it goes to the end without an exception and
// with the generator's page count; an encrypted copy whose password is
// declined ends with the one error that says why. Afterwards the bridge is
// gone with the module.
#include "BridgeFolder.h"
#include "CorpusSupport.h"
#include "Poppler.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using pltest::CorpusDocument;

class CorpusWalk : public testing::TestWithParam<CorpusDocument> { };
class EncryptedCorpusWalk : public testing::TestWithParam<CorpusDocument> { };

std::string Failures(const pdfwalk::WalkReport& report)
{
    std::string text;
    for (const std::string& failure : report.failures)
        text += "\n  " + failure;
    return text;
}

TEST_P(CorpusWalk, WalksToTheEndWithItsPassword)
{
    const CorpusDocument& document = GetParam();
    pltest::CorpusPlugin plugin;
    pdfwalk::WalkOptions options;
    if (!document.password().empty())
        options.password = document.password();
    options.collectText = true;
    const pdfwalk::WalkReport report = pdfwalk::WalkDocument(plugin.service(), document.path, options);
    EXPECT_TRUE(report.isPdf);
    ASSERT_TRUE(report.opened) << report.exceptionSummary() << Failures(report);
    EXPECT_EQ(report.pageCount, document.pages());
    EXPECT_EQ(report.exceptionCount(), 0) << report.exceptionSummary() << Failures(report);
    EXPECT_GT(report.visited, report.pageCount);
    // Every line the generator set is on its page, in one piece.
    const auto& texts = document.facts.at("texts");
    for (std::size_t page = 0; page < texts.size() && page < report.pages.size(); ++page) {
        const std::u32string ours = pltest::NormaliseText(report.pages[page].text);
        for (const auto& line : texts[page]) {
            const std::u32string wanted = pltest::NormaliseText(pltest::Utf8To32(line.get<std::string>()));
            EXPECT_NE(ours.find(wanted), std::u32string::npos)
                << "page " << page + 1 << " lacks \"" << line.get<std::string>() << "\"";
        }
    }
    EXPECT_TRUE(plugin.unloadAndCheckBridge());
}

// The walk, once over, has given back every document, page, content,
// element and stream it took from the bridge (the bridge's calls logged by
// the test bridge).
TEST_P(CorpusWalk, GivesBackEverythingItTook)
{
    const CorpusDocument& document = GetParam();
    pltest::CorpusPlugin plugin(PL_TEST_BRIDGE_FILE);
    pltest::TestBridgeLink bridge(plugin.folder() / "libPdfLibBridge.so");
    pdfwalk::WalkOptions options;
    if (!document.password().empty())
        options.password = document.password();
    const pdfwalk::WalkReport report = pdfwalk::WalkDocument(plugin.service(), document.path, options);
    ASSERT_EQ(report.exceptionCount(), 0) << report.exceptionSummary();
    std::map<std::string, int> calls;
    std::istringstream log(bridge.log());
    for (std::string slot; std::getline(log, slot);)
        ++calls[slot];
    EXPECT_EQ(calls["OpenDocument"], 1);
    EXPECT_EQ(calls["CloseDocument"], 1);
    EXPECT_GT(calls["AcquirePage"], 0);
    EXPECT_EQ(calls["AcquirePage"], calls["ReleasePage"]);
    EXPECT_EQ(calls["AcquirePageContent"], calls["ReleasePageContent"]);
    // Nested contents are given back as elements.
    EXPECT_EQ(calls["AcquireElement"] + calls["AcquireFormContent"] + calls["AcquireContainerContent"],
        calls["ReleaseElement"]);
    EXPECT_EQ(calls["OpenStream"], calls["CloseStream"]);
}

TEST_P(EncryptedCorpusWalk, DecliningThePassword)
{
    const CorpusDocument& document = GetParam();
    pltest::CorpusPlugin plugin;
    const pdfwalk::WalkReport report = pdfwalk::WalkDocument(plugin.service(), document.path, {});
    EXPECT_TRUE(report.isPdf);
    EXPECT_FALSE(report.opened);
    EXPECT_GE(report.passwordRequests, 1);
    const std::string expected
        = document.copyForbidden() ? "ERR_PDF_OPERATION_NOT_PERMITTED" : "ERR_PDF_ENCRYPTED";
    EXPECT_EQ(report.exceptionSummary(), expected + " 1") << Failures(report);
    EXPECT_TRUE(plugin.unloadAndCheckBridge());
}

std::string ParamName(const testing::TestParamInfo<CorpusDocument>& info)
{
    return pltest::TestName(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusWalk, testing::ValuesIn(pltest::CorpusDocuments()), ParamName);
INSTANTIATE_TEST_SUITE_P(
    Corpus, EncryptedCorpusWalk, testing::ValuesIn(pltest::EncryptedCorpusDocuments()), ParamName);

} // namespace
