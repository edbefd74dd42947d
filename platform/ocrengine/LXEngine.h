// The face of the OCR engine Kestrom8/libLXEngine.so: its two exports and
// the binary layout of the objects they hand out.
//
// Objects are COM-style: the first word of an object points to its method
// table; entries 0..2 are QueryInterface, AddRef and Release, entries 3..6
// the four dispatch entries (never called here). Every method takes the
// object as its first argument and returns a status (LX_S_OK, or a failure
// with the high bit set). Callers reach a method by its entry number through
// LXMethod; the numbered entries each object answers are listed below.
//
// Wide strings crossing the boundary are LXBSTR: UTF-16, zero-terminated,
// with their length in bytes in the 32-bit word before the first unit. The
// side that receives one owns it and frees it with LXFreeString; both sides
// allocate with the C library's heap, which the whole process shares.
//
// After a failing status, any object of the engine answers QueryInterface
// for LX_IID_ErrorInfo with an object describing the last failure on the
// calling thread (entry 5 yields its text).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

extern "C" {

typedef std::int32_t LXSTATUS;
typedef char16_t* LXBSTR;

struct LXGUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

// An engine object: its first word points to the method table.
struct LXObject {
    void* const* Methods;
};

#define LXENGINE_EXPORT __attribute__((visibility("default")))

// Yields the engine object (with one reference for the caller) in *engine.
// interfaceVersion must be LX_INTERFACE_VERSION.
typedef LXSTATUS (*LXGetEngineObjectFn)(std::uint32_t interfaceVersion, LXObject** engine);
// Frees what the engine holds (its recognisers). Objects handed out before
// must not be used afterwards.
typedef LXSTATUS (*LXDeinitializeEngineFn)();

LXENGINE_EXPORT LXSTATUS GetEngineObject(std::uint32_t interfaceVersion, LXObject** engine);
LXENGINE_EXPORT LXSTATUS DeinitializeEngine();

} // extern "C"

namespace lxengine {

inline constexpr std::uint32_t LX_INTERFACE_VERSION = 1;
inline constexpr const char* LibraryFileName = "libLXEngine.so";

inline constexpr LXSTATUS LX_S_OK = 0;
inline constexpr LXSTATUS LX_S_FALSE = 1;
inline constexpr LXSTATUS LX_E_NOTIMPL = static_cast<LXSTATUS>(0x80004001u);
inline constexpr LXSTATUS LX_E_NOINTERFACE = static_cast<LXSTATUS>(0x80004002u);
inline constexpr LXSTATUS LX_E_POINTER = static_cast<LXSTATUS>(0x80004003u);
inline constexpr LXSTATUS LX_E_FAIL = static_cast<LXSTATUS>(0x80004005u);
inline constexpr LXSTATUS LX_E_OUTOFMEMORY = static_cast<LXSTATUS>(0x8007000Eu);
inline constexpr LXSTATUS LX_E_INVALIDARG = static_cast<LXSTATUS>(0x80070057u);

inline bool Failed(LXSTATUS status) { return status < 0; }

// The error-information object: {1CF2B120-547D-101B-8E65-08002B2BD119}.
inline constexpr LXGUID LX_IID_ErrorInfo{0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline bool SameGuid(const LXGUID& a, const LXGUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Method table entries.
namespace slot {
inline constexpr int QueryInterface = 0; // (iid, out object)
inline constexpr int AddRef = 1;
inline constexpr int Release = 2;
// engine
inline constexpr int EngineCreatePageProcessingParams = 22; // (out object)
inline constexpr int EngineRecognizeImageFile = 70;         // (file, parameters, reserved, out result)
// page-processing parameters
inline constexpr int ParamsRecognizerParams = 12; // (out object)
// recognizer parameters
inline constexpr int RecognizerSetLanguages = 43; // (comma-separated language names)
// recognition result
inline constexpr int ResultPlainText = 8;     // (out LXBSTR)
inline constexpr int ResultCharCount = 9;     // (out int32)
inline constexpr int ResultCharPosition = 10; // (1-based index, out int32 pixels)
// error information
inline constexpr int ErrorDescription = 5; // (out LXBSTR)
} // namespace slot

using QueryInterfaceFn = LXSTATUS (*)(LXObject*, const LXGUID*, LXObject**);
using RefCountFn = std::uint32_t (*)(LXObject*);
using GetObjectFn = LXSTATUS (*)(LXObject*, LXObject**);
using SetStringFn = LXSTATUS (*)(LXObject*, const char16_t*);
using RecognizeImageFileFn = LXSTATUS (*)(LXObject*, const char16_t*, LXObject*, LXObject*, LXObject**);
using GetStringFn = LXSTATUS (*)(LXObject*, LXBSTR*);
using GetInt32Fn = LXSTATUS (*)(LXObject*, std::int32_t*);
using GetIndexedInt32Fn = LXSTATUS (*)(LXObject*, std::int32_t, std::int32_t*);

// The method at `entry` of the object's table, as the function type Fn.
template <class Fn>
Fn LXMethod(LXObject* object, int entry)
{
    return reinterpret_cast<Fn>(object->Methods[entry]);
}

// Strings: allocation, freeing and length.
inline LXBSTR LXAllocString(std::u16string_view text)
{
    const std::size_t bytes = text.size() * sizeof(char16_t);
    if (bytes > 0x7FFFFFF0u)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(char16_t)));
    if (!block)
        return nullptr;
    const auto length = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &length, sizeof length);
    auto* units = reinterpret_cast<char16_t*>(block + sizeof(std::uint32_t));
    if (bytes)
        std::memcpy(units, text.data(), bytes);
    units[text.size()] = u'\0';
    return units;
}
inline void LXFreeString(LXBSTR text)
{
    if (text)
        std::free(reinterpret_cast<unsigned char*>(text) - sizeof(std::uint32_t));
}
inline std::size_t LXStringLength(const char16_t* text)
{
    if (!text)
        return 0;
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(text) - sizeof(std::uint32_t), sizeof bytes);
    return bytes / sizeof(char16_t);
}

} // namespace lxengine
