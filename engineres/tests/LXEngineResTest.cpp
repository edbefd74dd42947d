/*
 * Tests the message resource library: name lookup with ordinal, case-sensitive comparison at the
 * table's edges and on near misses, the strict order and round trip of all 418 names to ids 4096
 * to 4513, the texts behind chosen ids, and that a dynamic load finds the five C exports by name
 * while the table symbol stays hidden.
 */
#include "LXEngineRes.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <set>
#include <string>

namespace {

std::u16string text(uint32_t id)
{
    // A null text becomes the visible string "<null>", so a failed comparison shows why it failed.
    const char16_t* t = GetMessageText(id);
    return t == nullptr ? std::u16string(u"<null>") : std::u16string(t);
}

struct LookupCase {
    const char* why;
    const char16_t* name;
    uint32_t id;
};

// Each id is 4096 plus the name's index in the sorted table; the cases expecting 0 miss by letter
// case, spacing, prefix, length or position outside the table.
const LookupCase kLookups[] = {
    {"first entry", u"ERR_ACCESS_TO_CONST_OBJECT_DENIED", 4096},
    {"last entry", u"MSG_STRING_INCORRECT_LENGTH", 4513},
    {"named by the PDF plug-in", u"ERR_EN_BAD_PDF_OBJECT", 4112},
    {"named by the PDF plug-in", u"ERR_PDF2BMP_CANNOT_INIT_APDFL", 4256},
    {"named by the PDF plug-in", u"ERR_PDFINTAKE_NO_APDFL", 4257},
    {"named by the PDF plug-in", u"ERR_PDF_UNKNOWN_ERROR", 4263},
    {"named by the PDF plug-in", u"MSG_EN_OPEN_IMAGE_FORMAT_PDF", 4367},
    {"named by the PDF plug-in", u"MSG_IMG_PDF_OPEN_DESCRIPTION", 4439},
    {"last ERR_ name", u"ERR_XML_UNEXPECTED_ELEMENT", 4313},
    {"first MSG_ name", u"MSG_CJK_CHINESE_SIMPLE", 4314},
    {"mixed case sorts by code unit", u"ERR_EN_CJK_USER_LIBRARY_UNLOADABLE", 4159},
    {"other letter case", u"err_access_to_const_object_denied", 0},
    {"one letter in other case", u"ERR_EN_CJK_bitValue", 0},
    {"trailing space", u"ERR_PDF_ENCRYPTED ", 0},
    {"leading space", u" ERR_PDF_ENCRYPTED", 0},
    {"empty name", u"", 0},
    {"prefix of names", u"ERR_PDF", 0},
    {"longer than a name", u"MSG_STRING_INCORRECT_LENGTHS", 0},
    {"before the first name", u"A", 0},
    {"after the last name", u"ZZZ", 0},
    {"code unit above ASCII", u"ERR_PDF_ENCRYPTED\u00e9", 0},
    {"high code unit before the end", u"MSG_\uffff", 0},
};

TEST(LXEngineRes, LooksUpNames)
{
    for (const LookupCase& c : kLookups) {
        EXPECT_EQ(GetResourceID(c.name), c.id) << c.why;
    }
    EXPECT_EQ(GetResourceID(nullptr), 0u);
}

TEST(LXEngineRes, EveryNameMapsBackToItsOwnId)
{
    ASSERT_EQ(NumberOfMessages(), 418u);
    std::u16string previous;
    for (uint32_t i = 0; i < NumberOfMessages(); ++i) {
        const char16_t* name = GetMessageName(i);
        ASSERT_NE(name, nullptr) << i;
        // Ids are 4096 plus the index, so index 417, the last of the 418 names, maps to 4513.
        EXPECT_EQ(GetResourceID(name), 4096 + i) << i;
        // Looked up from a copy, not the table's own pointer.
        const std::u16string copy(name);
        EXPECT_EQ(GetResourceID(copy.c_str()), 4096 + i) << i;
        // Strictly ascending order is what the binary search in GetResourceID needs, and it also
        // rules out duplicate names.
        EXPECT_LT(previous, copy) << i;
        previous = copy;
    }
}

TEST(LXEngineRes, IndexOutOfRangeAnswersNull)
{
    // 418 is the first index past the table, and UINT32_MAX is the largest index that can be
    // passed.
    EXPECT_EQ(GetMessageName(418), nullptr);
    EXPECT_EQ(GetMessageName(100000), nullptr);
    EXPECT_EQ(GetMessageName(UINT32_MAX), nullptr);
}

TEST(LXEngineRes, VersionIs200)
{
    EXPECT_EQ(GetMessageSystemVersion(), 200u);
}

TEST(LXEngineRes, TextsTheEngineAndThePdfPlugInShow)
{
    const std::pair<uint32_t, std::u16string> kTexts[] = {
        {4096, u"An attempt was made to modify a read-only object"},
        {4112, u"Pdf data are corrupted."},
        {4256, u"Error initializing PDF library."},
        {4257, u"Adobe PDF Library is absent."},
        {4258, u"File %0 is password-protected and cannot be added to the batch."},
        {4259, u"Cannot read compact font."},
        {4260, u"Invalid pdf file: %0."},
        {4261, u"File %0 has access restrictions and cannot be added to the batch."},
        {4262, u"File %0 has too big page for rasterization."},
        {4263, u"Unknown error opening %0."},
        {4367, u"PDF, Image only"},
        {4370, u"%0 is encrypted to protect its contents from unauthorized access. \r\n\r\n"
               u"Please enter a user or owner password to open the file."},
        {4371, u"The author of %0 has prohibited copying or otherwise extracting text and graphics from "
               u"this document. \r\n\r\nPlease enter an owner password to access the file."},
        {4438, u"PDF"},
        {4439, u"PDF Files"},
        {4513, u"Incorrect length of the string."},
    };
    for (const auto& [id, expected] : kTexts) {
        EXPECT_TRUE(text(id) == expected) << id;
    }
}

TEST(LXEngineRes, EveryIdHasATextAndOnlyThose)
{
    for (uint32_t id = 4096; id <= 4513; ++id) {
        const char16_t* t = GetMessageText(id);
        ASSERT_NE(t, nullptr) << id;
        EXPECT_NE(t[0], u'\0') << id;
        // Only the engine's own parameters may follow a percent sign.
        for (const char16_t* p = t; *p != u'\0'; ++p) {
            if (*p == u'%') {
                EXPECT_TRUE(p[1] >= u'0' && p[1] <= u'3') << id;
            }
        }
    }
    // 4095 and 4514 sit just outside the id range; 0 and 1 test the low side of the subtraction,
    // and UINT32_MAX tests the top of the range.
    for (uint32_t id : {0u, 1u, 4095u, 4514u, UINT32_MAX}) {
        EXPECT_EQ(GetMessageText(id), nullptr) << id;
    }
}

TEST(LXEngineRes, TheEngineFindsTheExportsByName)
{
    // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here rather than
    // at the first call.
    void* library = dlopen(PL_BIN_DIR "/libLXEngineRes.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name :
         {"GetResourceID", "NumberOfMessages", "GetMessageName", "GetMessageSystemVersion", "GetMessageText"}) {
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }
    // The table itself stays private.
    EXPECT_EQ(dlsym(library, "_ZN11lxengineres9kMessagesE"), nullptr);
    dlclose(library);
}

} // namespace
