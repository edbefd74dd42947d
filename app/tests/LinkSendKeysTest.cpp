/*
 * Tests how UTF-16 text becomes the characters typed as keys, and how deliveries reach the key
 * injector. Each test swaps in a FakeKeyInjector, which records every typed run and can report
 * that no window has focus. TearDown puts the previous backend back.
 */
#include "LinkSendKeys.h"

#include "keyinput/FakeKeyInjector.h"
#include "keyinput/KeyInput.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using pl::platform::FakeKeyInjector;

class LinkSendKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto fake = std::make_unique<FakeKeyInjector>();
        // The raw pointer is taken before the move. It stays valid because the injector backend
        // owns the fake until TearDown replaces it.
        injector = fake.get();
        previous = pl::platform::SetKeyInjectorBackend(std::move(fake));
    }
    void TearDown() override { pl::platform::SetKeyInjectorBackend(std::move(previous)); }

    FakeKeyInjector* injector = nullptr;
    std::unique_ptr<pl::platform::KeyInjectorBackend> previous;
};

struct UnitCase {
    const char* name;
    std::u16string text;
    std::u32string typed;
};

TEST_F(LinkSendKeysTest, CodeUnitsBecomeCharactersAndKeys)
{
    // Line ends become one Return. CR LF is treated as a pair, but LF after LF is not. Unpaired
    // surrogates become U+FFFD. C0 controls other than BackSpace, Tab and Return are dropped, and
    // so is DEL.
    const UnitCase cases[] = {
        {"plain text", u"Ab ü€", U"Ab ü€"},
        {"CR LF is one Return", u"a\r\nb", U"a\rb"},
        {"a lone LF is Return", u"a\nb", U"a\rb"},
        {"LF LF after CR: the second is Return", u"a\r\n\nb", U"a\r\rb"},
        {"CR CR stay two", u"a\r\rb", U"a\r\rb"},
        {"a leading LF is Return", u"\nb", U"\rb"},
        {"BackSpace and Tab are keys", u"ab\bc\td", U"ab\bc\td"},
        {"a surrogate pair is one character", u"x\U0001F600y", U"x\U0001F600y"},
        {"a lone high surrogate", std::u16string{u'a', char16_t(0xD83D), u'b'}, U"a\uFFFDb"},
        {"a lone low surrogate", std::u16string{u'a', char16_t(0xDE00), u'b'}, U"a\uFFFDb"},
        {"a high surrogate at the end", std::u16string{u'a', char16_t(0xD83D)}, U"a\uFFFD"},
        {"two high surrogates", std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},
         U"\uFFFD\U0001F600"},
        {"C0 controls and DEL are dropped",
         std::u16string{u'a', 0, 1, 7, 11, 12, 27, 31, 0x7f, u'b'}, U"ab"},
        {"C1 controls and U+FFFF pass", std::u16string{0x85, 0xFFFF}, std::u32string{0x85, 0xFFFF}},
    };
    // Each case checks the pure conversion and the delivery. The runs are cleared so that each
    // delivery must be exactly one run equal to the conversion.
    for (const auto& c : cases) {
        EXPECT_EQ(pl::app::WideCharsToKeys(c.text), c.typed) << c.name;
        injector->runs.clear();
        EXPECT_TRUE(pl::app::SendTextWide(c.text)) << c.name;
        ASSERT_EQ(injector->runs.size(), 1u) << c.name;
        EXPECT_EQ(injector->runs[0], c.typed) << c.name;
    }
}

TEST_F(LinkSendKeysTest, NothingIsTypedForAnEmptyTextOrOneOfControlsOnly)
{
    EXPECT_TRUE(pl::app::SendTextWide(u""));
    // Text made only of dropped controls converts to nothing, so nothing is typed, yet the call
    // still answers true.
    EXPECT_TRUE(pl::app::SendTextWide(std::u16string{1, 2, 0x7f}));
    EXPECT_TRUE(injector->runs.empty());
}

TEST_F(LinkSendKeysTest, WithoutAFocusWindowNothingIsTypedAndTheAnswerIsFalse)
{
    // With no focus window even empty text answers false, and SendTextToApplication types nothing.
    injector->focus = false;
    EXPECT_FALSE(pl::app::SendTextWide(u"text"));
    EXPECT_FALSE(pl::app::SendTextWide(u""));
    pl::app::SendTextToApplication(u"text");
    EXPECT_TRUE(injector->runs.empty());
}

TEST_F(LinkSendKeysTest, DeliveriesTypeTheTextThenTheSeparator)
{
    // Each non-empty delivery is one run and an empty one adds none, so these three calls leave
    // two runs.
    pl::app::SendTextToApplication(u"Привет, мир");
    pl::app::SendTextToApplication(u"\r");
    pl::app::SendTextToApplication(u"");
    ASSERT_EQ(injector->runs.size(), 2u);
    EXPECT_EQ(injector->runs[0], U"Привет, мир");
    EXPECT_EQ(injector->runs[1], U"\r");
}

} // namespace
