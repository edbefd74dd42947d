// The deliveries at the end of the road: the real workers on the virtual pen
// with generated swipes, the work-folder monitor, and a window of the test
// that hands each result to the delivery with the program's services. Only
// the keys are recorded here instead of typed.
#include "../PLResultDeliveryForwarding.h"
#include "../PLResultDeliveryWorkers.h"
#include "LinkTrainer.h"
#include "PLStageFiles.h"

#include "EditDistance.h"
#include "processes/Processes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace deliverytest;
using platform::Utf16ToUtf8;

// The program's services, with the keys recorded instead of typed.
class KeysRecorded : public ForwardingServices {
public:
    using ForwardingServices::ForwardingServices;

    // Each typed text becomes one UTF-8 entry, so one swipe leaves its text and then its separator
    // as two entries.
    void SendTextToApplication(const std::u16string& text) override { keys.push_back(Utf16ToUtf8(text)); }
    // The paste chord is recorded as the single entry "paste", which the image test compares
    // against.
    void SimulatePaste() override { keys.push_back("paste"); }
    // No window is looked up or focused; the delivery always gets the token 0.
    TFocusToken FocusWindow() override { return 0; }
    std::string PostStatus(const std::u16string& text) override
    {
        // Records how many keys had been typed when posting began. The post test expects 2 here,
        // which means the text and its separator came before the post.
        keysWhenPosted = keys.size();
        return ForwardingServices::PostStatus(text);
    }
    bool RunTutorialPlayer(std::int32_t code, const std::string& file) override
    {
        // Records the call as "code file", for example "19 <work folder>/warning.txt". It still
        // forwards the call, so the real tutorial player starts.
        players.push_back(std::to_string(code) + " " + file);
        return ForwardingServices::RunTutorialPlayer(code, file);
    }
    // Speech is dropped so that no test depends on audio output.
    void Speak(const std::u16string&) override {}

    std::vector<std::string> keys; // "paste" for the paste chord
    std::size_t keysWhenPosted = 0;
    std::vector<std::string> players;
};

// The fixture starts the real workers and the delivery. The factory passed to Start wraps the
// program's own services in KeysRecorded.
class DeliveryWithWorkers : public DeliveryWithWorkersBase {
protected:
    void SetUp() override
    {
        Start([this](TDeliveryComponents components) {
            auto services = std::make_unique<KeysRecorded>(MakeDeliveryServices(std::move(components)));
            // This is a non-owning pointer. Ownership of the services goes back to Start through
            // the returned unique_ptr.
            recorded = services.get();
            return services;
        });
    }

    KeysRecorded* recorded = nullptr;
};

TEST_F(DeliveryWithWorkers, EachTextIsFollowedByItsSeparator)
{
    const std::vector<std::string> lines{"The quick brown fox", "Pack my box with", "judge my vow",
                                         "Sphinx of black quartz", "How vexingly quick"};
    std::size_t errors = 0, characters = 0;
    for (int row = 0; row < 5; ++row) {
        Settings().SetLineSeperator(row);
        // The seed is row + 21, so each of the five lines is a different generated swipe.
        swipe(lines[static_cast<std::size_t>(row)], static_cast<std::uint64_t>(row) + 21);
        const std::vector<std::string>& keys = recorded->keys;
        // Each swipe adds exactly two keys. After the swipe of row 2, for example, there must be 6
        // keys.
        ASSERT_EQ(keys.size(), 2u * static_cast<std::size_t>(row + 1));
        // The typed text must be exactly the text the window received, not some other form of it.
        EXPECT_EQ(keys[keys.size() - 2], window->texts.back());
        // The last key must be the separator of the row chosen with SetLineSeperator.
        EXPECT_EQ(keys.back(), TLineSeperator[static_cast<std::size_t>(row)].KeyText);
        errors += pltest::EditDistance(window->texts.back(), lines[static_cast<std::size_t>(row)]);
        characters += lines[static_cast<std::size_t>(row)].size();
    }
    // Allows at most 3 % edit errors. The five lines hold 19+16+12+22+18 = 87 characters, so
    // errors*100 <= 261 allows at most 2 misread characters in all.
    EXPECT_LE(errors * 100, characters * 3) << "more than 3 % of the characters misread";
    EXPECT_TRUE(window->errors.empty());
}

TEST_F(DeliveryWithWorkers, ServicesOfTheModes)
{
    Settings().SetLineSeperator(1);
    // The server returns this translation, and the translated text is typed in place of the
    // recognised one.
    server.answer({200, "{\"responseData\": {\"translatedText\":\"Bonjour le monde\"}, \"responseDetails\": null, "
                        "\"responseStatus\": 200}"});
    window->mode = ModeTranslateText;
    swipe("Hello world", 3);
    ASSERT_TRUE(server.waitForRequests(1));
    // %7C is the URL encoding of '|', so the request must ask for the language pair en|fr.
    EXPECT_NE(server.requests()[0].target.find("langpair=en%7Cfr"), std::string::npos);
    // Row 1's separator is typed as " " after the translation.
    EXPECT_EQ(recorded->keys, (std::vector<std::string>{"Bonjour le monde", " "}));

    // The dictionary program gets the language's code and the text; nothing
    // is typed.
    const fs::path record = tools / "arguments";
    // The script writes each argument on its own line to "part" and only then renames it to
    // "arguments". This way the wait below never sees a half-written file.
    pltest::writeFile(tools / "dictionary", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                                (tools / "part").string() + "\"\nmv \"" + (tools / "part").string() +
                                                "\" \"" + record.string() + "\"\n");
    // owner_all includes the execute bit, which the script needs to be run.
    fs::permissions(tools / "dictionary", fs::perms::owner_all);
    recorded->keys.clear();
    window->mode = ModeDictionary;
    swipe("Hello world", 4);
    ASSERT_TRUE(pltest::waitUntil([&] { return fs::exists(record); }, 20s));
    // The expected arguments are the language code "en" on one line, then the recognised text on
    // the next.
    EXPECT_EQ(pltest::readFile(record), "en\n" + window->texts.back() + "\n");
    EXPECT_TRUE(recorded->keys.empty());

    // Posting follows the typing; the balloon reports it.
    server.answer({200, "{\"id\": 1}"});
    window->mode = ModePost;
    window->balloons.clear();
    swipe("Reading one line", 5);
    ASSERT_TRUE(server.waitForRequests(2));
    // keysWhenPosted is 2 because the text and its separator are typed before the post request is
    // made.
    EXPECT_EQ(recorded->keysWhenPosted, 2u);
    EXPECT_EQ(recorded->keys.size(), 2u);
    ASSERT_FALSE(window->balloons.empty());
    EXPECT_EQ(window->balloons.back(), "0 Twit sent");
    EXPECT_TRUE(window->errors.empty());
}

// Rebuilds the bitmap the delivery put on the clipboard as image/bmp. It returns an empty bitmap
// if the clipboard holds no such format.
TBitmap clipboardBitmap()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat("image/bmp"))
        return {};
    const QByteArray bytes = data->data("image/bmp");
    return TBitmap::FromBytes(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
}

TEST_F(DeliveryWithWorkers, TheLineImageIsPastedPaddedOrGoesIntoTheCollection)
{
    window->mode = ModeImage;
    swipe("Hello world", 6);
    ASSERT_EQ(window->lineImages.size(), 1u);
    const TBitmap& line = window->lineImages[0];
    ASSERT_GT(line.Width(), 0);
    ASSERT_LT(line.Width(), 4000);
    const TBitmap pasted = clipboardBitmap();
    // The pasted image is always 4000 pixels wide, while the line image itself is narrower, as
    // checked above.
    ASSERT_EQ(pasted.Width(), 4000);
    ASSERT_EQ(pasted.Height(), line.Height());
    EXPECT_EQ(pasted.Palette(), line.Palette());
    for (std::int32_t y = 0; y < line.Height(); ++y) {
        for (std::int32_t x = 0; x < pasted.Width(); ++x) {
            ASSERT_EQ(pasted.PixelIndex(x, y), x < line.Width() ? line.PixelIndex(x, y) : 255) << x << "," << y;
        }
    }
    EXPECT_EQ(recorded->keys, (std::vector<std::string>{"paste"}));

    TPLImageCollectorFrame frame;
    // With a collection frame set, the image is added to the frame instead of being pasted.
    window->collection = &frame;
    swipe("Hello world", 7);
    EXPECT_EQ(frame.GetImageCount(), 1);
    EXPECT_EQ(recorded->keys.size(), 1u) << "no key for the collection";
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // When the image goes into the collection, nothing is put on the clipboard.
    EXPECT_TRUE(!data || data->formats().isEmpty());
}

TEST_F(DeliveryWithWorkers, AJerkySwipeEndsWithItsWarning)
{
    if (!IsAnalyzerAvailable())
        GTEST_SKIP() << "no analyser in the program folder";
    Settings().SetLineSeperator(2);
    swipe("The quick brown fox jumps", 8, {{112, 300}, {319, 300}});
    // A warning does not stop delivery: the text and its separator are still typed.
    EXPECT_EQ(recorded->keys.size(), 2u);
    ASSERT_FALSE(window->balloons.empty());
    EXPECT_EQ(window->balloons.back(), "1 Scan was not fluent");

    // With animations the tutorial player shows the warning of warning.txt.
    Settings().SetShowWarningsAnimation(true);
    window->balloons.clear();
    swipe("The quick brown fox jumps", 9, {{112, 300}, {319, 300}});
    const std::string warningFile = Settings().GetWorkingDirectory() + "/warning.txt";
    // With animations on, the player is called with code 19 and the warning file, and no balloon
    // is shown.
    EXPECT_EQ(recorded->players, (std::vector<std::string>{"19 " + warningFile}));
    // The warning text is written with a CRLF line end.
    EXPECT_EQ(pltest::readFile(warningFile), "Scan was not fluent\r\n");
    EXPECT_TRUE(window->balloons.empty());
    EXPECT_TRUE(pltest::waitUntil([] { return platform::isProcessRunning("PLTutorialPlayer"); }, 20s));
    // The test stops the player it caused to start, then waits for its process to end.
    TerminateTrainer();
    EXPECT_TRUE(pltest::waitUntil([] { return !platform::isProcessRunning("PLTutorialPlayer"); }, 20s));
}

TEST_F(DeliveryWithWorkers, EachBadSwipeGetsItsWarning)
{
    if (!IsAnalyzerAvailable())
        GTEST_SKIP() << "no analyser in the program folder";
    struct Case {
        const char* name;
        void (*change)(swipegen::SwipeOptions&);
        // An empty string means the swipe must raise no balloon at all, which the check below
        // turns into an empty vector.
        const char* balloon; // "" for none
    };
    const Case cases[] = {
        {"steady", [](swipegen::SwipeOptions&) {}, ""},
        {"too slow", [](swipegen::SwipeOptions& o) { o.linesPerPixel = 8; }, "1 Scan was too slow"},
        // The pen stands still on two letters.
        {"two stalls", [](swipegen::SwipeOptions& o) { o.stalls = {{140, 300}, {540, 300}}; }, "1 Scan was not fluent"},
        // Twice it slows to a sixteenth of its speed and rushes on.
        {"two hesitations",
         [](swipegen::SwipeOptions& o) { o.jerks = {{150, 24, 16}, {174, 24, 0.25}, {450, 24, 16}, {474, 24, 0.25}}; },
         "1 Scan was not fluent"},
        {"off the line at the bottom", [](swipegen::SwipeOptions& o) { o.offLineRows = 80; },
         "1 We suspect scan moved out of line."},
        {"off the line at the top", [](swipegen::SwipeOptions& o) { o.offLineRows = -70; },
         "1 We suspect scan moved out of line."},
    };
    std::uint64_t seed = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->balloons.clear();
        swipegen::SwipeOptions options;
        options.text = "Meet me at 10:30 near the station.";
        // The seed is pre-incremented, so the first case uses 71 and each case gets a different
        // swipe.
        options.seed = ++seed;
        c.change(options);
        swipe(options);
        EXPECT_EQ(window->balloons, std::string(c.balloon).empty() ? std::vector<std::string>{}
                                                                   : std::vector<std::string>{c.balloon});
    }
}

} // namespace
