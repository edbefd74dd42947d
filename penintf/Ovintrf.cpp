// The exported functions: each forwards to the library's one interface
// object, which is built when the library is loaded and torn down (readers
// stopped, buffers freed) when it is unloaded. Nothing is thrown across.

#include "Ovintrf.h"

#include "DeviceInterface.h"
#include "SystemBackend.h"

namespace {

ovintrf::DeviceInterface theInterface(ovintrf::makeSystemBackend);

template <typename Call>
std::int32_t guarded(Call call)
{
    try {
        return call();
    } catch (...) {
        return 0;
    }
}

} // namespace

extern "C" {

OVI_API int32_t OviInit(void* hostWindow)
{
    return guarded([&] { return theInterface.init(hostWindow); });
}

OVI_API int32_t OviExit(void)
{
    guarded([] { return theInterface.exit(); });
    return 1;
}

OVI_API int32_t OviReadDataChunk(uint8_t* buffer, int32_t length)
{
    return guarded([&] { return theInterface.readDataChunk(buffer, length); });
}

OVI_API int32_t OviFlush(void)
{
    return guarded([] { return theInterface.flush(); });
}

OVI_API int32_t OviIsEmpty(void)
{
    return guarded([] { return theInterface.isEmpty(); });
}

OVI_API int32_t OviGetBufferSize(void)
{
    return guarded([] { return theInterface.bufferSize(); });
}

OVI_API int32_t OviGetBufferUsed(void)
{
    return guarded([] { return theInterface.bufferUsed(); });
}

OVI_API int32_t OviIsDeviceConected(void)
{
    return guarded([] { return theInterface.isDeviceConnected(); });
}

OVI_API int32_t OviGetPin(uint8_t* buffer, int32_t length)
{
    return guarded([&] { return theInterface.getPin(buffer, length); });
}

OVI_API int32_t OviTakeMessage(OviMessage* message, int32_t timeoutMs)
{
    return guarded([&] { return theInterface.takeMessage(message, timeoutMs); });
}

OVI_API int32_t OviGetMessageFd(void)
{
    return theInterface.messageFd();
}

} // extern "C"
