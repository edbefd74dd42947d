// PLProcessorHost: the hidden worker that turns each swipe into a cleaned
// line image.

#include "PLScanProcessor.h"
#include "PLUtilFunctions.h"
#include "frmProcManager.h"

#include <limits>

namespace {

// The scan processor with the options the host sets before every swipe.
class TScanProcessorSeam : public pl::IScanProcessor {
public:
    // A swipe longer than a 32-bit length is refused with the message the error file is to carry.
    void ProcessScan(std::span<const std::uint8_t> data, bool scanFromLeft) override
    {
        if (data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            throw pl::EPLError("[SCAN_INTERPRETER] Unable to dispatch processed image - ScannedBytes is "
                               + std::to_string(data.size()));
        // Every option is written before each swipe, so only the direction varies, following
        // scanFromLeft: 0 from the left, 8 otherwise.
        processor_.PolarityOption = 4;
        processor_.SensorLineOption = 1;
        processor_.AuxOption2 = 0;
        processor_.DirectionOption = scanFromLeft ? 0 : 8;
        processor_.AuxOption1 = 0;
        processor_.ProcessScan(data.data(), static_cast<std::int32_t>(data.size()));
    }
    std::int32_t GetLineWidth() const override { return processor_.GetLineWidth(); }
    std::int32_t GetColumnScale() const override { return processor_.GetColumnScale(); }
    std::int32_t GetTextLeft() const override { return processor_.GetTextLeft(); }
    std::int32_t GetTextRight() const override { return processor_.GetTextRight(); }

private:
    pl::TPLScanProcessor processor_;
};

} // namespace

// RunHiddenProgram calls the factory only after the class is taken; the form is built around the
// seam and starts its ticker on the loop before the loop runs.
int main()
{
    return pl::workers::RunHiddenProgram(
        pl::TfrmPLProcessorHost::ClassName, pl::TfrmPLProcessorHost::Caption,
        [](pl::platform::EventLoop& loop) {
            auto form = std::make_unique<pl::TfrmPLProcessorHost>(std::make_unique<TScanProcessorSeam>());
            form->Start(loop);
            return form;
        });
}
