#include "PLScanProcessor.h"

#include "OvScanAlg.h"
#include "PLPostProcessor.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace pl {

namespace {

constexpr std::int32_t kScanOptions = 14;
constexpr std::int32_t kSensorRows = 128;
constexpr std::int32_t kBytesPerColumn = 16;
constexpr std::uint16_t kStageSet = 0x3CFC;
constexpr std::int32_t kLastSuccessEvent = 0xFFFF;

const char* const kEmptyImage = "Image is empty - check that scan contained information";

[[noreturn]] void ThrowInOutError(const std::string& folder, int error)
{
    throw EPLError(Format("I/O error %s: %s", {std::to_string(error), folder + ": " + std::strerror(error)}));
}

// The largest line image the library can compose from `count` bytes: one
// column per sensor line, raised to a multiple of 32 and widened by up to 64
// for slanted text; at most 4 x 64 + 12 rows for a band as high as the
// sensor.
std::uint64_t WorstCaseLineImage(std::int32_t count)
{
    const std::uint64_t lines = static_cast<std::uint64_t>(std::max(count, 0)) / kBytesPerColumn;
    const std::uint64_t width = (lines + 31) / 32 * 32 + 64;
    const std::uint64_t rows = 4 * (kSensorRows / 2) + 12;
    return width / 8 * rows;
}

// Holds the process in the working directory and returns it to the folder
// it was in.
class WorkingDirectoryScope {
public:
    explicit WorkingDirectoryScope(const std::string& folder)
    {
        std::vector<char> buffer(4096);
        while (!getcwd(buffer.data(), buffer.size())) {
            if (errno != ERANGE)
                ThrowInOutError(".", errno);
            buffer.resize(buffer.size() * 2);
        }
        previous_ = buffer.data();
        if (chdir(folder.c_str()) != 0)
            ThrowInOutError(folder, errno);
    }
    // Returns to the remembered folder; throws when that fails.
    void Leave()
    {
        if (left_)
            return;
        left_ = true;
        if (chdir(previous_.c_str()) != 0)
            ThrowInOutError(previous_, errno);
    }
    ~WorkingDirectoryScope()
    {
        if (!left_)
            static_cast<void>(chdir(previous_.c_str()));
    }
    WorkingDirectoryScope(const WorkingDirectoryScope&) = delete;
    WorkingDirectoryScope& operator=(const WorkingDirectoryScope&) = delete;

private:
    std::string previous_;
    bool left_ = false;
};

} // namespace

TPLScanProcessor::TPLScanProcessor() : Processor(std::make_unique<TOVProcessor>()) {}

TPLScanProcessor::~TPLScanProcessor() = default;

std::int32_t TPLScanProcessor::AssemblyFlags() const
{
    return SensorLineOption + AuxOption1 + DirectionOption + AuxOption2 + PolarityOption;
}

std::int32_t TPLScanProcessor::GetLineWidth() const
{
    return Processor->GetImageWidth();
}
std::int32_t TPLScanProcessor::GetColumnScale() const
{
    return Processor->GetColumnScale();
}
std::int32_t TPLScanProcessor::GetTextLeft() const
{
    return Processor->GetTextLeft();
}
std::int32_t TPLScanProcessor::GetTextRight() const
{
    return Processor->GetTextRight();
}

void TPLScanProcessor::ProcessScan(const std::uint8_t* data, std::int32_t count)
{
    if (!data || count <= 0)
        throw EPLError(kEmptyImage);
    ColumnCount = count / kBytesPerColumn;
    RowCount = kSensorRows;

    // Twice the swipe's length, or the largest image the library can
    // compose from it when that is more; the library is told the size and
    // fails the scan rather than write past it.
    const std::uint64_t capacity = std::max<std::uint64_t>(2 * static_cast<std::uint64_t>(count), WorstCaseLineImage(count));
    std::vector<std::uint8_t> lineBuffer(capacity);

    bool assembled = false;
    {
        WorkingDirectoryScope scope(WorkingDirectory());
        assembled = RunScanAlgorithm(data, count, lineBuffer.data(), static_cast<std::uint32_t>(capacity));
        scope.Leave();
    }
    if (!assembled)
        throw EPLError(kEmptyImage);

    Processor->Load(WorkFiles().Loi);
    TOVParameters parameters = Processor->GetParameters();
    parameters[0] = PostProcessorParameter;
    SetStageSet(parameters, kStageSet);
    parameters[4] = 1;
    parameters[5] = 0;
    Processor->SetParameters(parameters);
    Processor->RunStages();
}

bool TPLScanProcessor::RunScanAlgorithm(const std::uint8_t* data, std::int32_t count, std::uint8_t* lineBuffer,
                                        std::uint32_t capacity)
{
    xOVScanInitAlg(AssemblyFlags(), kScanOptions, 0, 0, lineBuffer);
    xSetLOICapacity(capacity);
    xDataScannedEvent(data, count, 0, 1);
    while (xAlgDoProc() > 0) {
    }
    // A non-zero entry value consumes the event, so that it is not read
    // again for the next swipe.
    std::int32_t event = 1;
    std::int32_t width = ColumnCount;
    std::int32_t height = RowCount;
    xGetOVEvent(&event, &width, &height);
    ColumnCount = width;
    RowCount = height;
    return event > 0 && event <= kLastSuccessEvent;
}

} // namespace pl
