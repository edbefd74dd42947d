// PLTextManager with the stand-in OCR engine.
#include "FakeStages.h"
#include "frmTextManager.h"

int main()
{
    // Runs the text manager's form as a hidden program, with the fake recognizer taking 15 ms per
    // line.
    return pl::workers::RunHiddenProgram(
        pl::TfrmTextManagerForm::ClassName, pl::TfrmTextManagerForm::Caption,
        [](pl::platform::EventLoop& loop) {
            auto form = std::make_unique<pl::TfrmTextManagerForm>(
                std::make_unique<plfake::LineRecognizer>(std::chrono::milliseconds(15)));
            form->Start(loop);
            return form;
        });
}
