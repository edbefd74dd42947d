#include "LineRecognizer.h"

#include "unicode/Unicode.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <stdexcept>

namespace lxengine {

namespace {

// Line images carry no resolution the recogniser could use; without one it
// guesses and complains on its error output.
constexpr int kAssumedResolution = 300;

struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};

} // namespace

LineRecognizer::LineRecognizer(const std::string& dataFolder, const LanguageSelection& selection)
    : api_(std::make_unique<tesseract::TessBaseAPI>())
{
    // The image library reports on the error output of the loading program
    // (even for an image it reads); failures reach the caller as statuses.
    setMsgSeverity(L_SEVERITY_NONE);
    // The recogniser's diagnostics would otherwise go to the error output
    // of the program that loads the engine.
    api_->SetVariable("debug_file", "/dev/null");
    if (api_->Init(dataFolder.c_str(), selection.Codes.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        throw std::runtime_error("the recogniser refused " + selection.Codes);
    api_->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    if (!selection.Whitelist.empty())
        api_->SetVariable("tessedit_char_whitelist", selection.Whitelist.c_str());
}

LineRecognizer::~LineRecognizer()
{
    api_->End();
}

bool LineRecognizer::Recognize(const std::string& imageFile, RecognizedLine& line)
{
    line = {};
    std::unique_ptr<Pix, PixDeleter> pix(pixRead(imageFile.c_str()));
    if (!pix)
        return false;
    api_->SetImage(pix.get());
    api_->SetSourceResolution(kAssumedResolution);
    // On paper alone the line recogniser still reads a few characters into
    // the noise it finds; a line without ink is an empty line.
    std::unique_ptr<Pix, PixDeleter> binary(api_->GetThresholdedImage());
    l_int32 blank = 1;
    if (binary && pixZero(binary.get(), &blank) == 0 && blank) {
        api_->Clear();
        line.Text.push_back(u'\n');
        line.Positions.push_back(0);
        return true;
    }
    if (api_->Recognize(nullptr) != 0) {
        api_->Clear();
        return false;
    }

    std::int32_t lastRight = 0;
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    if (it && !it->Empty(tesseract::RIL_SYMBOL)) {
        bool first = true;
        do {
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!it->BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom))
                continue;
            std::unique_ptr<char[]> symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
            if (!symbol)
                continue;
            if (!first && it->IsAtBeginningOf(tesseract::RIL_WORD)) {
                line.Text += u' ';
                line.Positions.push_back((lastRight + left) / 2);
            }
            first = false;
            const std::u16string units = pl::platform::Utf8ToUtf16(symbol.get());
            const std::int32_t centre = (left + right) / 2;
            for (const char16_t unit : units) {
                line.Text += unit;
                line.Positions.push_back(centre);
            }
            lastRight = right;
        } while (it->Next(tesseract::RIL_SYMBOL));
    }
    line.Text += u'\n';
    line.Positions.push_back(lastRight);
    api_->Clear();
    return true;
}

} // namespace lxengine
