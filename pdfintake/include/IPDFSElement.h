// An element of a document's logical structure.
#pragma once

#include "IArray.h"
#include "IPDEElement.h"

#include "lxobj/Object.h"

namespace PdfIntake {

class IPDFObject;
class IPDFDictObject;

class IPDFSElement : public virtual LxObj::IObject {
public:
    // The element's kids, sorted by kind, in the order the file gives them.
    // The arrays live as long as the element; no reference for the caller.
    virtual IArray<IPDFSElement>* GetStructKids() = 0;
    virtual IArray<IPDFObject>* GetObjectKids() = 0;
    virtual IArray<IPDEElement>* GetContentKids() = 0;
    // The element's own dictionary.
    virtual LxObj::CPtr<IPDFDictObject> GetDict() = 0;
};

} // namespace PdfIntake
