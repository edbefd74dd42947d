// A reader over the bytes of a stream object.
#pragma once

#include "lxobj/Object.h"

namespace PdfIntake {

class IPDFStream : public virtual LxObj::IObject { };

} // namespace PdfIntake
