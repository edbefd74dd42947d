// An element of a page's content.
#pragma once

#include "lxobj/Object.h"

namespace PdfIntake {

class IPDEElement : public virtual LxObj::IObject { };

} // namespace PdfIntake
