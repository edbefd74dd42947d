// A PDF document opened by the plug-in, as the engine holds it.
#pragma once

#include "lxobj/Object.h"

namespace PdfIntake {

class IPDFDocument : public virtual LxObj::IObject { };

} // namespace PdfIntake
