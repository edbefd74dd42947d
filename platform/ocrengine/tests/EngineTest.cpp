// The engine through its exports, as the wrapper uses it: loaded with
// dlopen from the program folder's Kestrom8 folder.

#include "LXEngine.h"
#include "LineImages.h"

#include "TempDir.h"
#include "unicode/Unicode.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

#include <string>
#include <vector>

namespace {

using namespace lxengine;

// A data file whose table of parts is sound and whose line model is noise.
std::string DamagedModel()
{
    // Four bytes for the count, then one eight-byte offset for each of the 24 parts; the data
    // starts right after this table.
    const std::int64_t table = 4 + 8 * 24;
    std::string bytes("\x18\0\0\0", 4);
    for (int part = 0; part < 24; ++part) {
        // Part 17 starts at the end of the table and part 18 starts 4000 bytes later. Every other
        // part is -1, which is written low byte first as eight 0xFF bytes.
        const std::int64_t offset = part == 17 ? table : part == 18 ? table + 4000 : -1;
        for (int i = 0; i < 8; ++i)
            bytes += static_cast<char>((static_cast<std::uint64_t>(offset) >> (8 * i)) & 0xFF);
    }
    // 5000 bytes from a fixed-seed pseudo-random sequence, taking the top byte of each step. Every
    // run writes the same file, and the bytes fill all of part 17 and run on past it.
    std::uint32_t noise = 12345;
    for (int i = 0; i < 5000; ++i) {
        noise = noise * 1103515245u + 12345u;
        bytes += static_cast<char>(noise >> 24);
    }
    return bytes;
}

struct Recognized {
    std::u16string text;
    std::vector<std::int32_t> positions;
};

class Engine : public ::testing::Test {
protected:
    // The library is loaded and the engine fetched once for the whole suite; every test shares
    // both.
    static void SetUpTestSuite()
    {
        library = dlopen(PL_BIN_DIR "/Kestrom8/libLXEngine.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto get = reinterpret_cast<LXGetEngineObjectFn>(dlsym(library, "GetEngineObject"));
        ASSERT_NE(get, nullptr);
        ASSERT_EQ(get(LX_INTERFACE_VERSION, &engine), LX_S_OK);
        ASSERT_NE(engine, nullptr);
    }
    // The engine reference is released before DeinitializeEngine runs, and the library is unloaded
    // last.
    static void TearDownTestSuite()
    {
        if (engine)
            Release(engine);
        auto deinit = reinterpret_cast<LXDeinitializeEngineFn>(dlsym(library, "DeinitializeEngine"));
        EXPECT_EQ(deinit(), LX_S_OK);
        dlclose(library);
    }

    static std::uint32_t Release(LXObject* object) { return LXMethod<RefCountFn>(object, slot::Release)(object); }

    // Reads the engine's error information through QueryInterface. The string is freed and the
    // information object released before returning; a fixed marker stands in when there is none.
    static std::u16string ErrorText(LXObject* object)
    {
        LXObject* info = nullptr;
        if (Failed(LXMethod<QueryInterfaceFn>(object, slot::QueryInterface)(object, &LX_IID_ErrorInfo, &info)))
            return u"(no error information)";
        LXBSTR text = nullptr;
        LXMethod<GetStringFn>(info, slot::ErrorDescription)(info, &text);
        std::u16string out(text, LXStringLength(text));
        LXFreeString(text);
        Release(info);
        return out;
    }

    // Creates parameters with the languages set; the status of setting them.
    static LXSTATUS Params(const std::u16string& languages, LXObject*& params)
    {
        // The parameters object goes back to the caller, who releases it. Only the recognizer
        // reference taken here is released before returning, and the parameters keep their own.
        params = nullptr;
        EXPECT_EQ(LXMethod<GetObjectFn>(engine, slot::EngineCreatePageProcessingParams)(engine, &params), LX_S_OK);
        LXObject* recognizer = nullptr;
        EXPECT_EQ(LXMethod<GetObjectFn>(params, slot::ParamsRecognizerParams)(params, &recognizer), LX_S_OK);
        LXBSTR list = LXAllocString(languages);
        const LXSTATUS status = LXMethod<SetStringFn>(recognizer, slot::RecognizerSetLanguages)(recognizer, list);
        LXFreeString(list);
        Release(recognizer);
        return status;
    }

    // Reads the whole result. The count must match the text length, positions 1 to count must all
    // succeed, and both 0 and count + 1 must fail, which pins the positions to start at 1.
    static LXSTATUS Recognize(LXObject* params, const std::string& file, Recognized& out)
    {
        LXBSTR name = LXAllocString(pl::platform::Utf8ToUtf16(file));
        LXObject* result = nullptr;
        const LXSTATUS status =
            LXMethod<RecognizeImageFileFn>(engine, slot::EngineRecognizeImageFile)(engine, name, params, nullptr, &result);
        LXFreeString(name);
        if (Failed(status))
            return status;
        LXBSTR text = nullptr;
        EXPECT_EQ(LXMethod<GetStringFn>(result, slot::ResultPlainText)(result, &text), LX_S_OK);
        std::int32_t count = 0;
        EXPECT_EQ(LXMethod<GetInt32Fn>(result, slot::ResultCharCount)(result, &count), LX_S_OK);
        out.text.assign(text, LXStringLength(text));
        LXFreeString(text);
        EXPECT_EQ(count, static_cast<std::int32_t>(out.text.size()));
        out.positions.clear();
        for (std::int32_t i = 1; i <= count; ++i) {
            std::int32_t x = -1;
            EXPECT_EQ(LXMethod<GetIndexedInt32Fn>(result, slot::ResultCharPosition)(result, i, &x), LX_S_OK);
            out.positions.push_back(x);
        }
        std::int32_t x = 0;
        // The first index past the last character is rejected.
        EXPECT_TRUE(Failed(LXMethod<GetIndexedInt32Fn>(result, slot::ResultCharPosition)(result, count + 1, &x)));
        EXPECT_TRUE(Failed(LXMethod<GetIndexedInt32Fn>(result, slot::ResultCharPosition)(result, 0, &x)));
        Release(result);
        return status;
    }

    static inline void* library = nullptr;
    static inline LXObject* engine = nullptr;
    pltest::TempDir dir;
};

// Each line may be misread by up to a tenth of its characters; for the 25-character English line
// that allows 2 edits.
TEST_F(Engine, RecognisesRenderedLinesInEachLanguage)
{
    struct Case {
        const char16_t* languages;
        const char* text;
    };
    const Case cases[] = {
        {u"English", "The quick brown fox jumps"},
        {u"French", "Une fenêtre élégante à côté"},
        {u"German", "Größere Übungen für Bären"},
        {u"Russian", "Съешь ещё этих мягких булок"},
        {u"Digits", "2026 15.75 -301"},
        {u"German,English", "Straße und Weg"},
    };
    // The same file is overwritten for each case.
    for (const auto& c : cases) {
        const auto file = dir / "line.bmp";
        ocrtest::WriteLineImage(file, c.text);
        LXObject* params = nullptr;
        // The text length only appears in the failure message.
        ASSERT_EQ(Params(c.languages, params), LX_S_OK) << pl::platform::Utf8ToUtf16(c.text).size();
        Recognized line;
        ASSERT_EQ(Recognize(params, file.string(), line), LX_S_OK);
        Release(params);
        ASSERT_FALSE(line.text.empty());
        EXPECT_EQ(line.text.back(), u'\n') << c.text;
        // The line feed the engine appends is dropped before the text is scored.
        const std::u16string body = line.text.substr(0, line.text.size() - 1);
        EXPECT_LE(ocrtest::CharacterErrorRate(pl::platform::Utf8ToUtf16(c.text), body), 0.1)
            << c.text << " read as " << pl::platform::Utf16ToUtf8(body);
    }
}

// Each position must lie within the ink columns of the written image, with one column past the
// last ink column allowed, and must not decrease from left to right.
TEST_F(Engine, PositionsRunLeftToRightWithinTheInk)
{
    const auto file = dir / "line.bmp";
    const auto image = ocrtest::WriteLineImage(file, "left middle right");
    LXObject* params = nullptr;
    ASSERT_EQ(Params(u"English", params), LX_S_OK);
    Recognized line;
    ASSERT_EQ(Recognize(params, file.string(), line), LX_S_OK);
    Release(params);
    ASSERT_EQ(line.positions.size(), line.text.size());
    for (std::size_t i = 0; i < line.positions.size(); ++i) {
        EXPECT_GE(line.positions[i], image.inkLeft) << i;
        EXPECT_LE(line.positions[i], image.inkRight + 1) << i;
        if (i > 0) {
            EXPECT_GE(line.positions[i], line.positions[i - 1]) << i;
        }
    }
    // The blanks sit between the words around them.
    const auto blank = line.text.find(u' ');
    ASSERT_NE(blank, std::u16string::npos);
    // Strict on both sides: a blank must sit in the gap between words, not on a character next to
    // it.
    EXPECT_GT(line.positions[blank], line.positions[blank - 1]);
    EXPECT_LT(line.positions[blank], line.positions[blank + 1]);
}

TEST_F(Engine, APaperOnlyImageGivesTheLineEndAlone)
{
    const auto file = dir / "blank.bmp";
    // Every pixel is nonzero, which WriteMonoBmp writes as white, so the image holds no ink at
    // all.
    ocrtest::WriteMonoBmp(file, 300, 80, std::string(300 * 80, '\1'));
    LXObject* params = nullptr;
    ASSERT_EQ(Params(u"English", params), LX_S_OK);
    Recognized line;
    ASSERT_EQ(Recognize(params, file.string(), line), LX_S_OK);
    Release(params);
    EXPECT_EQ(line.text, u"\n");
}

TEST_F(Engine, RejectedLanguagesAndFilesAreFailuresWithTheirMessage)
{
    LXObject* params = nullptr;
    EXPECT_TRUE(Failed(Params(u"Klingon", params)));
    // The list is rejected before any file is looked at, so the message names the language.
    EXPECT_EQ(ErrorText(engine), u"The language Klingon was not found.");
    Release(params);

    {
        // A folder without language packs, and one with a damaged pack.
        pltest::ScopedEnv env;
        // Points the data folder at the empty temporary folder, so the French pack is missing.
        env.set("TESSDATA_PREFIX", dir.path().string());
        // The language, the file and the package to install are named.
        const std::u16string file = pl::platform::Utf8ToUtf16((dir / "fra.traineddata").string());
        EXPECT_TRUE(Failed(Params(u"French", params)));
        EXPECT_EQ(ErrorText(engine),
                  u"The OCR data for French is missing (" + file + u"): install the package tesseract-ocr-fra.");
        Release(params);

        // Only the count field and a few bytes, which the check reports as damaged.
        pltest::writeFile(dir / "fra.traineddata", std::string("\x18\0\0\0garbage", 11));
        EXPECT_TRUE(Failed(Params(u"French", params)));
        EXPECT_EQ(ErrorText(engine),
                  u"The OCR data for French is damaged (" + file + u"): reinstall the package tesseract-ocr-fra.");
        Release(params);

        // A sound table of parts over a model that is noise: the recogniser
        // would end this process over it. In a list with a sound pack, the
        // damaged one is named.
        pltest::writeFile(dir / "fra.traineddata", DamagedModel());
        // An installed English pack is copied in, so that English is sound and only French in the
        // list can be named as damaged.
        std::filesystem::copy_file("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata", dir / "eng.traineddata");
        EXPECT_TRUE(Failed(Params(u"French,English", params)));
        EXPECT_EQ(ErrorText(engine),
                  u"The OCR data for French is damaged (" + file + u"): reinstall the package tesseract-ocr-fra.");
        Release(params);
    }

    // Outside the scope the environment is restored, so English comes from the default folder
    // again.
    ASSERT_EQ(Params(u"English", params), LX_S_OK);
    Recognized line;
    const std::string missing = (dir / "nothing.bmp").string();
    EXPECT_TRUE(Failed(Recognize(params, missing, line)));
    // The message must contain the path of the missing image.
    EXPECT_NE(ErrorText(engine).find(pl::platform::Utf8ToUtf16(missing)), std::u16string::npos);
    // The file starts with the right signature but holds no picture, and must still fail.
    pltest::writeFile(dir / "notanimage.bmp", "BM this is no picture");
    EXPECT_TRUE(Failed(Recognize(params, (dir / "notanimage.bmp").string(), line)));
    Release(params);
}

TEST_F(Engine, AnEngineOfAnotherInterfaceVersionIsRefused)
{
    auto get = reinterpret_cast<LXGetEngineObjectFn>(dlsym(library, "GetEngineObject"));
    // Starts non-null so that the test shows the refused call clears it.
    LXObject* other = reinterpret_cast<LXObject*>(this);
    EXPECT_TRUE(Failed(get(LX_INTERFACE_VERSION + 1, &other)));
    EXPECT_EQ(other, nullptr);
    // A null output pointer must be refused instead of written through.
    EXPECT_TRUE(Failed(get(LX_INTERFACE_VERSION, nullptr)));
}

} // namespace
