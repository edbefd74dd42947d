/*
 * Polls the work folder the workers write to and turns what it finds into dispatcher events. The
 * constructor clears old data files, starts the workers and records the connection state. Each
 * Poll runs one Pass, which compares the connection and scanning markers with the remembered state
 * and reports only changes. It then takes at most one stage-3 result and reads the error file.
 * Every RestartInterval passes, or after RestartPeriod, it restarts the workers and reports claims
 * left by a worker that ended. active_ records whether a pass saw anything, and NextPollDelay
 * reads it.
 */
#include "LinkFileMonitor.h"

#include "LinkPLProcesses.h"
#include "PLFileUtils.h"
#include "PLLogger.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"

#include <algorithm>
#include <thread>

namespace pl::app {

namespace {

constexpr const char* Tag = "FILE_MONITOR";
// Swipe numbers remembered as delivered: far more than can be on their way.
constexpr std::size_t DeliveredMemory = 64;

// Clears a flag when the scope ends, however it ends.
class FlagScope {
public:
    // The flag is cleared in the destructor, so Poll's guard against re-entry is lifted even if an
    // exception escapes.
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

} // namespace

void TWorkerProcesses::Start() { StartLinkedProcesses(); }

void TWorkerProcesses::Stop() { StopLinkedProcesses(); }

TFileMonitor::TFileMonitor(TScanEventDispatcher& dispatcher, TOVLogger& logger,
                           TLinkedProcesses& processes, std::chrono::milliseconds settle)
    : dispatcher_(dispatcher), logger_(logger), processes_(processes), folder_(WorkFolder())
{
    SetWorkPath(WorkFolder());
    DeleteDataFiles();
    processes_.Start();
    std::this_thread::sleep_for(settle);
    connected_ = folder_.MarkerExists(kStatusMarker);
}

TFileMonitor::~TFileMonitor()
{
    // Errors from stopping the workers are logged rather than thrown, since the destructor must
    // not throw.
    try {
        processes_.Stop();
    } catch (const std::exception& e) {
        logger_.Alert(Format("[%s] Error stopping the workers: %s", {Tag, e.what()}), TOVLogger::LevelError);
    }
}

std::optional<TBitmap> TFileMonitor::TakeLastScanImage()
{
    if (lastScanImage_.empty())
        return std::nullopt;
    // The image is moved out and the member cleared, so a second call returns nothing; clear() is
    // needed because a moved-from vector is not guaranteed to be empty.
    Bytes bytes = std::move(lastScanImage_);
    lastScanImage_.clear();
    try {
        return TBitmap::FromBytes(bytes);
    } catch (const std::exception& e) {
        logger_.Alert(Format("[%s] Unreadable scan image: %s", {Tag, e.what()}), TOVLogger::LevelError);
        return std::nullopt;
    }
}

void TFileMonitor::Poll()
{
    if (polling_)
        return;
    const FlagScope scope(polling_);
    active_ = true;
    try {
        Pass();
        // A good pass forgets the last failure, so the same failure is logged again if it comes
        // back later.
        lastFailure_.clear();
    } catch (const std::exception& e) {
        // A failure that repeats at every pass (a folder gone, say) is
        // logged once, not fifty times a second.
        std::string text = Format("[%s] Error monitoring: %s", {Tag, e.what()});
        if (text != lastFailure_)
            logger_.Alert(text, TOVLogger::LevelError);
        lastFailure_ = std::move(text);
    }
}

void TFileMonitor::Pass()
{
    active_ = false;
    const bool connected = folder_.MarkerExists(kStatusMarker);
    if (connected != connected_) {
        active_ = true;
        connected_ = connected;
        if (connected)
            dispatcher_.OnConnect();
        else
            dispatcher_.OnDisconnect();
    }
    // The scanning marker is read only while connected; on disconnect, scanning_ keeps its last
    // value until a pass sees the pen connected again.
    if (connected_) {
        const bool scanning = folder_.MarkerExists(kScanningMarker);
        if (scanning != scanning_) {
            active_ = true;
            scanning_ = scanning;
            if (scanning)
                dispatcher_.OnScanStart();
            else
                dispatcher_.OnScanEnd();
        }
    }
    ReadResult();
    ReadErrorFile();
    const auto now = std::chrono::steady_clock::now();
    // The count and the time both reset together, so a restart comes after 50 passes or 1000 ms,
    // whichever is reached first.
    if (++pollCount_ % RestartInterval == 0 || now - lastRestart_ >= RestartPeriod) {
        pollCount_ = 0;
        lastRestart_ = now;
        RestartPass();
    }
}

void TFileMonitor::ReadResult()
{
    std::optional<ClaimedStageFile> file;
    try {
        // One result per pass; setting active_ below brings the next pass sooner if more are
        // waiting.
        file = folder_.ClaimNext(3);
    } catch (const std::exception& e) {
        // The claim has set the file aside already.
        active_ = true;
        ReportLoss(Format("[%s] Unreadable result: %s", {Tag, e.what()}));
        return;
    }
    if (!file)
        return;
    active_ = true;
    DataToApplication record;
    TBitmap lineImage;
    try {
        record = DecodeDataToApplication(file->bytes);
        // The line image is decoded only in image mode; with no line image, the bitmap stays
        // default-constructed.
        if (imageMode_ && !record.LineImage.empty())
            lineImage = TBitmap::FromBytes(record.LineImage);
    } catch (const std::exception& e) {
        // A result that fails to decode is set aside rather than finished, and its loss is
        // reported.
        const auto aside = folder_.SetAside(*file);
        ReportLoss(Format("[%s] Unreadable result %s: %s", {Tag, aside.filename().string(), e.what()}));
        return;
    }
    folder_.Finish(*file);
    // Only the last 64 delivered swipe numbers are kept; the oldest is dropped first.
    delivered_.push_back(file->scanNumber);
    if (delivered_.size() > DeliveredMemory)
        delivered_.pop_front();

    // Each result replaces the stored scan image and text, even when they are empty.
    lastScanImage_ = std::move(record.ScanImage);
    lastText_ = record.Text;
    if (imageMode_)
        dispatcher_.OnImageReady(lineImage);
    else
        dispatcher_.OnTextReady(record.Text);
}

void TFileMonitor::ReadErrorFile()
{
    std::optional<std::string> text;
    try {
        text = folder_.ReadErrorFile();
    } catch (const std::exception& e) {
        // Met again at every pass otherwise: reported once, then gone.
        folder_.DeleteMarker(kErrorFile);
        ReportLoss(Format("[%s] Unreadable error file: %s", {Tag, e.what()}));
        return;
    }
    if (!text)
        return;
    active_ = true;
    folder_.DeleteMarker(kErrorFile);
    dispatcher_.OnScanError(Utf8ToUtf16(*text));
}

void TFileMonitor::RestartPass()
{
    processes_.Start();
    for (const auto& claim : folder_.SetAsideAbandonedClaims()) {
        // A claim whose swipe was already delivered is set aside without being reported.
        if (std::find(delivered_.begin(), delivered_.end(), claim.scanNumber) != delivered_.end())
            continue;
        ReportLoss(Format("[%s] Swipe %s was lost: the worker that held it ended (kept as %s)",
                          {Tag, std::to_string(claim.scanNumber), claim.path.filename().string()}));
    }
}

void TFileMonitor::ReportLoss(const std::string& error)
{
    logger_.Alert(error, TOVLogger::LevelError);
    // Each loss is both logged and shown to the user as a scan error.
    dispatcher_.OnScanError(Utf8ToUtf16(error));
}

} // namespace pl::app
