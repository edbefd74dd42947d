// PLTextManager: the hidden worker that recognises each processed line.

#include "PLOCR.h"
#include "frmTextManager.h"

namespace {

// The OCR-engine wrapper behind the converter: one TOVOCR per recognition,
// sharing the engine that the first one loaded.
class TOVOCRRecognizer : public pl::ILineRecognizer {
public:
    pl::TRecognition RecognizeLine(const std::string& file, std::int32_t lineWidth, std::int32_t columnScale,
                                   std::int32_t textLeft, std::int32_t textRight) override
    {
        pl::TOVOCR ocr;
        ocr.RecognizeLine(file, lineWidth, columnScale, textLeft, textRight);
        return { ocr.GetText(), ocr.IsEmpty() };
    }
};

} // namespace

int main()
{
    return pl::workers::RunHiddenProgram(
        pl::TfrmTextManagerForm::ClassName, pl::TfrmTextManagerForm::Caption,
        [](pl::platform::EventLoop& loop) {
            auto form = std::make_unique<pl::TfrmTextManagerForm>(std::make_unique<TOVOCRRecognizer>());
            form->Start(loop);
            return form;
        });
}
