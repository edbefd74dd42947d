// PLTextManager with the real OCR engine: rendered line images handed over
// as stage-2 files come back as their texts, also with "Enhance OCR
// accuracy", whose marker picture the engine must read as the marker.

#include "PLGraphics.h"
#include "PLSettings.h"
#include "PLStageFiles.h"
#include "TempDir.h"
#include "instances/Instances.h"
#include "processes/Processes.h"
#include "registry/Registry.h"
#include "swipegen/SwipeGen.h"
#include "swipegen/TextRender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// An 8-bit grey line image of the text, black on white, shaped like the
// post-processor's enlarged lines: 105 rows, capitals of 56 pixels, ink from
// row 14.
pl::Bytes lineImage(const std::string& text)
{
    // The rendered text is placed margin pixels in and top rows down; index 0 is black and 255
    // white in the grey palette, so the image is two-tone.
    const auto line = swipegen::detail::renderLine(swipegen::kDefaultFont, text, 56);
    const auto& pic = line.picture;
    const int margin = 16;
    const int height = 105;
    const int top = 14;
    // Width is the rendered text plus a 16-pixel margin on each side.
    pl::TBitmap image(pic.width + 2 * margin, height, pl::TPixelFormat::pf8bit, pl::CreateGrayPalette());
    for (std::int32_t y = 0; y < image.Height(); ++y)
        for (std::int32_t x = 0; x < image.Width(); ++x)
            image.SetPixelIndex(x, y, pic.at(x - margin, y - top) ? 0 : 255);
    return image.SaveToBytes();
}

class TextManagerEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pl::InitializeSettings();
        W = pl::WorkFolder();
    }
    void TearDown() override
    {
        // Asks the worker's hidden form, found by its class name, to quit, then stops the process
        // with a 10-second limit, only if one was started.
        pl::platform::postQuit("TfrmTextManagerForm");
        if (pid > 0)
            pl::platform::stopProcess(pid, 10000ms);
        pl::FinalizeSettings();
    }

    // Publishes swipe n as a stage-2 file and waits for the matching stage-3 file, polling every
    // 20 ms for up to 120 s; on timeout the error file's content goes into the failure message.
    std::u16string recognise(int n, const std::string& text)
    {
        pl::DataToTextServer record;
        record.LineImage = lineImage(text);
        // The converter receives this as lineWidth; the text margins stay at their defaults.
        record.LineWidth = pl::TBitmap::FromBytes(record.LineImage).Width();
        record.ColumnScale = 1;
        pl::StageFolder(W).Publish(pl::StageFileName(n, 2), pl::EncodeDataToTextServer(record));
        const fs::path out = W / pl::StageFileName(n, 3);
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (!fs::exists(out) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(20ms);
        if (!fs::exists(out)) {
            ADD_FAILURE() << "no result for " << text
                          << (fs::exists(W / "errors.dat") ? ": " + pltest::readFile(W / "errors.dat") : "");
            return {};
        }
        const std::string file = pltest::readFile(out);
        return pl::DecodeDataToApplication(pl::Bytes(file.begin(), file.end())).Text;
    }

    pltest::TempHome home;
    fs::path W;
    pid_t pid = -1;
};

TEST_F(TextManagerEngineTest, LinesComeBackAsTheirTextsPlainAndEnhanced)
{
    // One worker process serves all four cases, so the first enhanced case also triggers the
    // marker check for the scan language, which the second reuses.
    pid = pl::platform::startProgram(fs::path(PL_BIN_DIR) / "PLTextManager");
    const struct {
        bool enhance;
        std::string text;
    } cases[] = {
        { false, "Hello world" },
        { false, "Quick brown fox 42" },
        { true, "Hello world" },
        { true, "Quick brown fox 42" },
    };
    int n = 0;
    for (const auto& c : cases) {
        // The setting is written before each swipe; the worker reads it anew for each line, so it
        // switches from plain to enhanced without a restart.
        pl::platform::RegistryKey::open(pl::platform::RegistryHive::CurrentUser, pl::SettingsKey)
            ->writeDWord("Enhance OCR accuracy", c.enhance ? 1 : 0);
        // n gives each case its own stage-file number, so one case's result cannot be taken for
        // another's.
        EXPECT_EQ(pl::Utf16ToUtf8(recognise(n++, c.text)), c.text) << (c.enhance ? "enhanced" : "plain");
    }
}

} // namespace
