/*
 * Turns the engine's colour records into packed 24-bit display colours. ComputeDisplayColor
 * dispatches on the record's family. DeviceGray and DeviceRGB are packed directly, and DeviceCMYK
 * goes through a built-in CMYK profile. CalGray, CalRGB and Lab build a calibrated space from the
 * space array's dictionary, ICCBased reads the profile stream, and Separation runs the tint
 * transform, then recurses on the alternate space. The current document context keeps the bridge
 * objects alive: it retains calibrated spaces, output spaces and conversions, and caches ICC and
 * CMYK spaces by a numeric key. Malformed input raises the invalid-file or bad-object check, while
 * families without a display colour give -1.
 */
#include "PDFColorSpaces.h"

#include "APDFLClient.h"
#include "BuiltinCmykProfile.h"
#include "DocContext.h"
#include "FixedToRationalConversion.h"
#include "IPDFStream.h"
#include "ObjCreator.h"
#include "PDFFunctionCalculator.h"
#include "PdfIntakeStatics.h"

#include "lxobj/Errors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace PdfIntake {

using LxObj::CPtr;
using LxObj::CString;
using LxObj::rational;

namespace {

// The document cache's key of the built-in CMYK space; ICC spaces use their
// stream's object number, never this.
constexpr std::uint32_t kCmykKey = 0xFFFFFFFF;
// The stream mode that decodes every filter.
constexpr int kDecoded = 2;

// Indexed by family number, because FamilyOfName returns a name's position here as its family. The
// order must therefore match the family constants, from DeviceCMYK first to Unknown last.
constexpr std::array<std::string_view, 12> kFamilyNames
    = { "DeviceCMYK", "DeviceGray", "DeviceN", "DeviceRGB", "CalGray", "CalRGB", "Lab", "ICCBased",
          "Indexed", "Pattern", "Separation", "Unknown" };

// The records the calibrated spaces are made from.
struct CalGrayParameters {
    // Stays 1 when the dictionary has no Gamma entry.
    double gamma;
    double whitePoint[3];
    double blackPoint[3];
};
// Handed to the bridge as a flat run of doubles, so the field order is the layout the bridge
// reads. The defaults are unit gammas and the identity matrix, and zero points when BlackPoint is
// absent.
struct CalRGBParameters {
    double gamma[3];
    double matrix[9];
    double whitePoint[3];
    double blackPoint[3];
};
struct LabParameters {
    double whitePoint[3];
    double blackPoint[3];
    // Range as rounded integers; it defaults to -100..100 for both a and b.
    std::int32_t range[4];
};

// Raises the check naming the current file and never returns, so callers need no value after it.
[[noreturn]] void RaiseInvalidFile()
{
    LxObj::GenerateCheck(ERR_PDF_INVALID_PDF_FILE, GetCurrentFileName());
}

[[noreturn]] void RaiseBadObject()
{
    LxObj::GenerateCheck(ERR_EN_BAD_PDF_OBJECT);
}

// Every conversion here needs a document context, so having none is an internal error rather than
// a file fault.
IDocContext& CurrentContext()
{
    IDocContext* context = GetCurrentDocContext();
    if (!context)
        LX_RAISE_INTERNAL_ERROR();
    return *context;
}

// The family of a colour-space name; Unknown for a name that is none.
std::int32_t FamilyOfName(const CString& name)
{
    const std::string_view text = name.str();
    // An exact, case-sensitive match: for example "DeviceRgb" matches no entry and yields Unknown.
    const auto found = std::find(kFamilyNames.begin(), kFamilyNames.end(), text);
    return found == kFamilyNames.end() ? kUnknownFamily
                                       : static_cast<std::int32_t>(found - kFamilyNames.begin());
}

CPtr<IPDFArrayObject> AsArray(IPDFObject* object)
{
    // A missing object, or one of another type, raises rather than returning null, so callers
    // index the result directly.
    if (!object || object->GetType() != IPDFArrayObject::kType)
        RaiseBadObject();
    return CPtr<IPDFArrayObject>(dynamic_cast<IPDFArrayObject*>(object));
}

std::optional<rational> NumberOf(IPDFObject* object)
{
    // Integers become whole rationals and fixed numbers keep their rational value. Any other type,
    // or null, gives nothing, which callers treat either as invalid or as "use the default".
    if (object && object->GetType() == IPDFIntObject::kType)
        return rational(dynamic_cast<IPDFIntObject&>(*object).GetValue());
    if (object && object->GetType() == IPDFFixedObject::kType)
        return dynamic_cast<IPDFFixedObject&>(*object).GetValue();
    return std::nullopt;
}

double ToDouble(const rational& value)
{
    return static_cast<double>(value.numerator()) / value.denominator();
}

// A calibration array of `length` numbers, as doubles; nothing when the
// entry is missing or no array. Another length, or an element that is no
// number, makes the file invalid.
std::optional<std::vector<double>> CalibrationArray(
    IPDFDictObject& dict, const char* key, int length)
{
    const CPtr<IPDFObject> value = dict.GetItem(CString(key));
    // A missing or non-array entry is simply absent, but a present array of the wrong length is
    // fatal: WhitePoint [1 1] raises rather than being ignored.
    if (!value || value->GetType() != IPDFArrayObject::kType)
        return std::nullopt;
    auto& array = dynamic_cast<IPDFArrayObject&>(*value);
    if (array.GetLength() != length)
        RaiseInvalidFile();
    std::vector<double> numbers;
    numbers.reserve(static_cast<std::size_t>(length));
    for (int index = 0; index < length; ++index) {
        const std::optional<rational> number = NumberOf(array.GetItem(index).get());
        if (!number)
            RaiseInvalidFile();
        numbers.push_back(ToDouble(*number));
    }
    return numbers;
}

void CopyArray(const std::optional<std::vector<double>>& from, double* to, std::size_t count)
{
    // Leaves the defaults already in `to` when the entry was absent; when present, `from` holds
    // exactly `count` values because CalibrationArray checked the length.
    if (from)
        std::copy_n(from->begin(), count, to);
}

std::int32_t Packed(std::uint32_t color)
{
    // Keeps only the low 24 bits, so a display colour is never negative and -1 stays free to mean
    // "none".
    return static_cast<std::int32_t>(color & 0xFFFFFF);
}

// Converts through the bridge, from `space` to the output space.
std::int32_t ConvertThrough(ColorSpaceHandle space, const std::uint8_t* bytes, std::int32_t kind)
{
    IDocContext& context = CurrentContext();
    const PdfBridge::BridgeHandle output = g_apdflClient.GetOutputSpace();
    // The output space and the new conversion are both retained by the context, so they live as
    // long as the document. Each call creates a fresh conversion.
    context.RetainColorSpace(output);
    const PdfBridge::BridgeHandle conversion
        = g_apdflClient.CreateColorConversion(static_cast<PdfBridge::BridgeHandle>(space), output);
    context.RetainColorConversion(conversion);
    return Packed(g_apdflClient.ConvertColor(conversion, bytes, kind));
}

// The clamped byte of round(n/d).
std::uint8_t ClampedRound(std::int64_t num, std::int64_t den)
{
    // Rounds half up, then clamps: 300/1 gives 255, and -1/2 rounds to 0.
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(RoundRational(num, den), 0, 255));
}

// L 0..100 to 0..255; a and b shifted by 128.
void LabBytes(const PDFColor& color, std::uint8_t* bytes)
{
    const rational& l = color.components[0];
    // For example, L = 50 gives 12750/100 = 127.5, which rounds to 128.
    bytes[0] = ClampedRound(
        std::int64_t { l.numerator() } * 255, std::int64_t { l.denominator() } * 100);
    for (int index = 1; index < 3; ++index) {
        const rational& c = color.components[index];
        // The sum is formed over the component's own denominator: a = -128 maps to 0, a = 127 maps
        // to 255, and a = 1/2 gives (1 + 256)/2 = 128.5, which rounds to 129.
        bytes[index]
            = ClampedRound(std::int64_t { c.numerator() } + std::int64_t { c.denominator() } * 128,
                c.denominator());
    }
}

void RequireCount(const PDFColor& color, std::int32_t count)
{
    // Callers read components only after this, so a count other than the family's raises
    // invalid-file before any index can pass `count`.
    if (color.count != count)
        RaiseInvalidFile();
}

std::int32_t DeviceColor(const PDFColor& color)
{
    RequireCount(color, color.family == kDeviceGray ? 1 : 3);
    std::uint32_t packed = 0;
    // Red lands in the low byte, so RGB (1, 0.5, 0) packs as 0x0080FF. Gray reads component 0 for
    // all three bytes.
    for (int channel = 0; channel < 3; ++channel) {
        const int index = color.family == kDeviceGray ? 0 : channel;
        packed |= std::uint32_t { ClampedByte(color.components[index]) } << (8 * channel);
    }
    return static_cast<std::int32_t>(packed);
}

std::int32_t CmykColor(const PDFColor& color)
{
    RequireCount(color, 4);
    std::uint8_t bytes[4];
    for (int index = 0; index < 4; ++index)
        bytes[index] = ClampedByte(color.components[index]);
    IDocContext& context = CurrentContext();
    ColorSpaceHandle space = 0;
    // The built-in CMYK space is made once per document and cached under kCmykKey, so later CMYK
    // colours reuse it.
    if (!context.FindColorSpace(kCmykKey, space)) {
        const std::span<const std::uint8_t> profile = GetBuiltinCmykProfile();
        space = g_apdflClient.CreateICCSpace(
            profile.data(), static_cast<std::int32_t>(profile.size()));
        context.RegisterColorSpace(kCmykKey, space);
    }
    return ConvertThrough(space, bytes, PdfBridge::kColorCmyk);
}

std::int32_t CalibratedColor(IPDFObject* object, const PDFColor& color)
{
    RequireCount(color, color.family == kCalGray ? 1 : 3);
    const CPtr<IPDFArrayObject> array = AsArray(object);
    // The calibration dictionary is element 1 of the space array, as in [/CalRGB << ... >>].
    const CPtr<IPDFObject> item = array->GetItem(1);
    if (!item || item->GetType() != IPDFDictObject::kType)
        RaiseBadObject();
    auto& dict = dynamic_cast<IPDFDictObject&>(*item);

    const std::optional<std::vector<double>> white = CalibrationArray(dict, "WhitePoint", 3);
    const std::optional<std::vector<double>> black = CalibrationArray(dict, "BlackPoint", 3);
    // WhitePoint is required; BlackPoint is optional and leaves zeros when absent.
    if (!white)
        RaiseInvalidFile();
    std::uint8_t bytes[3] = {};
    std::int32_t kind = PdfBridge::kColorGray;
    PdfBridge::BridgeHandle space = 0;
    if (color.family == kCalGray) {
        CalGrayParameters parameters { 1, {}, {} };
        const std::optional<rational> gamma = NumberOf(dict.GetItem(CString("Gamma")).get());
        if (gamma)
            parameters.gamma = ToDouble(*gamma);
        CopyArray(white, parameters.whitePoint, 3);
        CopyArray(black, parameters.blackPoint, 3);
        space = g_apdflClient.CreateCalGraySpace(reinterpret_cast<const double*>(&parameters));
        bytes[0] = ClampedByte(color.components[0]);
    } else if (color.family == kCalRGB) {
        CalRGBParameters parameters { { 1, 1, 1 }, { 1, 0, 0, 0, 1, 0, 0, 0, 1 }, {}, {} };
        CopyArray(CalibrationArray(dict, "Gamma", 3), parameters.gamma, 3);
        CopyArray(CalibrationArray(dict, "Matrix", 9), parameters.matrix, 9);
        CopyArray(white, parameters.whitePoint, 3);
        CopyArray(black, parameters.blackPoint, 3);
        space = g_apdflClient.CreateCalRGBSpace(reinterpret_cast<const double*>(&parameters));
        for (int index = 0; index < 3; ++index)
            bytes[index] = ClampedByte(color.components[index]);
        kind = PdfBridge::kColorRgb;
    } else {
        LabParameters parameters { {}, {}, { -100, 100, -100, 100 } };
        const std::optional<std::vector<double>> range = CalibrationArray(dict, "Range", 4);
        if (range) {
            for (int index = 0; index < 4; ++index)
                parameters.range[index] = static_cast<std::int32_t>(std::clamp(
                    std::floor((*range)[index] + 0.5), double { INT32_MIN }, double { INT32_MAX }));
        }
        CopyArray(white, parameters.whitePoint, 3);
        CopyArray(black, parameters.blackPoint, 3);
        space = g_apdflClient.CreateLabSpace(reinterpret_cast<const double*>(&parameters));
        LabBytes(color, bytes);
        kind = PdfBridge::kColorLab;
    }
    // A calibrated space is not cached, so each call makes a new one; the context retains it so it
    // lives with the document.
    CurrentContext().RetainColorSpace(space);
    return ConvertThrough(space, bytes, kind);
}

// The ICC space of a profile stream, from the document's cache or made and
// cached; nothing when the bridge rejects the profile.
std::optional<ColorSpaceHandle> IccSpace(IPDFObject* item)
{
    IDocContext& context = CurrentContext();
    // The cache key is the profile stream's object number, or 0 with no item. A cache hit returns
    // before the item's type is checked.
    const auto key = static_cast<std::uint32_t>(item ? item->GetObjectValue1() : 0);
    ColorSpaceHandle space = 0;
    if (context.FindColorSpace(key, space))
        return space;
    if (!item || item->GetType() != IPDFStreamObject::kType)
        RaiseBadObject();
    LxObj::CByteArray profile;
    // Reads the profile with every filter decoded; an empty profile is passed to the bridge as a
    // null pointer.
    dynamic_cast<IPDFStreamObject&>(*item).CreateStream(kDecoded)->ReadAll(profile);
    try {
        space = g_apdflClient.CreateICCSpace(
            profile.GetSize() > 0 ? profile.GetData() : nullptr, profile.GetSize());
    } catch (const LxObj::CCheckException&) {
        return std::nullopt;
    }
    context.RegisterColorSpace(key, space);
    return space;
}

std::int32_t IccColor(IPDFObject* object, const PDFColor& color)
{
    const CPtr<IPDFArrayObject> array = AsArray(object);
    const std::optional<ColorSpaceHandle> space = IccSpace(array->GetItem(1).get());
    if (!space)
        return -1;
    std::uint8_t bytes[4] = {};
    std::int32_t kind = PdfBridge::kColorNone;
    const std::int32_t profileKind
        = g_apdflClient.GetColorSpaceKind(static_cast<PdfBridge::BridgeHandle>(*space));
    switch (profileKind) {
    case PdfBridge::kSpaceLab:
        RequireCount(color, 3);
        LabBytes(color, bytes);
        kind = PdfBridge::kColorLab;
        break;
    case PdfBridge::kSpaceRgb:
    case PdfBridge::kSpaceGray:
    case PdfBridge::kSpaceCmyk: {
        // Both tables are indexed by the bridge's space kind, so they rely on kSpaceRgb,
        // kSpaceGray and kSpaceCmyk being 1, 2 and 3. For example, a Gray profile needs exactly
        // one component.
        const std::int32_t kinds[]
            = { 0, PdfBridge::kColorRgb, PdfBridge::kColorGray, PdfBridge::kColorCmyk };
        const std::int32_t counts[] = { 0, 3, 1, 4 };
        RequireCount(color, counts[profileKind]);
        for (int index = 0; index < color.count; ++index)
            bytes[index] = ClampedByte(color.components[index]);
        kind = kinds[profileKind];
        break;
    }
    case PdfBridge::kSpaceNoComponents:
        // A profile with no components converts zero bytes with no colour kind.
        RequireCount(color, 0);
        break;
    default:
        LX_RAISE_INTERNAL_ERROR();
    }
    return ConvertThrough(*space, bytes, kind);
}

std::int32_t SeparationColor(IPDFObject* object, const PDFColor& color)
{
    const CPtr<IPDFArrayObject> array = AsArray(object);
    CPDFFunctionCalculator function;
    // The tint transform is element 3. It must take exactly the colour's components, and there may
    // be at most four.
    if (!function.Init(array->GetItem(3).get()) || function.GetInputCount() != color.count
        || color.count < 0 || color.count > 4)
        RaiseInvalidFile();
    const int outputs = function.GetOutputCount();
    // More than four outputs cannot fit in the record, so the colour simply has no display colour
    // instead of making the file invalid.
    if (outputs < 0 || outputs > 4)
        return -1;
    // Starts as a copy, so fields the transform does not produce keep the separation's values; the
    // outputs overwrite the first `outputs` components.
    PDFColor alternate = color;
    if (!function.Evaluate(std::span<const rational>(color.components, color.count),
            std::span<rational>(alternate.components, outputs)))
        return -1;
    alternate.count = outputs;
    // The alternate space is element 2: either a bare name such as /DeviceCMYK, or an array whose
    // first element names the family.
    const CPtr<IPDFObject> space = array->GetItem(2);
    if (space && space->GetType() == IPDFNameObject::kType) {
        alternate.family = FamilyOfName(dynamic_cast<IPDFNameObject&>(*space).GetName());
    } else if (space && space->GetType() == IPDFArrayObject::kType) {
        const CPtr<IPDFObject> name = dynamic_cast<IPDFArrayObject&>(*space).GetItem(0);
        if (!name || name->GetType() != IPDFNameObject::kType)
            RaiseBadObject();
        alternate.family = FamilyOfName(dynamic_cast<IPDFNameObject&>(*name).GetName());
    } else {
        RaiseInvalidFile();
    }
    // An alternate is never itself a Separation; one that refers back to
    // its own array would not end.
    if (alternate.family == kSeparation)
        RaiseInvalidFile();
    // Recurses with the alternate space object itself, so an ICCBased or calibrated alternate
    // reads its parameters from that array.
    return ComputeDisplayColor(space.get(), alternate);
}

} // namespace

std::int64_t RoundRational(std::int64_t num, std::int64_t den)
{
    // Adds d/2, then takes the floor: 5/2 gives 6/2 = 3, and -5/3 gives -4/3. C++ truncates that
    // toward zero to -1, and the decrement turns it into the floor, -2.
    const std::int64_t shifted = num + den / 2;
    std::int64_t quotient = shifted / den;
    if (shifted % den != 0 && shifted < 0)
        --quotient;
    return quotient;
}

std::uint8_t ClampedByte(const rational& value)
{
    // For example, 1/2 gives 255/2 = 127.5, which rounds to 128; any value above 1 clamps to 255.
    return ClampedRound(std::int64_t { value.numerator() } * 255, value.denominator());
}

std::int32_t ComputeDisplayColor(IPDFObject* space, const PDFColor& color)
{
    switch (color.family) {
    case kDeviceCMYK:
        return CmykColor(color);
    case kDeviceGray:
    case kDeviceRGB:
        return DeviceColor(color);
    case kCalGray:
    case kCalRGB:
    case kLab:
        return CalibratedColor(space, color);
    case kICCBased:
        return IccColor(space, color);
    case kSeparation:
        return SeparationColor(space, color);
    case kDeviceN:
    case kIndexed:
    case kPattern:
    case kUnknownFamily:
        // These families have no single display colour, so they give -1.
        return -1;
    default:
        // A family number outside the known constants raises invalid-file.
        RaiseInvalidFile();
    }
}

PDFColor MakeColorRecord(const PdfBridge::BridgeColor& bridgeColor)
{
    PDFColor color;
    color.family = g_apdflClient.GetColorSpaceFamily(bridgeColor.space);
    // The bridge must report one of the known families; any other value is an internal error, not
    // a file fault.
    if (color.family < kDeviceCMYK || color.family > kUnknownFamily)
        LX_RAISE_INTERNAL_ERROR();
    color.count = g_apdflClient.GetColorSpaceComponentCount(bridgeColor.space);
    // All four slots are converted whatever the count, but the handlers read only the first
    // `count`.
    for (int index = 0; index < 4; ++index)
        color.components[index]
            = FixedToRationalConversion::ToRational(bridgeColor.components[index]);
    const CPtr<IPDFObject> space = g_objCreator.GetObjectWrapper(
        g_apdflClient.GetColorSpaceObject(bridgeColor.space), &CurrentContext());
    // The display colour is computed once, here, when the record is made, using the wrapped space
    // object so the handlers can read its arrays.
    color.display = ComputeDisplayColor(space.get(), color);
    return color;
}

} // namespace PdfIntake
