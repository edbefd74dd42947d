// Every scan language of the language table with the real workers: a
// generated swipe of a line in the language, recognised by the text manager
// with that row's language, comes back as its text; a language whose OCR
// data is missing is named to the user, and the next swipe in an installed
// language is typed as before.
#include "../PLResultDeliveryForwarding.h"
#include "../PLResultDeliveryWorkers.h"
#include "PLOCR.h"

#include "EditDistance.h"
#include "TempDir.h"

#include <cstdio>

namespace fs = std::filesystem;

namespace {

using namespace deliverytest;
using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

// Keeps the typed text as UTF-16 so that Cyrillic and Greek letters can be compared without
// conversion. Reporting no analyser keeps the runs free of warning balloons.
class KeysRecorded : public ForwardingServices {
public:
    using ForwardingServices::ForwardingServices;
    void SendTextToApplication(const std::u16string& text) override { keys.push_back(text); }
    TFocusToken FocusWindow() override { return 0; }
    bool IsAnalyzerAvailable() override { return false; }
    void Speak(const std::u16string&) override {}
    std::vector<std::u16string> keys;
};

class ScanLanguagesWithWorkers : public DeliveryWithWorkersBase {
protected:
    // This is not done in SetUp, so that a test can set TESSDATA_PREFIX before the workers start
    // and read it.
    void StartWorkers()
    {
        Start([this](TDeliveryComponents components) {
            auto services = std::make_unique<KeysRecorded>(MakeDeliveryServices(std::move(components)));
            recorded = services.get();
            return services;
        });
        Settings().SetShowScanWarnings(false);
        // Scan warnings are off and separator row 0 is used, so the first recorded key is always
        // the recognised text.
        Settings().SetLineSeperator(0);
    }
    KeysRecorded* recorded = nullptr;
};

// One line per row of the language table, in the row's language.
struct Row {
    int row;
    const char* line;
    // Marks the start of a 256-code block. 'A' (Latin) and '0' (digits) skip the script check
    // below.
    char16_t firstOfScript; // the script's block the typed text is in
};
// Each entry's row is an index into the language table and is passed to SetLanguage.
const Row kRows[] = {
    {0, "Meet me at half past ten near the old station.", u'A'},
    {1, "The colour of the harbour was grey that morning.", u'A'},
    {2, "Le petit garçon a mangé une pomme très verte.", u'A'},
    {3, "El niño comió una manzana roja en la cocina.", u'A'},
    {4, "La città è piena di gente felice questa sera.", u'A'},
    {5, "Der Bär läuft über die grüne Wiese am Fluss.", u'A'},
    {6, "De kinderen spelen vandaag in het grote park.", u'A'},
    {7, "Flickan går till skolan varje morgon på vintern.", u'A'},
    {8, "Vi så en stor bjørn i skogen ved elva i går.", u'A'},
    {9, "Päivä on kaunis ja järvi on tyyni tänään.", u'A'},
    {10, "Мы долго гуляли в парке после обеда.", u'\u0400'},
    {11, "Mēs katru rītu ejam uz skolu kopā ar draugiem.", u'A'},
    {12, "Ми довго гуляли в парку після обіду.", u'\u0400'},
    {13, "Μου αρέσει να διαβάζω γράμματα μετά το φαγητό.", u'\u0370'},
    {14, "Çocuklar bahçede güzel oyunlar oynadılar.", u'A'},
    {15, "2026 0415 7391 6628 3054", u'0'},
};

TEST_F(ScanLanguagesWithWorkers, EveryRowReadsItsLineInItsLanguage)
{
    StartWorkers();
    std::printf("row language              errors  typed\n");
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.row);
        Settings().SetLanguage(r.row);
        recorded->keys.clear();
        // The seed is 100 + row, so each language gets its own generated swipe.
        swipe(r.line, 100 + static_cast<std::uint64_t>(r.row));
        ASSERT_FALSE(recorded->keys.empty()) << "nothing typed";
        const std::u16string typed = recorded->keys.front();
        const std::u16string truth = Utf8ToUtf16(r.line);
        const std::size_t errors = pltest::EditDistance(typed, truth);
        std::printf("%3d %-20s %3zu/%-3zu  %s\n", r.row, TLanguageDefinition[static_cast<std::size_t>(r.row)].DisplayName.c_str(),
                    errors, truth.size(), Utf16ToUtf8(typed).c_str());
        // At most 3 % edit errors. Row 0 has 46 characters, so errors*100 <= 138 allows 1 error.
        EXPECT_LE(errors * 100, truth.size() * 3) << Utf16ToUtf8(typed);
        // Cyrillic and Greek lines are typed in their script.
        if (r.firstOfScript != u'A' && r.firstOfScript != u'0') {
            // Counts typed characters in the block, for example U+0400 to U+04FF for Cyrillic.
            const auto inScript = std::count_if(typed.begin(), typed.end(), [&](char16_t c) {
                return c >= r.firstOfScript && c < r.firstOfScript + 0x100;
            });
            const auto letters = std::count_if(truth.begin(), truth.end(), [&](char16_t c) {
                return c >= r.firstOfScript && c < r.firstOfScript + 0x100;
            });
            // The typed text may have at most one fewer letter of the script than the line itself.
            EXPECT_GE(inScript + 1, letters) << Utf16ToUtf8(typed);
        }
    }
    EXPECT_TRUE(window->errors.empty()) << window->errors.front();
}

TEST_F(ScanLanguagesWithWorkers, AMissingLanguageIsNamedAndTheNextSwipeIsTyped)
{
    // The OCR data folder of the workers holds English only.
    pltest::TempDir data;
    // Only English data is copied in, so every other language's data is missing.
    fs::copy_file("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata", data / "eng.traineddata");
    pltest::ScopedEnv env;
    // Set before StartWorkers, so the workers take their OCR data from this folder.
    env.set("TESSDATA_PREFIX", data.path().string());
    StartWorkers();

    Settings().SetLanguage(3);
    const std::size_t before = window->errors.size();
    // The swipe is added to the pen directly because no text is expected. The test waits for a new
    // error instead of typed keys.
    pen.addSwipe("spanish.swipe", swipegen::generate([] {
                                      swipegen::SwipeOptions o;
                                      o.text = "El niño comió una manzana roja.";
                                      o.seed = 7;
                                      return o;
                                  }())
                                      .usbBytes);
    ASSERT_TRUE(pollUntil([&] { return window->errors.size() > before; }));
    const std::string report = window->errors.back();
    // Pulls the user notice out of the error report. The check below fails with the full report if
    // there is none.
    const auto notice = LanguageErrorNotice(report);
    ASSERT_TRUE(notice) << report;
    EXPECT_EQ(*notice, "The OCR data for Spanish is missing (" + (data / "spa.traineddata").string() +
                           "): install the package tesseract-ocr-spa.");
    EXPECT_TRUE(recorded->keys.empty());

    // A damaged file is named the same way.
    pltest::writeFile(data / "spa.traineddata", std::string(300, '\xFF'));
    // Counting from here, only an error raised by the damaged file satisfies the next wait.
    const std::size_t afterMissing = window->errors.size();
    pen.addSwipe("spanish2.swipe", swipegen::generate([] {
                                       swipegen::SwipeOptions o;
                                       o.text = "El niño comió una manzana roja.";
                                       o.seed = 8;
                                       return o;
                                   }())
                                       .usbBytes);
    ASSERT_TRUE(pollUntil([&] { return window->errors.size() > afterMissing; }));
    EXPECT_EQ(LanguageErrorNotice(window->errors.back()),
              "The OCR data for Spanish is damaged (" + (data / "spa.traineddata").string() +
                  "): reinstall the package tesseract-ocr-spa.");

    // The next swipe in an installed language is typed as ever.
    Settings().SetLanguage(0);
    swipe("The pen reads one line", 9);
    // Text and separator, so the workers go on working after the two language errors.
    ASSERT_EQ(recorded->keys.size(), 2u);
    // Allows at most one edit between the typed text and the line.
    EXPECT_LE(pltest::EditDistance(Utf16ToUtf8(recorded->keys[0]), std::string("The pen reads one line")), 1u);
}

} // namespace
