// The test bridge: see TestBridgeControl.h.
#include "PdfLibBridge.h"
#include "TestBridgeControl.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <fenv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

// Default visibility keeps these functions findable by dlsym even when the library hides its other
// symbols.
#define PL_EXPORT __attribute__((visibility("default")))

namespace {

// The plain answer of a slot: what the slot returns and what it does on entry in place of
// forwarding the call.
struct Answer {
    // The code the slot returns.
    std::int32_t code = 0;
    bool hasValue = false;
    // The value written to the slot's output when hasValue is set. For a direct slot it is the
    // return value.
    std::int64_t value = 0;
    // A rounding mode to set on entry; -1 leaves the current mode alone.
    int rounding = -1;
    int traps = 0;
    // Floating-point exception flags to raise on entry; 0 raises none.
    int flags = 0;
    // The number of bytes to allocate from the heap kept by Initialize on entry; 0 allocates
    // nothing.
    std::size_t allocation = 0;
    // Calls the answer still applies to; -1: every call.
    int remaining = -1;
};

// An answer for the calls with given integer inputs.
struct KeyedAnswer {
    // The leading integer inputs a call must have for this answer to apply; an empty list matches
    // every call.
    std::vector<std::int64_t> inputs;
    std::int32_t code = 0;
    // The bytes written to the slot's output or copied into the caller's buffer.
    std::string bytes;
};

// The test's instructions: process state, so that they outlive the client's
// loading and unloading of this library while the test holds it open.
struct Control {
    // This is read only when a bridge is constructed, so a change applies to bridges made after
    // it.
    bool useReal = true;
    std::map<int, Answer> answers;
    // The keyed answers of each slot, in the order they were added; the newest match wins.
    std::map<int, std::vector<KeyedAnswer>> keyed;
    bool askPassword = false;
    std::int32_t askAttempt = 0;
    std::int32_t askKind = 0;
    // One line per call, holding the slot's name.
    std::string log;
    // Argument notes from the slots that record them.
    std::string details;
    std::string passwordAnswers;
    std::string folders;
    std::string directory;
    // The floating-point state found on entry to the latest call.
    int entryRounding = -1;
    int entryTraps = 0;
    unsigned entryWords[3] = {};
};

// The x87 control and status words and the SSE control and status register.
void ReadFpWords(unsigned* words)
{
    std::uint16_t control = 0;
    std::uint16_t status = 0;
    std::uint32_t mxcsr = 0;
    asm volatile("fnstcw %0" : "=m"(control));
    asm volatile("fnstsw %0" : "=m"(status));
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    words[0] = control;
    words[1] = status;
    words[2] = mxcsr;
}

Control& TheControl()
{
    // The state is one per process and is built on first use, so every bridge object shares it.
    static Control control;
    return control;
}

// Each UTF-16 unit is encoded on its own in 1 to 3 bytes; for example, 0xE9 gives 0xC3 then 0xA9.
std::string Utf8(const char16_t* text)
{
    std::string out;
    for (; *text; ++text) {
        char16_t unit = *text;
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else if (unit < 0x800) {
            out += static_cast<char>(0xC0 | (unit >> 6));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (unit >> 12));
            out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return out;
}

template <typename T>
void WriteValue(T* out, std::int64_t value)
{
    // A null output is left unwritten.
    if (!out)
        return;
    if constexpr (std::is_arithmetic_v<T>)
        *out = static_cast<T>(value);
    else if constexpr (std::is_same_v<T, PdfBridge::PdfObj>)
        *out = PdfBridge::PdfObj { static_cast<std::uint32_t>(value),
            static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32) };
}

template <typename T>
T DirectValue(const Answer* answer)
{
    if constexpr (std::is_void_v<T>) {
        return;
    } else {
        // With no answer, or an answer without a value, the result is a value-initialised T such
        // as 0 or null.
        if (answer && answer->hasValue)
            return static_cast<T>(answer->value);
        return T();
    }
}

// The integer inputs of a call, in order.
template <typename T>
void AddInput(std::vector<std::int64_t>& inputs, const T& value)
{
    // Only integers are kept, so bools, pointers and other types leave no input and do not shift
    // the positions matched.
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>)
        inputs.push_back(static_cast<std::int64_t>(value));
}

template <typename... T>
std::vector<std::int64_t> InputsOf(const T&... values)
{
    std::vector<std::int64_t> inputs;
    (AddInput(inputs, values), ...);
    return inputs;
}

// The latest keyed answer of `slot` that the inputs match, or null.
const KeyedAnswer* FindKeyed(int slot, const std::vector<std::int64_t>& inputs)
{
    auto found = TheControl().keyed.find(slot);
    if (found == TheControl().keyed.end())
        return nullptr;
    // The search runs from the newest answer back. An answer matches when its inputs are a prefix
    // of the call's; for example, {7} matches a call with inputs (7, 3).
    for (auto answer = found->second.rbegin(); answer != found->second.rend(); ++answer) {
        if (answer->inputs.size() <= inputs.size()
            && std::equal(answer->inputs.begin(), answer->inputs.end(), inputs.begin()))
            return &*answer;
    }
    return nullptr;
}

template <typename T>
void WriteBytes(T* out, const std::string& bytes)
{
    if (!out)
        return;
    // A const char* output gets a pointer into the stored answer's string, which stays valid until
    // the control state is reset.
    if constexpr (std::is_same_v<T, const char*>)
        *out = bytes.c_str();
    else if constexpr (std::is_trivially_copyable_v<T>)
        std::memcpy(static_cast<void*>(out), bytes.data(), std::min(sizeof(T), bytes.size()));
}

using namespace PdfBridge;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// Every slot generated: logged, answered by the test or forwarded.
class CForwardingBridge : public IPdfLibBridge {
public:
    CForwardingBridge()
    {
        // If the real library cannot be opened or lacks its entry point, m_real stays null and
        // unanswered slots fail with kUnknownFailure.
        if (TheControl().useReal) {
            m_realLibrary = dlopen(PL_REAL_BRIDGE_FILE, RTLD_NOW | RTLD_LOCAL);
            if (m_realLibrary) {
                auto entry = reinterpret_cast<GetPdfLibBridgeFn>(dlsym(m_realLibrary, "GetPdfLibBridge"));
                m_real = entry ? entry() : nullptr;
            }
        }
    }

// The order is: plain answer, then keyed answer, then the real library. An answer without a value
// returns its code and leaves the output untouched.
#define PL_TEST_SLOT_OUT(slot, mapping, name, OutT, params, args) \
    std::int32_t name(PL_BRIDGE_APPEND(OutT* out, params)) override \
    { \
        if (const Answer* answer = Enter(slot, #name)) { \
            if (answer->hasValue) \
                WriteValue(out, answer->value); \
            return answer->code; \
        } \
        if (const KeyedAnswer* keyed = FindKeyed(slot, InputsOf args)) { \
            WriteBytes(out, keyed->bytes); \
            return keyed->code; \
        } \
        return m_real ? m_real->name(PL_BRIDGE_APPEND(out, args)) : kUnknownFailure; \
    }
#define PL_TEST_SLOT_NOOUT(slot, mapping, name, params, args) \
    std::int32_t name(PL_BRIDGE_UNPAREN params) override \
    { \
        if (const Answer* answer = Enter(slot, #name)) \
            return answer->code; \
        return m_real ? m_real->name(PL_BRIDGE_UNPAREN args) : kUnknownFailure; \
    }
// A direct slot returns a value rather than a code, so with no answer and no real library it
// returns the default value.
#define PL_TEST_SLOT_DIRECT(slot, name, RetT, params, args) \
    RetT name(PL_BRIDGE_UNPAREN params) override \
    { \
        const Answer* answer = Enter(slot, #name); \
        if (answer || !m_real) \
            return DirectValue<RetT>(answer); \
        return m_real->name(PL_BRIDGE_UNPAREN args); \
    }
#define PL_TEST_SLOT_RESERVED(slot) \
    std::int32_t Reserved##slot() override \
    { \
        if (const Answer* answer = Enter(slot, "Reserved" #slot)) \
            return answer->code; \
        return m_real ? m_real->Reserved##slot() : kUnknownFailure; \
    }
    PL_PDFLIB_BRIDGE_SLOTS(PL_TEST_SLOT_OUT, PL_TEST_SLOT_NOOUT, PL_TEST_SLOT_DIRECT, PL_TEST_SLOT_RESERVED)
#undef PL_TEST_SLOT_OUT
#undef PL_TEST_SLOT_NOOUT
#undef PL_TEST_SLOT_DIRECT
#undef PL_TEST_SLOT_RESERVED

protected:
    // Logs the call, notes the floating-point state found, and applies the
    // test's answer for the slot, if any.
    const Answer* Enter(int slot, const char* name)
    {
        // The call is logged and the entry state recorded before the answer changes anything, so
        // the entry values show what the caller left.
        Control& control = TheControl();
        control.log += name;
        control.log += '\n';
        control.entryRounding = fegetround();
        control.entryTraps = fegetexcept();
        ReadFpWords(control.entryWords);
        auto found = control.answers.find(slot);
        Answer* answer = found == control.answers.end() ? nullptr : &found->second;
        // An answer whose count is used up counts as no answer, and the call goes on to keyed
        // answers or the real library.
        if (answer && answer->remaining == 0)
            answer = nullptr;
        if (answer) {
            // Only a positive count is decremented, so -1 keeps applying.
            if (answer->remaining > 0)
                --answer->remaining;
            if (answer->rounding >= 0)
                fesetround(answer->rounding);
            if (answer->traps)
                feenableexcept(answer->traps);
            if (answer->flags)
                feraiseexcept(answer->flags);
            // The allocation is skipped until Initialize has stored a heap.
            if (answer->allocation && m_heap)
                m_heap->Alloc(answer->allocation);
        }
        return answer;
    }

    ~CForwardingBridge()
    {
        if (m_realLibrary)
            dlclose(m_realLibrary);
    }

    // The handle of the real library, closed in the destructor.
    void* m_realLibrary = nullptr;
    IPdfLibBridge* m_real = nullptr;
    // The heap received by Initialize and used for answered allocations.
    LxObj::IMemoryManager* m_heap = nullptr;
};
#pragma GCC diagnostic pop

// A keyed answer of a buffer slot, logged as a call, unless the slot has a
// plain answer.
const KeyedAnswer* KeyedBytes(int slot, const char* name, const std::vector<std::int64_t>& inputs)
{
    // A plain answer takes precedence. Returning null lets the generic slot apply it and log the
    // call.
    if (TheControl().answers.count(slot) != 0)
        return nullptr;
    const KeyedAnswer* keyed = FindKeyed(slot, inputs);
    // Only a keyed hit is logged here, because the generic slot logs the other cases itself.
    if (keyed) {
        TheControl().log += name;
        TheControl().log += '\n';
    }
    return keyed;
}

// The byte count, and the bytes when there is a buffer (at most `room`
// of them unless it is negative).
std::int32_t AnswerBuffer(
    const KeyedAnswer& keyed, std::uint8_t* buffer, std::int32_t room, std::int32_t* out)
{
    // The caller's buffer receives min(room, count) bytes, or all of them when room is negative,
    // while the output always gets the full count. For example, 10 bytes with room 4 copy 4 and
    // report 10.
    const auto count = static_cast<std::int32_t>(keyed.bytes.size());
    if (buffer)
        std::memcpy(buffer, keyed.bytes.data(),
            static_cast<std::size_t>(room < 0 ? count : std::min(room, count)));
    if (out)
        *out = count;
    return keyed.code;
}

// "<path> <permission bits in octal>", "-" for a file that is not there.
std::string FileAndMode(const char* path)
{
    // For example, a file with permission bits 0600 gives "<path> 600".
    if (!path)
        return "(null) -";
    struct stat status {};
    if (stat(path, &status) != 0)
        return std::string(path) + " -";
    char mode[16];
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(status.st_mode & 07777));
    return std::string(path) + ' ' + mode;
}

// Four slots do more than the generic answer: Initialize records what it
// received and keeps the heap, Release ends this object, OpenDocument may
// ask for a password and notes its files, FixedToRational writes its two
// outputs. Four more note their arguments in the details.
class CTestBridge final : public CForwardingBridge {
public:
    std::int32_t LookupNameTree(PdfObj tree, const std::uint8_t* key, std::int32_t keyLength,
        PdfObj* found, bool* out) override
    {
        std::string& details = TheControl().details;
        details += "LookupNameTree ";
        // A null key is noted as "null". Otherwise the first keyLength bytes are noted, and a
        // length of zero or less notes no bytes.
        details += key ? std::string(reinterpret_cast<const char*>(key),
                       static_cast<std::size_t>(keyLength > 0 ? keyLength : 0))
                       : std::string("null");
        details += ' ' + std::to_string(keyLength) + '\n';
        return CForwardingBridge::LookupNameTree(tree, key, keyLength, found, out);
    }
    std::int32_t ReadStream(
        std::uint8_t* buffer, std::int32_t size, BridgeHandle stream, std::int32_t* out) override
    {
        // The note is made after forwarding so that it can show the count read, or "code N" for a
        // failed read.
        const std::int32_t code = CForwardingBridge::ReadStream(buffer, size, stream, out);
        TheControl().details += "ReadStream " + std::to_string(size) + " -> "
            + (code == kOk && out ? std::to_string(*out) : "code " + std::to_string(code)) + '\n';
        return code;
    }
    std::int32_t CreateCalGraySpace(const double* parameters, BridgeHandle* out) override
    {
        std::string& details = TheControl().details;
        details += "CreateCalGraySpace";
        // All seven parameters are noted, each with %g.
        for (int index = 0; parameters && index < 7; ++index) {
            char number[32];
            std::snprintf(number, sizeof number, " %g", parameters[index]);
            details += number;
        }
        details += '\n';
        return CForwardingBridge::CreateCalGraySpace(parameters, out);
    }
    std::int32_t ConvertColor(BridgeHandle conversion, const std::uint8_t* components,
        std::int32_t kind, std::uint32_t* out) override
    {
        // The number of component bytes noted for kinds 0 to 4. A kind outside that range notes
        // only the kind.
        static constexpr int kBytesOfKind[] = {1, 3, 4, 3, 0};
        std::string& details = TheControl().details;
        details += "ConvertColor " + std::to_string(kind);
        for (int index = 0; components && kind >= 0 && kind <= 4 && index < kBytesOfKind[kind];
             ++index)
            details += ' ' + std::to_string(components[index]);
        details += '\n';
        return CForwardingBridge::ConvertColor(conversion, components, kind, out);
    }

    // Keyed answers of the two slots that fill a caller's buffer.
    std::int32_t GetPathData(
        BridgeHandle element, std::uint8_t* buffer, std::int32_t* size, std::int32_t* out) override
    {
        // Slot 48 is keyed on the element, and at most *size bytes are copied, or none when size
        // is null.
        if (const KeyedAnswer* keyed = KeyedBytes(48, "GetPathData", InputsOf(element)))
            return AnswerBuffer(*keyed, buffer, size ? *size : 0, out);
        return CForwardingBridge::GetPathData(element, buffer, size, out);
    }
    std::int32_t GetTextRunBytes(BridgeHandle element, std::int32_t charIndex, std::int32_t zero,
        std::uint8_t* buffer, std::int32_t* out) override
    {
        // Slot 69 is keyed on the element and the character index, and its copy is unlimited.
        if (const KeyedAnswer* keyed
            = KeyedBytes(69, "GetTextRunBytes", InputsOf(element, charIndex)))
            return AnswerBuffer(*keyed, buffer, -1, out);
        return CForwardingBridge::GetTextRunBytes(element, charIndex, zero, buffer, out);
    }

    std::int32_t Initialize(FolderList folders, LxObj::IMemoryManager* heap) override;
    void Release() override;
    std::int32_t OpenDocument(const char* path, IPasswordCallback* passwords,
                              const char* tempPath, BridgeHandle* out) override;
    std::int32_t FixedToRational(
        Fixed value, std::int32_t* numerator, std::int32_t* denominator) override;
};

// An answered value is the numerator in its low and the denominator in its
// high 32 bits.
std::int32_t CTestBridge::FixedToRational(
    Fixed value, std::int32_t* numerator, std::int32_t* denominator)
{
    // For example, the value (3 << 32) | 1 gives numerator 1 and denominator 3. Without a value,
    // or with a null pointer, both outputs are left unchanged.
    const Answer* answer = Enter(6, "FixedToRational");
    if (!answer)
        return m_real ? m_real->FixedToRational(value, numerator, denominator) : kUnknownFailure;
    if (answer->hasValue && numerator && denominator) {
        *numerator = static_cast<std::int32_t>(answer->value);
        *denominator = static_cast<std::int32_t>(static_cast<std::uint64_t>(answer->value) >> 32);
    }
    return answer->code;
}

std::int32_t CTestBridge::Initialize(FolderList folders, LxObj::IMemoryManager* heap)
{
    Control& control = TheControl();
    // The folders are recorded even when the call is answered. A null list records nothing, and
    // the list ends at its first null entry.
    control.folders.clear();
    for (FolderList folder = folders; folder && *folder; ++folder)
        control.folders += Utf8(*folder) + '\n';
    char directory[4096] = {};
    // The working directory becomes empty if getcwd fails.
    control.directory = getcwd(directory, sizeof directory) ? directory : "";
    // Allocations answered on this very call already come from the heap.
    m_heap = heap;
    if (const Answer* answer = Enter(0, "Initialize"))
        return answer->code;
    // With no real library, Initialize still succeeds.
    return m_real ? m_real->Initialize(folders, heap) : kOk;
}

void CTestBridge::Release()
{
    // The call is logged before the object deletes itself, so the object must not be used after
    // Release.
    Enter(1, "Release");
    if (m_real)
        m_real->Release();
    delete this;
}

std::int32_t CTestBridge::OpenDocument(const char* path, IPasswordCallback* passwords,
                                       const char* tempPath, BridgeHandle* out)
{
    const Answer* answer = Enter(8, "OpenDocument");
    Control& details = TheControl();
    // Both paths are noted even when the call is answered; a missing temp file shows as "-".
    details.details += "OpenDocument " + FileAndMode(path) + ' ' + FileAndMode(tempPath) + '\n';
    if (!answer)
        return m_real ? m_real->OpenDocument(path, passwords, tempPath, out) : kUnknownFailure;
    Control& control = TheControl();
    // The password is asked for only on the answered path, and only when the test has asked for it
    // and the caller gave a callback.
    if (control.askPassword && passwords) {
        const char* given = passwords->GetPassword(control.askAttempt, control.askKind);
        control.passwordAnswers += given ? given : "(null)";
        control.passwordAnswers += '\n';
    }
    if (answer->hasValue && out)
        *out = static_cast<BridgeHandle>(answer->value);
    return answer->code;
}

Answer& AnswerOf(int slot)
{
    return TheControl().answers[slot];
}

} // namespace

extern "C" {

PL_EXPORT PdfBridge::IPdfLibBridge* GetPdfLibBridge()
{
    // Each call makes a new object, which Release deletes.
    return new CTestBridge();
}

PL_EXPORT void TestBridge_Reset()
{
    // Every instruction and record goes back to its default, including the use of the real bridge.
    TheControl() = Control();
}

PL_EXPORT void TestBridge_UseRealBridge(bool use)
{
    TheControl().useReal = use;
}

PL_EXPORT void TestBridge_AnswerCode(int slot, std::int32_t code)
{
    AnswerOf(slot).code = code;
}

PL_EXPORT void TestBridge_AnswerValue(int slot, std::int64_t value)
{
    // Setting a value also creates the slot's answer, whose code is still 0 unless set.
    AnswerOf(slot).hasValue = true;
    AnswerOf(slot).value = value;
}

PL_EXPORT void TestBridge_AnswerKeyed(int slot, const std::int64_t* inputs, int inputCount,
    std::int32_t code, const void* bytes, std::size_t size)
{
    KeyedAnswer answer;
    // A negative count is treated as no inputs, so the answer matches every call of the slot.
    answer.inputs.assign(inputs, inputs + (inputCount > 0 ? inputCount : 0));
    answer.code = code;
    answer.bytes.assign(static_cast<const char*>(bytes), size);
    TheControl().keyed[slot].push_back(std::move(answer));
}

PL_EXPORT void TestBridge_AnswerFpMode(int slot, int rounding, int traps)
{
    AnswerOf(slot).rounding = rounding;
    AnswerOf(slot).traps = traps;
}

PL_EXPORT void TestBridge_AnswerFpFlags(int slot, int flags)
{
    AnswerOf(slot).flags = flags;
}

PL_EXPORT void TestBridge_AnswerTimes(int slot, int times)
{
    // After `times` calls the answer stops applying; -1 restores it for every call.
    AnswerOf(slot).remaining = times;
}

PL_EXPORT void TestBridge_AnswerAllocation(int slot, std::size_t bytes)
{
    AnswerOf(slot).allocation = bytes;
}

PL_EXPORT void TestBridge_AnswerAskPassword(std::int32_t attempt, std::int32_t kind)
{
    // This creates a plain OpenDocument answer, so that the answered path, which asks for the
    // password, runs.
    AnswerOf(8);
    TheControl().askPassword = true;
    TheControl().askAttempt = attempt;
    TheControl().askKind = kind;
}

PL_EXPORT const char* TestBridge_Log()
{
    // The returned text stays valid only until the state next changes.
    return TheControl().log.c_str();
}

PL_EXPORT const char* TestBridge_Details()
{
    return TheControl().details.c_str();
}

PL_EXPORT const char* TestBridge_PasswordAnswers()
{
    return TheControl().passwordAnswers.c_str();
}

PL_EXPORT const char* TestBridge_InitializeFolders()
{
    return TheControl().folders.c_str();
}

PL_EXPORT const char* TestBridge_InitializeDirectory()
{
    return TheControl().directory.c_str();
}

PL_EXPORT int TestBridge_EntryRounding()
{
    return TheControl().entryRounding;
}

PL_EXPORT int TestBridge_EntryTraps()
{
    return TheControl().entryTraps;
}

PL_EXPORT void TestBridge_EntryFpWords(unsigned* words)
{
    // `words` must have room for three values.
    std::copy_n(TheControl().entryWords, 3, words);
}
}
