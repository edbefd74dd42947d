// The exported functions: one module-wide scan context behind a C boundary.
// Nothing here throws, so nothing crosses the boundary but return values.
#include "OvScanAlg.h"
#include "ScanContext.h"

namespace {

ovscan::ScanContext& context()
{
    static ovscan::ScanContext instance;
    return instance;
}

} // namespace

extern "C" {

int32_t xOVScanInitAlg(int32_t algFlags, int32_t options, int32_t reserved, int32_t debugFlags,
                       uint8_t* lineImage)
{
    return context().initAlg(algFlags, options, reserved, debugFlags, lineImage);
}

int32_t xSetLOICapacity(uint32_t bytes)
{
    return context().setCapacity(bytes);
}

int32_t xDataScannedEvent(const uint8_t* data, int32_t length, int32_t forceInverted,
                          int32_t reverseBits)
{
    return context().dataScanned(data, length, forceInverted, reverseBits);
}

int32_t xAlgDoProc(void)
{
    return context().doProc();
}

int32_t xGetOVEvent(int32_t* event, int32_t* width, int32_t* height)
{
    return context().getEvent(event, width, height);
}

int32_t xGetLOI(uint8_t* destination)
{
    return context().getLOI(destination);
}

int32_t xFile2Load(const char* archivePath, const char* imagePath, const char* logPath,
                   int32_t /*spare*/)
{
    return context().file2Load(archivePath, imagePath, logPath);
}

} // extern "C"
