/*
 * Turns one swipe's raw bytes into the line image. ProcessBuffer takes ScanBytes, removes any line
 * image file left on disk, lets the processor write a new one and reads it back as the result
 * image. The four value getters ask the processor only while a result image exists, so a swipe
 * that failed reports zeros. The caller sets ScanBytes, calls ProcessBuffer, reads the image and
 * values, then releases the image.
 */
#include "ScanInterpreter.h"

#include "PLSettings.h"
#include "PLUtilFunctions.h"

#include <fstream>
#include <iterator>
#include <unistd.h>

namespace pl {

namespace {

constexpr const char* Tag = "SCAN_INTERPRETER";

// The whole file is read as binary; a file the processor did not write fails to open and throws.
Bytes readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EPLError(Format("[%s] Cannot open processed image %s", {Tag, path}));
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only bad() is checked, because reaching the end is the normal way the read stops.
    if (in.bad())
        throw EPLError(Format("[%s] Cannot read processed image %s", {Tag, path}));
    return bytes;
}

} // namespace

TScanInterpreter::TScanInterpreter(std::unique_ptr<IScanProcessor> processor, TOVLogger& logger)
    : processor_(std::move(processor)), logger_(logger)
{
}

void TScanInterpreter::ProcessBuffer()
{
    // The bytes belong to this swipe only, whatever happens below.
    const Bytes bytes = std::move(ScanBytes);
    // A moved-from vector is valid but unspecified, and clear makes it empty for certain.
    ScanBytes.clear();
    // The old result goes before anything can throw, so a failing swipe never keeps the previous
    // image.
    resultImage_.reset();
    logger_.Log(Format("[%s] Processing Buffer", {Tag}), TOVLogger::LevelDebug);
    if (bytes.empty())
        throw EPLError(Format("[%s] Unable to dispatch processed image - no image scanned", {Tag}));

    // A line image left by an earlier swipe must never pass for this one's.
    const std::string& lineImage = WorkFiles().LoiToOCR;
    ::unlink(lineImage.c_str());
    processor_->ProcessScan(bytes, Settings().ReadScanFromLeft());
    resultImage_ = readWholeFile(lineImage);
}

std::int32_t TScanInterpreter::GetLineWidth() const
{
    return resultImage_ ? processor_->GetLineWidth() : 0;
}

std::int32_t TScanInterpreter::GetColumnScale() const
{
    return resultImage_ ? processor_->GetColumnScale() : 0;
}

std::int32_t TScanInterpreter::GetTextLeft() const
{
    return resultImage_ ? processor_->GetTextLeft() : 0;
}

std::int32_t TScanInterpreter::GetTextRight() const
{
    return resultImage_ ? processor_->GetTextRight() : 0;
}

} // namespace pl
