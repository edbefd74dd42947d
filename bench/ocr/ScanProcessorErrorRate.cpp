// Character error rate of the whole road inside one process on the
// scan-line library's set of generated swipes (every sentence in two fonts,
// 2..5 lines per pixel, some with a varying speed or a stall, both
// directions): TPLScanProcessor writes loi-toOCR.bmp, TOVOCR with the
// engine reads it. Prints one line per swipe with errors (all with -v) and
// the rate over the set; exits 1 when a swipe fails.
#include "LineImages.h"
#include "unicode/Unicode.h"
#include "OcrRoundTrip.h"
#include "PLOCR.h"
#include "PLScanProcessor.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "TempDir.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    const bool verbose = argc > 1 && std::string(argv[1]) == "-v";
    pltest::TempHome home;
    pl::InitializeSettings();
    pl::SetOCREngineFolder(PL_BIN_DIR "/Kestrom8");
    pl::TPLScanProcessor processor;

    const auto set = scantest::ocrSet();
    double edits = 0;
    long characters = 0;
    int failed = 0;
    for (std::size_t i = 0; i < set.size(); ++i) {
        const auto& c = set[i];
        swipegen::SwipeOptions options;
        options.text = c.text;
        options.fontPath = c.font;
        options.speedProfile = c.profile;
        options.stalls = c.stalls;
        options.direction = c.rightToLeft ? swipegen::Direction::RightToLeft : swipegen::Direction::LeftToRight;
        options.seed = c.seed;
        const auto swipe = swipegen::generate(options);
        processor.DirectionOption = c.rightToLeft ? 8 : 0;
        const std::u16string truth = pl::platform::Utf8ToUtf16(c.text);
        std::u16string read;
        std::string error;
        try {
            processor.ProcessScan(swipe.libraryInput.data(), static_cast<std::int32_t>(swipe.libraryInput.size()));
            pl::TOVOCR ocr;
            ocr.RecognizeLine(pl::WorkFiles().LoiToOCR, processor.GetLineWidth(), processor.GetColumnScale(),
                              processor.GetTextLeft(), processor.GetTextRight());
            read = ocr.GetText();
        } catch (const pl::EPLError& e) {
            error = e.what();
            ++failed;
        }
        const double distance = ocrtest::CharacterErrorRate(truth, read) * static_cast<double>(truth.size());
        edits += distance;
        characters += static_cast<long>(truth.size());
        if (verbose || distance > 0.5)
            std::printf("%2zu %-3s edits %3.0f  %s%s\n", i, c.rightToLeft ? "rtl" : "ltr", distance,
                        pl::platform::Utf16ToUtf8(read).c_str(), error.c_str());
    }
    pl::UnloadOCREngine();
    pl::FinalizeSettings();
    std::printf("swipes %zu, failed %d, characters %ld, edits %.0f, character error rate %.2f %%\n", set.size(),
                failed, characters, edits, 100.0 * edits / static_cast<double>(characters));
    return failed == 0 ? 0 : 1;
}
