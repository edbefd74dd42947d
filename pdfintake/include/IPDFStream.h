// A reader over the bytes of a stream object.
#pragma once

#include "lxobj/Object.h"
#include "lxobj/Strings.h"

namespace PdfIntake {

class IPDFStream : public virtual LxObj::IObject {
public:
    // Reads up to `size` bytes into `buffer`; fewer at the end of the data.
    virtual int Read(void* buffer, int size) = 0;
    // The whole rest of the data into `bytes`; their number.
    virtual int ReadAll(LxObj::CByteArray& bytes) = 0;
};

} // namespace PdfIntake
