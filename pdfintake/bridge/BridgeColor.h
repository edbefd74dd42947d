// The bridge's colour management over lcms2: colour spaces made from ICC
// profile bytes or calibration parameters, the sRGB output space, and
// conversions from a space to the output that turn component bytes into a
// packed colour (red in bits 0-7, green 8-15, blue 16-23).
//
// Equal profile bytes or equal parameters give one space, and a (space,
// output) pair one conversion, counted per creation and freed at the last
// release: a caller that creates a space for every colour costs no memory
// per colour.
#pragma once

#include "PdfLibBridge.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

namespace PdfBridge {

class CColorManagement {
public:
    using NewHandleFn = std::function<BridgeHandle()>;

    CColorManagement(LxObj::IMemoryManager* heap, NewHandleFn newHandle);
    ~CColorManagement();
    CColorManagement(const CColorManagement&) = delete;
    CColorManagement& operator=(const CColorManagement&) = delete;

    // False when lcms2 could not make its context.
    bool IsReady() const { return m_context != nullptr; }

    std::int32_t CreateICCSpace(const std::uint8_t* profile, std::int32_t size, BridgeHandle* out);
    // gamma; white point X, Y, Z; black point X, Y, Z.
    std::int32_t CreateCalGraySpace(const double* parameters, BridgeHandle* out);
    // gamma R, G, B; matrix (9, PDF order); white point; black point.
    std::int32_t CreateCalRGBSpace(const double* parameters, BridgeHandle* out);
    // white point; black point; then the a and b ranges, ignored: the
    // component bytes already lie within the 8-bit Lab encoding.
    std::int32_t CreateLabSpace(const double* parameters, BridgeHandle* out);
    std::int32_t GetOutputSpace(BridgeHandle* out);
    std::int32_t CreateColorConversion(BridgeHandle source, BridgeHandle target, BridgeHandle* out);
    std::int32_t GetColorSpaceKind(BridgeHandle space, std::int32_t* out) const;
    std::int32_t ReleaseColorSpace(BridgeHandle space);
    std::int32_t ConvertColor(BridgeHandle conversion, const std::uint8_t* components,
        std::int32_t kind, std::uint32_t* out) const;
    std::int32_t ReleaseColorConversion(BridgeHandle conversion);

private:
    struct Space {
        std::string key;
        void* profile;
        SpaceKind kind;
        int uses;
    };
    struct Conversion {
        std::pair<BridgeHandle, BridgeHandle> key;
        void* transform;
        ColorKind kind;
        int uses;
    };

    // Hands out the space of `key`, making it with `make` when there is none.
    template<typename Make>
    std::int32_t SharedSpace(std::string key, Make&& make, BridgeHandle* out);
    void DropSpace(std::unordered_map<BridgeHandle, Space>::iterator found);

    void* m_context = nullptr;
    NewHandleFn m_newHandle;
    std::unordered_map<BridgeHandle, Space> m_spaces;
    std::map<std::string, BridgeHandle> m_spaceByKey;
    std::unordered_map<BridgeHandle, Conversion> m_conversions;
    std::map<std::pair<BridgeHandle, BridgeHandle>, BridgeHandle> m_conversionByKey;
};

} // namespace PdfBridge
