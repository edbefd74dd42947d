#include "frmTextManager.h"

#include "PLFileUtils.h"
#include "PLGraphics.h"
#include "PLOCR.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "TextManagerPictures.h"

#include <unistd.h>

namespace pl {

namespace {

constexpr const char* Tag = "TEXT_SERVER";
constexpr int InputStage = 2;
constexpr int OutputStage = 3;

// Deletes a work file when the step that made it ends, however it ends.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() { ::unlink(path_.c_str()); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace

TfrmTextManagerForm::TfrmTextManagerForm(std::unique_ptr<ILineRecognizer> recognizer)
    : logger_(TOVLogger::Create(WorkingDirectory())),
      folder_(WorkFolder()),
      converter_(std::move(recognizer), logger_)
{
    SetWorkPath(WorkFolder());
    SetStageNumber(OutputStage);
    logger_.Name = Tag;
    logger_.LevelFlags = Settings().GetLogLevelFlags();
    WarmUpEngine();
}

void TfrmTextManagerForm::Start(platform::EventLoop& loop)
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

void TfrmTextManagerForm::WarmUpEngine()
{
    busy_ = true;
    try {
        // A file of its own: the work file loi-toOCR.bmp belongs to the
        // processor host, which may be writing a swipe's line image into it.
        // With "Enhance OCR accuracy" this also checks that the engine reads
        // the marker.
        const TemporaryFile sample(SaveLineImageFile(InitScanPicture()));
        converter_.ConvertImageToText(563, 1, 10, 560, sample.path());
    } catch (const std::exception& e) {
        logger_.Log(Format("[%s] %s", {Tag, e.what()}), TOVLogger::LevelError);
    }
    busy_ = false;
}

void TfrmTextManagerForm::TimerFileMonitorTimer()
{
    if (busy_)
        return;
    busy_ = true;
    found_ = false;
    try {
        if (auto file = folder_.ClaimNext(InputStage)) {
            found_ = true;
            ProcessStage2File(*file);
        }
    } catch (const EOCRLanguageError& e) {
        // The main program tells the user which language's data is
        // missing or damaged.
        found_ = true;
        ReportError(LanguageErrorReport(e));
    } catch (const std::exception& e) {
        found_ = true; // set aside: another file may wait behind it
        ReportError(e.what());
    }
    busy_ = false;
}

void TfrmTextManagerForm::ProcessStage2File(ClaimedStageFile& file)
{
    const std::string path = (folder_.path() / StageFileName(file.scanNumber, InputStage)).string();
    DataToTextServer input;
    std::int32_t lineWidth = 0;
    try {
        input = DecodeDataToTextServer(file.bytes);
        if (!input.LineImage.empty())
            lineWidth = TBitmap::FromBytes(input.LineImage).Width();
    } catch (const std::exception& e) {
        const auto aside = folder_.SetAside(file);
        logger_.Log(Format("[%s] %s (kept as %s)", {Tag, e.what(), aside.filename().string()}),
                    TOVLogger::LevelError);
        ReportError(Format("[%s] Error geting OCR Data: %s", {Tag, path}));
        return;
    }
    SetScanNumber(file.scanNumber);
    // The claimed file stays until the swipe has gone on, so that a text
    // manager killed while it recognises leaves the claim for the main
    // program to find.
    const StageFileRelease release(folder_, file);
    file.bytes.clear();

    DataToApplication output;
    if (lineWidth >= 1) {
        const TemporaryFile lineImage(SaveLineImageFile(input.LineImage));
        output.Text = converter_.ConvertImageToText(input.LineWidth, input.ColumnScale, input.TextLeft,
                                                    input.TextRight, lineImage.path());
    } else {
        // Nothing to recognise: no text, and no outcome of an earlier swipe.
        converter_.Success = false;
        converter_.Text.clear();
    }
    output.LineImage = std::move(input.LineImage);
    output.RawData = std::move(input.RawData);
    output.ScanImage = std::move(input.ScanImage);
    folder_.Publish(StageFileName(file.scanNumber, OutputStage), EncodeDataToApplication(output));
    if (memText_.size() >= MemTextLines)
        memText_.erase(memText_.begin(), memText_.begin() + std::ptrdiff_t(memText_.size() - MemTextLines + 1));
    memText_.push_back(output.Text);
    if (!converter_.Success)
        logger_.AddLogLine(Format("[%s] OCR Failed", {Tag}));
}

void TfrmTextManagerForm::ReportError(const std::string& text)
{
    logger_.Log(text, TOVLogger::LevelError);
    try {
        folder_.WriteErrorFile(text);
    } catch (const std::exception& e) {
        logger_.Log(Format("[%s] %s", {Tag, e.what()}), TOVLogger::LevelError);
    }
}

} // namespace pl
