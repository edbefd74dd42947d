/*
 * Tests the TOVOCR wrapper and the engine loading behind it. Most tests point the engine folder at
 * variants of a scripted fake engine library, set its script of return codes, text and positions,
 * and read its record of calls, languages, files and live objects. The fixture opens that library
 * itself so the shared control block outlives the wrapper's unloading. Other tests render lines
 * with LineImages and run the engine from the build's Kestrom8 folder, checking accuracy, column
 * selection and the language errors for missing or damaged data. Both fixtures set up settings
 * with an in-memory secret store and, after each test, unload the engine and restore the default
 * folder.
 */
#include "PLOCR.h"

#include "PLConsts.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "ocrengine/fake/FakeLXEngine.h"
#include "registry/Registry.h"

#include "LineImages.h"
#include "TempDir.h"
#include "unicode/Unicode.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

using namespace pl;
using namespace lxengine;
namespace fs = std::filesystem;

// Each variant sits in a subfolder of this folder, with its own Kestrom8/libLXEngine.so.
const std::string kFakeEngines = PL_BIN_DIR "/../tests/fakeocr/";

// The report a worker hands on for the action's language error.
std::string LanguageReportOf(const std::function<void()>& action)
{
    // Only EOCRLanguageError is caught; any other exception passes on to the test.
    try {
        action();
    } catch (const EOCRLanguageError& e) {
        return LanguageErrorReport(e);
    }
    return "(no language error)";
}

// Any EPLError gives its message for exact comparison; the language failures below arrive here
// too, so EOCRLanguageError is caught as an EPLError.
std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EPLError& e) {
        return e.what();
    }
    return "(no error)";
}

// The wrapper over the scripted engine, with the settings of a fresh user.
class OCRWrapper : public ::testing::Test {
protected:
    // Settings start fresh in memory, then the wrapper is pointed at the full variant.
    void SetUp() override
    {
        InitializeSettings({false, std::make_shared<TMemorySecretStore>()});
        Use("full");
    }
    // Unloading can throw, as the no-deinit variant shows, so its error is swallowed before the
    // default folder is restored.
    void TearDown() override
    {
        try {
            UnloadOCREngine();
        } catch (const EPLError&) {
        }
        SetOCREngineFolder(ProgramFolder() + "Kestrom8");
        FinalizeSettings();
    }

    // Points the wrapper at a variant of the scripted engine and resets its
    // script; the test keeps the library loaded so the script survives the
    // wrapper's unloading.
    fake::Control* Use(const std::string& variant)
    {
        // The library name is appended to the folder, which ends in a separator.
        const std::string folder = kFakeEngines + variant + "/Kestrom8/";
        SetOCREngineFolder(folder);
        // This extra reference keeps the library loaded when the wrapper unloads it, so the
        // control block and its record stay readable.
        void* library = dlopen((folder + "libLXEngine.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(library, nullptr) << dlerror();
        libraries.push_back(library);
        // FakeEngineControl returns the shared control block; resetting it clears the script and
        // record left by earlier tests or variants.
        auto control = reinterpret_cast<fake::FakeEngineControlFn>(dlsym(library, "FakeEngineControl"))();
        *control = {};
        fake = control;
        return control;
    }
    // Runs after TearDown has unloaded the engine, dropping the fixture's own references.
    ~OCRWrapper() override
    {
        for (void* library : libraries)
            dlclose(library);
    }

    // Writes Language straight to the settings key in the registry, behind the cached setting, to
    // show the wrapper reads it anew.
    void SetRegistryLanguage(std::uint32_t value)
    {
        platform::RegistryKey::create(platform::RegistryHive::CurrentUser, SettingsKey).writeDWord("Language", value);
    }

    pltest::TempHome home;
    fake::Control* fake = nullptr;
    std::vector<void*> libraries;
};

TEST_F(OCRWrapper, TheLanguageListComesFromTheSettings)
{
    struct Case {
        std::int32_t cachedLanguage, minor;
        std::uint32_t stored; // "Language" in the registry, read anew
        const char16_t* list;
    };
    // The list is the stored language, followed by the minor one when it differs, except that 15
    // stands alone whatever the minor; the stored value also replaces the cached language.
    const Case cases[] = {
        {5, 5, 5, u"German"},
        {0, 0, 5, u"German,English"},
        {15, 3, 15, u"Digits"},
        {0, 15, 15, u"Digits"},
        {0, 2, 0, u"English,French"},
        {10, 10, 10, u"Russian"},
        {12, 13, 12, u"Ukrainian,Greek"},
    };
    for (const auto& c : cases) {
        Settings().SetLanguage(c.cachedLanguage);
        Settings().SetMinorLanguage(c.minor);
        SetRegistryLanguage(c.stored);
        fake->record.Languages.clear();
        TOVOCR ocr;
        ASSERT_EQ(fake->record.Languages.size(), 1u);
        EXPECT_EQ(fake->record.Languages[0], c.list) << c.stored << "/" << c.minor;
        EXPECT_EQ(Settings().GetLanguage(), static_cast<std::int32_t>(c.stored));
    }
}

TEST_F(OCRWrapper, TheTextDropsTheLineEndAndKeepsCharactersWithinTheColumns)
{
    struct Case {
        const char* name;
        std::u16string text;
        std::int32_t count;
        std::vector<std::int32_t> positions;
        std::int32_t left, right;
        std::u16string expected;
    };
    const std::vector<std::int32_t> pos{5, 10, 15, 20, 25, 30, 35};
    // Positions 10, 15 and 20 fall within 10..20, giving b, c and d; a count of 3 less the line
    // end keeps 2 characters, and 40 is capped by the text.
    const Case cases[] = {
        {"whole line", u"Hello\n", -1, {}, 0, 0, u"Hello"},
        {"one character", u"A", -1, {}, 0, 0, u""},
        {"nothing", u"", -1, {}, 0, 0, u""},
        {"negative left takes all", u"abcdef\n", -1, pos, -3, 12, u"abcdef"},
        {"columns inclusive", u"abcdef\n", -1, pos, 10, 20, u"bcd"},
        {"no character inside", u"abcdef\n", -1, pos, 100, 200, u""},
        {"count below the text", u"abcdef\n", 3, pos, 0, 0, u"ab"},
        {"count beyond the text", u"abc\n", 40, pos, 0, 0, u"abc"},
        {"code units one by one", u"\U0001F600x\u00E9\n", -1, pos, 0, 0, u"\U0001F600x\u00E9"},
    };
    for (const auto& c : cases) {
        fake->script.Text = c.text;
        fake->script.Count = c.count;
        fake->script.Positions = c.positions;
        fake->record.PositionQueries.clear();
        TOVOCR ocr;
        ocr.RecognizeLine("/w/tmp/loi-toOCR.bmp", 563, 1, c.left, c.right);
        EXPECT_EQ(ocr.GetText(), c.expected) << c.name;
        EXPECT_EQ(ocr.IsEmpty(), c.expected.empty()) << c.name;
        EXPECT_EQ(ocr.GetFlags() & (TOVOCR::Recognized | TOVOCR::EngineAvailable),
                  TOVOCR::Recognized | TOVOCR::EngineAvailable)
            << c.name;
        // A left column of zero or less takes the whole text without asking the engine for any
        // position.
        if (c.left <= 0) {
            EXPECT_TRUE(fake->record.PositionQueries.empty()) << c.name;
        }
    }
    EXPECT_EQ(fake->record.Files.back(), u"/w/tmp/loi-toOCR.bmp");
    // Every engine object the wrapper created has been released.
    EXPECT_EQ(fake->record.LiveObjects, 0);
}

TEST_F(OCRWrapper, TheEngineIsLoadedOnceAndSharedByEveryWrapper)
{
    fake->script.Text = u"ok\n";
    for (int i = 0; i < 3; ++i) {
        TOVOCR ocr;
        ocr.RecognizeLine("line.bmp", 0, 1, 0, 0);
        EXPECT_EQ(ocr.GetText(), u"ok");
    }
    // Three wrappers load the engine once, with one GetEngineObject call, but each sets its
    // languages; the library holds one reference until UnloadOCREngine deinitialises it.
    EXPECT_EQ(fake->record.GetEngineObjectCalls, 1);
    EXPECT_EQ(fake->record.Languages.size(), 3u);
    EXPECT_EQ(fake->record.LiveObjects, 0);
    EXPECT_EQ(fake->record.EngineReferences, 1);

    UnloadOCREngine();
    EXPECT_EQ(fake->record.DeinitializeCalls, 1);
    EXPECT_EQ(fake->record.EngineReferences, 0);
    UnloadOCREngine(); // nothing loaded: nothing happens
    EXPECT_EQ(fake->record.DeinitializeCalls, 1);
}

TEST_F(OCRWrapper, WithoutAnEngineRecognitionOnlyClearsTheAvailableFlag)
{
    TOVOCR ocr;
    // Building a wrapper loads the engine and sets EngineAvailable.
    EXPECT_EQ(ocr.GetFlags(), TOVOCR::EngineAvailable);
    UnloadOCREngine();
    // After unloading, RecognizeLine does not reach the engine and clears the flag.
    ocr.RecognizeLine("line.bmp", 0, 1, 0, 0);
    EXPECT_EQ(ocr.GetFlags(), 0);
    EXPECT_TRUE(fake->record.Files.empty());
}

TEST_F(OCRWrapper, EngineLoadingFailuresCarryTheirMessages)
{
    // With no library in the folder, the message gives the full library path.
    SetOCREngineFolder(home.path().string() + "/nowhere");
    const std::string path = home.path().string() + "/nowhere/libLXEngine.so";
    EXPECT_EQ(ErrorOf([] { TOVOCR ocr; }), "Cannot load library " + path);

    // The no-getengine variant fails with the engine-objects message.
    Use("no-getengine");
    EXPECT_EQ(ErrorOf([] { TOVOCR ocr; }), "Cannot obtain OCR engine objects");

    // A failing GetEngineObject and a successful one yielding no engine are treated alike.
    for (const bool noObject : {false, true}) {
        fake::Control* control = Use("full");
        control->script.GetEngineObject = LX_E_FAIL;
        control->script.YieldNoEngine = noObject;
        if (noObject)
            control->script.GetEngineObject = LX_S_OK;
        EXPECT_EQ(ErrorOf([] { TOVOCR ocr; }), "Cannot obtain OCR engine objects");
        // The library was deinitialised and let go; the next wrapper retries.
        EXPECT_EQ(control->record.DeinitializeCalls, 1);
        // With the script cleared the next wrapper loads again, making the second GetEngineObject
        // call.
        control->script = {};
        EXPECT_EQ(ErrorOf([] { TOVOCR ocr; }), "(no error)");
        EXPECT_EQ(control->record.GetEngineObjectCalls, 2);
        UnloadOCREngine();
    }

    // Loading works with this variant, but unloading reports the missing deinitialisation
    // procedure.
    Use("no-deinit");
    { TOVOCR ocr; }
    EXPECT_EQ(ErrorOf([] { UnloadOCREngine(); }), "Cannot obtain address of deinitialization procedure");
}

TEST_F(OCRWrapper, ARejectedLanguageListIsTheLanguageError)
{
    Settings().SetMinorLanguage(0);
    SetRegistryLanguage(5);
    for (const auto which : {&fake::Script::RecognizerParams, &fake::Script::SetLanguages}) {
        fake->script = {};
        // A failure of either call gives the language error, whose message lists the requested
        // languages rather than the engine's text, and no engine object is left alive.
        fake->script.*which = LX_E_INVALIDARG;
        fake->script.ErrorText = u"The language German was not found.";
        EXPECT_EQ(ErrorOf([] { TOVOCR ocr; }), "Language: Cannot load library German,English");
        EXPECT_EQ(fake->record.LiveObjects, 0);
    }
    fake->script = {};
    // 16 has no language name, so the number itself is reported.
    SetRegistryLanguage(16);
    EXPECT_EQ(ErrorOf([] { TOVOCR ocr; }), "Language: Cannot load library 16");
}

TEST_F(OCRWrapper, EngineFailuresRaiseTheEnginesDescription)
{
    struct Case {
        LXSTATUS fake::Script::*call;
        std::u16string errorText;
        std::string expected;
    };
    // The engine's error text becomes the message; with an empty text the code is given in hex
    // instead, 80004005 for LX_E_FAIL.
    const Case cases[] = {
        {&fake::Script::CreateParams, u"Out of parameters", "Out of parameters"},
        {&fake::Script::Recognize, u"The image is not supported by the system. (x.bmp)",
         "The image is not supported by the system. (x.bmp)"},
        {&fake::Script::Recognize, u"", "OCR engine error 80004005"},
        {&fake::Script::PlainText, u"No text", "No text"},
        {&fake::Script::CharCount, u"No count", "No count"},
        {&fake::Script::CharPosition, u"No position", "No position"},
    };
    for (const auto& c : cases) {
        fake->script = {};
        fake->script.Text = u"abc\n";
        // Text, positions and columns 1..10 let recognition reach the count and position calls, so
        // each scripted failure is hit.
        fake->script.Positions = {1, 2, 3, 4};
        fake->script.*c.call = LX_E_FAIL;
        fake->script.ErrorText = c.errorText;
        EXPECT_EQ(ErrorOf([] {
                      TOVOCR ocr;
                      ocr.RecognizeLine("x.bmp", 0, 1, 1, 10);
                  }),
                  c.expected);
        EXPECT_EQ(fake->record.LiveObjects, 0) << c.expected;
    }
}

// The real engine in the program folder, on rendered lines.
class OCRWrapperOnTheEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitializeSettings({false, std::make_shared<TMemorySecretStore>()});
        SetOCREngineFolder(PL_BIN_DIR "/Kestrom8");
    }
    void TearDown() override
    {
        UnloadOCREngine();
        SetOCREngineFolder(ProgramFolder() + "Kestrom8");
        FinalizeSettings();
    }
    // Sets the cached major and minor language that the next wrapper reads.
    void UseLanguage(std::int32_t language, std::int32_t minor)
    {
        Settings().SetLanguage(language);
        Settings().SetMinorLanguage(minor);
    }

    pltest::TempHome home;
    pltest::TempDir dir;
};

// Each line is rendered, recognised across its full width and accepted at a character error rate
// of at most 3%.
TEST_F(OCRWrapperOnTheEngine, ReadsRenderedLinesInEachLanguage)
{
    struct Case {
        std::int32_t language;
        const char* text;
    };
    const Case cases[] = {
        {0, "Recognition of one printed line"},
        {2, "Voilà une phrase très française"},
        {5, "Schöne Grüße aus der Küche"},
        {10, "Быстрая коричневая лиса"},
        {15, "4096 31.12 2026"},
    };
    for (const auto& c : cases) {
        // Major and minor are equal, so only one language is requested.
        UseLanguage(c.language, c.language);
        const auto file = dir / "loi-toOCR.bmp";
        const auto image = ocrtest::WriteLineImage(file, c.text);
        TOVOCR ocr;
        ocr.RecognizeLine(file.string(), image.width, 1, 0, image.width - 1);
        const double rate = ocrtest::CharacterErrorRate(pl::platform::Utf8ToUtf16(c.text), ocr.GetText());
        EXPECT_LE(rate, 0.03) << c.text << " read as " << pl::platform::Utf16ToUtf8(ocr.GetText());
        EXPECT_FALSE(ocr.IsEmpty());
    }
}

TEST_F(OCRWrapperOnTheEngine, TheTextColumnsSelectCharactersByTheirPosition)
{
    UseLanguage(0, 0);
    const auto file = dir / "loi-toOCR.bmp";
    const auto whole = ocrtest::WriteLineImage(file, "alpha beta gamma");
    // Positions of the words in an image of the first word alone, and of
    // the first two: the columns between them hold the middle word.
    const auto first = ocrtest::WriteLineImage(dir / "a.bmp", "alpha");
    const auto two = ocrtest::WriteLineImage(dir / "b.bmp", "alpha beta");
    TOVOCR ocr;
    // first.inkRight + 4 lies just past the ink of alpha and two.inkRight + 4 just past beta, so
    // the columns span the gap and beta.
    ocr.RecognizeLine(file.string(), whole.width, 1, first.inkRight + 4, two.inkRight + 4);
    // The blanks sit in the middle of the gaps, which may fall either side
    // of the bounds.
    std::u16string text = ocr.GetText();
    while (!text.empty() && text.front() == u' ')
        text.erase(0, 1);
    while (!text.empty() && text.back() == u' ')
        text.pop_back();
    EXPECT_EQ(text, u"beta");
}

TEST_F(OCRWrapperOnTheEngine, AMissingLanguagePackIsTheLanguageError)
{
    // ScopedEnv restores TESSDATA_PREFIX after the test; pointed at the empty temp folder, the
    // engine looks for language files there.
    pltest::ScopedEnv env;
    env.set("TESSDATA_PREFIX", dir.path().string());
    UseLanguage(2, 2);
    EXPECT_EQ(ErrorOf([] { TOVOCR ocr; }), "Language: Cannot load library French");
    // A 300-byte file of 0xFF is present but unreadable, and gives the same error.
    pltest::writeFile(dir / "fra.traineddata", std::string(300, '\xFF'));
    EXPECT_EQ(ErrorOf([] { TOVOCR ocr; }), "Language: Cannot load library French");
    // The English pack with its line model overwritten: its table of parts
    // is sound, the model is not.
    std::string pack = pltest::readFile("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata");
    for (std::size_t i = 300; i < 20000 && i < pack.size(); ++i)
        pack[i] = static_cast<char>(i * 7919u >> 3);
    // Only bytes 300 to 19999 are overwritten with a pattern from their index; the rest of the
    // pack is kept.
    pltest::writeFile(dir / "eng.traineddata", pack);
    UseLanguage(0, 0);
    EXPECT_EQ(ErrorOf([] { TOVOCR ocr; }), "Language: Cannot load library English");

    // The report names the language, its file and the package, and the
    // main program finds the notice in it.
    const std::string eng = (dir / "eng.traineddata").string();
    // The report joins the error and the notice with " | ", and the notice names the language, the
    // file path and the package.
    const std::string report = LanguageReportOf([] { TOVOCR ocr; });
    EXPECT_EQ(report, "Language: Cannot load library English | The OCR data for English is damaged (" + eng +
                          "): reinstall the package tesseract-ocr-eng.");
    EXPECT_EQ(LanguageErrorNotice(report),
              "The OCR data for English is damaged (" + eng + "): reinstall the package tesseract-ocr-eng.");
    // A file absent from the folder gives the missing wording and install advice.
    UseLanguage(3, 3);
    EXPECT_EQ(LanguageErrorNotice(LanguageReportOf([] { TOVOCR ocr; })),
              "The OCR data for Spanish is missing (" + (dir / "spa.traineddata").string() +
                  "): install the package tesseract-ocr-spa.");
}

TEST(LanguageErrorReports, OnlyALanguageReportCarriesANotice)
{
    const struct {
        std::string report;
        std::optional<std::string> notice;
    } cases[] = {
        { "Language: Cannot load library Greek | The OCR data for Greek is missing", "The OCR data for Greek is missing" },
        { "Language: Cannot load library Greek", std::nullopt },
        { "Language: Cannot load library Greek | ", std::nullopt },
        { "[TEXT_SERVER] Error geting OCR Data: a | b", std::nullopt },
        { "", std::nullopt },
    };
    // A notice is returned only for a report with the language prefix and a non-empty part after "
    // | ".
    for (const auto& c : cases)
        EXPECT_EQ(LanguageErrorNotice(c.report), c.notice) << c.report;
    // Line breaks in the detail become blanks, and an empty detail adds no separator.
    EXPECT_EQ(LanguageErrorReport(EOCRLanguageError("Language: Cannot load library X", "line\nbreak")),
              "Language: Cannot load library X | line break");
    EXPECT_EQ(LanguageErrorReport(EOCRLanguageError("Language: Cannot load library X", "")),
              "Language: Cannot load library X");
}

TEST_F(OCRWrapperOnTheEngine, AnEngineFolderMissingTheEngineCoreHandsOutNoEngine)
{
    const fs::path folder = dir / "Kestrom8";
    fs::create_directory(folder);
    // Only the library is copied, without the rest of the engine folder: it loads but hands out no
    // engine; once removed, loading fails with its path.
    fs::copy_file(PL_BIN_DIR "/Kestrom8/libLXEngine.so", folder / "libLXEngine.so");
    SetOCREngineFolder(folder.string());
    UseLanguage(0, 0);
    EXPECT_EQ(ErrorOf([] { TOVOCR ocr; }), "Cannot obtain OCR engine objects");
    fs::remove(folder / "libLXEngine.so");
    EXPECT_EQ(ErrorOf([] { TOVOCR ocr; }), "Cannot load library " + (folder / "libLXEngine.so").string());
}

TEST_F(OCRWrapperOnTheEngine, AnUnreadableImageIsAnErrorNamingTheFile)
{
    UseLanguage(0, 0);
    const std::string missing = (dir / "gone.bmp").string();
    TOVOCR ocr;
    // Width 0 and columns 0 on a missing file: the error message must contain the file's path.
    const std::string error = ErrorOf([&] { ocr.RecognizeLine(missing, 0, 1, 0, 0); });
    EXPECT_NE(error.find(missing), std::string::npos) << error;
}

} // namespace
