#include "DocContext.h"

namespace PdfIntake {

LxObj::CUnicodeString IDocContext::GetShortName()
{
    return LxObj::FileSystem::GetNameExt(GetFileName());
}

IDocContext* GetCurrentDocContext()
{
    // The slot is the object library's, so that every copy of the plug-in in
    // the process shares one current context.
    return dynamic_cast<IDocContext*>(LxObj::GetCurrentContextObject());
}

LxObj::CUnicodeString GetCurrentFileName()
{
    IDocContext* context = GetCurrentDocContext();
    return context != nullptr ? context->GetFileName() : LxObj::CUnicodeString();
}

CDocContextScope::CDocContextScope(IDocContext* context)
    : m_previous(LxObj::GetCurrentContextObject())
{
    LxObj::SetCurrentContextObject(context);
}

CDocContextScope::~CDocContextScope()
{
    LxObj::SetCurrentContextObject(m_previous);
}

} // namespace PdfIntake
