// The document an operation of the plug-in works for: its file name is the
// "%0" of every error raised meanwhile.
#pragma once

#include "lxobj/LxObj.h"

#include <cstdint>

namespace PdfIntake {

// Handles of the PDF library bridge, one machine word each.
using ColorSpaceHandle = std::uintptr_t;
using ColorConversionHandle = std::uintptr_t;

class IDocContext : public virtual LxObj::IObject {
public:
    // Name and extension of GetFileName's path, for every implementer.
    virtual LxObj::CUnicodeString GetShortName();
    // The full path as the engine gave it.
    virtual LxObj::CUnicodeString GetFileName() = 0;
    // Counts one more retention of a handle, to be released when the
    // document closes.
    virtual void RetainColorSpace(ColorSpaceHandle space) = 0;
    virtual void RetainColorConversion(ColorConversionHandle conversion) = 0;
    // Stores a colour space under a key (and retains it once); a key stored
    // already is an internal error.
    virtual void RegisterColorSpace(std::uint32_t key, ColorSpaceHandle space) = 0;
    virtual bool FindColorSpace(std::uint32_t key, ColorSpaceHandle& space) = 0;
};

// The process-wide current context (not owned), null between calls.
IDocContext* GetCurrentDocContext();
// The current context's file name; empty when there is none.
LxObj::CUnicodeString GetCurrentFileName();

// Makes a context current for its life and puts the previous one back on
// every exit, normal or by exception.
class CDocContextScope {
public:
    explicit CDocContextScope(IDocContext* context);
    ~CDocContextScope();
    CDocContextScope(const CDocContextScope&) = delete;
    CDocContextScope& operator=(const CDocContextScope&) = delete;

private:
    LxObj::IObject* m_previous;
};

} // namespace PdfIntake
