#pragma once

// Recognition of one line-image file, with the "Enhance OCR accuracy"
// treatment around it.

#include "PLLogger.h"

#include <cstdint>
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
    // the text. With "Enhance OCR accuracy", read anew, the line is
    // recognised three times over between markers and the text after the
    // second marker is kept.
    std::u16string ConvertImageToText(std::int32_t lineWidth, std::int32_t columnScale,
                                      std::int32_t textLeft, std::int32_t textRight,
                                      std::string file = {});

    // Whether the last recognition produced text, and that text.
    bool Success = false;
    std::u16string Text;

private:
    std::unique_ptr<ILineRecognizer> recognizer_;
    TOVLogger& logger_;
};

// Keeps what follows the second "c*a@b" (found without regard to case) and
// the one character after it: the text from 1-based position q + 6 on, q
// being that marker's position, or 0 when there is none.
void StripEnhanceMarker(std::u16string& text);

} // namespace pl
