// The deliveries end to end on an X server of the test's own: the real
// workers on the virtual pen, the window of the test with the program's
// services, typing and pasting into the receiver window, which reports what
// it received.
#include "../PLResultDeliveryForwarding.h"
#include "../PLResultDeliveryWorkers.h"
#include "../SpellDialogSupport.h"
#include "LinkTrainer.h"

#include "EditDistance.h"
#include "Receivers.h"
#include "focus/FocusWindow.h"
#include "processes/Processes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>

namespace fs = std::filesystem;

namespace {

using namespace deliverytest;
using platform::Utf8ToUtf16;

std::u32string toU32(const std::string& utf8)
{
    // Each UTF-16 unit becomes one char32_t, so a character outside the BMP would turn into two
    // values here and no longer match what the receiver reports.
    const std::u16string wide = Utf8ToUtf16(utf8);
    return std::u32string(wide.begin(), wide.end()); // the test texts are in the BMP
}

// The receiver's text after a separator row's keys.
void applySeparator(std::u32string& text, int row)
{
    // Row 0 adds nothing (the default case), 1 a space, 2 a newline, 3 a tab; row 4 takes the last
    // character off, like a backspace, so "quick" becomes "quic", and empty text stays empty.
    switch (row) {
    case 1: text += U' '; break;
    case 2: text += U'\n'; break;
    case 3: text += U'\t'; break;
    case 4:
        if (!text.empty())
            text.pop_back();
        break;
    default: break;
    }
}

// The program's services, but the spelling is always right (the thesaurus
// of the test knows its words and the spell checker has no dictionary), and
// the tutorial player's starts are noted.
class NoMisspellings : public ForwardingServices {
public:
    using ForwardingServices::ForwardingServices;
    // With zero misspellings no spelling step holds a delivery up, and Speak does nothing, so only
    // the typing reaches the receiver.
    int CountMisspellings(const std::u16string&) override { return 0; }
    void Speak(const std::u16string&) override {}
    bool RunTutorialPlayer(std::int32_t code, const std::string& file) override
    {
        // The base class does the starting; the record is "code file", with " (not started)" added
        // when it failed, for example "19 /work/warning.txt".
        const bool started = ForwardingServices::RunTutorialPlayer(code, file);
        players.push_back(std::to_string(code) + " " + file + (started ? "" : " (not started)"));
        return started;
    }

    // One entry per call, in call order.
    std::vector<std::string> players;
};

class DeliveryUnderX : public DeliveryWithWorkersBase {
protected:
    void SetUp() override
    {
        // If the receiver window never gets ready, SetUp stops here and no workers are started.
        ASSERT_TRUE(receiver.waitReady());
        Start([this](TDeliveryComponents components) {
            // Ownership leaves with the unique_ptr; services only points into the object for the
            // tests to read players.
            auto made = std::make_unique<NoMisspellings>(MakeDeliveryServices(std::move(components)));
            services = made.get();
            return made;
        });
        // Separator 2 is a newline, which is why the other tests expect "\n" after each typed
        // text.
        Settings().SetLineSeperator(2);
    }

    // The receiver's text stays as it is for a while.
    bool receiverUnchanged(std::chrono::milliseconds time = 500ms)
    {
        // Counts reports rather than comparing text, so any new report, even one repeating the
        // same text, counts as a change.
        const int reports = receiver.textReports();
        pltest::processEventsFor(time);
        receiver.poll();
        return receiver.textReports() == reports;
    }

    pltest::ReceiverWindow receiver;
    NoMisspellings* services = nullptr;
};

TEST_F(DeliveryUnderX, EachTextIsTypedWithItsSeparator)
{
    const std::vector<std::string> lines{"The quick brown fox", "Pack my box with", "judge my vow",
                                         "Sphinx of black quartz", "How vexingly quick"};
    std::u32string expected;
    std::size_t errors = 0, characters = 0;
    // Each row uses its own index as the separator and a seed of 31 plus the row.
    for (int row = 0; row < 5; ++row) {
        const std::string& line = lines[static_cast<std::size_t>(row)];
        Settings().SetLineSeperator(row);
        swipe(line, static_cast<std::uint64_t>(row) + 31);
        // The expected text is built from what was read, not from the line, so a misread letter
        // fails only the error rate below, not the wait.
        expected += toU32(window->texts.back());
        applySeparator(expected, row);
        ASSERT_TRUE(receiver.waitForText(expected, 20s)) << row;
        errors += pltest::EditDistance(window->texts.back(), line);
        characters += line.size();
    }
    // The lines hold 87 characters in all: 3 errors give 300 > 261 and fail, while 2 give 200 and
    // pass.
    EXPECT_LE(errors * 100, characters * 3) << "more than 3 % of the characters misread";
    EXPECT_TRUE(window->errors.empty());
}

TEST_F(DeliveryUnderX, TheChosenSynonymIsTypedOnceTheFocusIsBack)
{
    auto backend = spelltest::MakeBackend();
    const std::vector<platform::spell::Meaning> greeting{{"(noun) greeting", {"greeting", "salute"}}};
    // The meaning is filed under both spellings so it is found whichever case is looked up.
    backend->Thesauri["en_XX"]["Hello"] = greeting;
    backend->Thesauri["en_XX"]["hello"] = greeting;
    window->thesaurus = new TPLThesaurus(backend, &window->owner);
    ASSERT_TRUE(window->thesaurus->Open(spelltest::EnglishThesaurus()));
    window->mode = ModeThesaurus;
    Settings().SetScanOneWord(true);

    const platform::FocusWindowId receiverWindow = receiver.windowId();
    bool dialogHadFocus = false;
    spelltest::OnDialog choose("TThesDialog", [&](QDialog* dialog) {
        // Waits up to 5 s for the focus to leave the receiver, then records whether it did before
        // answering.
        pltest::waitUntil([&] { return platform::CurrentFocusWindow() != receiverWindow; }, 5s);
        dialogHadFocus = platform::CurrentFocusWindow() != receiverWindow;
        dialog->findChild<QLineEdit*>("ReplaceWithEdit")->setText("greeting");
        dialog->findChild<QPushButton*>("ReplaceButton")->click();
    });
    swipe("Hello", 41);
    EXPECT_EQ(choose.Count(), 1);
    EXPECT_TRUE(dialogHadFocus);
    // The newline comes from separator 2, set in SetUp.
    EXPECT_TRUE(receiver.waitForText(U"greeting\n", 20s));
    EXPECT_EQ(platform::CurrentFocusWindow(), receiverWindow);
}

TEST_F(DeliveryUnderX, WebServicesAndTheDictionaryProgram)
{
    // The server's answer is what the translation request gets back.
    server.answer({200, "{\"responseData\": {\"translatedText\":\"Bonjour le monde\"}, \"responseDetails\": null, "
                        "\"responseStatus\": 200}"});
    window->mode = ModeTranslateText;
    swipe("Hello world", 43);
    EXPECT_TRUE(receiver.waitForText(U"Bonjour le monde\n", 20s));

    server.answer({200, "{\"responseData\": {\"translatedText\":\"monde\"}, \"responseDetails\": null, "
                        "\"responseStatus\": 200}"});
    window->mode = ModeTranslateWord;
    Settings().SetScanOneWord(true);
    swipe("Hello world", 44);
    // The receiver's text accumulates, so the word translation is appended after the first one.
    EXPECT_TRUE(receiver.waitForText(U"Bonjour le monde\nmonde\n", 20s));
    ASSERT_TRUE(server.waitForRequests(2));
    // The second request asks for English to French; "%7C" is the encoded '|'.
    EXPECT_NE(server.requests()[1].target.find("langpair=en%7Cfr"), std::string::npos);

    // The dictionary program gets the word (one-word scanning is on); the
    // receiver nothing.
    const fs::path record = tools / "arguments";
    // The script writes each argument on its own line into "part" and then renames it, so the wait
    // below never reads a half-written record.
    pltest::writeFile(tools / "dictionary", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                                (tools / "part").string() + "\"\nmv \"" + (tools / "part").string() +
                                                "\" \"" + record.string() + "\"\n");
    fs::permissions(tools / "dictionary", fs::perms::owner_all);
    // Cleared so that the checks below see only what this swipe delivers.
    ASSERT_TRUE(receiver.clear());
    window->mode = ModeDictionary;
    swipe("Hello world", 45);
    ASSERT_TRUE(pltest::waitUntil([&] { return fs::exists(record); }, 20s));
    // The first argument is the language, the second the longest word of what was read.
    EXPECT_EQ(pltest::readFile(record),
              "en\n" + platform::Utf16ToUtf8(LongestWord(Utf8ToUtf16(window->texts.back()))) + "\n");
    EXPECT_TRUE(receiverUnchanged());
    EXPECT_EQ(receiver.text(), U"");

    // Posting: the text is typed, then posted.
    server.answer({200, "{\"id\": 1}"});
    window->mode = ModePost;
    Settings().SetScanOneWord(false);
    swipe("Reading one line", 46);
    ASSERT_TRUE(receiver.waitForText(toU32(window->texts.back()) + U"\n", 20s));
    // The third request is the post; its body carries a "status=" field.
    ASSERT_TRUE(server.waitForRequests(3));
    EXPECT_NE(server.requests()[2].body.find("status="), std::string::npos);
    ASSERT_FALSE(window->balloons.empty());
    EXPECT_EQ(window->balloons.back(), "0 Twit sent");
}

TEST_F(DeliveryUnderX, TheLineImageIsPastedOrCollected)
{
    // The clipboard starts owned with other content, so the pasted picture must replace it.
    ASSERT_TRUE(pltest::TestDisplay::current().ownClipboard("before"));
    window->mode = ModeImage;
    swipe("Hello world", 47);
    ASSERT_TRUE(receiver.waitForPictures(1, 20s));
    const TBitmap& line = window->lineImages.at(0);
    ASSERT_EQ(receiver.pictures()[0].width, 4000);
    const std::optional<QImage> pixels = receiver.pixels(1, 20s);
    ASSERT_TRUE(pixels);
    ASSERT_EQ(pixels->width(), 4000);
    ASSERT_EQ(pixels->height(), line.Height());
    for (int y = 0; y < pixels->height(); ++y) {
        for (int x = 0; x < pixels->width(); ++x) {
            // The palette is read as grey, its red channel being the level; columns past the
            // line's width must be white, 255.
            const int grey = x < line.Width() ? line.Palette()[line.PixelIndex(x, y)].Red : 255;
            ASSERT_EQ(qGray(pixels->pixel(x, y)), grey) << x << "," << y;
        }
    }

    // With the collection in front the picture stays in the program.
    TPLImageCollectorFrame frame;
    window->collection = &frame;
    ASSERT_TRUE(receiver.clear());
    swipe("Hello world", 48);
    EXPECT_EQ(frame.GetImageCount(), 1);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // With the collection in front, nothing is left on the clipboard for the receiver.
    EXPECT_TRUE(!data || data->formats().isEmpty());
    EXPECT_TRUE(receiverUnchanged());
    // Still one picture: the first swipe's, nothing new.
    EXPECT_EQ(receiver.pictures().size(), 1u);
    EXPECT_EQ(receiver.text(), U"");
}

TEST_F(DeliveryUnderX, AJerkySwipesWarning)
{
    // Without the analyser no fluency warning could come, so the test is skipped.
    if (!IsAnalyzerAvailable())
        GTEST_SKIP() << "no analyser in the program folder";
    // Both swipes pass the same two points, so both are expected to draw the same warning.
    swipe("The quick brown fox jumps", 49, {{112, 300}, {319, 300}});
    const std::u32string typed = toU32(window->texts.back()) + U"\n";
    EXPECT_TRUE(receiver.waitForText(typed, 20s));
    ASSERT_FALSE(window->balloons.empty());
    EXPECT_EQ(window->balloons.back(), "1 Scan was not fluent");

    // With the animation on, the warning goes to the tutorial player with code 19 and a file, and
    // no balloon shows.
    Settings().SetShowWarningsAnimation(true);
    window->balloons.clear();
    swipe("The quick brown fox jumps", 50, {{112, 300}, {319, 300}});
    EXPECT_TRUE(receiver.waitForText(typed + toU32(window->texts.back()) + U"\n", 20s));
    const std::string warningFile = Settings().GetWorkingDirectory() + "/warning.txt";
    EXPECT_EQ(services->players, (std::vector<std::string>{"19 " + warningFile}));
    EXPECT_EQ(pltest::readFile(warningFile), "Scan was not fluent\r\n");
    EXPECT_TRUE(window->balloons.empty());
    // The player's window shows without taking the focus.
    pltest::processEventsFor(1s);
    EXPECT_EQ(platform::CurrentFocusWindow(), receiver.windowId());
    // Ending the trainer must also end the player it started.
    TerminateTrainer();
    EXPECT_TRUE(pltest::waitUntil([] { return !platform::isProcessRunning("PLTutorialPlayer"); }, 20s));
}

} // namespace
