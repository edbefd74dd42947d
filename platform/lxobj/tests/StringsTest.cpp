/*
 * Tests of LxObj's string types, byte arrays and conversions. They cover the
 * GetBuffer/ReleaseBuffer protocol of CUnicodeString and CString, range checks on indexing, and
 * UTF-8 and Latin-1 conversion through the ANSI code page. They also cover number parsing that
 * ignores the C locale, splitting paths into name and folder, and the reference counting of CPtr
 * over IObject. Two RAII helpers change process-wide settings for one test and restore them in
 * their destructors: Latin1Ansi switches the ANSI code page, and CommaDecimalLocale makes
 * LC_NUMERIC use a decimal comma.
 */
#include "LxHost.h"
#include "lxobj/LxObj.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

using LxObj::CString;
using LxObj::CUnicodeString;

namespace {

// Chooses the ISO-8859-1 stand-in for the ANSI code page for one test.
class Latin1Ansi {
public:
    // Code page 0 then means Latin-1 until the destructor goes back to CP_ACP, so later tests see
    // the default.
    Latin1Ansi() { LxObj::SetAnsiCodePageForTest(LxObj::CP_LATIN1); }
    ~Latin1Ansi() { LxObj::SetAnsiCodePageForTest(LxObj::CP_ACP); }
};

bool survivesAnsi(const CUnicodeString& text)
{
    // True when text converts to the ANSI code page and back unchanged; code page 0 in both calls
    // selects the current ANSI setting.
    return LxObj::MultiByteToUnicode(LxObj::UnicodeToMultiByte(text, 0), 0) == text;
}

TEST(LxObjStrings, GetBufferGivesRoomForTheTerminatorAndReleaseEndsAtIt)
{
    CUnicodeString s;
    char16_t* buffer = s.GetBuffer(5);
    for (int i = 0; i < 5; ++i)
        buffer[i] = static_cast<char16_t>(u'a' + i);
    buffer[5] = 0; // the room for n + 1 units
    // Without a length, ReleaseBuffer ends the string at the first zero unit, here after five.
    s.ReleaseBuffer();
    EXPECT_EQ(s, CUnicodeString(u"abcde"));

    // Growing keeps the current text at the start of the buffer. A zero written at index 2 then
    // cuts the string to two units on release.
    buffer = s.GetBuffer(8);
    EXPECT_EQ(std::u16string_view(buffer, 5), u"abcde"); // the text stays in front
    buffer[2] = 0;
    s.ReleaseBuffer();
    EXPECT_EQ(s, CUnicodeString(u"ab"));

    s.GetBuffer(4);
    // An explicit length overrides the search for a terminator, so one unit of the buffer's "ab"
    // is kept.
    s.ReleaseBuffer(1);
    EXPECT_EQ(s, CUnicodeString(u"a"));

    s.GetBuffer(3);
    // A length above the room asked of GetBuffer, 4 against 3, is an internal error.
    EXPECT_THROW(s.ReleaseBuffer(4), LxObj::CInternalError);

    CString narrow;
    // strcpy writes seven characters and a terminator into room for ten, and ReleaseBuffer finds
    // the length 7 at that terminator.
    std::strcpy(narrow.GetBuffer(10), "PDF-1.7");
    narrow.ReleaseBuffer();
    EXPECT_EQ(narrow.GetLength(), 7);
}

TEST(LxObjStrings, IndexesOutOfRangeAreInternalErrors)
{
    const CUnicodeString s(u"ab");
    EXPECT_EQ(s[1], u'b');
    // Index 2 is one past the last of two units and -1 is before the first; both throw instead of
    // reading.
    EXPECT_THROW(s[2], LxObj::CInternalError);
    EXPECT_THROW(s[-1], LxObj::CInternalError);
    // CByteArray(3) holds three bytes, writable through operator[], with the same bounds check.
    LxObj::CByteArray bytes(3);
    bytes[2] = 7;
    EXPECT_EQ(bytes[2], 7);
    EXPECT_THROW(bytes[3], LxObj::CInternalError);
}

TEST(LxObjStrings, Utf8RoundTripsOfBmpAndNonBmpText)
{
    // Texts from plain ASCII to characters outside the BMP, which UTF-16 stores as surrogate
    // pairs, plus the empty string.
    const CUnicodeString texts[] = {
        CUnicodeString(u"plain ASCII"),
        CUnicodeString(u"Gr\u00FC\u00DFe, \u65E5\u672C, \u017E"),
        CUnicodeString(u"\U0001D11E clef and \U0001F600"),
        CUnicodeString(),
    };
    for (const CUnicodeString& text : texts)
        EXPECT_TRUE(survivesAnsi(text)) << LxObj::ToFileSystemPath(text);
    // With the default ANSI setting, code page 0 produces UTF-8, so U+1F600 becomes four bytes.
    EXPECT_EQ(
        LxObj::UnicodeToMultiByte(CUnicodeString(u"\U0001F600"), 0).str(), "\xF0\x9F\x98\x80");
    EXPECT_EQ(
        LxObj::UnicodeToMultiByte(CUnicodeString(u"\u00E9"), LxObj::CP_UTF8).str(), "\xC3\xA9");
    // A lone surrogate cannot be stored.
    EXPECT_FALSE(survivesAnsi(CUnicodeString(std::u16string(1, char16_t(0xD800)))));
    // Malformed UTF-8 becomes U+FFFD.
    EXPECT_EQ(LxObj::MultiByteToUnicode(CString("a\xFF"
                                                "b"),
                  0),
        CUnicodeString(u"a\uFFFDb"));
}

TEST(LxObjStrings, Latin1AnsiKeepsItsCharactersAndLosesOthers)
{
    Latin1Ansi latin1;
    // é is in Latin-1, so it becomes the single byte 0xE9 and converts back. ž is not, so it
    // becomes ? and the round trip fails.
    EXPECT_TRUE(survivesAnsi(CUnicodeString(u"caf\u00E9.pdf")));
    EXPECT_EQ(LxObj::UnicodeToMultiByte(CUnicodeString(u"\u00E9"), 0).str(), "\xE9");
    EXPECT_FALSE(survivesAnsi(CUnicodeString(u"\u017Eluty.pdf")));
    EXPECT_EQ(LxObj::UnicodeToMultiByte(CUnicodeString(u"\u017E"), 0).str(), "?");
    // An explicit UTF-8 conversion is not affected.
    EXPECT_EQ(
        LxObj::UnicodeToMultiByte(CUnicodeString(u"\u017E"), LxObj::CP_UTF8).str(), "\xC5\xBE");
}

TEST(LxObjStrings, UnknownCodePageIsAnInternalError)
{
    // Code page 1252 is not one the conversion accepts here, so it is refused.
    EXPECT_THROW(LxObj::UnicodeToMultiByte(CUnicodeString(u"x"), 1252), LxObj::CInternalError);
}

// Makes LC_NUMERIC a locale whose decimal point is a comma for its life,
// compiling one with localedef where none is installed.
class CommaDecimalLocale {
public:
    CommaDecimalLocale()
    {
        // setlocale with a null name only queries the setting. The result is kept for the
        // destructor, with C as a fallback.
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        saved_ = current != nullptr ? current : "C";
        // When the system lacks the locale, localedef compiles it into the temporary folder.
        // LOCPATH then points the C library there before the second attempt.
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
            const std::string command = "localedef -i de_DE -f UTF-8 '"
                + (dir_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
            // Only a failure to start the shell stops here; a localedef failure shows later
            // through active().
            if (std::system(command.c_str()) == -1)
                return;
            env_.set("LOCPATH", dir_.path().string());
            std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        }
    }
    ~CommaDecimalLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
    // The locale counts as set only when localeconv reports a comma as the decimal point.
    bool active() const { return std::string(std::localeconv()->decimal_point) == ","; }

private:
    // Members are destroyed in reverse order after the destructor body. LC_NUMERIC is restored
    // first, then env_ restores LOCPATH, then dir_ goes.
    std::string saved_;
    pltest::TempDir dir_;
    pltest::ScopedEnv env_;
};

TEST(LxObjStrings, TextToDoubleIgnoresTheLocale)
{
    CommaDecimalLocale locale;
    // Without a comma locale, parsing that ignores the locale cannot be told apart from ordinary
    // parsing, so the test is skipped.
    if (!locale.active())
        GTEST_SKIP() << "no locale with a decimal comma can be made here";
    // strtod under this locale stops at the period and reads 1, which proves the locale is in
    // effect.
    ASSERT_EQ(std::strtod("1.5", nullptr), 1.0); // what the locale does to strtod
    struct Case {
        const char* text;
        double value;
        int used;
    };
    // used counts the characters consumed, leading spaces included. "  -2.5e3x" stops before x at
    // 8, "7,5" stops at the comma after 1, and text with no number gives 0 and 0.0.
    const Case cases[] = {
        { "1.5", 1.5, 3 },
        { "  -2.5e3x", -2500.0, 8 },
        { "+.25", 0.25, 4 },
        { "7,5", 7.0, 1 },
        { "abc", 0.0, 0 },
        { "", 0.0, 0 },
    };
    for (const Case& c : cases) {
        // Starts at -1 so a call that leaves used unwritten fails the check.
        int used = -1;
        EXPECT_DOUBLE_EQ(LxObj::TextToDouble(CString(c.text), &used), c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
}

TEST(LxObjStrings, NameAndFolderOfAPath)
{
    struct Case {
        const char16_t* path;
        const char16_t* nameExt;
        const char16_t* drivePath;
    };
    // GetNameExt takes what follows the last slash, and GetDrivePath what comes before it, slash
    // kept. A path ending in a slash has an empty name, and a bare name has an empty folder.
    const Case cases[] = {
        { u"/home/u/docs/a b.pdf", u"a b.pdf", u"/home/u/docs/" },
        { u"a.pdf", u"a.pdf", u"" },
        { u"/a.pdf", u"a.pdf", u"/" },
        { u"/home/u/", u"", u"/home/u/" },
        { u"", u"", u"" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LxObj::FileSystem::GetNameExt(CUnicodeString(c.path)), CUnicodeString(c.nameExt));
        EXPECT_EQ(
            LxObj::FileSystem::GetDrivePath(CUnicodeString(c.path)), CUnicodeString(c.drivePath));
    }
}

// A counted object that notes its destruction.
class Counted : public virtual LxObj::IObject {
public:
    // destroyed must outlive the object; the destructor sets it to true.
    explicit Counted(bool* destroyed)
        : destroyed_(destroyed)
    {
    }
    ~Counted() override { *destroyed_ = true; }

private:
    bool* destroyed_;
};

TEST(LxObjObjects, CPtrHoldsOneReferenceAndTheLastReleaseDeletes)
{
    bool destroyed = false;
    {
        // A new object starts with count 1, held by first. Copying into a CPtr of the base adds
        // one.
        LxObj::CPtr<Counted> first(new Counted(&destroyed));
        EXPECT_EQ(first->GetRefCount(), 1);
        LxObj::CPtr<LxObj::IObject> second = first;
        EXPECT_EQ(first->GetRefCount(), 2);
        // Moving hands the reference over without changing the count and leaves first empty.
        LxObj::CPtr<Counted> moved = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_EQ(moved->GetRefCount(), 2);
        // Detach gives up the reference without releasing it, so raw carries it at count 2. Adopt
        // then takes it over without adding one.
        Counted* raw = moved.Detach();
        EXPECT_EQ(raw->GetRefCount(), 2);
        LxObj::CPtr<Counted> adopted = LxObj::CPtr<Counted>::Adopt(raw);
        EXPECT_EQ(adopted->GetRefCount(), 2);
        // Assigning null releases second's reference, leaving adopted as the only holder.
        second = nullptr;
        EXPECT_EQ(adopted->GetRefCount(), 1);
        EXPECT_FALSE(destroyed);
    }
    // Leaving the block releases the last reference through adopted, which deletes the object.
    EXPECT_TRUE(destroyed);
}

TEST(LxObjObjects, TheReservedSlotIsAnInternalError)
{
    bool destroyed = false;
    LxObj::CPtr<Counted> object(new Counted(&destroyed));
    // Calling the Reserved slot throws CInternalError. The object is still released normally when
    // object goes out of scope.
    EXPECT_THROW(object->Reserved(), LxObj::CInternalError);
}

} // namespace
