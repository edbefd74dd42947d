#include "HidapiBackend.h"

#include <hidapi.h>

namespace ovintrf {

namespace {

// hidapi cannot interrupt a read; a read waits this long at most, which
// bounds how long stopping the pen reader takes.
constexpr int kReadWaitMs = 100;

class HidapiPenDevice final : public PenDevice {
public:
    explicit HidapiPenDevice(hid_device* device) : device_(device) {}
    ~HidapiPenDevice() override { hid_close(device_); }

    int read(std::span<std::uint8_t> report) override
    {
        return hid_read_timeout(device_, report.data(), report.size(), kReadWaitMs);
    }

    void wake() override {}

private:
    hid_device* device_;
};

} // namespace

HidapiLibrary::HidapiLibrary()
    : ready_(hid_init() == 0)
{
}

HidapiLibrary::~HidapiLibrary()
{
    if (ready_)
        hid_exit();
}

std::unique_ptr<PenDevice> HidapiLibrary::openPen(std::uint16_t vendorId, std::uint16_t productId)
{
    if (!ready_)
        return nullptr;
    hid_device_info* devices = hid_enumerate(vendorId, productId);
    hid_device* opened = nullptr;
    for (hid_device_info* info = devices; info != nullptr && opened == nullptr; info = info->next)
        opened = hid_open_path(info->path);
    hid_free_enumeration(devices);
    if (opened == nullptr)
        return nullptr;
    return std::make_unique<HidapiPenDevice>(opened);
}

} // namespace ovintrf
