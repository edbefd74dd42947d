// A page rendered at one resolution, presented as bitmap files.
#pragma once

#include "lxobj/File.h"
#include "lxobj/Geometry.h"
#include "lxobj/Object.h"

#include <memory>

namespace PdfIntake {

class IPDFImageFileCreator : public virtual LxObj::IObject {
public:
    // A new read-only bitmap file of the page; the caller owns it.
    virtual std::unique_ptr<LxObj::CBaseFile> CreateFile() = 0;
    // Width and height of the page in pixels.
    virtual LxObj::CSize GetImageSize() = 0;
};

} // namespace PdfIntake
