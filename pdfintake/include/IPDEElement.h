// The content of a page or form as the engine sees it: a tree of typed
// elements (images, shadings, text, paths, forms, marked points and marked
// sequences) in page space.
#pragma once

#include "IArray.h"
#include "IPDEGraphicsState.h"
#include "PDFGeometry.h"

#include "lxobj/Geometry.h"
#include "lxobj/Object.h"
#include "lxobj/Rational.h"
#include "lxobj/Strings.h"

#include <cstdint>
#include <vector>

namespace PdfIntake {

class IPDFObject;
class IPDFSElement;
class IPDEContent;

// Element types GetType answers.
enum PDEElementType : int {
    kPDEImage = 0,
    kPDEShading = 1,
    kPDEText = 2,
    kPDEPath = 3,
    kPDEForm = 4,
    kPDEPlace = 5,
    kPDEContainer = 6,
};

class IPDEElement : public virtual LxObj::IObject {
public:
    virtual int GetType() = 0;
    virtual PDFRect GetBBox() = 0;
    // From the element's own space to page space.
    virtual PDFMatrix GetMatrix() = 0;
};

class IPDEShading : public IPDEElement { };

// Image flags passed through from the library.
enum PDFImageFlags : std::uint32_t {
    kImageIsMask = 0x01,
    kImageInterpolate = 0x02,
    kImageHasMask = 0x04,
    kImageInline = 0x08,
    kImageFlagsKept = 0x7F,
};

struct PDFImageAttributes {
    std::uint32_t flags = 0;
    // Width and height in samples.
    LxObj::CSize size;
    std::int32_t bitsPerComponent = 0;
    LxObj::rational decode[8];
};

class IPDEImage : public IPDEElement {
public:
    virtual PDFImageAttributes GetAttributes() = 0;
    // The family of the image's colour space (ColorFamily).
    virtual int GetColorFamily() = 0;
    virtual int GetComponentCount() = 0;
    // The image's mask image.
    virtual LxObj::CPtr<IPDEImage> GetLinkedImage() = 0;
    // The image XObject; null for an inline image.
    virtual LxObj::CPtr<IPDFObject> GetXObject() = 0;
    // Samples per inch as placed on the page: the larger of the two
    // directions; a direction placed less than an inch long counts 300.
    virtual LxObj::rational GetResolution() = 0;
};

// Path operators: m, l, c, v, y, re, h.
enum PDFPathOperator : std::int32_t {
    kPathMoveTo = 0,
    kPathLineTo = 1,
    kPathCurveTo = 2,
    kPathCurveToV = 3,
    kPathCurveToY = 4,
    kPathRect = 5,
    kPathClose = 6,
};

// One operator with its points; a rectangle gives its two opposite corners.
// Points beyond the operator's count are zero.
struct PDFPathSegment {
    std::int32_t op = 0;
    PDFPoint points[3];
};

// Paint flags: stroke, fill, even-odd fill.
enum PDFPaintFlags : std::uint32_t {
    kPaintStroke = 0x1,
    kPaintFill = 0x2,
    kPaintEvenOdd = 0x4,
};

class IPDEPath : public IPDEElement {
public:
    virtual std::uint32_t GetPaintFlags() = 0;
    virtual LxObj::CPtr<IPDEGraphicsState> GetGraphicsState() = 0;
    // Appends one segment per operator to `segments` (never cleared), in
    // path space or, with `transform`, in page space.
    virtual void GetSegments(std::vector<PDFPathSegment>& segments, bool transform) = 0;
};

class IPDEForm : public IPDEElement {
public:
    // The form's own /BBox and /Matrix.
    virtual PDFRect GetFormBBox() = 0;
    virtual PDFMatrix GetFormMatrix() = 0;
    virtual LxObj::CPtr<IPDFObject> GetXObject() = 0;
    virtual LxObj::CPtr<IPDEContent> GetContent() = 0;
};

class IPDEPlace : public IPDEElement {
public:
    // The properties dictionary; null when there is none.
    virtual LxObj::CPtr<IPDFObject> GetDict() = 0;
    virtual LxObj::CString GetTag() = 0;
};

class IPDEContainer : public IPDEElement {
public:
    virtual LxObj::CPtr<IPDFObject> GetDict() = 0;
    virtual LxObj::CString GetTag() = 0;
    // The structure element the sequence belongs to; null when it belongs
    // to none.
    virtual LxObj::CPtr<IPDFSElement> GetStructElement() = 0;
    virtual LxObj::CPtr<IPDEContent> GetContent() = 0;
};

// The resolution a content is best rendered at, in dots per inch, and what
// the content holds.
enum PDFContentFlags : std::uint32_t {
    // Nothing but images, places, and forms and sequences of such.
    kContentImagesOnly = 0x1,
    kContentHasText = 0x2,
};
struct PDFResolution {
    LxObj::rational resolution;
    std::uint32_t flags = 0;
};

// The elements of a page, form or marked sequence, in content order.
class IPDEContent : public IArray<IPDEElement> {
public:
    // Computed on the first call, then kept.
    virtual PDFResolution GetRecommendedResolution() = 0;
};

} // namespace PdfIntake
