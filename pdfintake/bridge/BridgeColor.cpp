/*
 * Keeps lcms2 profiles and transforms inside one lcms2 context, whose allocations go to the memory
 * manager given at construction. Each space is built once per key: a tag letter followed by the
 * raw profile bytes or parameter doubles. The space gets a handle from NewHandleFn, and a later
 * request with the same key only raises its use count. Conversions are shared in the same way per
 * (source, target) pair, and their target must be an RGB space. The release calls count down and
 * free the lcms2 object at zero; the destructor frees what is left, transforms first, then
 * profiles, then the context.
 */
#include "BridgeColor.h"

#include "lxobj/TableGrowth.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <cstring>

namespace PdfBridge {
namespace {

// lcms2's memory, from the private heap handed over as the context's user data.
void* HeapMalloc(cmsContext context, cmsUInt32Number size)
{
    // The user data is the memory manager given to cmsCreateContext. Exceptions stop here because
    // lcms2 is a C library that expects null on failure.
    auto* heap = static_cast<LxObj::IMemoryManager*>(cmsGetContextUserData(context));
    try {
        return heap->Alloc(size);
    } catch (...) {
        return nullptr;
    }
}

void HeapFree(cmsContext context, void* block)
{
    auto* heap = static_cast<LxObj::IMemoryManager*>(cmsGetContextUserData(context));
    try {
        heap->Free(block);
    } catch (...) {
    }
}

void* HeapRealloc(cmsContext context, void* block, cmsUInt32Number size)
{
    auto* heap = static_cast<LxObj::IMemoryManager*>(cmsGetContextUserData(context));
    try {
        return heap->Realloc(block, size);
    } catch (...) {
        return nullptr;
    }
}

// Describes a memory-handler plug-in whose malloc, free and realloc are the three functions above.
// It has no further plug-in chained after it.
cmsPluginMemHandler MakeMemoryPlugin()
{
    cmsPluginMemHandler plugin {};
    plugin.base.Magic = cmsPluginMagicNumber;
    plugin.base.ExpectedVersion = 2000;
    plugin.base.Type = cmsPluginMemHandlerSig;
    plugin.base.Next = nullptr;
    plugin.MallocPtr = &HeapMalloc;
    plugin.FreePtr = &HeapFree;
    plugin.ReallocPtr = &HeapRealloc;
    return plugin;
}

// Maps the profile's data colour space to the bridge's kinds. Any space not listed counts as
// having no components, and CreateColorConversion refuses such a space as a source.
SpaceKind KindOfProfile(cmsHPROFILE profile)
{
    switch (cmsGetColorSpace(profile)) {
    case cmsSigLabData:
        return kSpaceLab;
    case cmsSigRgbData:
        return kSpaceRgb;
    case cmsSigGrayData:
        return kSpaceGray;
    case cmsSigCmykData:
        return kSpaceCmyk;
    default:
        return kSpaceNoComponents;
    }
}

// The white point's chromaticity; false when it cannot be one.
bool WhitePoint(const double* xyz, cmsCIExyY* out)
{
    // All three values must be positive, so their sum, which divides X and Y in the xyY
    // conversion, is never zero. NaN fails each comparison and is refused as well.
    if (!(xyz[0] > 0 && xyz[1] > 0 && xyz[2] > 0))
        return false;
    const cmsCIEXYZ white { xyz[0], xyz[1], xyz[2] };
    cmsXYZ2xyY(out, &white);
    return true;
}

// The tag letter keeps keys of different kinds apart even where their bytes match. A CalGray key,
// for example, is 'G' followed by the 56 bytes of seven doubles.
std::string KeyOf(char tag, const void* bytes, std::size_t size)
{
    std::string key(1, tag);
    key.append(static_cast<const char*>(bytes), size);
    return key;
}

} // namespace

// The heap must outlive this object, because lcms2 calls back into it until the context is
// deleted. If the context cannot be made, m_context stays null and every space request answers
// kCannotInitialize.
CColorManagement::CColorManagement(LxObj::IMemoryManager* heap, NewHandleFn newHandle)
    : m_newHandle(std::move(newHandle))
{
    // lcms2 keeps a copy of the plug-in's description.
    cmsPluginMemHandler plugin = MakeMemoryPlugin();
    m_context = cmsCreateContext(&plugin, heap);
}

CColorManagement::~CColorManagement()
{
    auto* context = static_cast<cmsContext>(m_context);
    for (auto& [handle, conversion] : m_conversions)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(conversion.transform));
    for (auto& [handle, space] : m_spaces)
        cmsCloseProfile(static_cast<cmsHPROFILE>(space.profile));
    if (context)
        cmsDeleteContext(context);
}

// On a hit, only the use count rises and the existing handle is returned, so each successful call
// needs one matching ReleaseColorSpace. On a miss, the profile is made, a handle is drawn, and the
// key is recorded before the space. If recording the key throws, the new profile is closed and the
// exception passes on. A null profile from make is reported as kInvalidPdf.
template<typename Make>
std::int32_t CColorManagement::SharedSpace(std::string key, Make&& make, BridgeHandle* out)
{
    if (!out)
        return kBadArgument;
    if (!m_context)
        return kCannotInitialize;
    auto known = m_spaceByKey.find(key);
    if (known != m_spaceByKey.end()) {
        ++m_spaces.at(known->second).uses;
        *out = known->second;
        return kOk;
    }
    // Room for the new space is made before the profile exists, so a failure here leaves nothing
    // to close.
    LxObj::ReserveForInsert(m_spaces);
    cmsHPROFILE profile = make(static_cast<cmsContext>(m_context));
    if (!profile)
        return kInvalidPdf;
    const BridgeHandle handle = m_newHandle();
    try {
        m_spaceByKey.emplace(key, handle);
    } catch (...) {
        cmsCloseProfile(profile);
        throw;
    }
    m_spaces.emplace(handle, Space { std::move(key), profile, KindOfProfile(profile), 1 });
    *out = handle;
    return kOk;
}

std::int32_t CColorManagement::CreateICCSpace(
    const std::uint8_t* profile, std::int32_t size, BridgeHandle* out)
{
    // Missing or empty profile bytes are reported as a bad file, not as a bad argument.
    if (!profile || size <= 0)
        return kInvalidPdf;
    return SharedSpace(
        KeyOf('I', profile, static_cast<std::size_t>(size)),
        [&](cmsContext context) {
            return cmsOpenProfileFromMemTHR(context, profile, static_cast<cmsUInt32Number>(size));
        },
        out);
}

std::int32_t CColorManagement::CreateCalGraySpace(const double* parameters, BridgeHandle* out)
{
    if (!parameters)
        return kBadArgument;
    // The key covers all seven doubles. Two CalGray spaces that differ only in their black point
    // therefore stay apart, even though the black point takes no part in building the profile.
    return SharedSpace(
        KeyOf('G', parameters, 7 * sizeof(double)),
        [&](cmsContext context) -> cmsHPROFILE {
            cmsCIExyY white;
            // The gamma in parameters[0] must be positive, and the white point is read from
            // parameters 1 to 3.
            if (!(parameters[0] > 0) || !WhitePoint(parameters + 1, &white))
                return nullptr;
            cmsToneCurve* curve = cmsBuildGamma(context, parameters[0]);
            if (!curve)
                return nullptr;
            cmsHPROFILE made = cmsCreateGrayProfileTHR(context, &white, curve);
            cmsFreeToneCurve(curve);
            return made;
        },
        out);
}

std::int32_t CColorManagement::CreateCalRGBSpace(const double* parameters, BridgeHandle* out)
{
    if (!parameters)
        return kBadArgument;
    return SharedSpace(
        KeyOf('R', parameters, 18 * sizeof(double)),
        [&](cmsContext context) -> cmsHPROFILE {
            cmsCIExyY white;
            // The white point of a CalRGB space sits at parameters 12 to 14, after the three
            // gammas and the nine matrix values.
            if (!WhitePoint(parameters + 12, &white))
                return nullptr;
            // Each primary is the XYZ of one component at full strength: a
            // column of the matrix, whose values come row by row in PDF order.
            cmsCIExyY primaries[3];
            for (int column = 0; column < 3; ++column) {
                const double* xyz = parameters + 3 + 3 * column;
                const double sum = xyz[0] + xyz[1] + xyz[2];
                // Each component needs an XYZ with a positive sum and a positive gamma. For column
                // 1, green, the XYZ is parameters 6 to 8 and the gamma is parameters[1].
                if (!(sum > 0) || !(parameters[column] > 0))
                    return nullptr;
                const cmsCIEXYZ primary { xyz[0], xyz[1], xyz[2] };
                cmsXYZ2xyY(&primaries[column], &primary);
            }
            cmsCIExyYTRIPLE triple { primaries[0], primaries[1], primaries[2] };
            cmsToneCurve* curves[3] = {};
            cmsHPROFILE made = nullptr;
            bool built = true;
            // All three curves are tried before any check. Each curve that was built is freed
            // afterwards, whether or not the profile was made.
            for (int channel = 0; channel < 3; ++channel) {
                curves[channel] = cmsBuildGamma(context, parameters[channel]);
                built = built && curves[channel];
            }
            if (built)
                made = cmsCreateRGBProfileTHR(context, &white, &triple, curves);
            for (cmsToneCurve* curve : curves) {
                if (curve)
                    cmsFreeToneCurve(curve);
            }
            return made;
        },
        out);
}

std::int32_t CColorManagement::CreateLabSpace(const double* parameters, BridgeHandle* out)
{
    if (!parameters)
        return kBadArgument;
    // The key covers the six doubles of the white and black points. Only the first three, the
    // white point, shape the profile.
    return SharedSpace(
        KeyOf('L', parameters, 6 * sizeof(double)),
        [&](cmsContext context) -> cmsHPROFILE {
            cmsCIExyY white;
            if (!WhitePoint(parameters, &white))
                return nullptr;
            return cmsCreateLab4ProfileTHR(context, &white);
        },
        out);
}

std::int32_t CColorManagement::GetOutputSpace(BridgeHandle* out)
{
    // The output space is shared under a fixed key whose first letter is none of the tags used by
    // KeyOf, so it cannot meet a parameter or ICC key.
    return SharedSpace(
        std::string("sRGB"), [](cmsContext context) { return cmsCreate_sRGBProfileTHR(context); },
        out);
}

// Both handles must be spaces of this object. The target must be RGB, because the transform always
// writes three 8-bit components. The source's kind picks the input format and the ColorKind that
// ConvertColor will later demand.
std::int32_t CColorManagement::CreateColorConversion(
    BridgeHandle source, BridgeHandle target, BridgeHandle* out)
{
    if (!out)
        return kBadArgument;
    auto from = m_spaces.find(source);
    auto to = m_spaces.find(target);
    if (from == m_spaces.end() || to == m_spaces.end())
        return kBadObject;
    if (to->second.kind != kSpaceRgb)
        return kBadArgument;
    // Conversions are shared per ordered pair of space handles, so equal spaces already give equal
    // pairs.
    const std::pair key { source, target };
    auto known = m_conversionByKey.find(key);
    if (known != m_conversionByKey.end()) {
        ++m_conversions.at(known->second).uses;
        *out = known->second;
        return kOk;
    }
    ColorKind kind = kColorNone;
    cmsUInt32Number format = 0;
    switch (from->second.kind) {
    case kSpaceLab:
        kind = kColorLab;
        format = TYPE_Lab_8;
        break;
    case kSpaceRgb:
        kind = kColorRgb;
        format = TYPE_RGB_8;
        break;
    case kSpaceGray:
        kind = kColorGray;
        format = TYPE_GRAY_8;
        break;
    case kSpaceCmyk:
        kind = kColorCmyk;
        format = TYPE_CMYK_8;
        break;
    // A source without components cannot be converted.
    case kSpaceNoComponents:
        return kBadArgument;
    }
    // Room for the conversion is made before the transform exists, so a failure here leaves
    // nothing to delete.
    LxObj::ReserveForInsert(m_conversions);
    cmsHTRANSFORM transform = cmsCreateTransformTHR(static_cast<cmsContext>(m_context),
        static_cast<cmsHPROFILE>(from->second.profile), format,
        static_cast<cmsHPROFILE>(to->second.profile), TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    if (!transform)
        return kInvalidPdf;
    const BridgeHandle handle = m_newHandle();
    try {
        m_conversionByKey.emplace(key, handle);
    } catch (...) {
        cmsDeleteTransform(transform);
        throw;
    }
    m_conversions.emplace(handle, Conversion { key, transform, kind, 1 });
    *out = handle;
    return kOk;
}

std::int32_t CColorManagement::GetColorSpaceKind(BridgeHandle space, std::int32_t* out) const
{
    auto found = m_spaces.find(space);
    if (found == m_spaces.end())
        return kBadObject;
    // An unknown handle is reported before a null out.
    if (!out)
        return kBadArgument;
    *out = found->second.kind;
    return kOk;
}

// The key entry is erased before the space, while found still refers to it, because the key string
// lives inside the space.
void CColorManagement::DropSpace(std::unordered_map<BridgeHandle, Space>::iterator found)
{
    cmsCloseProfile(static_cast<cmsHPROFILE>(found->second.profile));
    m_spaceByKey.erase(found->second.key);
    m_spaces.erase(found);
}

std::int32_t CColorManagement::ReleaseColorSpace(BridgeHandle space)
{
    auto found = m_spaces.find(space);
    if (found == m_spaces.end())
        return kBadObject;
    // Each creation or shared hit counted one use, and the profile is closed only when the count
    // returns to zero.
    if (--found->second.uses == 0)
        DropSpace(found);
    return kOk;
}

// Converts a single colour. components must hold as many bytes as the source format takes: 1 for
// gray, 3 for RGB or Lab, 4 for CMYK. Red goes into the low byte, so rgb {255, 128, 0} gives
// 0x0080FF.
std::int32_t CColorManagement::ConvertColor(BridgeHandle conversion, const std::uint8_t* components,
    std::int32_t kind, std::uint32_t* out) const
{
    auto found = m_conversions.find(conversion);
    if (found == m_conversions.end())
        return kBadObject;
    // The caller's kind must match the kind chosen when the conversion was made, so the input
    // bytes fit the transform's format.
    if (!out || !components || kind != found->second.kind)
        return kBadArgument;
    std::uint8_t rgb[3] = {};
    cmsDoTransform(static_cast<cmsHTRANSFORM>(found->second.transform), components, rgb, 1);
    *out = static_cast<std::uint32_t>(rgb[0]) | static_cast<std::uint32_t>(rgb[1]) << 8
        | static_cast<std::uint32_t>(rgb[2]) << 16;
    return kOk;
}

std::int32_t CColorManagement::ReleaseColorConversion(BridgeHandle conversion)
{
    auto found = m_conversions.find(conversion);
    if (found == m_conversions.end())
        return kBadObject;
    // The transform is deleted only at the last release, together with its pair key, so a later
    // request for the same pair builds a new one.
    if (--found->second.uses == 0) {
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(found->second.transform));
        m_conversionByKey.erase(found->second.key);
        m_conversions.erase(found);
    }
    return kOk;
}

} // namespace PdfBridge
