// An element of a document's logical structure.
#pragma once

#include "lxobj/Object.h"

namespace PdfIntake {

class IPDFSElement : public virtual LxObj::IObject { };

} // namespace PdfIntake
