// The scan processor over the real scan-line library and post-processor:
// generated swipes become the work folder's line images, which the OCR
// wrapper reads back.
#include "PLOCR.h"
#include "PLPostProcessor.h"
#include "PLScanProcessor.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"

#include "LineImages.h"
#include "TempDir.h"
#include "swipegen/SwipeGen.h"
#include "unicode/Unicode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace pl;
namespace fs = std::filesystem;

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kLiberation[] = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

class ScanProcessor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings start with an in-memory secret store, and the OCR engine folder is set before
        // any processor runs.
        InitializeSettings({false, std::make_shared<TMemorySecretStore>()});
        SetOCREngineFolder(PL_BIN_DIR "/Kestrom8");
        start = fs::current_path();
        // Tests run from the temporary folder "elsewhere", so they can check that processing, even
        // when it fails, leaves the current directory unchanged.
        fs::current_path(elsewhere.path());
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order: the directory first, then the OCR engine, then the
        // settings.
        fs::current_path(start);
        UnloadOCREngine();
        FinalizeSettings();
    }

    static swipegen::Swipe Generate(const std::string& text, const char* font, double linesPerPixel,
                                    swipegen::Direction direction = swipegen::Direction::LeftToRight,
                                    int stallLines = 0)
    {
        swipegen::SwipeOptions options;
        // A stall is added only when stallLines is positive.
        if (stallLines > 0)
            options.stalls.push_back({80, stallLines});
        options.text = text;
        options.fontPath = font;
        options.charHeightPx = 30;
        options.linesPerPixel = linesPerPixel;
        options.direction = direction;
        return swipegen::generate(options);
    }

    // Returns the message of an EPLError thrown by ProcessScan, or "(no error)"; other exception
    // types are not caught and fail the test.
    static std::string ErrorOf(TPLScanProcessor& processor, const std::vector<std::uint8_t>& bytes)
    {
        try {
            processor.ProcessScan(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        } catch (const EPLError& e) {
            return e.what();
        }
        return "(no error)";
    }

    pltest::TempHome home;
    pltest::TempDir elsewhere;
    fs::path start;
};

TEST_F(ScanProcessor, SwipesBecomeLineImagesThatReadBack)
{
    struct Case {
        const char* text;
        const char* font;
        double linesPerPixel;
        swipegen::Direction direction;
        int extraBytes; // not a whole sensor line
        int stallLines; // the pen stands still inside the text
    };
    using swipegen::Direction;
    const Case cases[] = {
        {"The quick brown fox jumps over the lazy dog", kDejaVu, 3, Direction::LeftToRight, 0, 0},
        {"Pack my box with five dozen liquor jugs", kLiberation, 2, Direction::LeftToRight, 7, 0},
        {"Sphinx of black quartz, judge my vow", kDejaVu, 5, Direction::LeftToRight, 0, 0},
        {"How vexingly quick daft zebras jump", kLiberation, 4, Direction::RightToLeft, 0, 0},
        {"Bright vixens jump; dozy fowl quack", kDejaVu, 3, Direction::RightToLeft, 9, 0},
        {"Jackdaws love my big sphinx of quartz", kLiberation, 3, Direction::LeftToRight, 0, 300},
    };
    TPLScanProcessor processor;
    std::size_t errors = 0;
    std::size_t characters = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto swipe = Generate(c.text, c.font, c.linesPerPixel, c.direction, c.stallLines);
        std::vector<std::uint8_t> bytes = swipe.libraryInput;
        // The 0xFF padding adds extraBytes beyond the generated input, which leaves those swipes
        // without a whole final sensor line.
        bytes.resize(bytes.size() + static_cast<std::size_t>(c.extraBytes), 0xFF);
        // As the processor host sets the options before every swipe.
        processor.DirectionOption = c.direction == Direction::LeftToRight ? 0 : 8;
        // The flags are 5 with option 0 and 13 with option 8, that is, 5 plus the direction
        // option.
        EXPECT_EQ(processor.AssemblyFlags(), c.direction == Direction::LeftToRight ? 5 : 13);
        // Removing the previous OCR image means the existence check below proves that this swipe
        // wrote a new one.
        fs::remove(WorkFiles().LoiToOCR);
        ASSERT_EQ(ErrorOf(processor, bytes), "(no error)");
        EXPECT_EQ(fs::current_path(), elsewhere.path());
        ASSERT_TRUE(fs::exists(WorkFiles().Raw));
        ASSERT_TRUE(fs::exists(WorkFiles().LoiToOCR));
        ASSERT_TRUE(fs::exists(WorkFiles().LoiToUser));
        EXPECT_EQ(processor.GetColumnScale(), 1);
        EXPECT_GT(processor.GetLineWidth(), 0);
        EXPECT_GT(processor.GetTextRight(), processor.GetTextLeft());

        TOVOCR ocr;
        // The OCR wrapper reads the image with the geometry the processor just reported: line
        // width, column scale and the left and right text bounds.
        ocr.RecognizeLine(WorkFiles().LoiToOCR, processor.GetLineWidth(), processor.GetColumnScale(),
                          processor.GetTextLeft(), processor.GetTextRight());
        const std::u16string truth = pl::platform::Utf8ToUtf16(c.text);
        const double rate = ocrtest::CharacterErrorRate(truth, ocr.GetText());
        std::printf("%-45s read as %s (%.1f %%)\n", c.text, pl::platform::Utf16ToUtf8(ocr.GetText()).c_str(), 100 * rate);
        // The rate is turned back into a rounded error count, so cases weigh by their length: a
        // 40-character line at 2.5 % adds 1 error.
        errors += static_cast<std::size_t>(rate * truth.size() + 0.5);
        characters += truth.size();
    }
    // The rate pooled over all cases must be at most 3 %.
    EXPECT_LE(static_cast<double>(errors) / characters, 0.03);
}

TEST_F(ScanProcessor, ASwipeWithoutTextIsTheEmptyImageError)
{
    // Paper only, and a swipe too short to hold a line.
    const std::vector<std::vector<std::uint8_t>> swipes{
        std::vector<std::uint8_t>(16 * 600, 0xFF),
        std::vector<std::uint8_t>(5, 0xFF),
    };
    TPLScanProcessor processor;
    for (const auto& bytes : swipes) {
        // rfind(prefix, 0) == 0 tests that the message starts with the prefix; the directory must
        // still be "elsewhere" after the error.
        EXPECT_EQ(ErrorOf(processor, bytes).rfind("Image is empty - check that scan contained information", 0), 0u);
        EXPECT_EQ(fs::current_path(), elsewhere.path());
    }
    // A swipe with no bytes at all fails with the same message prefix.
    EXPECT_EQ(ErrorOf(processor, {}).rfind("Image is empty", 0), 0u);
}

TEST_F(ScanProcessor, AFailedSwipeAfterAGoodOneLeavesNoImageOfTheGoodOne)
{
    TPLScanProcessor processor;
    const auto swipe = Generate("Swipe number one", kDejaVu, 3);
    ASSERT_EQ(ErrorOf(processor, swipe.libraryInput), "(no error)");
    ASSERT_TRUE(fs::exists(WorkFiles().Loi));
    // The library's event of the good swipe was consumed: the blank swipe
    // is reported as empty, and no line image of the first swipe is left
    // for the post-processor.
    const std::vector<std::uint8_t> blank(16 * 600, 0xFF);
    EXPECT_EQ(ErrorOf(processor, blank).rfind("Image is empty", 0), 0u);
    EXPECT_FALSE(fs::exists(WorkFiles().Loi));
}

TEST_F(ScanProcessor, AMissingWorkingDirectoryIsAnInputOutputError)
{
    TPLScanProcessor processor;
    const auto swipe = Generate("No folder", kDejaVu, 3);
    // The working directory is deleted after the processor is constructed, so the failure arises
    // while the swipe is processed.
    fs::remove_all(WorkingDirectory());
    const std::string error = ErrorOf(processor, swipe.libraryInput);
    EXPECT_EQ(error.rfind("I/O error", 0), 0u) << error;
    EXPECT_NE(error.find(WorkingDirectory()), std::string::npos) << error;
    EXPECT_EQ(fs::current_path(), elsewhere.path());
}

} // namespace
