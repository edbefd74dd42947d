/*
 * Builds the backend the library uses outside tests: the bulk device and the plug watcher come
 * from the libusb helpers and the pen comes from an hidapi library object kept for the backend's
 * lifetime. The libusb settings are read from the environment once, at construction, and every
 * later open and watch reuses them.
 */
#include "SystemBackend.h"

#include "HidapiBackend.h"
#include "LibusbBackend.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace ovintrf {

namespace {

class SystemBackend final : public PenBackend {
public:
    SystemBackend()
    {
        std::vector<std::string> problems;
        // A setting that cannot be used is reported on stderr and does not stop construction.
        settings_ = LibusbSettings::fromEnvironment([](const char* name) { return std::getenv(name); }, problems);
        // The library has no other channel for a mistyped setting.
        for (const std::string& problem : problems)
            std::fprintf(stderr, "Ovintrf: %s\n", problem.c_str());
    }

    std::unique_ptr<BulkDevice> openBulk() override { return openLibusbBulkDevice(settings_); }
    std::unique_ptr<PenDevice> openPen() override { return hid_.openPen(kPenVendorId, kPenProductId); }
    std::unique_ptr<DeviceWatcher> watch() override
    {
        return watchLibusbDevices(settings_, kPenVendorId, kPenProductId);
    }

private:
    LibusbSettings settings_;
    HidapiLibrary hid_;
};

} // namespace

std::unique_ptr<PenBackend> makeSystemBackend()
{
    return std::make_unique<SystemBackend>();
}

} // namespace ovintrf
