#pragma once

// Recognition of one line-image file, with the "Enhance OCR accuracy"
// treatment around it.

#include "PLLogger.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace pl {

struct TRecognition {
    std::u16string Text;
    bool Empty = true; // the engine's result was empty
};

// The OCR-engine wrapper as the text manager uses it: one recognition per
// call, the engine loaded on first use and kept, the languages set from the
// settings anew each time.
class ILineRecognizer {
public:
    virtual ~ILineRecognizer() = default;
    // Throws, with the wrapper's message, when the engine cannot be loaded,
    // rejects the languages or fails on the file.
    virtual TRecognition RecognizeLine(const std::string& file, std::int32_t lineWidth,
                                       std::int32_t columnScale, std::int32_t textLeft,
                                       std::int32_t textRight) = 0;
};

class TConvertToText {
public:
    TConvertToText(std::unique_ptr<ILineRecognizer> recognizer, TOVLogger& logger);

    // Recognises `file` (the work file loi-toOCR.bmp when empty) and returns
    // the text, with the look-alike letters of the scan language's script
    // made that script's (MapLookAlikes). With "Enhance OCR accuracy", read
    // anew, the line is recognised three times over between markers and the
    // text after the second marker is kept; when the engine's text does not
    // hold the two markers, or the engine does not read the marker in the
    // scan language (CheckEnhanceMarker), the line is recognised alone, as
    // without the setting. The file then holds the line as it was.
    std::u16string ConvertImageToText(std::int32_t lineWidth, std::int32_t columnScale,
                                      std::int32_t textLeft, std::int32_t textRight,
                                      std::string file = {});

    // Whether the engine reads the marker between three copies of the
    // built-in sample line in the scan language ("Language" as cached):
    // recognised once per language and remembered. Recognition errors pass
    // to the caller, and nothing is remembered then.
    bool CheckEnhanceMarker();

    // Whether the last recognition produced text, and that text; whether
    // that text is the third copy's of an enhanced line.
    bool Success = false;
    std::u16string Text;
    bool Enhanced = false;

private:
    TRecognition Recognize(const std::string& file, std::int32_t lineWidth, std::int32_t columnScale,
                           std::int32_t textLeft, std::int32_t textRight);

    std::unique_ptr<ILineRecognizer> recognizer_;
    TOVLogger& logger_;
    std::map<std::int32_t, bool> markerRead_; // by scan language row
};

// The text of the third copy of an enhanced line: what follows the second
// of exactly two markers "c*a@b" (found without regard to case), without
// the blank after it. Answers false and leaves the text as it is when the
// text holds fewer or more markers than two.
bool StripEnhanceMarker(std::u16string& text);

} // namespace pl
