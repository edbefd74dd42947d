// PLProcessorHost with the stand-in scan processor.
#include "FakeStages.h"
#include "frmProcManager.h"

int main()
{
    // Runs the processor host's form as a hidden program, with the fake scan processor taking 15
    // ms per scan.
    return pl::workers::RunHiddenProgram(
        pl::TfrmPLProcessorHost::ClassName, pl::TfrmPLProcessorHost::Caption,
        [](pl::platform::EventLoop& loop) {
            auto form = std::make_unique<pl::TfrmPLProcessorHost>(
                std::make_unique<plfake::ScanProcessor>(std::chrono::milliseconds(15)));
            form->Start(loop);
            return form;
        });
}
