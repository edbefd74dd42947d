// A name tree of a PDF document.
#pragma once

#include "lxobj/Object.h"
#include "lxobj/Strings.h"

namespace PdfIntake {

class IPDFObject;

class IPDFNameTree : public virtual LxObj::IObject {
public:
    // The value stored under the key's bytes; null when the key is absent.
    virtual LxObj::CPtr<IPDFObject> Lookup(const LxObj::CByteArray& key) = 0;
};

} // namespace PdfIntake
