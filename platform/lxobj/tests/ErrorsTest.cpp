/*
 * Checks the error layer: the texts of check errors and of each exception type, internal error
 * reports with and without an installed recorder, the error flag of static parts, and where
 * warnings go. Messages are compared as UTF-8 through messageOf.
 */
#include "LxHost.h"
#include "lxobj/LxObj.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using LxObj::CError;
using LxObj::CUnicodeString;

namespace {

// ToFileSystemPath always gives UTF-8, so the comparisons do not depend on the ANSI code page
// setting.
std::string messageOf(const LxObj::CException& e)
{
    return LxObj::ToFileSystemPath(e.GetMessage());
}

// Returns the message of the check exception that GenerateCheck raises, and also requires what()
// to hold the same text; if nothing is thrown, it records a failure and returns "" so the
// remaining cases still run.
std::string checkMessage(
    const CError& error, const char16_t* text0 = u"", const char16_t* text1 = u"")
{
    try {
        LxObj::GenerateCheck(error, CUnicodeString(text0), CUnicodeString(text1));
    } catch (const LxObj::CCheckException& e) {
        EXPECT_STREQ(e.what(), messageOf(e).c_str());
        return messageOf(e);
    }
    ADD_FAILURE() << "GenerateCheck returned";
    return {};
}

TEST(LxObjErrors, CheckMessagesAreTheTextsFoundByNameWithTheirParameters)
{
    const CError invalidFile(u"ERR_PDF_INVALID_PDF_FILE", 1);
    const CError unknown(u"ERR_NOT_A_MESSAGE_NAME", 1);
    struct Case {
        const CError& error;
        const char16_t* text0;
        const char* expected;
    };
    // A name with no text falls back to "Error NAME", adding ": " and the parameter only when the
    // parameter is not empty.
    const Case cases[] = {
        { invalidFile, u"docs/a b.pdf", "Invalid pdf file: docs/a b.pdf." },
        // A parameter is never read as a format.
        { invalidFile, u"docs/%s and %1 %0.pdf", "Invalid pdf file: docs/%s and %1 %0.pdf." },
        { invalidFile, u"", "Invalid pdf file: ." },
        { unknown, u"x.pdf", "Error ERR_NOT_A_MESSAGE_NAME: x.pdf." },
        { unknown, u"", "Error ERR_NOT_A_MESSAGE_NAME." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkMessage(c.error, c.text0), c.expected);

    const CUnicodeString cantLoad = LxObj::GetErrorText(LxObj::ErrCantLoadDll().GetName());
    // The first '%' in the text is the one that starts "%0", and the text is a real one rather
    // than the fallback.
    EXPECT_EQ(cantLoad.Find(u'%'), cantLoad.view().find(u"%0"));
    EXPECT_EQ(cantLoad.view().find(u"Error ERR_"), std::u16string_view::npos);
    EXPECT_EQ(checkMessage(LxObj::ErrCantLoadDll(), u"libX.so (GetX)"),
        "Cannot load the module libX.so (GetX).");
}

TEST(LxObjErrors, FillParametersReplacesEachPlaceholderOnce)
{
    // Parameters %0 to %3 are "%1", "B", empty and "D". In "%0-%1-%2-%3-%4-%", the "%1" put in for
    // %0 is not read again, %4 has no parameter and stays, and the lone trailing '%' stays too.
    const LxObj::MessageParameters parameters { CUnicodeString(u"%1"), CUnicodeString(u"B"), {},
        CUnicodeString(u"D") };
    EXPECT_EQ(LxObj::FillParameters(CUnicodeString(u"%0-%1-%2-%3-%4-%"), parameters),
        CUnicodeString(u"%1-B--D-%4-%"));
}

TEST(LxObjErrors, EveryExceptionHasAMessageAndIsCaughtByType)
{
    // Throws the concrete type and catches it as CException, so each message is read through the
    // base class.
    const auto thrown = [](auto exception) -> std::string {
        try {
            throw exception;
        } catch (const LxObj::CException& e) {
            return messageOf(e);
        }
    };
    EXPECT_EQ(thrown(LxObj::CFileException(
                  LxObj::CFileException::fileNotFound, CUnicodeString(u"/x/%1.pdf"))),
        "The file /x/%1.pdf was not found.");
    EXPECT_EQ(thrown(LxObj::CFileException(LxObj::CFileException::badSeek, CUnicodeString(u"f"))),
        "Cannot move to that position in f.");
    // 99 is none of the named kinds and gets the generic access text.
    EXPECT_EQ(thrown(LxObj::CFileException(99, CUnicodeString(u"f"))),
        "An error occurred while accessing f.");
    EXPECT_EQ(thrown(LxObj::CMemoryException()), "Out of memory.");
    EXPECT_EQ(thrown(LxObj::CUserException()), "The operation was canceled.");
    EXPECT_EQ(thrown(LxObj::CSystemException(ENOENT)), std::strerror(ENOENT));
    EXPECT_EQ(thrown(LxObj::CSystemException(CUnicodeString(u"libz.so: cannot open"))),
        "libz.so: cannot open");
    EXPECT_EQ(thrown(LxObj::CInternalError("src/Thing.cpp", 42)),
        "Internal error in src/Thing.cpp, line 42.");

    const LxObj::CFileException file(LxObj::CFileException::fileNotFound, CUnicodeString(u"a.pdf"));
    EXPECT_EQ(file.GetKind(), 2);
    EXPECT_EQ(file.GetPath(), CUnicodeString(u"a.pdf"));
}

TEST(LxObjInternalErrors, WithoutAHandlerAReportThrowsWithFileAndLine)
{
    try {
        LX_INTERNAL_ERROR();
        FAIL() << "no exception";
    } catch (const LxObj::CInternalError& e) {
        EXPECT_NE(e.GetFile().find("ErrorsTest.cpp"), std::string::npos);
        EXPECT_GT(e.GetLine(), 0);
    }
}

TEST(LxObjInternalErrors, AHandlerThatReturnsLetsTheCodeGoOn)
{
    // While the recorder lives, a report is recorded and returns instead of throwing.
    pltest::InternalErrorRecorder recorder;
    LX_INTERNAL_ERROR();
    const int line = __LINE__ - 1;
    ASSERT_EQ(recorder.reports().size(), 1u);
    EXPECT_EQ(recorder.reports()[0].line, line);
    // Where going on is undefined the report is followed by a throw.
    EXPECT_THROW(LX_RAISE_INTERNAL_ERROR(), LxObj::CInternalError);
    // The raising macro reports first and then throws.
    EXPECT_EQ(recorder.reports().size(), 2u);
}

TEST(LxObjInternalErrors, InsideAStaticPartAReportSetsTheErrorFlag)
{
    LxObj::BeginStaticPart();
    // Opening a static part clears the flag.
    EXPECT_FALSE(LxObj::GetErrorFlag());
    // Inside a static part, even without a recorder, a report sets the flag instead of throwing.
    EXPECT_NO_THROW(LX_INTERNAL_ERROR());
    EXPECT_TRUE(LxObj::GetErrorFlag());
    LxObj::EndStaticPart();
    EXPECT_TRUE(LxObj::GetErrorFlag()); // until the next static part opens

    {
        pltest::InternalErrorRecorder recorder;
        LxObj::BeginStaticPart();
        EXPECT_FALSE(LxObj::GetErrorFlag());
        LX_INTERNAL_ERROR();
        LxObj::EndStaticPart();
        EXPECT_TRUE(LxObj::GetErrorFlag());
        EXPECT_EQ(recorder.reports().size(), 1u);
    }
    // Opening and closing an empty static part leaves the flag cleared.
    LxObj::BeginStaticPart();
    LxObj::EndStaticPart();
    EXPECT_FALSE(LxObj::GetErrorFlag());
}

TEST(LxObjWarnings, GoToTheInstalledHandler)
{
    pltest::WarningRecorder warnings;
    LxObj::Warning(
        LxObj::CFileException(LxObj::CFileException::accessDenied, CUnicodeString(u"/p")));
    ASSERT_EQ(warnings.messages().size(), 1u);
    EXPECT_EQ(warnings.messages()[0], "Access to /p was denied.");
}

} // namespace
