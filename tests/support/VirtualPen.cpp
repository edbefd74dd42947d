/*
 * Drives a file-based virtual pen: the constructor points the variable named by SI_VIRTUAL_PEN_ENV
 * at a temporary folder, and plugging, the product name and swipes are files in it. keptBytes
 * computes from given wire bytes the bytes the scan manager is expected to keep.
 */
#include "VirtualPen.h"

#include "usbxpress/SiUSBXp.h"

#include <fstream>

namespace pltest {

VirtualPen::VirtualPen()
{
    env_.set(SI_VIRTUAL_PEN_ENV, dir_.path().string());
}

void VirtualPen::plug()
{
    writeFile(dir_ / "plugged", "");
}

void VirtualPen::unplug()
{
    std::filesystem::remove(dir_ / "plugged");
}

void VirtualPen::setProduct(const std::string& product)
{
    writeFile(dir_ / "product", product);
}

void VirtualPen::addSwipe(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    const auto temporary = dir_ / ("." + name + ".part");
    writeFile(temporary, std::string(bytes.begin(), bytes.end()));
    // The swipe is written under a hidden .part name and then renamed, so a reader finds no
    // half-written .swipe file.
    std::filesystem::rename(temporary, dir_ / (name + ".swipe"));
}

bool VirtualPen::delivered(const std::string& name) const
{
    return std::filesystem::exists(dir_ / (name + ".swipe.done"));
}

std::vector<std::uint8_t> patternBytes(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t j = 0; j < size; ++j)
        bytes[j] = static_cast<std::uint8_t>(j * 7 + 3);
    return bytes;
}

std::vector<std::uint8_t> keptBytes(std::vector<std::uint8_t> wire, bool reversed)
{
    if (reversed) {
        for (auto& byte : wire) {
            std::uint8_t out = 0;
            // Reverses the bit order, bit 0 going to bit 7: 0x01 becomes 0x80 and 0x06 becomes
            // 0x60.
            for (int bit = 0; bit < 8; ++bit)
                if (byte & (1u << bit))
                    out = static_cast<std::uint8_t>(out | (0x80u >> bit));
            byte = out;
        }
    }
    // Only whole 16-byte columns are masked: for 40 bytes, bytes 0 and 16 are, and the trailing 8
    // bytes are left as they are.
    for (std::size_t column = 0; column + 16 <= wire.size(); column += 16)
        wire[column] &= 0x0F;
    return wire;
}

} // namespace pltest
