// Character error rate of the whole road inside one process on the
// scan-line library's set of generated swipes (every sentence in two fonts,
// 2..5 lines per pixel, some with a varying speed or a stall, both
// directions): TPLScanProcessor writes loi-toOCR.bmp, the text manager's
// converter recognises it through TOVOCR and the engine, once with "Enhance
// OCR accuracy" off and once with it on, on the same line image. Prints one
// line per swipe with errors either way (all with -v), and the rate over the
// set for both settings, with how many enhanced lines kept the third copy's
// text (the others had no two markers and were recognised alone); exits 1
// when a swipe fails.
#include "LineImages.h"
#include "unicode/Unicode.h"
#include "OcrRoundTrip.h"
#include "PLConvertToText.h"
#include "PLLogger.h"
#include "PLOCR.h"
#include "PLScanProcessor.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "TempDir.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// The wrapper as the text manager uses it: one TOVOCR per recognition.
class WrapperRecognizer : public pl::ILineRecognizer {
public:
    pl::TRecognition RecognizeLine(const std::string& file, std::int32_t lineWidth, std::int32_t columnScale,
                                   std::int32_t textLeft, std::int32_t textRight) override
    {
        pl::TOVOCR ocr;
        ocr.RecognizeLine(file, lineWidth, columnScale, textLeft, textRight);
        return {ocr.GetText(), ocr.IsEmpty()};
    }
};

struct Tally {
    double edits = 0;
    long characters = 0;
    int failed = 0;
    double rate() const { return characters ? 100.0 * edits / static_cast<double>(characters) : 0.0; }
};

} // namespace

int main(int argc, char** argv)
{
    const bool verbose = argc > 1 && std::string(argv[1]) == "-v";
    pltest::TempHome home;
    pl::InitializeSettings();
    pl::SetOCREngineFolder(PL_BIN_DIR "/Kestrom8");
    pl::TPLScanProcessor processor;
    pl::TOVLogger& logger = pl::TOVLogger::Create(pl::WorkingDirectory());
    pl::TConvertToText converter(std::make_unique<WrapperRecognizer>(), logger);
    pltest::TempDir dir;
    const std::string line = (dir / "line.bmp").string();

    const auto set = scantest::ocrSet();
    Tally off, on;
    int thirdCopy = 0, lostStart = 0;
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
        std::u16string read[2];
        std::string error;
        try {
            processor.ProcessScan(swipe.libraryInput.data(), static_cast<std::int32_t>(swipe.libraryInput.size()));
            for (int enhance = 0; enhance < 2; ++enhance) {
                pl::Settings().SetEnhanceOCRAccuracy(enhance == 1);
                std::filesystem::copy_file(pl::WorkFiles().LoiToOCR, line,
                                           std::filesystem::copy_options::overwrite_existing);
                read[enhance] = converter.ConvertImageToText(processor.GetLineWidth(), processor.GetColumnScale(),
                                                             processor.GetTextLeft(), processor.GetTextRight(), line);
                if (enhance == 1 && converter.Enhanced)
                    ++thirdCopy;
            }
        } catch (const std::exception& e) {
            error = e.what();
            ++off.failed;
            ++on.failed;
        }
        double distance[2];
        for (int enhance = 0; enhance < 2; ++enhance) {
            Tally& t = enhance ? on : off;
            distance[enhance] = ocrtest::CharacterErrorRate(truth, read[enhance]) * static_cast<double>(truth.size());
            t.edits += distance[enhance];
            t.characters += static_cast<long>(truth.size());
        }
        // A line that lost its start: the enhanced text is the end of the
        // text read without the setting.
        if (read[1].size() < read[0].size() && read[0].ends_with(read[1]))
            ++lostStart;
        if (verbose || distance[0] > 0.5 || distance[1] > 0.5)
            std::printf("%2zu %-3s edits off %3.0f on %3.0f  %s | %s%s\n", i, c.rightToLeft ? "rtl" : "ltr", distance[0],
                        distance[1], pl::platform::Utf16ToUtf8(read[0]).c_str(),
                        pl::platform::Utf16ToUtf8(read[1]).c_str(), error.c_str());
    }
    pl::UnloadOCREngine();
    pl::FinalizeSettings();
    std::printf("swipes %zu, failed %d, characters %ld\n", set.size(), off.failed, off.characters);
    std::printf("Enhance OCR accuracy off: edits %.0f, character error rate %.2f %%\n", off.edits, off.rate());
    std::printf("Enhance OCR accuracy on:  edits %.0f, character error rate %.2f %% (third copy kept in %d lines, "
                "recognised alone in %zu, lines that lost their start %d)\n",
                on.edits, on.rate(), thirdCopy, set.size() - static_cast<std::size_t>(thirdCopy) - static_cast<std::size_t>(on.failed), lostStart);
    return off.failed == 0 ? 0 : 1;
}
