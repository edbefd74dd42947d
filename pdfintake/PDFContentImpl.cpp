/*
 * Wraps the library's page-content elements as engine objects. A content's constructor asks the
 * object creator for one wrapper per element, and MakeElementWrapper picks the class from the
 * library's element type. Handle-based wrappers keep their handle acquired through
 * CAcquiredHandle, and the methods open a CDocContextScope before calling the bridge, so the
 * library sees the element's document. Forms and containers yield nested contents that are
 * acquired, wrapped and released in one step. Path data arrives as packed little-endian words that
 * ParsePathData decodes, and GetRecommendedResolution walks the nested contents once to pick a
 * rendering resolution from the image resolutions and whether text is present.
 */
#include "PDFContentImpl.h"

#include "APDFLClient.h"
#include "FixedToRationalConversion.h"
#include "IPDFObject.h"
#include "IPDFSElement.h"
#include "ObjCreator.h"
#include "PDEGraphicsState.h"
#include "PDETextImpl.h"
#include "PdfIntakeStatics.h"

#include <cmath>
#include <cstring>

namespace PdfIntake {

using LxObj::CPtr;
using LxObj::rational;

namespace {

using Conv = FixedToRationalConversion;

// Library element types.
enum BridgeElementType : std::int32_t {
    // These are the values GetElementType reports. MakeElementWrapper rejects or skips any type
    // not listed.
    kBridgeText = 1,
    kBridgePath = 2,
    kBridgeImage = 3,
    kBridgeForm = 4,
    kBridgePlace = 10,
    kBridgeContainer = 11,
    kBridgeShading = 15,
};

// Points each path operator takes, by operator code.
constexpr int kPointsOfOperator[] = { 1, 1, 3, 2, 2, 2, 0 };

[[noreturn]] void RaiseMalformed()
{
    LxObj::GenerateCheck(ERR_PDF_UNKNOWN_ERROR, GetCurrentFileName());
}

// Little-endian: the bytes 01 00 00 00 read as 1.
std::uint32_t ReadWord(const std::uint8_t* data)
{
    return static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8
        | static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
}

// The nested content of a form or container: the wrapper of the acquired
// content handle, which is given back in every case (the wrapper acquires
// it for itself).
template<typename Acquire>
CPtr<IPDEContent> NestedContent(IDocContext* context, const PdfBridge::PdfObj& owner, Acquire&& acquire)
{
    // Acquiring first keeps the content alive while the wrapper is built. ReleasingAfter runs the
    // release even when wrapping raises, so every acquire is balanced.
    const PdfBridge::BridgeHandle content = acquire();
    return ReleasingAfter([&] { return g_objCreator.GetContentWrapper(content, context, owner); },
        [&] { g_apdflClient.ReleaseElement(content); });
}

// The properties of a place or container: the dictionary when the library
// answers one.
template<typename Ask> CPtr<IPDFObject> PropertiesDict(IDocContext* context, Ask&& ask)
{
    PdfBridge::PdfObj dict;
    std::int32_t inlineProperties = 0;
    // A false answer from the library means the element has no properties, which gives null.
    if (!ask(&dict, &inlineProperties))
        return nullptr;
    return g_objCreator.GetObjectWrapper(dict, context);
}

LxObj::CString TagText(const char* tag)
{
    // A null tag from the library becomes the empty string, so callers never receive null.
    return LxObj::CString(tag ? tag : "");
}

// The image resolution of one direction: `samples` over the length `dx`,
// `dy` in inches.
rational DirectionResolution(std::int32_t samples, const rational& dx, const rational& dy)
{
    rational distance;
    // Axis-aligned lengths stay exact; only a diagonal goes through doubles.
    if (dx == rational(0)) {
        distance = dy < rational(0) ? -dy : dy;
    } else if (dy == rational(0)) {
        distance = dx < rational(0) ? -dx : dx;
    } else {
        const double x = dx.toDouble();
        const double y = dy.toDouble();
        // Truncated to hundredths of an inch: dx = 3 and dy = 4 give 5.00, that is 500/100.
        const double hundredths = std::trunc(std::sqrt(x * x + y * y) * 100.0);
        // Beyond the terms of a rational the image is far from an inch.
        distance = rational::safeMake(
            static_cast<std::int64_t>(std::min(hundredths, static_cast<double>(rational::kLimit))), 100);
    }
    // Shorter than an inch gives the default resolution, which also rules out dividing by a zero
    // length. Otherwise the result is samples per inch: 300 samples over 4 inches gives 75.
    if (distance.numerator() < distance.denominator())
        return g_defaultResolution;
    return rational::safeMake(
        static_cast<std::int64_t>(samples) * distance.denominator(), distance.numerator());
}

// The walk of the recommended resolution over one content.
class CResolutionWalk {
public:
    // Zero means no image was seen; ChooseResolution then returns the default.
    rational largest { 0 };
    // Starts as "images only". Text or any non-image mark clears it, and text also sets
    // kContentHasText.
    std::uint32_t flags = kContentImagesOnly;

    void Walk(IPDEContent& content, int depth)
    {
        const int size = content.GetSize();
        for (int index = 0; index < size; ++index) {
            IPDEElement* element = content.GetAt(index);
            switch (element->GetType()) {
            case kPDEImage: {
                const rational resolution = Require<IPDEImage>(element).GetResolution();
                // Keeps the largest resolution over every image at every walked depth.
                if (resolution >= largest)
                    largest = resolution;
                break;
            }
            case kPDEText:
                flags = (flags & ~kContentImagesOnly) | kContentHasText;
                break;
            case kPDEForm:
                Descend(Require<IPDEForm>(element).GetContent(), depth);
                break;
            // Places are only marks, so they leave both flags untouched.
            case kPDEPlace:
                break;
            case kPDEContainer:
                Descend(Require<IPDEContainer>(element).GetContent(), depth);
                break;
            default:
                // Paths, shadings and any other kind clear "images only" but add no text flag.
                flags &= ~kContentImagesOnly;
                break;
            }
        }
    }

private:
    template<typename T> static T& Require(IPDEElement* element)
    {
        // If the reported type disagrees with the object's class, this raises bad-object rather
        // than dereferencing null.
        auto* typed = dynamic_cast<T*>(element);
        if (typed == nullptr)
            LxObj::GenerateCheck(ERR_EN_BAD_PDF_OBJECT);
        return *typed;
    }

    void Descend(const CPtr<IPDEContent>& nested, int depth)
    {
        // Deeper levels are left out, so that no file makes the walk
        // endless.
        if (nested && depth + 1 < CPDEContentImpl::kMaxNesting)
            Walk(*nested, depth + 1);
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Handles, uses and the cache.

CClientUseHold::CClientUseHold()
{
    // Each hold counts one use of the bridge, paired with the release in the destructor.
    g_apdflClient.AddUse();
}

CClientUseHold::~CClientUseHold()
{
    try {
        g_apdflClient.ReleaseUse();
    } catch (...) {
        // A destructor raises nothing; the bridge stays loaded.
    }
}

CAcquiredHandle::CAcquiredHandle(PdfBridge::BridgeHandle handle, IDocContext* context)
    : m_handle(handle)
    , m_context(context)
{
    // The acquire is balanced by the release in the destructor, so the handle stays valid for the
    // hold's life.
    g_apdflClient.AcquireElement(m_handle);
}

CAcquiredHandle::~CAcquiredHandle()
{
    // Releases inside the element's own document scope, so the library sees that document even
    // when another one is current.
    CDocContextScope scope(m_context);
    try {
        g_apdflClient.ReleaseElement(m_handle);
    } catch (...) {
        // The handle goes with the document all the same.
    }
}

// m_hold acquires the handle for the wrapper's whole life.
CPDEHandleBase::CPDEHandleBase(
    PdfBridge::BridgeHandle handle, IDocContext* context, const PdfBridge::PdfObj& owner)
    : m_handle(handle)
    , m_context(context)
    , m_owner(owner)
    , m_hold(handle, context)
{
}

void CPDEHandleBase::LeaveCache() noexcept
{
    // Only wrappers the cache recorded through SetCached remove themselves; the others were never
    // in its map.
    if (!m_cached)
        return;
    CDocContextScope scope(m_context.get());
    try {
        g_objCreator.RemoveHandle(m_handle);
    } catch (...) {
        // The one-word maps ask the library nothing: the entry is gone.
    }
}

IPDEElement* MakeElementWrapper(
    PdfBridge::BridgeHandle element, IDocContext* context, const PdfBridge::PdfObj& owner)
{
    const std::int32_t type = g_apdflClient.GetElementType(element);
    switch (type) {
    case kBridgeText:
        return new CPDETextImpl(element, context, owner);
    case kBridgePath:
        return new CPDEPathImpl(element, context, owner);
    case kBridgeImage:
        return new CPDEImageImpl(element, context, owner);
    case kBridgeForm:
        return new CPDEFormImpl(element, context, owner);
    case kBridgePlace:
        return new CPDEPlaceImpl(element, context, owner);
    case kBridgeContainer:
        return new CPDEContainerImpl(element, context, owner);
    case kBridgeShading:
        return new CPDEShadingImpl(element, context, owner);
    case 0: case 6: case 7: case 8: case 9: case 12: case 13: case 14: case 16: case 18: case 19:
    case 20: case 21: case 24:
        // Kinds the library should never hand out as content.
        LX_INTERNAL_ERROR();
        return nullptr;
    // Any unlisted type gives null, and the content constructor leaves such elements out.
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// The element base.

template<typename T> PDFRect CPDEElementImpl<T>::GetBBox()
{
    CDocContextScope scope(Context());
    return Conv::ToRect(g_apdflClient.GetElementBBox(Handle()));
}

template<typename T> PDFMatrix CPDEElementImpl<T>::GetMatrix()
{
    CDocContextScope scope(Context());
    return Conv::ToMatrix(g_apdflClient.GetElementMatrix(Handle()));
}

// The members are defined in this file, so each element interface's instantiation is made here for
// other files to link against.
template class CPDEElementImpl<IPDEImage>;
template class CPDEElementImpl<IPDEShading>;
template class CPDEElementImpl<IPDEPath>;
template class CPDEElementImpl<IPDEForm>;
template class CPDEElementImpl<IPDEPlace>;
template class CPDEElementImpl<IPDEContainer>;
template class CPDEElementImpl<IPDEText>;

// ---------------------------------------------------------------------------
// Images.

PDFImageAttributes CPDEImageImpl::GetAttributes()
{
    CDocContextScope scope(Context());
    const PdfBridge::BridgeImageAttributes bridge = g_apdflClient.GetImageAttributes(Handle());
    PDFImageAttributes attributes;
    // Only the bits in kImageFlagsKept reach the engine; the library's other bits are dropped.
    attributes.flags = bridge.flags & kImageFlagsKept;
    attributes.size = { bridge.width, bridge.height };
    attributes.bitsPerComponent = bridge.bitsPerComponent;
    for (int i = 0; i < 8; ++i)
        attributes.decode[i] = Conv::ToRational(bridge.decode[i]);
    return attributes;
}

int CPDEImageImpl::GetColorFamily()
{
    CDocContextScope scope(Context());
    const std::int32_t family
        = g_apdflClient.GetColorSpaceFamily(g_apdflClient.GetImageColorSpace(Handle()));
    if (family < kDeviceCMYK || family > kUnknownFamily)
        LX_RAISE_INTERNAL_ERROR();
    return family;
}

int CPDEImageImpl::GetComponentCount()
{
    CDocContextScope scope(Context());
    return g_apdflClient.GetColorSpaceComponentCount(g_apdflClient.GetImageColorSpace(Handle()));
}

CPtr<IPDEImage> CPDEImageImpl::GetLinkedImage()
{
    CDocContextScope scope(Context());
    const PdfBridge::BridgeHandle linked = g_apdflClient.GetImageLinkedElement(Handle());
    return g_objCreator.GetImageElement(linked, Context(), Owner());
}

CPtr<IPDFObject> CPDEImageImpl::GetXObject()
{
    CDocContextScope scope(Context());
    // Only XObject images have a PDF object to wrap; any other image gives null.
    if (!g_apdflClient.IsImageXObject(Handle()))
        return nullptr;
    return g_objCreator.GetObjectWrapper(g_apdflClient.GetImageObject(Handle()), Context());
}

rational CPDEImageImpl::GetResolution()
{
    CDocContextScope scope(Context());
    const PDFImageAttributes attributes = GetAttributes();
    return ImageResolution(attributes.size.cx, attributes.size.cy, GetMatrix());
}

rational ImageResolution(std::int32_t width, std::int32_t height, const PDFMatrix& matrix)
{
    // The images of (1/72, 0) and (0, 1/72) less that of the origin: the
    // matrix's linear part over 72, one inch of the image's unit square.
    const rational inch(72);
    // For example, with a = 144, b = c = 0, d = 72 and a 300 x 300 image, the horizontal direction
    // spans 2 inches (150) and the vertical 1 inch (300). The larger, 300, is returned.
    const rational horizontal = DirectionResolution(width, matrix.a / inch, matrix.b / inch);
    const rational vertical = DirectionResolution(height, matrix.c / inch, matrix.d / inch);
    return horizontal > vertical ? horizontal : vertical;
}

// ---------------------------------------------------------------------------
// Paths.

std::uint32_t CPDEPathImpl::GetPaintFlags()
{
    CDocContextScope scope(Context());
    // Only the stroke, fill and even-odd bits are passed on.
    return g_apdflClient.GetPathPaintFlags(Handle()) & (kPaintStroke | kPaintFill | kPaintEvenOdd);
}

CPtr<IPDEGraphicsState> CPDEPathImpl::GetGraphicsState()
{
    CDocContextScope scope(Context());
    // Each call makes a new graphics-state wrapper.
    return CPtr<IPDEGraphicsState>(new CPDEGraphicsState(g_apdflClient.GetPathGraphicsState(Handle())));
}

void CPDEPathImpl::GetSegments(std::vector<PDFPathSegment>& segments, bool transform)
{
    CDocContextScope scope(Context());
    std::int32_t size = 0;
    // The first call, with no buffer, returns the byte count; a negative count means the library
    // failed.
    const std::int32_t count = g_apdflClient.GetPathData(Handle(), nullptr, &size);
    if (count < 0)
        RaiseMalformed();
    std::vector<std::uint8_t> data(static_cast<std::size_t>(count));
    if (count > 0) {
        // Tells the library the buffer's capacity.
        size = count;
        const std::int32_t filled = g_apdflClient.GetPathData(Handle(), data.data(), &size);
        // Never read beyond what the library wrote.
        if (filled < 0 || filled > count)
            RaiseMalformed();
        // Keeps only the bytes actually written, so the parser never sees unwritten zeros.
        data.resize(static_cast<std::size_t>(filled));
    }
    PDFMatrix matrix;
    if (transform)
        matrix = GetMatrix();
    ParsePathData(data.data(), data.size(), transform ? &matrix : nullptr, segments);
}

PDFPoint Transform(const PDFMatrix& m, const PDFPoint& p)
{
    // PDF's row-vector convention: x' = a x + c y + e and y' = b x + d y + f.
    return { m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f };
}

void ParsePathData(const std::uint8_t* data, std::size_t size, const PDFMatrix* transform,
    std::vector<PDFPathSegment>& segments)
{
    std::size_t position = 0;
    const auto next = [&]() {
        // Written as size - position so it cannot overflow; position never passes size, because it
        // advances only after this check.
        if (size - position < 4)
            RaiseMalformed();
        const std::uint32_t word = ReadWord(data + position);
        position += 4;
        return word;
    };
    while (position < size) {
        PDFPathSegment segment;
        const std::uint32_t code = next();
        if (code > kPathClose)
            RaiseMalformed();
        segment.op = static_cast<std::int32_t>(code);
        const int points = kPointsOfOperator[code];
        for (int i = 0; i < points; ++i) {
            const auto x = static_cast<PdfBridge::Fixed>(next());
            const auto y = static_cast<PdfBridge::Fixed>(next());
            segment.points[i] = { Conv::ToRational(x), Conv::ToRational(y) };
        }
        // For example, x, y, width, height = 10, 20, 5, 5 becomes the corners (10, 20) and (15,
        // 25).
        if (code == kPathRect) {
            // Width and height become the opposite corner.
            segment.points[1].x += segment.points[0].x;
            segment.points[1].y += segment.points[0].y;
        }
        // Runs after the rectangle fix, so both corners are mapped as points.
        if (transform) {
            for (int i = 0; i < points; ++i)
                segment.points[i] = Transform(*transform, segment.points[i]);
        }
        segments.push_back(segment);
    }
}

// ---------------------------------------------------------------------------
// Forms.

PdfBridge::BridgeContentAttributes CPDEFormImpl::GetFormAttributes()
{
    CDocContextScope scope(Context());
    // The form content is acquired only to read its attributes, and it is released even when that
    // read raises.
    const PdfBridge::BridgeHandle content = g_apdflClient.AcquireFormContent(Handle());
    return ReleasingAfter([&] { return g_apdflClient.GetContentAttributes(content); },
        [&] { g_apdflClient.ReleaseElement(content); });
}

PDFRect CPDEFormImpl::GetFormBBox()
{
    CDocContextScope scope(Context());
    return Conv::ToRect(GetFormAttributes().bbox);
}

PDFMatrix CPDEFormImpl::GetFormMatrix()
{
    CDocContextScope scope(Context());
    return Conv::ToMatrix(GetFormAttributes().matrix);
}

CPtr<IPDFObject> CPDEFormImpl::GetXObject()
{
    CDocContextScope scope(Context());
    return g_objCreator.GetObjectWrapper(g_apdflClient.GetFormObject(Handle()), Context());
}

CPtr<IPDEContent> CPDEFormImpl::GetContent()
{
    CDocContextScope scope(Context());
    const PdfBridge::PdfObj form = g_apdflClient.GetFormObject(Handle());
    // The form's XObject becomes the owner of its nested content, whereas a container's content
    // keeps the container's own owner.
    return NestedContent(
        Context(), form, [&] { return g_apdflClient.AcquireFormContent(Handle()); });
}

// ---------------------------------------------------------------------------
// Places and containers.

CPtr<IPDFObject> CPDEPlaceImpl::GetDict()
{
    CDocContextScope scope(Context());
    return PropertiesDict(Context(), [&](PdfBridge::PdfObj* dict, std::int32_t* inlineProperties) {
        return g_apdflClient.GetPlaceDict(Handle(), dict, inlineProperties);
    });
}

LxObj::CString CPDEPlaceImpl::GetTag()
{
    CDocContextScope scope(Context());
    return TagText(g_apdflClient.GetPlaceTag(Handle()));
}

CPtr<IPDFObject> CPDEContainerImpl::GetDict()
{
    CDocContextScope scope(Context());
    return PropertiesDict(Context(), [&](PdfBridge::PdfObj* dict, std::int32_t* inlineProperties) {
        return g_apdflClient.GetContainerDict(Handle(), dict, inlineProperties);
    });
}

LxObj::CString CPDEContainerImpl::GetTag()
{
    CDocContextScope scope(Context());
    return TagText(g_apdflClient.GetContainerTag(Handle()));
}

CPtr<IPDFSElement> CPDEContainerImpl::GetStructElement()
{
    CDocContextScope scope(Context());
    const PdfBridge::PdfObj element = g_apdflClient.GetContainerStructElement(Owner(), Handle());
    // A sequence without an identifier, or one the structure does not
    // name, belongs to no element: the library answers the null object.
    if (g_apdflClient.GetObjectType(element) == IPDFNullObject::kType)
        return nullptr;
    return g_objCreator.GetStructElementWrapper(element, Context());
}

CPtr<IPDEContent> CPDEContainerImpl::GetContent()
{
    CDocContextScope scope(Context());
    return NestedContent(
        Context(), Owner(), [&] { return g_apdflClient.AcquireContainerContent(Handle()); });
}

// ---------------------------------------------------------------------------
// Contents.

CPDEContentImpl::CPDEContentImpl(
    PdfBridge::BridgeHandle content, IDocContext* context, const PdfBridge::PdfObj& owner)
    : CPDEHandleBase(content, context, owner)
{
    CDocContextScope scope(context);
    const std::int32_t count = g_apdflClient.GetContentElementCount(content);
    for (std::int32_t index = 0; index < count; ++index) {
        const PdfBridge::BridgeHandle element = g_apdflClient.GetContentElement(content, index);
        // Elements the creator gives no wrapper for are left out, so GetAt's indices count only
        // wrapped elements.
        CPtr<IPDEElement> wrapper = g_objCreator.GetElementWrapper(element, context, owner);
        if (wrapper)
            m_elements.push_back(std::move(wrapper));
    }
}

CPDEContentImpl::~CPDEContentImpl()
{
    m_elements.clear();
    LeaveCache();
}

IPDEElement* CPDEContentImpl::GetAt(int index)
{
    // An index outside the wrapped elements is an internal error.
    if (index < 0 || index >= GetSize())
        LX_RAISE_INTERNAL_ERROR();
    return m_elements[static_cast<std::size_t>(index)].get();
}

PDFResolution CPDEContentImpl::GetRecommendedResolution()
{
    // The walk runs once per content; later calls return the stored answer.
    if (m_computed)
        return m_resolution;
    CDocContextScope scope(Context());
    CResolutionWalk walk;
    walk.Walk(*this, 0);
    m_resolution.resolution = ChooseResolution(walk.largest, walk.flags);
    m_resolution.flags = walk.flags;
    m_computed = true;
    return m_resolution;
}

rational ChooseResolution(const rational& largest, std::uint32_t flags)
{
    const std::int64_t base = (flags & kContentHasText) != 0 ? 300 : 200;
    // With no image, or only zero-resolution images, the default resolution is used.
    if (largest == rational(0))
        return g_defaultResolution;
    // A content of only images renders at exactly its largest image resolution.
    if ((flags & kContentImagesOnly) != 0)
        return largest;
    // Exact comparisons of n/d with fractions of small integers.
    const std::int64_t n = largest.numerator();
    const std::int64_t d = largest.denominator();
    // Below two thirds of the base, the default is used. With text present, a largest value of 150
    // is below 200 and so gives the default.
    if (3 * n < 2 * base * d)
        return g_defaultResolution;
    // From 0.9 of the base up to 2000/3 the image's own resolution is used: with text, 280 passes
    // because it is at least 270.
    if (9 * base * d <= 10 * n && 9 * n <= 6000 * d)
        return largest;
    // Otherwise the result is the base, or the largest capped at 600, whichever is greater: with
    // text, 250 gives 300, and 700 gives 600.
    const rational capped = largest < rational(600) ? largest : rational(600);
    return rational(static_cast<std::int32_t>(base)) > capped ? rational(static_cast<std::int32_t>(base)) : capped;
}

} // namespace PdfIntake
