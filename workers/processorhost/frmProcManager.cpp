#include "frmProcManager.h"

#include "PLFileUtils.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"

namespace pl {

namespace {

constexpr const char* Tag = "SCAN_INTERPRETER";
constexpr int InputStage = 1;
constexpr int OutputStage = 2;

} // namespace

TfrmPLProcessorHost::TfrmPLProcessorHost(std::unique_ptr<IScanProcessor> processor)
    : logger_(TOVLogger::Create(WorkingDirectory())),
      folder_(WorkFolder()),
      interpreter_(std::move(processor), logger_)
{
    SetWorkPath(WorkFolder());
    SetStageNumber(OutputStage);
    logger_.Name = Tag;
    logger_.LevelFlags = Settings().GetLogLevelFlags();
}

void TfrmPLProcessorHost::Start(platform::EventLoop& loop)
{
    ticker_ = std::make_unique<platform::FolderTicker>(
        loop, folder_.path(), TimerInterval, IdleInterval,
        [this] {
            TimerFileMonitorTimer();
            return found_;
        },
        [this](const std::exception& e) {
            // Without the watch the timer keeps its short period.
            logger_.Log(Format("[%s] %s", {Tag, e.what()}), TOVLogger::LevelError);
        });
}

void TfrmPLProcessorHost::TimerFileMonitorTimer()
{
    if (busy_)
        return;
    busy_ = true;
    found_ = false;
    try {
        // A file that cannot be read is set aside by the claim itself.
        if (auto file = folder_.ClaimNext(InputStage)) {
            found_ = true;
            ProcessScanFile(*file);
        }
    } catch (const std::exception& e) {
        found_ = true; // set aside: another file may wait behind it
        ReportError(e.what());
    }
    interpreter_.ReleaseResultImage();
    busy_ = false;
}

void TfrmPLProcessorHost::ProcessScanFile(ClaimedStageFile& file)
{
    const std::string path = (folder_.path() / StageFileName(file.scanNumber, InputStage)).string();
    logger_.Log(Format("[%s] Processing image - %s", {Tag, path}), TOVLogger::LevelInfo);
    SetScanNumber(file.scanNumber);

    DataToProcessor input;
    try {
        input = DecodeDataToProcessor(file.bytes);
    } catch (const EStageFileError& e) {
        const auto aside = folder_.SetAside(file);
        ReportError(Format("%s (kept as %s)", {e.what(), aside.filename().string()}));
        return;
    }
    // The claimed file stays until the swipe has gone on, so that a host
    // killed while it works leaves the claim for the main program to find.
    const StageFileRelease release(folder_, file);
    file.bytes.clear();

    interpreter_.ScanBytes = input.RawData;
    try {
        interpreter_.ProcessBuffer();
    } catch (const std::exception& e) {
        ReportError(e.what());
    }

    // A swipe that failed still goes on, with an empty line image, so that
    // the main program hears of it.
    DataToTextServer output;
    output.LineWidth = interpreter_.GetLineWidth();
    output.ColumnScale = interpreter_.GetColumnScale();
    output.TextLeft = interpreter_.GetTextLeft();
    output.TextRight = interpreter_.GetTextRight();
    if (interpreter_.ResultImage())
        output.LineImage = *interpreter_.ResultImage();
    output.RawData = std::move(input.RawData);
    output.ScanImage = std::move(input.ScanImage);
    try {
        folder_.Publish(StageFileName(file.scanNumber, OutputStage), EncodeDataToTextServer(output));
    } catch (const std::exception& e) {
        ReportError(e.what());
    }
}

void TfrmPLProcessorHost::ReportError(const std::string& message)
{
    const std::string text = Format("[%s] Error prcessing image: %s", {Tag, message});
    logger_.Log(text, TOVLogger::LevelError);
    try {
        folder_.WriteErrorFile(text);
    } catch (const std::exception& e) {
        logger_.Log(Format("[%s] %s", {Tag, e.what()}), TOVLogger::LevelError);
    }
}

} // namespace pl
