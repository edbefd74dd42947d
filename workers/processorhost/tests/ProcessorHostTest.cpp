/*
 * Drives the processor host's form one tick at a time against a stub scan processor, in a
 * temporary home with real settings and a real work folder. Each test puts stage-1 files in the
 * folder, calls TimerFileMonitorTimer directly in place of the loop and checks the stage-2 files,
 * the set-aside files and the error file that result. The stub records every swipe's bytes and
 * direction in a script the fixture owns, and either writes a fixed line image or throws, so tests
 * steer the outcome by changing the script between ticks.
 */
#include "frmProcManager.h"

#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "TempDir.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;
using pl::Bytes;

namespace {

Bytes bytesOf(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Stands in for the scan processor: writes `image` as the line image, or
// throws `error` without writing anything.
class StubProcessor : public pl::IScanProcessor {
public:
    // Owned by the fixture and held by reference in the stub, so tests can set an error between
    // ticks and read what was seen. The values are, in order, line width, column scale, text left
    // and text right.
    struct Script {
        std::string image = "BM line image ok";
        std::string error;
        std::int32_t values[4] = { 300, 2, 10, 290 };
        std::vector<Bytes> seen;
        std::vector<bool> fromLeft;
    };
    explicit StubProcessor(Script& script) : script_(script) {}
    void ProcessScan(std::span<const std::uint8_t> data, bool scanFromLeft) override
    {
        script_.seen.emplace_back(data.begin(), data.end());
        script_.fromLeft.push_back(scanFromLeft);
        // With an error set, the stub throws before writing anything, so no line image exists for
        // that swipe.
        if (!script_.error.empty())
            throw pl::EPLError(script_.error);
        // Writes to the same work file that TScanInterpreter reads back as the result image.
        pltest::writeFile(pl::WorkFiles().LoiToOCR, script_.image);
    }
    std::int32_t GetLineWidth() const override { return script_.values[0]; }
    std::int32_t GetColumnScale() const override { return script_.values[1]; }
    std::int32_t GetTextLeft() const override { return script_.values[2]; }
    std::int32_t GetTextRight() const override { return script_.values[3]; }

private:
    Script& script_;
};

class ProcessorHostTest : public ::testing::Test {
protected:
    // Settings come first, because the form's constructor needs the settings start-up; W is the
    // work folder those settings name.
    void SetUp() override
    {
        pl::InitializeSettings();
        W = pl::WorkFolder();
        form = std::make_unique<pl::TfrmPLProcessorHost>(std::make_unique<StubProcessor>(script));
    }
    void TearDown() override
    {
        // The form goes before the settings are finalised, the reverse of SetUp.
        form.reset();
        pl::FinalizeSettings();
    }

    // Writes a well-formed stage-1 file through the same encoder and publish step the host reads.
    void putStage1(int n, const Bytes& raw, const Bytes& scanImage = bytesOf("BM scan image ok"))
    {
        pl::StageFolder(W).Publish(pl::StageFileName(n, 1), pl::EncodeDataToProcessor({ raw, scanImage }));
    }
    // Writes bytes as they are, bypassing the encoder, for damaged stage-1 files.
    void putFile(const std::string& name, const Bytes& bytes)
    {
        pltest::writeFile(W / name, std::string(bytes.begin(), bytes.end()));
    }
    pl::DataToTextServer stage2(int n)
    {
        return pl::DecodeDataToTextServer(bytesOf(pltest::readFile(W / pl::StageFileName(n, 2))));
    }
    // The error file that ReportError writes through WriteErrorFile.
    std::string errorText() { return pltest::readFile(W / "errors.dat"); }

    pltest::TempHome home;
    fs::path W;
    StubProcessor::Script script;
    std::unique_ptr<pl::TfrmPLProcessorHost> form;
};

TEST_F(ProcessorHostTest, OneSwipePerTickLowestNumberFirst)
{
    // Swipe 12 is put first, yet swipe 3 is taken first: the order goes by number, not by arrival.
    putStage1(12, bytesOf("twelve"));
    putStage1(3, bytesOf("three"));
    form->TimerFileMonitorTimer();
    EXPECT_TRUE(fs::exists(W / "PL.3.2.dat"));
    // The stage-1 file is gone once its stage-2 file is out, while swipe 12 still waits for the
    // next tick.
    EXPECT_FALSE(fs::exists(W / "PL.3.1.dat"));
    EXPECT_TRUE(fs::exists(W / "PL.12.1.dat"));
    EXPECT_FALSE(fs::exists(W / "PL.12.2.dat"));
    form->TimerFileMonitorTimer();
    EXPECT_TRUE(fs::exists(W / "PL.12.2.dat"));
    EXPECT_FALSE(fs::exists(W / "PL.12.1.dat"));
    ASSERT_EQ(script.seen.size(), 2u);
    EXPECT_EQ(script.seen[0], bytesOf("three"));
    EXPECT_EQ(script.seen[1], bytesOf("twelve"));
    form->TimerFileMonitorTimer(); // nothing waits: nothing happens
    EXPECT_EQ(script.seen.size(), 2u);
    EXPECT_FALSE(fs::exists(W / "errors.dat"));
}

TEST_F(ProcessorHostTest, Stage2CarriesTheLineImageTheValuesAndTheSwipe)
{
    // The expected values are the stub script's defaults, and both images and the raw bytes must
    // pass through unchanged.
    putStage1(0, bytesOf("raw bytes of swipe 0"), bytesOf("BM the scan image"));
    form->TimerFileMonitorTimer();
    const auto out = stage2(0);
    EXPECT_EQ(out.LineWidth, 300);
    EXPECT_EQ(out.ColumnScale, 2);
    EXPECT_EQ(out.TextLeft, 10);
    EXPECT_EQ(out.TextRight, 290);
    EXPECT_EQ(out.LineImage, bytesOf("BM line image ok"));
    EXPECT_EQ(out.RawData, bytesOf("raw bytes of swipe 0"));
    EXPECT_EQ(out.ScanImage, bytesOf("BM the scan image"));
}

TEST_F(ProcessorHostTest, DirectionIsReadAnewForEverySwipe)
{
    putStage1(0, bytesOf("a"));
    form->TimerFileMonitorTimer();
    // Another program changes the setting: only a fresh read sees it.
    pl::platform::RegistryKey::open(pl::platform::RegistryHive::CurrentUser, pl::SettingsKey)
        ->writeDWord("Scan From Left", script.fromLeft[0] ? 0 : 1);
    // The registry write above flips "Scan From Left" to the opposite of what swipe 0 saw, so the
    // two recorded directions differ only if the host reads the setting again.
    putStage1(1, bytesOf("b"));
    form->TimerFileMonitorTimer();
    ASSERT_EQ(script.fromLeft.size(), 2u);
    EXPECT_NE(script.fromLeft[0], script.fromLeft[1]);
}

// A failed swipe still reaches the text manager, with an empty line image
// and nothing of the swipe before it.
TEST_F(ProcessorHostTest, AFailedSwipeGoesOnWithoutALineImage)
{
    putStage1(0, bytesOf("good"));
    form->TimerFileMonitorTimer();
    // Swipe 0 succeeded first, so its line image file exists on disk when swipe 1 fails.
    script.error = "Image is empty - check that scan contained information";
    putStage1(1, bytesOf("bad"), bytesOf("BM scan image 1"));
    form->TimerFileMonitorTimer();
    EXPECT_EQ(errorText(),
              "[SCAN_INTERPRETER] Error prcessing image: Image is empty - check that scan contained information");
    const auto out = stage2(1);
    EXPECT_TRUE(out.LineImage.empty()); // not the line image of swipe 0
    EXPECT_EQ(out.LineWidth, 0);
    EXPECT_EQ(out.TextLeft, 0);
    EXPECT_EQ(out.TextRight, 0);
    EXPECT_EQ(out.RawData, bytesOf("bad"));
    EXPECT_EQ(out.ScanImage, bytesOf("BM scan image 1"));
}

TEST_F(ProcessorHostTest, AStaleLineImageIsNeverTakenForThisSwipe)
{
    // A line image left from before plus a failing processor: the file is removed before the
    // processor runs, so reading it back fails.
    pltest::writeFile(pl::WorkFiles().LoiToOCR, "BM left over image");
    script.error = "assembly failed";
    putStage1(0, bytesOf("x"));
    form->TimerFileMonitorTimer();
    EXPECT_TRUE(stage2(0).LineImage.empty());
}

TEST_F(ProcessorHostTest, ASwipeWithoutBytesIsReported)
{
    // With no raw bytes the interpreter throws before calling the processor, so the stub sees
    // nothing. ReportError's prefix wraps the interpreter's own prefixed message, and a stage-2
    // file is still published.
    putStage1(5, {}, {});
    form->TimerFileMonitorTimer();
    EXPECT_TRUE(script.seen.empty());
    EXPECT_EQ(errorText(), "[SCAN_INTERPRETER] Error prcessing image: [SCAN_INTERPRETER] Unable to "
                           "dispatch processed image - no image scanned");
    EXPECT_TRUE(stage2(5).LineImage.empty());
}

TEST_F(ProcessorHostTest, ADamagedFileIsSetAsideAndTheNextSwipeProcessed)
{
    // Four malformed stage-1 files, each followed by a good swipe with the next number.
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        { "length past the end", bytesOf(std::string("\x09\0\0\0\0\0\0\0abc", 11)) },
        { "negative length", bytesOf(std::string("\xff\xff\xff\xff\xff\xff\xff\xff", 8)) },
        { "truncated header", bytesOf(std::string("\x03\0\0", 3)) },
        { "scan image no BMP", bytesOf(std::string("\x01\0\0\0\0\0\0\0r\x02\0\0\0\0\0\0\0XY", 19)) },
    };
    // n steps by 2, so each case uses fresh numbers: n for the damaged file, n+1 for the good one.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The error file is removed, so errorText shows only this case's error.
        fs::remove(W / "errors.dat");
        putFile(pl::StageFileName(n, 1), c.file);
        putStage1(n + 1, bytesOf("next"));
        // The first tick takes the damaged file as the lowest number, keeps it under a .bad name
        // and publishes no stage-2 file for it.
        form->TimerFileMonitorTimer();
        EXPECT_TRUE(fs::exists(W / (pl::StageFileName(n, 1) + ".bad")));
        EXPECT_FALSE(fs::exists(W / pl::StageFileName(n, 2)));
        EXPECT_EQ(errorText().rfind("[SCAN_INTERPRETER] Error prcessing image: stage-1 file has", 0), 0u)
            << errorText();
        // The second tick processes the good swipe queued behind the damaged one.
        form->TimerFileMonitorTimer();
        EXPECT_EQ(stage2(n + 1).RawData, bytesOf("next"));
        n += 2;
    }
}

} // namespace
