// A name tree of a PDF document.
#pragma once

#include "lxobj/Object.h"

namespace PdfIntake {

class IPDFNameTree : public virtual LxObj::IObject { };

} // namespace PdfIntake
