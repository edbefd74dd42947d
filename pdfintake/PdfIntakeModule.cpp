// The plug-in module: its start and end and its static objects, all in this
// one file so that they are built in the order written here and destroyed in
// the reverse order.
//
//   early attach      the module handle, then the object library's static part
//   static objects    1 to 19 below
//   attach            RegisterModule, the end of the static part, its flag
//   detach            (destroying the attach object) a static part for the
//                     unregistration and the static destruction that
//                     follows, closed by the early-attach object at last

#include "APDFLClient.h"
#include "ObjCreator.h"
#include "PdfIntakeImpl.h"
#include "PdfIntakeStatics.h"

#include <typeinfo>

// The object library's marker: a loader takes only modules that export it.
// It is the one symbol this module exports.
extern "C" {
__attribute__((visibility("default"))) int __LxObjUsed = 0;
}

namespace PdfIntake {

namespace {

// Recorded at early attach; the main program's is taken when none was.
LxObj::ModuleHandle g_moduleHandle = nullptr;

void RecordModuleHandle(LxObj::ModuleHandle module)
{
    if (g_moduleHandle != nullptr && g_moduleHandle != module) {
        LX_INTERNAL_ERROR();
        return;
    }
    g_moduleHandle = module;
}

// First module callback: the plug-in has nothing to do there.
void ModuleFirstCallback()
{
}

// Second module callback: gives back what the plug-in holds loaded, the PDF
// library bridge.
void ModuleReleaseCallback()
{
    g_apdflClient.Unload();
}

class CModuleEarlyAttach {
public:
    CModuleEarlyAttach()
    {
        LxObj::ModuleHandle module = LxObj::GetModuleHandleOf(&__LxObjUsed);
        RecordModuleHandle(module != nullptr ? module : LxObj::GetMainModuleHandle());
        LxObj::BeginStaticPart();
    }
    // Runs after the last static object is gone.
    ~CModuleEarlyAttach() { LxObj::EndStaticPart(); }
};

// Registers the creatable object while it lives.
class CCreatableRegistration {
public:
    CCreatableRegistration()
    {
        try {
            LxObj::RegisterCreateObjectFunction(&CreatePdfIntake, typeid(CPdfIntakeImpl),
                LxObj::CUnicodeString(u"PdfIntake.PdfIntake"));
            m_registered = true;
        } catch (const LxObj::CException& e) {
            LxObj::StaticPartFailed(e);
        }
    }
    ~CCreatableRegistration()
    {
        if (!m_registered)
            return;
        try {
            LxObj::UnregisterCreateObjectFunction(typeid(CPdfIntakeImpl));
        } catch (const LxObj::CException& e) {
            LxObj::StaticPartFailed(e);
        }
    }

private:
    bool m_registered = false;
};

// Makes the module one of the object library's resource modules while it
// lives.
class CResourceModuleRegistration {
public:
    CResourceModuleRegistration()
    {
        try {
            m_module = GetModuleHandle();
            LxObj::AddResourceModule(m_module);
        } catch (const LxObj::CException& e) {
            m_module = nullptr;
            LxObj::StaticPartFailed(e);
        }
    }
    ~CResourceModuleRegistration()
    {
        if (m_module == nullptr)
            return;
        try {
            LxObj::RemoveResourceModule(m_module);
        } catch (const LxObj::CException& e) {
            LxObj::StaticPartFailed(e);
        }
    }

private:
    LxObj::ModuleHandle m_module = nullptr;
};

// The plug-in is built for one version of the object library.
class CVersionCheck {
public:
    CVersionCheck()
    {
        if (LxObj::GetLxObjectsVersion() != LxObj::kLxObjectsVersion)
            LX_INTERNAL_ERROR();
    }
};

// Attach when built, detach when destroyed. A failed attach leaves the error
// flag set, and the loader refuses the module.
class CModuleAttach {
public:
    CModuleAttach()
    {
        try {
            LxObj::RegisterModule(GetModuleHandle(), &ModuleFirstCallback, &ModuleReleaseCallback);
            m_registered = true;
        } catch (const LxObj::CException& e) {
            LxObj::StaticPartFailed(e);
        }
        LxObj::EndStaticPart();
    }
    ~CModuleAttach()
    {
        LxObj::BeginStaticPart();
        if (!m_registered)
            return;
        try {
            LxObj::UnregisterModule(GetModuleHandle());
        } catch (const LxObj::CException& e) {
            LxObj::Warning(e);
        }
    }

private:
    bool m_registered = false;
};

} // namespace

// Early attach, before any static object.
static const CModuleEarlyAttach g_earlyAttach;

// Static objects 1 to 19, in this order.
const LxObj::CError ERR_PDF_INVALID_COMPACT_FONT_FILE(u"ERR_PDF_INVALID_COMPACT_FONT_FILE", 0); // 1
APDFLClient g_apdflClient;                                                                       // 2
CBridgeFpState g_bridgeFpState;                                                                  // 3
const LxObj::CError ERR_PDFINTAKE_NO_APDFL(u"ERR_PDFINTAKE_NO_APDFL", 0); // 4
const LxObj::CUnicodeString g_sharedFolderKey(u"APDFLResources"); // 5
ObjCreator g_objCreator; // 6
constinit const CLigatureTable g_ligatures; // 7
const LxObj::rational g_defaultResolution(300); // 8
const LxObj::CError ERR_PDF2BMP_CANNOT_INIT_APDFL(u"ERR_PDF2BMP_CANNOT_INIT_APDFL", 0); // 9
const LxObj::CError ERR_PDF_INVALID_PDF_FILE(u"ERR_PDF_INVALID_PDF_FILE", 1); // 10
const LxObj::CError ERR_PDF_ENCRYPTED(u"ERR_PDF_ENCRYPTED", 1); // 11
const LxObj::CError ERR_PDF_OPERATION_NOT_PERMITTED(u"ERR_PDF_OPERATION_NOT_PERMITTED", 1); // 12
const LxObj::CError ERR_PDF_UNKNOWN_ERROR(u"ERR_PDF_UNKNOWN_ERROR", 1); // 13
const LxObj::CError ERR_EN_BAD_PDF_OBJECT(u"ERR_EN_BAD_PDF_OBJECT", 0); // 14
const LxObj::CError ERR_PDF_TOO_BIG_IMAGE(u"ERR_PDF_TOO_BIG_IMAGE", 1); // 15
static const CCreatableRegistration g_creatable; // 16
constinit const CPdfWhiteSpace g_pdfWhiteSpace; // 17
static const CResourceModuleRegistration g_resourceModule; // 18
static const CVersionCheck g_versionCheck; // 19

// Attach, after the last static object.
static const CModuleAttach g_attach;

LxObj::ModuleHandle GetModuleHandle()
{
    if (g_moduleHandle == nullptr) {
        g_moduleHandle = LxObj::GetMainModuleHandle();
        if (g_moduleHandle == nullptr)
            LX_RAISE_INTERNAL_ERROR();
    }
    return g_moduleHandle;
}

LxObj::CUnicodeString GetPluginFolder()
{
    return LxObj::FileSystem::GetDrivePath(LxObj::GetModuleFileName(GetModuleHandle()));
}

const char16_t* CLigatureTable::Find(char16_t c) const
{
    for (const Entry& entry : m_entries) {
        if (entry.ligature == c)
            return entry.letters;
    }
    return nullptr;
}

} // namespace PdfIntake
