#include "PLConvertToText.h"

#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "TextManagerPictures.h"

namespace pl {

namespace {

constexpr const char* Tag = "TEXT_CONVERTER";

char16_t lowerAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// 1-based position of the first marker at or after 1-based position `from`,
// 0 when there is none.
std::size_t findMarker(const std::u16string& lowered, std::size_t from)
{
    static const std::u16string marker = u"c*a@b";
    const auto found = lowered.find(marker, from - 1);
    return found == std::u16string::npos ? 0 : found + 1;
}

} // namespace

TConvertToText::TConvertToText(std::unique_ptr<ILineRecognizer> recognizer, TOVLogger& logger)
    : recognizer_(std::move(recognizer)), logger_(logger)
{
}

std::u16string TConvertToText::ConvertImageToText(std::int32_t lineWidth, std::int32_t columnScale,
                                                  std::int32_t textLeft, std::int32_t textRight,
                                                  std::string file)
{
    logger_.Log(Format("[%s] Processing image to text", {Tag}), TOVLogger::LevelDebug);
    if (file.empty())
        file = WorkFiles().LoiToOCR;
    const bool enhance = Settings().ReadEnhanceOCRAccuracy();
    if (enhance)
        EnhanceLineImage(file);
    TRecognition result = recognizer_->RecognizeLine(file, lineWidth, columnScale, textLeft, textRight);
    if (enhance)
        StripEnhanceMarker(result.Text);
    Success = !result.Empty;
    Text = result.Text;
    return result.Text;
}

void StripEnhanceMarker(std::u16string& text)
{
    std::u16string lowered = text;
    for (auto& c : lowered)
        c = lowerAscii(c);
    const std::size_t p = findMarker(lowered, 1);
    const std::size_t q = findMarker(lowered, p + 2);
    const std::size_t from = q + 6; // 1-based
    text = from - 1 < text.size() ? text.substr(from - 1) : std::u16string();
}

} // namespace pl
