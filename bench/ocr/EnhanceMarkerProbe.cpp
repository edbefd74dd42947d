// What the engine reads for the "Enhance OCR accuracy" marker: for every
// language row (or the one given) and a few letter sizes, a rendered sample
// line of the row tripled with the marker fitted to it, recognised in that
// row's language. Prints the engine's text, whether the two markers were
// found, and the text kept beside the line recognised alone; at the end the
// lines whose markers were read, per row.
#include "LineImages.h"
#include "PLConsts.h"
#include "PLConvertToText.h"
#include "PLOCR.h"
#include "PLSettings.h"
#include "TempDir.h"
#include "TextManagerPictures.h"
#include "unicode/Unicode.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const kSamples[16] = {
    "Meet me at 10:30 near the station.",
    "The colour of the harbour was grey.",
    "Le garçon a mangé une pomme verte.",
    "El niño comió una manzana roja.",
    "La città è piena di gente felice.",
    "Der Bär läuft über die grüne Wiese.",
    "De kinderen spelen in het grote park.",
    "Flickan går till skolan på måndag.",
    "Vi så en stor bjørn i skogen.",
    "Päivä on kaunis ja järvi on tyyni.",
    "Мы гуляли в парке после обеда.",
    "Mēs ejam uz skolu katru rītu.",
    "Ми гуляли в парку після обіду.",
    "Μου αρέσει να διαβάζω γράμματα μετά.",
    "Çocuklar bahçede güzel oyunlar oynadı.",
    "0123 4567 89 2026",
};

std::string Recognise(const std::string& file)
{
    pl::TOVOCR ocr;
    ocr.RecognizeLine(file, 0, 1, 0, 0);
    return pl::platform::Utf16ToUtf8(ocr.GetText());
}

} // namespace

int main(int argc, char** argv)
{
    const int only = argc > 1 ? std::atoi(argv[1]) : -1;
    pltest::TempHome home;
    pl::InitializeSettings();
    pl::SetOCREngineFolder(PL_BIN_DIR "/Kestrom8");
    pltest::TempDir dir;
    const std::string file = (dir / "line.bmp").string();
    int read = 0, total = 0;
    int readOfRow[16] = {};
    for (int row = 0; row < 16; ++row) {
        if (only >= 0 && row != only)
            continue;
        pl::Settings().SetLanguage(row);
        pl::Settings().SetMinorLanguage(row);
        for (const int cap : {20, 30, 44, 60}) {
            ocrtest::WriteLineImage(file, kSamples[row], cap);
            const std::string alone = Recognise(file);
            pl::EnhanceLineImage(file);
            std::u16string text = pl::platform::Utf8ToUtf16(Recognise(file));
            const std::string engine = pl::platform::Utf16ToUtf8(text);
            const bool found = pl::StripEnhanceMarker(text);
            ++total;
            read += found ? 1 : 0;
            readOfRow[row] += found ? 1 : 0;
            std::printf("%2d %-9s cap %2d %s\n   engine: %s\n   kept:   %s\n   alone:  %s\n", row,
                        pl::TLanguageDefinition[row].OCRLanguage.c_str(), cap, found ? "markers" : "NO MARKERS",
                        engine.c_str(), found ? pl::platform::Utf16ToUtf8(text).c_str() : "-", alone.c_str());
        }
    }
    for (int row = 0; row < 16; ++row) {
        if (only < 0 || row == only)
            std::printf("%2d %-9s markers read in %d of 4 lines\n", row, pl::TLanguageDefinition[row].OCRLanguage.c_str(),
                        readOfRow[row]);
    }
    std::printf("markers read in %d of %d lines\n", read, total);
    pl::UnloadOCREngine();
    pl::FinalizeSettings();
    return 0;
}
