// Typing into other programs through the X server of the test process: the
// Qt receiver window and xterm report what arrived.
#include "LinkSendKeys.h"

#include "QtTestSupport.h"
#include "Receivers.h"
#include "TempDir.h"
#include "keyinput/KeyInjectorBackend.h"
#include "keyinput/KeyInput.h"
#include "keyinput/XTestKeyInjector.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

// Last: Xlib's macros (None, Bool) would clash with names in the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using pltest::ReceiverWindow;
using pltest::TestDisplay;

std::u32string u32(const std::u16string& text) { return QString::fromStdU16String(text).toStdU32String(); }

std::string utf8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }

// The rows every layout must type exactly.
struct Row {
    const char* name;
    std::u16string text;
};

std::u16string asciiRow()
{
    std::u16string text;
    for (char16_t c = 0x20; c < 0x7f; ++c)
        text.push_back(c);
    return text;
}

const Row germanRow{"German", u"Grüße, Äpfel öffnen Übel: äöüß ÄÖÜ € @ { } \\ | ~ ^a ´e `o"};
const Row russianRow{"Russian", u"Съешь же ещё этих мягких французских булок, да выпей чаю. Ёж № 5"};
const Row emojiRow{"emoji", u"smile \U0001F600 party \U0001F389 ok"};

std::vector<Row> table()
{
    return {
        {"ASCII", asciiRow()},
        germanRow,
        russianRow,
        {"Greek", u"Γειά σου Κόσμε, αβγδεζηθ ΩΨ"},
        {"Turkish", u"ğ ş İ ı Ğ Ş çö"},
        {"Latvian", u"ā ē Ā Ē ķ ļ ņ"},
        {"CJK", u"漢字 かな カナ 한국어"},
        emojiRow,
    };
}

// A connection of the test's own to its display, for what the test sets and
// looks at beside the injector.
class TestConnection {
public:
    TestConnection() : display_(XOpenDisplay(TestDisplay::current().name().c_str())) {}
    ~TestConnection()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    Display* get() const { return display_; }

    void setCapsLock(bool on)
    {
        XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, on ? LockMask : 0);
        XSync(display_, False);
    }
    bool capsLock()
    {
        XkbStateRec state{};
        XkbGetState(display_, XkbUseCoreKbd, &state);
        return state.locked_mods & LockMask;
    }
    void setFocus(Window window)
    {
        XSetInputFocus(display_, window, RevertToNone, CurrentTime);
        XSync(display_, False);
    }

    // Everything of the keymap a client reads: per key its groups, their
    // types and symbols, and the core mapping.
    std::string keymap()
    {
        std::ostringstream out;
        XkbDescPtr xkb = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
        for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
            out << code << ":" << int(XkbKeyGroupInfo(xkb, code));
            for (int g = 0; g < XkbKeyNumGroups(xkb, code); ++g)
                out << " t" << int(xkb->map->key_sym_map[code].kt_index[g]);
            for (int i = 0; i < XkbKeyNumSyms(xkb, code); ++i)
                out << " " << XkbKeySymsPtr(xkb, code)[i];
            out << "\n";
        }
        const int first = xkb->min_key_code;
        const int count = xkb->max_key_code - xkb->min_key_code + 1;
        XkbFreeKeyboard(xkb, 0, True);
        int perCode = 0;
        KeySym* core = XGetKeyboardMapping(display_, KeyCode(first), count, &perCode);
        for (int i = 0; i < count * perCode; ++i)
            out << core[i] << (i % perCode == perCode - 1 ? "\n" : " ");
        XFree(core);
        return out.str();
    }

private:
    Display* display_;
};

// Each test runs in a process of its own, on an X server of its own, with
// the receiver window in front and the default injector of the process.
class TypingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(receiver.waitReady()); }

    void expectTyped(const std::u16string& text, const std::string& what)
    {
        ASSERT_TRUE(receiver.clear()) << what;
        EXPECT_TRUE(pl::app::SendTextWide(text)) << what;
        EXPECT_TRUE(receiver.waitForText(u32(text))) << what << ": got "
                                                     << QString::fromStdU32String(receiver.text()).toStdString();
    }

    ReceiverWindow receiver;
};

class LayoutTypingTest : public TypingTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LayoutTypingTest, EveryRowArrivesExactly)
{
    ASSERT_TRUE(TestDisplay::current().setLayout(GetParam()));
    for (const auto& row : table())
        expectTyped(row.text, std::string(GetParam()) + " layout, " + row.name + " row");
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutTypingTest, ::testing::Values("us", "de", "ru"));

TEST_F(TypingTest, KeysArriveAsLineBreaksTabsAndErasures)
{
    struct Case {
        std::u16string typed;
        std::u32string received;
    };
    const Case cases[] = {
        {u"a\rb", U"a\nb"},  {u"a\r\nb", U"a\nb"}, {u"a\nb", U"a\nb"},
        {u"ab\bc", U"ac"},   {u"a\tb", U"a\tb"},   {u"x\r\n\ny", U"x\n\ny"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(receiver.clear());
        EXPECT_TRUE(pl::app::SendTextWide(c.typed));
        EXPECT_TRUE(receiver.waitForText(c.received))
            << utf8(c.typed) << " gave " << QString::fromStdU32String(receiver.text()).toStdString();
    }

    // A delivery: the text, then the separator in a call of its own.
    ASSERT_TRUE(receiver.clear());
    pl::app::SendTextToApplication(u"Scanned line");
    pl::app::SendTextToApplication(u"\r");
    EXPECT_TRUE(receiver.waitForText(U"Scanned line\n"));

    // An empty text types nothing: the next report is that of the next text.
    ASSERT_TRUE(receiver.clear());
    const int reports = receiver.textReports();
    EXPECT_TRUE(pl::app::SendTextWide(u""));
    EXPECT_TRUE(pl::app::SendTextWide(u"z"));
    ASSERT_TRUE(receiver.waitForText(U"z"));
    EXPECT_EQ(receiver.textReports(), reports + 1);
}

TEST_F(TypingTest, CapsLockChangesNothingAndStaysOn)
{
    TestConnection connection;
    for (const char* layout : {"us", "de"}) {
        ASSERT_TRUE(TestDisplay::current().setLayout(layout));
        connection.setCapsLock(true);
        ASSERT_TRUE(connection.capsLock());
        expectTyped(germanRow.text, std::string(layout) + " layout with Caps Lock");
        expectTyped(u"Mixed Case ASCII and Кириллица", std::string(layout) + " layout with Caps Lock");
        EXPECT_TRUE(connection.capsLock()) << layout;
    }
}

TEST_F(TypingTest, EachCallFollowsTheLayoutActiveThen)
{
    // An injector of the test's own, to count its keymap changes.
    auto injector = std::make_unique<pl::platform::XTestKeyInjector>();
    auto* xtest = injector.get();
    auto previous = pl::platform::SetKeyInjectorBackend(std::move(injector));

    ASSERT_TRUE(TestDisplay::current().setLayout("us"));
    expectTyped(u"hello ", "us");
    ASSERT_TRUE(TestDisplay::current().setLayout("ru"));
    const int changes = xtest->KeymapChanges();
    expectTyped(u"привет ", "ru");
    // The layout has every key of that text: no keycode was bound.
    EXPECT_EQ(xtest->KeymapChanges(), changes);
    ASSERT_TRUE(TestDisplay::current().setLayout("de"));
    expectTyped(u"grüße", "de");
    ASSERT_TRUE(TestDisplay::current().setLayout("us"));
    expectTyped(u"grüße привет", "us again");

    // Two groups, as a desktop with two layouts has them: the active one
    // gives the keys.
    TestConnection connection;
    ASSERT_TRUE(TestDisplay::current().setLayout("us,ru"));
    XkbLockGroup(connection.get(), XkbUseCoreKbd, 1);
    XSync(connection.get(), False);
    const int twoGroups = xtest->KeymapChanges();
    expectTyped(u"привет ", "us,ru with ru active");
    XkbLockGroup(connection.get(), XkbUseCoreKbd, 0);
    XSync(connection.get(), False);
    expectTyped(u"hello ", "us,ru with us active");
    EXPECT_EQ(xtest->KeymapChanges(), twoGroups);
    XkbLockGroup(connection.get(), XkbUseCoreKbd, 1);
    XSync(connection.get(), False);
    expectTyped(u"hello привет", "us,ru with ru active again");

    pl::platform::SetKeyInjectorBackend(std::move(previous));
}

TEST_F(TypingTest, TheKeymapIsGivenBackAndACallBeyondTheSpareKeycodesComesInParts)
{
    TestConnection connection;
    ASSERT_TRUE(TestDisplay::current().setLayout("us"));
    const std::string before = connection.keymap();
    {
        auto injector = std::make_unique<pl::platform::XTestKeyInjector>();
        auto* xtest = injector.get();
        auto previous = pl::platform::SetKeyInjectorBackend(std::move(injector));

        // More distinct characters than the spare keycodes hold at two each.
        std::u16string many;
        for (char16_t c = 0x4E00; c < 0x4E00 + 120; ++c)
            many.push_back(c);
        expectTyped(many, "120 ideographs");
        EXPECT_GE(xtest->KeymapChanges(), 2);
        expectTyped(germanRow.text + russianRow.text, "German and Russian");
        EXPECT_NE(connection.keymap(), before);

        // Two calls in a row, each filling the spare keycodes with other
        // characters: the second waits until the keys of the first are read.
        std::u16string first, second;
        for (char16_t c = 0; c < 40; ++c) {
            first.push_back(char16_t(0x5000 + c));
            second.push_back(char16_t(0x5100 + c));
        }
        ASSERT_TRUE(receiver.clear());
        EXPECT_TRUE(pl::app::SendTextWide(first));
        EXPECT_TRUE(pl::app::SendTextWide(second));
        EXPECT_TRUE(receiver.waitForText(u32(first + second)));

        pl::platform::SetKeyInjectorBackend(std::move(previous));
    }
    EXPECT_EQ(connection.keymap(), before);
}

TEST_F(TypingTest, WithoutAFocusWindowOrDisplayNothingIsTyped)
{
    TestConnection connection;
    for (const Window focus : {Window(None), Window(PointerRoot)}) {
        connection.setFocus(focus);
        EXPECT_FALSE(pl::platform::HasFocusWindow());
        EXPECT_FALSE(pl::app::SendTextWide(u"lost"));
        EXPECT_FALSE(pl::platform::PressPasteChord());
        pl::app::SendTextToApplication(u"lost");
    }
    {
        pltest::ScopedEnv env;
        env.unset("DISPLAY");
        auto previous = pl::platform::SetKeyInjectorBackend(std::make_unique<pl::platform::XTestKeyInjector>());
        EXPECT_FALSE(pl::platform::HasFocusWindow());
        EXPECT_FALSE(pl::app::SendTextWide(u"lost"));
        EXPECT_FALSE(pl::platform::PressPasteChord());
        pl::platform::SetKeyInjectorBackend(std::move(previous));
    }
    // Nothing arrived: the first report after the focus came back is the
    // text typed then.
    ASSERT_TRUE(receiver.focus());
    const int reports = receiver.textReports();
    EXPECT_TRUE(pl::app::SendTextWide(u"found"));
    ASSERT_TRUE(receiver.waitForText(U"found"));
    EXPECT_EQ(receiver.textReports(), reports + 5);
}

TEST_F(TypingTest, ThePasteChordPastesTheClipboardOnEveryLayout)
{
    const std::u16string clip = u"pasted ü Ж";
    for (const char* layout : {"us", "de", "ru"}) {
        ASSERT_TRUE(TestDisplay::current().setLayout(layout));
        ASSERT_TRUE(receiver.clear());
        ASSERT_TRUE(TestDisplay::current().ownClipboard(utf8(clip)));
        EXPECT_TRUE(pl::platform::PressPasteChord()) << layout;
        EXPECT_TRUE(receiver.waitForText(u32(clip))) << layout << ": got "
                                                     << QString::fromStdU32String(receiver.text()).toStdString();
    }
}

TEST_F(TypingTest, APastedPictureIsReportedWithItsSizeAndPixels)
{
    // A grey line picture on the clipboard, as the image deliveries put it.
    QImage picture(300, 40, QImage::Format_Grayscale8);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * 7 + y * 3) % 256, (x * 7 + y * 3) % 256));
    pltest::TempDir folder;
    const std::string file = (folder.path() / "line.png").string();
    ASSERT_TRUE(picture.save(QString::fromStdString(file)));
    ASSERT_EQ(pltest::runProgram({"xclip", "-display", TestDisplay::current().name(), "-selection", "clipboard",
                                  "-t", "image/png", "-loops", "1", "-i", file}),
              0);
    ASSERT_TRUE(pltest::waitUntil([] { return TestDisplay::current().clipboardOwned(); }));

    ASSERT_TRUE(pl::platform::PressPasteChord());
    ASSERT_TRUE(receiver.waitForPictures(1));
    const auto pasted = receiver.pictures().front();
    EXPECT_EQ(pasted.width, 300);
    EXPECT_EQ(pasted.height, 40);
    EXPECT_NE(pasted.offered.find("image/png"), std::string::npos) << "offered: " << pasted.offered;
    const auto pixels = receiver.pixels(1);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(*pixels, picture.convertToFormat(QImage::Format_ARGB32));
    EXPECT_FALSE(receiver.pixels(2)) << "there is no second picture";
    EXPECT_TRUE(receiver.text().empty());
}

TEST(XtermTypingTest, TheGermanRussianAndEmojiRowsArriveInXterm)
{
    pltest::XtermReceiver xterm;
    ASSERT_TRUE(xterm.waitReady());
    std::string expected;
    for (const auto& row : {germanRow, russianRow, emojiRow}) {
        EXPECT_TRUE(pl::app::SendTextWide(row.text)) << row.name;
        expected += utf8(row.text);
        EXPECT_TRUE(xterm.waitForText(expected)) << row.name << ": got " << xterm.received();
    }
}

} // namespace
