/*
 * Tests the current-document-context mechanism. CDocContextScope makes a context current for its
 * lifetime and, when it ends, puts back the one that was current before, whether it ends by normal
 * exit or by an exception. GetCurrentDocContext and GetCurrentFileName read whatever is current,
 * and errors built from the current file name carry that name in their text. CFakeDocContext
 * reports its path and short name, and each of the four colour-space calls tested on it is an
 * internal error: it throws, or is only reported while an InternalErrorRecorder is alive. The
 * intake implementation's library queries must leave the caller's context current.
 */
#include "DocContext.h"
#include "LxHost.h"
#include "PdfIntakeImpl.h"
#include "PdfIntakeStatics.h"

#include <gtest/gtest.h>

#include <stdexcept>

using LxObj::CPtr;
using LxObj::CUnicodeString;
using PdfIntake::CDocContextScope;
using PdfIntake::CFakeDocContext;
using PdfIntake::GetCurrentDocContext;

namespace {

// The new fake is owned by the returned CPtr from the start.
CPtr<CFakeDocContext> fake(const char16_t* path)
{
    return CPtr<CFakeDocContext>(new CFakeDocContext(CUnicodeString(path)));
}

TEST(DocContext, TheScopePutsThePreviousContextBackOnEveryExit)
{
    // No context may be current when the test starts; one left behind by an earlier test fails it
    // here.
    ASSERT_EQ(GetCurrentDocContext(), nullptr);
    const auto outer = fake(u"/docs/outer.pdf");
    const auto inner = fake(u"/docs/inner.pdf");
    {
        CDocContextScope outerScope(outer.get());
        EXPECT_EQ(GetCurrentDocContext(), outer.get());
        {
            CDocContextScope innerScope(inner.get());
            EXPECT_EQ(GetCurrentDocContext(), inner.get());
            EXPECT_EQ(PdfIntake::GetCurrentFileName(), CUnicodeString(u"/docs/inner.pdf"));
        }
        EXPECT_EQ(GetCurrentDocContext(), outer.get());
        // The throw leaves the block while innerScope is still alive, so its destructor must
        // restore outer during stack unwinding.
        EXPECT_THROW(
            {
                CDocContextScope innerScope(inner.get());
                throw std::runtime_error("work failed");
            },
            std::runtime_error);
        EXPECT_EQ(GetCurrentDocContext(), outer.get());
        // An object without a context makes none current.
        {
            CDocContextScope none(nullptr);
            EXPECT_EQ(GetCurrentDocContext(), nullptr);
            EXPECT_EQ(PdfIntake::GetCurrentFileName(), CUnicodeString());
        }
        EXPECT_EQ(GetCurrentDocContext(), outer.get());
    }
    EXPECT_EQ(GetCurrentDocContext(), nullptr);
    // A count of 1 means only the local CPtr holds outer: making it current and restoring it added
    // no lasting reference.
    EXPECT_EQ(outer->GetRefCount(), 1); // the current context holds no reference
}

TEST(DocContext, ErrorsTakeTheCurrentFileAsTheirFirstText)
{
    const auto context = fake(u"/home/u/docs/a b.pdf");
    CDocContextScope scope(context.get());
    try {
        // GenerateCheck throws, and its single parameter fills the error's one placeholder, which
        // gives the text checked below.
        LxObj::GenerateCheck(PdfIntake::ERR_PDF_INVALID_PDF_FILE, PdfIntake::GetCurrentFileName());
        FAIL() << "no exception";
    } catch (const LxObj::CCheckException& e) {
        EXPECT_STREQ(e.what(), "Invalid pdf file: /home/u/docs/a b.pdf.");
    }
}

TEST(FakeDocContext, NamesItsFile)
{
    struct Case {
        const char16_t* path;
        const char16_t* shortName;
    };
    // A path without a folder is its own short name, and an empty path gives an empty short name.
    const Case cases[] = {
        { u"/home/u/docs/a b.pdf", u"a b.pdf" },
        { u"report.PDF", u"report.PDF" },
        { u"", u"" },
    };
    for (const Case& c : cases) {
        const auto context = fake(c.path);
        EXPECT_EQ(context->GetFileName(), CUnicodeString(c.path));
        EXPECT_EQ(context->GetShortName(), CUnicodeString(c.shortName));
    }
}

TEST(FakeDocContext, KeepsNoColourSpaces)
{
    const auto context = fake(u"/docs/a.pdf");
    // 17 marks the out-parameter, so the test can see that a failed FindColorSpace leaves it
    // untouched.
    PdfIntake::ColorSpaceHandle space = 17;
    EXPECT_THROW(context->RetainColorSpace(1), LxObj::CInternalError);
    EXPECT_THROW(context->RetainColorConversion(1), LxObj::CInternalError);
    EXPECT_THROW(context->RegisterColorSpace(5, 1), LxObj::CInternalError);
    EXPECT_THROW(context->FindColorSpace(5, space), LxObj::CInternalError);

    // While the recorder lives, the same four calls report instead of throwing, each adding one
    // report that names the implementation file.
    pltest::InternalErrorRecorder recorder;
    context->RetainColorSpace(1);
    context->RetainColorConversion(1);
    context->RegisterColorSpace(5, 1);
    EXPECT_FALSE(context->FindColorSpace(5, space));
    EXPECT_EQ(space, 17u);
    ASSERT_EQ(recorder.reports().size(), 4u);
    for (const auto& report : recorder.reports())
        EXPECT_NE(report.file.find("PdfIntakeImpl.cpp"), std::string::npos);
}

TEST(PdfIntakeImpl, LibraryQuestionsRunWithAnEmptyPathAndRestoreTheContext)
{
    const auto caller = fake(u"/caller.pdf");
    CDocContextScope scope(caller.get());
    PdfIntake::CPdfIntakeImpl intake;
    // The query must leave the caller's context current once it returns.
    EXPECT_FALSE(intake.IsLibraryAvailable());
    EXPECT_EQ(GetCurrentDocContext(), caller.get());
    // Preparing a bridge that is not there is an internal error first.
    pltest::InternalErrorRecorder internalErrors;
    try {
        intake.PrepareLibrary();
        FAIL() << "no exception";
    } catch (const LxObj::CCheckException& e) {
        EXPECT_EQ(e.GetName(), CUnicodeString(u"ERR_PDFINTAKE_NO_APDFL"));
        EXPECT_STREQ(e.what(), "Adobe PDF Library is absent.");
    }
    EXPECT_EQ(internalErrors.reports().size(), 1u);
    EXPECT_EQ(GetCurrentDocContext(), caller.get());
}

} // namespace
