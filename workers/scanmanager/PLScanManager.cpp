#include "PLScanManager.h"

#include "PLLogger.h"
#include "PLUtilFunctions.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace pl {

namespace {

constexpr const char* kTag = "SCAN_MANAGER";

const char* flagText(bool flag)
{
    return flag ? "-1" : "0";
}

} // namespace

TScanManager::TScanManager(TOVLogger& logger, const std::string& workFolder, std::function<bool()> readScanFromLeft)
    : logger_(logger), folder_(workFolder), readScanFromLeft_(std::move(readScanFromLeft))
{
    device_.SetLogger(&logger_);
    scanNumber_ = folder_.NextFreeScanNumber();
}

int TScanManager::ScanNumber() const
{
    return scanNumber_;
}

void TScanManager::Report(const char* format, const std::string& message)
{
    const std::string text = Format(format, {kTag, message});
    logger_.AddAlertLine(text);
    try {
        folder_.WriteErrorFile(text);
    } catch (const std::exception& e) {
        // The alerts log still has the failure; a work folder that cannot
        // take the error file must not end the program.
        logger_.AddAlertLine(Format("[%s] %s", {kTag, e.what()}));
    }
}

int TScanManager::TicksBeforeNextCheck() const
{
    int counter = tickCounter_;
    int ticks = 0;
    while (counter % ConnectionCheckTicks != 0) {
        ++ticks;
        if (++counter > TickCounterLimit)
            counter = 1;
    }
    return ticks;
}

void TScanManager::SkipIdleTicks(int ticks)
{
    for (int i = 0; i < ticks && tickCounter_ % ConnectionCheckTicks != 0; ++i)
        if (++tickCounter_ > TickCounterLimit)
            tickCounter_ = 1;
}

void TScanManager::ManagerTick()
{
    if (device_.Busy)
        return;
    device_.Busy = true;
    idle_ = false;
    try {
        const bool wasScanning = device_.Scanning();
        const bool wasConnected = device_.Connected();
        if (device_.Connected()) {
            device_.ReadData();
            UpdateScanningStatus(device_.Scanning());
        }
        if (tickCounter_ % ConnectionCheckTicks == 0) {
            UpdateConnectionStatus(device_.IsConnected());
            device_.SetScanFromLeft(readScanFromLeft_());
        }
        // Idle when nothing came and nothing changed. A tick that ended a
        // swipe, or found the pen, is not: the next read may begin a swipe
        // that is already waiting.
        idle_ = device_.Connected() == wasConnected
                && (!device_.Connected() || (!wasScanning && !device_.Scanning()));
    } catch (const std::exception& e) {
        Report("[%s] exception in timer: %s ", e.what());
    }
    device_.Busy = false;
    if (++tickCounter_ > TickCounterLimit)
        tickCounter_ = 1;
}

void TScanManager::UpdateConnectionStatus(bool connected)
{
    try {
        // Another process may have removed the marker: it is made again at
        // the next check while the pen stays connected.
        connectedState_ = folder_.MarkerExists(kStatusMarker);
        if (connected == connectedState_)
            return;
        connectedState_ = connected;
        logger_.Log(Format("[%s] Connection Status - %s", {kTag, flagText(connected)}), TOVLogger::LevelInfo);
        if (connected)
            folder_.CreateMarker(kStatusMarker);
        else
            folder_.DeleteMarker(kStatusMarker);
    } catch (const std::exception& e) {
        Report("[%s] exception getting status: %s ", e.what());
    }
}

void TScanManager::UpdateScanningStatus(bool scanning)
{
    if (scanning == scanningState_)
        return;
    try {
        scanningState_ = scanning;
        logger_.Log(Format("[%s] Scanning Status - %s", {kTag, flagText(scanning)}), TOVLogger::LevelInfo);
        if (scanning) {
            folder_.CreateMarker(kScanningMarker);
            return;
        }
        folder_.DeleteMarker(kScanningMarker);
        // Each swipe starts from an empty record, so nothing of the swipe
        // before can travel with it.
        handOff_ = {};
        if (!GetScanBuffer())
            return;
        GetScanImage();
        WriteScanDataFile();
    } catch (const std::exception& e) {
        Report("[%s] exception writing scan: %s ", e.what());
    }
    handOff_ = {};
}

bool TScanManager::GetScanBuffer()
{
    logger_.Log(Format("[%s] Getting buffer to Scan Data", {kTag}), TOVLogger::LevelDebug);
    try {
        handOff_.RawData = device_.PopRawBuffer();
        return true;
    } catch (const std::exception& e) {
        Report("[%s] exception getting buffer: %s ", e.what());
        return false;
    }
}

void TScanManager::GetScanImage()
{
    logger_.Log(Format("[%s] Getting image to data file", {kTag}), TOVLogger::LevelDebug);
    try {
        auto image = device_.PopImage();
        if (!image)
            throw EPLError("no scan image waiting");
        handOff_.ScanImage = std::move(*image);
    } catch (const std::exception& e) {
        // The swipe still goes on with its raw bytes, which are all the
        // processor needs; the scan image stays empty.
        Report("[%s] exception getting image: %s ", e.what());
    }
}

void TScanManager::WriteScanDataFile()
{
    // Never reuse a number that a file still in W carries, whoever left it.
    const int number = std::max(scanNumber_, folder_.NextFreeScanNumber());
    folder_.Publish(StageFileName(number, 1), EncodeDataToProcessor(handOff_));
    scanNumber_ = number + 1;
}

} // namespace pl
