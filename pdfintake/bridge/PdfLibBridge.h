// The contract between the PDF plug-in's library client and the PDF library
// bridge libPdfLibBridge.so: the entry point, the interface with its slots,
// the result codes, the password callback the bridge calls and the records
// that cross the boundary.
//
// The slots are written once, in PL_PDFLIB_BRIDGE_SLOTS; the interface below,
// the client's wrappers and the test bridge are all generated from that list,
// so that a slot cannot be declared in one place and forgotten in another.
#pragma once

#include "lxobj/IMemoryManager.h"

#include <cstdint>

namespace PdfBridge {

// A 32-bit handle of the loaded bridge: document, page, content, element,
// font, stream, colour space or colour conversion. 0 is never a handle.
using BridgeHandle = std::uint32_t;
// A signed 16.16 fixed-point number.
using Fixed = std::int32_t;

// Result codes of every slot that returns one.
enum BridgeCode : std::int32_t {
    kOk = 0,
    kCannotInitialize = 1,
    kBadArgument = 2,
    kFileError = 3,
    kInvalidPdf = 4,
    kBadContent = 5,
    kEncrypted = 6,
    kOutOfMemory = 7,
    kNotPermitted = 8,
    kNotPermitted2 = 9,
    kBadObject = 10,
    kUnknownFailure = 11,
};

// Kinds of components that ConvertColor takes: gray 1 byte, RGB 3, CMYK 4,
// Lab 3 (L 0..255 for 0..100, a and b shifted by 128), none 0.
enum ColorKind : std::int32_t {
    kColorGray = 0,
    kColorRgb = 1,
    kColorCmyk = 2,
    kColorLab = 3,
    kColorNone = 4,
};

// Kinds of colour space that GetColorSpaceKind reports.
enum SpaceKind : std::int32_t {
    kSpaceLab = 0,
    kSpaceRgb = 1,
    kSpaceGray = 2,
    kSpaceCmyk = 3,
    kSpaceNoComponents = 4,
};

// An object of a PDF file: two words that only the bridge interprets.
struct PdfObj {
    std::uint32_t word1 = 0;
    std::uint32_t word2 = 0;
};

struct FixedRect {
    Fixed left = 0;
    Fixed bottom = 0;
    Fixed right = 0;
    Fixed top = 0;
};

struct FixedMatrix {
    Fixed a = 0;
    Fixed b = 0;
    Fixed c = 0;
    Fixed d = 0;
    Fixed h = 0;
    Fixed v = 0;
};

// A colour as the bridge gives it: its space and up to four components.
struct BridgeColor {
    BridgeHandle space = 0;
    Fixed components[4] = {};
};

struct BridgeGraphicsState {
    BridgeColor fill;
    BridgeColor stroke;
    Fixed lineWidth = 0;
    Fixed dashPhase = 0;
    std::int32_t dashCount = 0;
    Fixed dash[11] = {};
    std::int32_t lineCap = 0;
    std::int32_t lineJoin = 0;
};

struct BridgeImageAttributes {
    std::uint32_t flags = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitsPerComponent = 0;
    Fixed decode[8] = {};
};

struct BridgeContentAttributes {
    FixedRect bbox;
    FixedMatrix matrix;
};

struct BridgeTextState {
    Fixed size = 0;
    Fixed charSpacing = 0;
    std::int32_t renderMode = 0;
    Fixed wordSpacing = 0;
    Fixed horizontalScaling = 0;
    Fixed rise = 0;
};

// Texts point into the bridge and live until the document closes.
struct BridgeFontAttributes {
    const char* name = nullptr;
    const char* type = nullptr;
    const char* charSet = nullptr;
    const char* encoding = nullptr;
    std::uint32_t flags = 0;
    FixedRect bbox;
    std::int32_t metrics[11] = {};
    const char* cidFontType = nullptr;
    std::int32_t embedded = 0;
    const char* registry = nullptr;
    const char* ordering = nullptr;
    std::int32_t supplement = 0;
};

// What OpenDocument asks for a password through. `kind` 0 asks for a
// password that opens the document, 1 for the owner password; `attempt`
// counts from 1. The answer (null: none) is read before the next call.
// An implementation never lets an exception reach the bridge.
class IPasswordCallback {
public:
    virtual const char* GetPassword(std::int32_t attempt, std::int32_t kind) = 0;

protected:
    ~IPasswordCallback() = default;
};

// Folders handed to Initialize: a null-terminated list of UTF-16 paths.
using FolderList = const char16_t* const*;

// How the client turns a non-zero code into an error: the full table, or
// (the colour slots) the invalid-file error for every code.
enum class Mapping { Codes, File };

} // namespace PdfBridge

// Helpers of the slot list: the parameters of a slot with its output pointer
// appended, whether or not it has inputs.
#define PL_BRIDGE_UNPAREN(...) __VA_ARGS__
#define PL_BRIDGE_APPEND_(last, ...) __VA_ARGS__ __VA_OPT__(,) last
#define PL_BRIDGE_APPEND(last, list) PL_BRIDGE_APPEND_(last, PL_BRIDGE_UNPAREN list)

// Every slot, in order. Four kinds of entry:
//   OUT(slot, mapping, Name, OutT, (inputs), (input names))
//       returns a code; the bridge takes the inputs and an OutT* output.
//   NOOUT(slot, mapping, Name, (parameters), (names))
//       returns a code; every parameter is as listed (in/out pointers
//       included).
//   DIRECT(slot, Name, RetT, (parameters), (names))
//       returns its value directly, no code.
//   RESERVED(slot)
//       a placeholder: the bridge answers kUnknownFailure.
#define PL_PDFLIB_BRIDGE_SLOTS(OUT, NOOUT, DIRECT, RESERVED) \
    NOOUT(0, Codes, Initialize, (PdfBridge::FolderList folders, LxObj::IMemoryManager* heap), (folders, heap)) \
    DIRECT(1, Release, void, (), ()) \
    DIRECT(2, ShouldUnload, bool, (), ()) \
    RESERVED(3) \
    RESERVED(4) \
    DIRECT(5, IntToFixed, PdfBridge::Fixed, (std::int32_t value), (value)) \
    NOOUT(6, Codes, FixedToRational, (PdfBridge::Fixed value, std::int32_t* numerator, std::int32_t* denominator), (value, numerator, denominator)) \
    DIRECT(7, RationalToFixed, PdfBridge::Fixed, (std::int32_t numerator, std::int32_t denominator), (numerator, denominator)) \
    OUT(8, Codes, OpenDocument, PdfBridge::BridgeHandle, (const char* path, PdfBridge::IPasswordCallback* passwords, const char* tempPath), (path, passwords, tempPath)) \
    NOOUT(9, Codes, CloseDocument, (PdfBridge::BridgeHandle document), (document)) \
    OUT(10, Codes, GetCosDocument, PdfBridge::BridgeHandle, (PdfBridge::BridgeHandle document), (document)) \
    OUT(11, Codes, GetPageCount, std::int32_t, (PdfBridge::BridgeHandle document), (document)) \
    NOOUT(12, Codes, GetInfoValue, (PdfBridge::BridgeHandle document, const char* key, std::uint8_t* buffer, std::int32_t* size), (document, key, buffer, size)) \
    NOOUT(13, Codes, TextToUnicode, (const std::uint8_t* text, char16_t* buffer, std::int32_t* count), (text, buffer, count)) \
    OUT(14, Codes, AcquirePage, PdfBridge::BridgeHandle, (PdfBridge::BridgeHandle document, std::int32_t index), (document, index)) \
    NOOUT(15, Codes, ReleasePage, (PdfBridge::BridgeHandle page), (page)) \
    OUT(16, Codes, GetPageObject, PdfBridge::PdfObj, (PdfBridge::BridgeHandle page), (page)) \
    OUT(17, Codes, GetPageBox1, PdfBridge::FixedRect, (PdfBridge::BridgeHandle page), (page)) \
    OUT(18, Codes, GetPageBox2, PdfBridge::FixedRect, (PdfBridge::BridgeHandle page), (page)) \
    OUT(19, Codes, GetPageBox3, PdfBridge::FixedRect, (PdfBridge::BridgeHandle page), (page)) \
    OUT(20, Codes, GetPageMatrix, PdfBridge::FixedMatrix, (PdfBridge::BridgeHandle page), (page)) \
    OUT(21, Codes, GetPageMatrixFlipped, PdfBridge::FixedMatrix, (PdfBridge::BridgeHandle page), (page)) \
    NOOUT(22, Codes, DrawPageToBuffer, (PdfBridge::BridgeHandle page, std::int32_t two, const PdfBridge::FixedMatrix* matrix, std::int32_t zero1, std::int32_t zero2, std::int32_t colorKind, const PdfBridge::FixedRect* rect, std::uint8_t* buffer, std::int32_t* bufferSize), (page, two, matrix, zero1, zero2, colorKind, rect, buffer, bufferSize)) \
    OUT(23, Codes, AcquirePageContent, PdfBridge::BridgeHandle, (PdfBridge::BridgeHandle page), (page)) \
    NOOUT(24, Codes, ReleasePageContent, (PdfBridge::BridgeHandle page), (page)) \
    OUT(25, Codes, GetFontFromObject, PdfBridge::BridgeHandle, (PdfBridge::PdfObj object), (object)) \
    OUT(26, Codes, GetFontSubtype, const char*, (PdfBridge::BridgeHandle font), (font)) \
    OUT(27, Codes, IsFontEmbedded, bool, (PdfBridge::BridgeHandle font), (font)) \
    RESERVED(28) \
    OUT(29, Codes, GetNameTreeFromDict, PdfBridge::PdfObj, (PdfBridge::PdfObj object), (object)) \
    OUT(30, Codes, GetNameTree, PdfBridge::PdfObj, (PdfBridge::BridgeHandle document, const char* treeName), (document, treeName)) \
    OUT(31, Codes, LookupNameTree, bool, (PdfBridge::PdfObj tree, const std::uint8_t* key, std::int32_t keyLength, PdfBridge::PdfObj* found), (tree, key, keyLength, found)) \
    OUT(32, Codes, GetDocumentBytes, std::int32_t, (PdfBridge::BridgeHandle document, std::int32_t selector, std::uint8_t* buffer, std::int32_t bufferSize), (document, selector, buffer, bufferSize)) \
    NOOUT(33, Codes, AcquireElement, (PdfBridge::BridgeHandle element), (element)) \
    NOOUT(34, Codes, ReleaseElement, (PdfBridge::BridgeHandle element), (element)) \
    OUT(35, Codes, GetElementType, std::int32_t, (PdfBridge::BridgeHandle element), (element)) \
    OUT(36, Codes, GetElementBBox, PdfBridge::FixedRect, (PdfBridge::BridgeHandle element), (element)) \
    OUT(37, Codes, GetElementMatrix, PdfBridge::FixedMatrix, (PdfBridge::BridgeHandle element), (element)) \
    OUT(38, Codes, GetPathGraphicsState, PdfBridge::BridgeGraphicsState, (PdfBridge::BridgeHandle element), (element)) \
    OUT(39, Codes, GetImageAttributes, PdfBridge::BridgeImageAttributes, (PdfBridge::BridgeHandle element), (element)) \
    OUT(40, Codes, GetImageColorSpace, PdfBridge::BridgeHandle, (PdfBridge::BridgeHandle element), (element)) \
    OUT(41, Codes, GetColorSpaceFamily, std::int32_t, (PdfBridge::BridgeHandle space), (space)) \
    OUT(42, Codes, GetColorSpaceComponentCount, std::int32_t, (PdfBridge::BridgeHandle space), (space)) \
    OUT(43, Codes, GetColorSpaceObject, PdfBridge::PdfObj, (PdfBridge::BridgeHandle space), (space)) \
    OUT(44, Codes, GetImageLinkedElement, PdfBridge::BridgeHandle, (PdfBridge::BridgeHandle element), (element)) \
    OUT(45, Codes, IsImageXObject, bool, (PdfBridge::BridgeHandle element), (element)) \
    OUT(46, Codes, GetImageObject, PdfBridge::PdfObj, (PdfBridge::BridgeHandle element), (element)) \
    OUT(47, Codes, GetPathPaintFlags, std::uint32_t, (PdfBridge::BridgeHandle element), (element)) \
    OUT(48, Codes, GetPathData, std::int32_t, (PdfBridge::BridgeHandle element, std::uint8_t* buffer, std::int32_t* size), (element, buffer, size)) \
    OUT(49, Codes, AcquireFormContent, PdfBridge::BridgeHandle, (PdfBridge::BridgeHandle element), (element)) \
    OUT(50, Codes, GetFormObject, PdfBridge::PdfObj, (PdfBridge::BridgeHandle element), (element)) \
    OUT(51, Codes, GetContentAttributes, PdfBridge::BridgeContentAttributes, (PdfBridge::BridgeHandle content), (content)) \
    OUT(52, Codes, GetContentElementCount, std::int32_t, (PdfBridge::BridgeHandle content), (content)) \
    OUT(53, Codes, GetContentElement, PdfBridge::BridgeHandle, (PdfBridge::BridgeHandle content, std::int32_t index), (content, index)) \
    OUT(54, Codes, GetPlaceDict, bool, (PdfBridge::BridgeHandle element, PdfBridge::PdfObj* dict, std::int32_t* inlineProperties), (element, dict, inlineProperties)) \
    OUT(55, Codes, GetPlaceTag, const char*, (PdfBridge::BridgeHandle element), (element)) \
    OUT(56, Codes, AcquireContainerContent, PdfBridge::BridgeHandle, (PdfBridge::BridgeHandle element), (element)) \
    OUT(57, Codes, GetContainerDict, bool, (PdfBridge::BridgeHandle element, PdfBridge::PdfObj* dict, std::int32_t* inlineProperties), (element, dict, inlineProperties)) \
    OUT(58, Codes, GetContainerTag, const char*, (PdfBridge::BridgeHandle element), (element)) \
    OUT(59, Codes, GetTextRunCount, std::int32_t, (PdfBridge::BridgeHandle element), (element)) \
    RESERVED(60) \
    OUT(61, Codes, GetTextRunBBox, PdfBridge::FixedRect, (PdfBridge::BridgeHandle element, std::int32_t index, std::int32_t indexKind), (element, index, indexKind)) \
    OUT(62, Codes, GetTextRunFont, PdfBridge::BridgeHandle, (PdfBridge::BridgeHandle element, std::int32_t index, std::int32_t indexKind), (element, index, indexKind)) \
    OUT(63, Codes, GetTextRunTextState, PdfBridge::BridgeTextState, (PdfBridge::BridgeHandle element, std::int32_t index, std::int32_t indexKind), (element, index, indexKind)) \
    OUT(64, Codes, GetTextRunGraphicsState, PdfBridge::BridgeGraphicsState, (PdfBridge::BridgeHandle element, std::int32_t index, std::int32_t indexKind), (element, index, indexKind)) \
    OUT(65, Codes, GetTextRunMatrix, PdfBridge::FixedMatrix, (PdfBridge::BridgeHandle element, std::int32_t index, std::int32_t indexKind), (element, index, indexKind)) \
    OUT(66, Codes, GetTextRunChars, std::int32_t, (PdfBridge::BridgeHandle element, std::int32_t run), (element, run)) \
    OUT(67, Codes, GetTextRunCharCount, std::int32_t, (PdfBridge::BridgeHandle element, std::int32_t run), (element, run)) \
    RESERVED(68) \
    OUT(69, Codes, GetTextRunBytes, std::int32_t, (PdfBridge::BridgeHandle element, std::int32_t charIndex, std::int32_t zero, std::uint8_t* buffer), (element, charIndex, zero, buffer)) \
    OUT(70, Codes, GetFontObject, PdfBridge::PdfObj, (PdfBridge::BridgeHandle font), (font)) \
    OUT(71, Codes, IsCompositeFont, bool, (PdfBridge::BridgeHandle font), (font)) \
    OUT(72, Codes, GetFontAttributes, PdfBridge::BridgeFontAttributes, (PdfBridge::BridgeHandle font), (font)) \
    OUT(73, Codes, FontCodesToUnicode, std::int32_t, (PdfBridge::BridgeHandle font, const std::uint8_t* codes, std::int32_t codeLength, char16_t* buffer, std::int32_t bufferBytes), (font, codes, codeLength, buffer, bufferBytes)) \
    RESERVED(74) \
    RESERVED(75) \
    OUT(76, Codes, GetStructKidCount, std::int32_t, (PdfBridge::PdfObj object), (object)) \
    OUT(77, Codes, GetStructElementObject, PdfBridge::PdfObj, (PdfBridge::PdfObj object), (object)) \
    RESERVED(78) \
    OUT(79, Codes, GetContainerStructElement, PdfBridge::PdfObj, (PdfBridge::PdfObj parent, PdfBridge::BridgeHandle element), (parent, element)) \
    OUT(80, Codes, GetStructParentObject, PdfBridge::PdfObj, (PdfBridge::PdfObj object), (object)) \
    OUT(81, Codes, GetStructKid, std::int32_t, (PdfBridge::PdfObj object, std::int32_t index, PdfBridge::BridgeHandle* element, PdfBridge::PdfObj* reference1, PdfBridge::PdfObj* reference2, std::uint8_t* flag), (object, index, element, reference1, reference2, flag)) \
    OUT(82, Codes, GetRootObject, PdfBridge::PdfObj, (PdfBridge::BridgeHandle store), (store)) \
    OUT(83, Codes, GetObjectType, std::int32_t, (PdfBridge::PdfObj object), (object)) \
    OUT(84, Codes, GetObjectValue1, std::int32_t, (PdfBridge::PdfObj object), (object)) \
    OUT(85, Codes, GetObjectValue2, std::int32_t, (PdfBridge::PdfObj object), (object)) \
    OUT(86, Codes, GetObjectFlag, bool, (PdfBridge::PdfObj object), (object)) \
    OUT(87, Codes, GetObjectHash, std::uint32_t, (PdfBridge::PdfObj object), (object)) \
    OUT(88, Codes, AreObjectsEqual, bool, (PdfBridge::PdfObj first, PdfBridge::PdfObj second), (first, second)) \
    OUT(89, Codes, GetBoolValue, bool, (PdfBridge::PdfObj object), (object)) \
    OUT(90, Codes, GetIntValue, std::int32_t, (PdfBridge::PdfObj object), (object)) \
    OUT(91, Codes, GetFixedValue, PdfBridge::Fixed, (PdfBridge::PdfObj object), (object)) \
    OUT(92, Codes, GetStringFlag, bool, (PdfBridge::PdfObj object), (object)) \
    NOOUT(93, Codes, GetStringBytes, (PdfBridge::PdfObj object, const std::uint8_t** bytes, std::int32_t* length), (object, bytes, length)) \
    OUT(94, Codes, GetNameText, const char*, (PdfBridge::PdfObj object), (object)) \
    OUT(95, Codes, GetDictValue, PdfBridge::PdfObj, (PdfBridge::PdfObj object, const char* key), (object, key)) \
    RESERVED(96) \
    OUT(97, Codes, GetArrayLength, std::int32_t, (PdfBridge::PdfObj object), (object)) \
    OUT(98, Codes, GetArrayItem, PdfBridge::PdfObj, (PdfBridge::PdfObj object, std::int32_t index), (object, index)) \
    OUT(99, Codes, GetStreamDict, PdfBridge::PdfObj, (PdfBridge::PdfObj object), (object)) \
    OUT(100, Codes, GetStreamLength, std::int32_t, (PdfBridge::PdfObj object), (object)) \
    OUT(101, Codes, OpenStream, PdfBridge::BridgeHandle, (PdfBridge::PdfObj object, std::int32_t filterFlags), (object, filterFlags)) \
    NOOUT(102, Codes, CloseStream, (PdfBridge::BridgeHandle stream), (stream)) \
    OUT(103, Codes, ReadStream, std::int32_t, (std::uint8_t* buffer, std::int32_t size, PdfBridge::BridgeHandle stream), (buffer, size, stream)) \
    OUT(104, File, CreateICCSpace, PdfBridge::BridgeHandle, (const std::uint8_t* profile, std::int32_t profileSize), (profile, profileSize)) \
    OUT(105, File, CreateCalRGBSpace, PdfBridge::BridgeHandle, (const double* parameters), (parameters)) \
    OUT(106, File, CreateCalGraySpace, PdfBridge::BridgeHandle, (const double* parameters), (parameters)) \
    OUT(107, File, CreateLabSpace, PdfBridge::BridgeHandle, (const double* parameters), (parameters)) \
    OUT(108, File, GetOutputSpace, PdfBridge::BridgeHandle, (), ()) \
    OUT(109, File, CreateColorConversion, PdfBridge::BridgeHandle, (PdfBridge::BridgeHandle source, PdfBridge::BridgeHandle target), (source, target)) \
    OUT(110, File, GetColorSpaceKind, std::int32_t, (PdfBridge::BridgeHandle space), (space)) \
    NOOUT(111, File, ReleaseColorSpace, (PdfBridge::BridgeHandle space), (space)) \
    OUT(112, File, ConvertColor, std::uint32_t, (PdfBridge::BridgeHandle conversion, const std::uint8_t* components, std::int32_t kind), (conversion, components, kind)) \
    NOOUT(113, File, ReleaseColorConversion, (PdfBridge::BridgeHandle conversion), (conversion))

namespace PdfBridge {

// The bridge: one virtual function per slot, in slot order.
class IPdfLibBridge {
public:
#define PL_BRIDGE_DECLARE_OUT(slot, mapping, name, OutT, params, args) \
    virtual std::int32_t name(PL_BRIDGE_APPEND(OutT* out, params)) = 0;
#define PL_BRIDGE_DECLARE_NOOUT(slot, mapping, name, params, args) \
    virtual std::int32_t name(PL_BRIDGE_UNPAREN params) = 0;
#define PL_BRIDGE_DECLARE_DIRECT(slot, name, RetT, params, args) \
    virtual RetT name(PL_BRIDGE_UNPAREN params) = 0;
#define PL_BRIDGE_DECLARE_RESERVED(slot) virtual std::int32_t Reserved##slot() = 0;
    PL_PDFLIB_BRIDGE_SLOTS(PL_BRIDGE_DECLARE_OUT, PL_BRIDGE_DECLARE_NOOUT,
                           PL_BRIDGE_DECLARE_DIRECT, PL_BRIDGE_DECLARE_RESERVED)
#undef PL_BRIDGE_DECLARE_OUT
#undef PL_BRIDGE_DECLARE_NOOUT
#undef PL_BRIDGE_DECLARE_DIRECT
#undef PL_BRIDGE_DECLARE_RESERVED

protected:
    // Ended by Release, never deleted through this interface.
    ~IPdfLibBridge() = default;
};

namespace detail {
#define PL_BRIDGE_SLOT_NUMBER_OUT(slot, mapping, name, OutT, params, args) slot,
#define PL_BRIDGE_SLOT_NUMBER_NOOUT(slot, mapping, name, params, args) slot,
#define PL_BRIDGE_SLOT_NUMBER_DIRECT(slot, name, RetT, params, args) slot,
#define PL_BRIDGE_SLOT_NUMBER_RESERVED(slot) slot,
inline constexpr int kSlotNumbers[] = {
    PL_PDFLIB_BRIDGE_SLOTS(PL_BRIDGE_SLOT_NUMBER_OUT, PL_BRIDGE_SLOT_NUMBER_NOOUT,
                           PL_BRIDGE_SLOT_NUMBER_DIRECT, PL_BRIDGE_SLOT_NUMBER_RESERVED)};
#undef PL_BRIDGE_SLOT_NUMBER_OUT
#undef PL_BRIDGE_SLOT_NUMBER_NOOUT
#undef PL_BRIDGE_SLOT_NUMBER_DIRECT
#undef PL_BRIDGE_SLOT_NUMBER_RESERVED

constexpr bool SlotsInOrder()
{
    int expected = 0;
    for (int slot : kSlotNumbers) {
        if (slot != expected++)
            return false;
    }
    return true;
}
} // namespace detail

inline constexpr int kSlotCount = static_cast<int>(sizeof detail::kSlotNumbers / sizeof(int));
static_assert(kSlotCount == 114 && detail::SlotsInOrder(),
              "the bridge has slots 0 to 113, listed in order");

} // namespace PdfBridge

// The bridge library's one export.
extern "C" {
using GetPdfLibBridgeFn = PdfBridge::IPdfLibBridge* (*)();
__attribute__((visibility("default"))) PdfBridge::IPdfLibBridge* GetPdfLibBridge();
}
