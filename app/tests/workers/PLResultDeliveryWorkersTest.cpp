// The deliveries at the end of the road: the real workers on the virtual pen
// with generated swipes, the work-folder monitor, and a window of the test
// that hands each result to the delivery with the program's services. Only
// the keys are recorded here instead of typed.
#include "LinkPLProcesses.h"
#include "LinkScanAnalyze.h"
#include "LinkTrainer.h"
#include "PLApplication.h"
#include "PLConsts.h"
#include "PLFrameImageCollector.h"
#include "PLResultDelivery.h"
#include "../PLResultDeliveryForwarding.h"
#include "PLScanDispatcher.h"
#include "PLSecretStore.h"
#include "PLStageFiles.h"
#include "PLSettings.h"
#include "PLSpellComponents.h"

#include "EditDistance.h"
#include "LoopbackHttpServer.h"
#include "QtTestSupport.h"
#include "TempDir.h"
#include "VirtualPen.h"
#include "processes/Processes.h"
#include "registry/Registry.h"
#include "swipegen/SwipeGen.h"
#include "unicode/Unicode.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace pl;
using namespace pl::app;
using platform::Utf16ToUtf8;

// The program's services, with the keys recorded instead of typed.
class KeysRecorded : public deliverytest::ForwardingServices {
public:
    using ForwardingServices::ForwardingServices;

    void SendTextToApplication(const std::u16string& text) override { keys.push_back(Utf16ToUtf8(text)); }
    void SimulatePaste() override { keys.push_back("paste"); }
    TFocusToken FocusWindow() override { return 0; }
    std::string PostStatus(const std::u16string& text) override
    {
        keysWhenPosted = keys.size();
        return ForwardingServices::PostStatus(text);
    }
    bool RunTutorialPlayer(std::int32_t code, const std::string& file) override
    {
        players.push_back(std::to_string(code) + " " + file);
        return ForwardingServices::RunTutorialPlayer(code, file);
    }
    void Speak(const std::u16string&) override {}

    std::vector<std::string> keys; // "paste" for the paste chord
    std::size_t keysWhenPosted = 0;
    std::vector<std::string> players;
};

// The parts of the main window the deliveries use.
class DeliveryWindow : public TScanEventHandlers, public TDeliveryWindow {
public:
    DeliveryWindow()
        : services(MakeDeliveryServices({spell, thesaurus, &owner, {}})), delivery(*this, services, MainLogger())
    {
    }

    void ScanEventConnect() override { connected = true; }
    void ScanEventDisconnect() override { connected = false; }
    void ScanEventScanStart() override { dispatcher->SetImageMode(mode == ModeImage); }
    void ScanEventScanEnd() override {}
    void HandleImageReady(const TBitmap& lineImage) override
    {
        lineImages.push_back(lineImage);
        delivery.HandleImageReady(lineImage);
        ++results;
    }
    void HandleAcceptedText(const std::u16string& text) override
    {
        texts.push_back(Utf16ToUtf8(text));
        delivery.HandleAcceptedText(text);
        ++results;
    }
    void ScanEventError(const std::u16string& error) override { errors.push_back(Utf16ToUtf8(error)); }

    void ShowLastScanPreview() override {}
    void ShowBalloon(const std::u16string& text, int, int severity) override
    {
        balloons.push_back(std::to_string(severity) + " " + Utf16ToUtf8(text));
    }
    void SetStatusText(const std::u16string&) override {}
    void SetCurrentText(const std::u16string&) override {}
    int EffectiveScanMode() override { return mode; }
    std::int32_t MinimalWidth() override { return Settings().GetPasteWhitespacePadding(); }
    void CancelNotify() override {}
    void FreeNotify() override {}
    void HideWaitForm() override {}
    TPLImageCollectorFrame* CollectionInFront() override { return collection; }
    QWidget* DialogOwner() override { return nullptr; }

    QObject owner;
    TPLSpellChecker spell;
    TPLThesaurus* thesaurus = nullptr;
    KeysRecorded services;
    TResultDelivery delivery;
    TScanDispatcher* dispatcher = nullptr;
    int mode = ModeText;
    TPLImageCollectorFrame* collection = nullptr;
    bool connected = false;
    std::size_t results = 0;
    std::vector<std::string> texts;
    std::vector<TBitmap> lineImages;
    std::vector<std::string> balloons;
    std::vector<std::string> errors;
};

class DeliveryWithWorkers : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto key = platform::RegistryKey::create(platform::RegistryHive::CurrentUser, SettingsKey);
        key.writeString("Translation service address", server.address());
        key.writeString("Status service address", server.address());
        key.writeString("Dictionary program", (tools.path() / "dictionary").string() + " %c %w");
        TSettingsOptions options;
        options.Secrets = std::make_shared<TMemorySecretStore>();
        InitializeSettings(options);
        SetProgramFolder(PL_BIN_DIR);
        TSettings& s = Settings();
        s.SetShowScanWarnings(true);
        s.SetShowWarningsAnimation(false);
        s.SetVoiceEnabled(false);
        s.SetEnableWhitespacePadding(true);
        s.SetPasteWhitespacePadding(4000);
        s.SetLanguage(0);
        s.SetTranslationLanguage(2);
        s.SetUser1("reader");
        s.SetPass1("secret");
        saved = TScanCorrections;
        TScanCorrections[0].Message = u"We suspect scan moved out of line.";
        TScanCorrections[1].Message = u"Scan was too slow";
        TScanCorrections[2].Message = u"Scan was not fluent";

        window = std::make_unique<DeliveryWindow>();
        dispatcher = std::make_unique<TScanDispatcher>(MainLogger(), *window, processes);
        window->dispatcher = dispatcher.get();
        if (IsAnalyzerAvailable())
            analyzer::SetSrcFileName((fs::path(WorkFolder()) / "raw.bmp").string());
        pen.plug();
        ASSERT_TRUE(pollUntil([&] { return window->connected; }));
    }
    void TearDown() override
    {
        dispatcher.reset();
        window.reset();
        TScanCorrections = saved;
        FinalizeSettings();
    }

    // The monitor polled between the event loop's turns, as the main
    // window's timer polls it; generous, since CI runs on two loaded cores.
    bool pollUntil(const std::function<bool()>& condition, std::chrono::seconds limit = 90s)
    {
        return pltest::waitUntil(
            [&] {
                dispatcher->Monitor()->Poll();
                return condition();
            },
            limit);
    }

    // Feeds one swipe and waits for its result to be delivered.
    void swipe(const std::string& text, std::uint64_t seed, std::vector<swipegen::Stall> stalls = {})
    {
        swipegen::SwipeOptions options;
        options.text = text;
        options.seed = seed;
        options.stalls = std::move(stalls);
        const std::size_t before = window->results;
        pen.addSwipe("s" + std::to_string(++swipes_) + ".swipe", swipegen::generate(options).usbBytes);
        ASSERT_TRUE(pollUntil([&] { return window->results == before + 1; })) << text;
    }

    pltest::TempHome home;
    pltest::TempDir tools;
    pltest::NoProxyEnvironment noProxy;
    pltest::LoopbackHttpServer server;
    pltest::VirtualPen pen;
    TWorkerProcesses processes;
    std::array<TScanCorrection, 3> saved;
    std::unique_ptr<DeliveryWindow> window;
    std::unique_ptr<TScanDispatcher> dispatcher;

private:
    int swipes_ = 0;
};

TEST_F(DeliveryWithWorkers, EachTextIsFollowedByItsSeparator)
{
    const std::vector<std::string> lines{"The quick brown fox", "Pack my box with", "judge my vow",
                                         "Sphinx of black quartz", "How vexingly quick"};
    std::size_t errors = 0, characters = 0;
    for (int row = 0; row < 5; ++row) {
        Settings().SetLineSeperator(row);
        swipe(lines[static_cast<std::size_t>(row)], static_cast<std::uint64_t>(row) + 21);
        const std::vector<std::string>& keys = window->services.keys;
        ASSERT_EQ(keys.size(), 2u * static_cast<std::size_t>(row + 1));
        EXPECT_EQ(keys[keys.size() - 2], window->texts.back());
        EXPECT_EQ(keys.back(), TLineSeperator[static_cast<std::size_t>(row)].KeyText);
        errors += pltest::EditDistance(window->texts.back(), lines[static_cast<std::size_t>(row)]);
        characters += lines[static_cast<std::size_t>(row)].size();
    }
    EXPECT_LE(errors * 100, characters * 3) << "more than 3 % of the characters misread";
    EXPECT_TRUE(window->errors.empty());
}

TEST_F(DeliveryWithWorkers, ServicesOfTheModes)
{
    Settings().SetLineSeperator(1);
    server.answer({200, "{\"responseData\": {\"translatedText\":\"Bonjour le monde\"}, \"responseDetails\": null, "
                        "\"responseStatus\": 200}"});
    window->mode = ModeTranslateText;
    swipe("Hello world", 3);
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_NE(server.requests()[0].target.find("langpair=en%7Cfr"), std::string::npos);
    EXPECT_EQ(window->services.keys, (std::vector<std::string>{"Bonjour le monde", " "}));

    // The dictionary program gets the language's code and the text; nothing
    // is typed.
    const fs::path record = tools / "arguments";
    pltest::writeFile(tools / "dictionary", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                                (tools / "part").string() + "\"\nmv \"" + (tools / "part").string() +
                                                "\" \"" + record.string() + "\"\n");
    fs::permissions(tools / "dictionary", fs::perms::owner_all);
    window->services.keys.clear();
    window->mode = ModeDictionary;
    swipe("Hello world", 4);
    ASSERT_TRUE(pltest::waitUntil([&] { return fs::exists(record); }, 20s));
    EXPECT_EQ(pltest::readFile(record), "en\n" + window->texts.back() + "\n");
    EXPECT_TRUE(window->services.keys.empty());

    // Posting follows the typing; the balloon reports it.
    server.answer({200, "{\"id\": 1}"});
    window->mode = ModePost;
    window->balloons.clear();
    swipe("Reading one line", 5);
    ASSERT_TRUE(server.waitForRequests(2));
    EXPECT_EQ(window->services.keysWhenPosted, 2u);
    EXPECT_EQ(window->services.keys.size(), 2u);
    ASSERT_FALSE(window->balloons.empty());
    EXPECT_EQ(window->balloons.back(), "0 Twit sent");
    EXPECT_TRUE(window->errors.empty());
}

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
    ASSERT_EQ(pasted.Width(), 4000);
    ASSERT_EQ(pasted.Height(), line.Height());
    EXPECT_EQ(pasted.Palette(), line.Palette());
    for (std::int32_t y = 0; y < line.Height(); ++y) {
        for (std::int32_t x = 0; x < pasted.Width(); ++x) {
            ASSERT_EQ(pasted.PixelIndex(x, y), x < line.Width() ? line.PixelIndex(x, y) : 255) << x << "," << y;
        }
    }
    EXPECT_EQ(window->services.keys, (std::vector<std::string>{"paste"}));

    TPLImageCollectorFrame frame;
    window->collection = &frame;
    swipe("Hello world", 7);
    EXPECT_EQ(frame.GetImageCount(), 1);
    EXPECT_EQ(window->services.keys.size(), 1u) << "no key for the collection";
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(!data || data->formats().isEmpty());
}

TEST_F(DeliveryWithWorkers, AJerkySwipeEndsWithItsWarning)
{
    if (!IsAnalyzerAvailable())
        GTEST_SKIP() << "no analyser in the program folder";
    Settings().SetLineSeperator(2);
    swipe("The quick brown fox jumps", 8, {{112, 300}, {319, 300}});
    EXPECT_EQ(window->services.keys.size(), 2u);
    ASSERT_FALSE(window->balloons.empty());
    EXPECT_EQ(window->balloons.back(), "1 Scan was not fluent");

    // With animations the tutorial player shows the warning of warning.txt.
    Settings().SetShowWarningsAnimation(true);
    window->balloons.clear();
    swipe("The quick brown fox jumps", 9, {{112, 300}, {319, 300}});
    const std::string warningFile = Settings().GetWorkingDirectory() + "/warning.txt";
    EXPECT_EQ(window->services.players, (std::vector<std::string>{"19 " + warningFile}));
    EXPECT_EQ(pltest::readFile(warningFile), "Scan was not fluent\r\n");
    EXPECT_TRUE(window->balloons.empty());
    EXPECT_TRUE(pltest::waitUntil([] { return platform::isProcessRunning("PLTutorialPlayer"); }, 20s));
    TerminateTrainer();
    EXPECT_TRUE(pltest::waitUntil([] { return !platform::isProcessRunning("PLTutorialPlayer"); }, 20s));
}

} // namespace
