// The static objects, built here into the test program as its own module.
#include "LxHost.h"
#include "PdfIntakeImpl.h"
#include "PdfIntakeStatics.h"

#include <gtest/gtest.h>

#include <unistd.h>

using LxObj::CUnicodeString;

namespace {

TEST(PdfIntakeStatics, ErrorObjectsNameTheirTextsAndParameters)
{
    struct Case {
        // A reference member, so each case names the static error object itself.
        const LxObj::CError& error;
        const char16_t* name;
        int parameters;
    };
    const Case cases[] = {
        { PdfIntake::ERR_PDF_INVALID_COMPACT_FONT_FILE, u"ERR_PDF_INVALID_COMPACT_FONT_FILE", 0 },
        { PdfIntake::ERR_PDFINTAKE_NO_APDFL, u"ERR_PDFINTAKE_NO_APDFL", 0 },
        { PdfIntake::ERR_PDF2BMP_CANNOT_INIT_APDFL, u"ERR_PDF2BMP_CANNOT_INIT_APDFL", 0 },
        { PdfIntake::ERR_PDF_INVALID_PDF_FILE, u"ERR_PDF_INVALID_PDF_FILE", 1 },
        { PdfIntake::ERR_PDF_ENCRYPTED, u"ERR_PDF_ENCRYPTED", 1 },
        { PdfIntake::ERR_PDF_OPERATION_NOT_PERMITTED, u"ERR_PDF_OPERATION_NOT_PERMITTED", 1 },
        { PdfIntake::ERR_PDF_UNKNOWN_ERROR, u"ERR_PDF_UNKNOWN_ERROR", 1 },
        { PdfIntake::ERR_EN_BAD_PDF_OBJECT, u"ERR_EN_BAD_PDF_OBJECT", 0 },
        { PdfIntake::ERR_PDF_TOO_BIG_IMAGE, u"ERR_PDF_TOO_BIG_IMAGE", 1 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.GetName(), CUnicodeString(c.name));
        EXPECT_EQ(c.error.GetParameterCount(), c.parameters)
            << LxObj::ToFileSystemPath(c.error.GetName());
        // Every one has a text of the engine, with "%0" exactly when it takes
        // one parameter.
        const CUnicodeString text = LxObj::GetErrorText(c.error.GetName());
        // The fallback text would contain the error's name, so the name's absence shows a real
        // text was found.
        EXPECT_EQ(text.view().find(c.name), std::u16string_view::npos); // not the fallback
        EXPECT_EQ(text.view().find(u"%0") != std::u16string_view::npos, c.parameters == 1);
    }
}

TEST(PdfIntakeStatics, TablesAndValues)
{
    const PdfIntake::CLigatureTable& ligatures = PdfIntake::g_ligatures;
    // Find returns the expansion as a string pointer and null for a code without one, as U+FB05
    // and a plain f show.
    EXPECT_EQ(std::u16string_view(ligatures.Find(u'\uFB00')), u"ff");
    EXPECT_EQ(std::u16string_view(ligatures.Find(u'\uFB01')), u"fi");
    EXPECT_EQ(std::u16string_view(ligatures.Find(u'\uFB02')), u"fl");
    EXPECT_EQ(std::u16string_view(ligatures.Find(u'\uFB03')), u"ffi");
    EXPECT_EQ(std::u16string_view(ligatures.Find(u'\uFB04')), u"ffl");
    EXPECT_EQ(ligatures.Find(u'\uFB05'), nullptr);
    EXPECT_EQ(ligatures.Find(u'f'), nullptr);

    EXPECT_EQ(PdfIntake::g_defaultResolution, LxObj::rational(300));

    // Exactly the six bytes 0, 9, 10, 12, 13 and 32 count as white space; every other byte, 11
    // included, must not.
    for (int c = 0; c < 256; ++c) {
        const bool white = c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
        EXPECT_EQ(PdfIntake::g_pdfWhiteSpace.Contains(static_cast<std::uint8_t>(c)), white) << c;
    }
    EXPECT_EQ(PdfIntake::g_sharedFolderKey, CUnicodeString(u"APDFLResources"));
}

TEST(PdfIntakeStatics, BuiltIntoAProgramTheModuleIsTheProgram)
{
    // Built into the test program, the module handle is the handle of the main program.
    EXPECT_EQ(PdfIntake::GetModuleHandle(), LxObj::GetMainModuleHandle());
    // readlink writes no terminator; the zeroed buffer and the size minus one keep the result
    // terminated.
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    // The plug-in folder must equal GetDrivePath applied to the executable's resolved path.
    EXPECT_EQ(PdfIntake::GetPluginFolder(),
        LxObj::FileSystem::GetDrivePath(LxObj::FromFileSystemPath(exe)));
    // Its static part registered the creatable object in the program.
    LxObj::CPtr<LxObj::IObject> object
        = LxObj::CreateObject(CUnicodeString(u"PdfIntake.PdfIntake"));
    ASSERT_TRUE(object);
    EXPECT_NE(dynamic_cast<PdfIntake::IPdfIntake*>(object.get()), nullptr);
    // Creating the object must leave the error flag unset.
    EXPECT_FALSE(LxObj::GetErrorFlag());
}

} // namespace
