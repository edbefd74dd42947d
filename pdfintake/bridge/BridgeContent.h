// Page content as the bridge hands it out: a tree of contents and elements
// per acquired page, built at once by the content interpreter, with one
// handle per content, element and colour space.
//
// What the content operations deliver (fixed = 16.16, all geometry in the
// page's default user space unless said otherwise):
//
//  23 AcquirePageContent(page): the content of a page handle of slot 14,
//     read whole (forms and marked sequences included) when first acquired;
//     acquiring it again while its tree lives gives the same handle. 24
//     ReleasePageContent(page) gives one acquisition back (code 2 when none
//     is left, 10 when the page has no live content).
//  33 AcquireElement / 34 ReleaseElement: count one use of an element or a
//     content handle. A page's tree (its content, every nested content and
//     every element in it) lives while its page content is acquired or any
//     of its handles is; then every handle of the tree is forgotten.
//     Releasing a handle more often than it was acquired: code 2.
//  35 GetElementType: 1 text, 2 path, 3 image, 4 form, 10 place (MP, DP),
//     11 container (BMC, BDC..EMC), 15 shading (sh).
//  36 GetElementBBox: left, bottom, right, top. Path: the bounds of its
//     points (control points included), without the line width; image: the
//     unit square under its matrix; form: its /BBox under /Matrix and its
//     matrix; text: the union of its characters' boxes; container: the
//     union of its elements' boxes (all 0 when it holds none); place: the
//     empty rectangle at its matrix's origin; shading: its bounds within
//     the clip in force.
//  37 GetElementMatrix: the CTM where the element is painted (text: at its
//     first character; form: at its Do; place and container: at MP/DP and
//     BMC/BDC).
//  38 GetPathGraphicsState, 64 GetTextRunGraphicsState: fill colour (block
//     `fill`), stroke colour (block `stroke`), each with its colour-space
//     handle and up to four components as written; line width, dash phase,
//     dash count (at most 11) and values, as written in user units; line cap
//     and line join as written.
//  39 GetImageAttributes: flags 0x01 ImageMask, 0x02 Interpolate, 0x04 has a
//     mask image (44 GetImageLinkedElement gives it; code 10 when none), 0x08
//     inline; width and height in samples, bits per component (1 for a
//     mask), eight decode values (the written /Decode, else the default one
//     per component, zero beyond).
//  40 GetImageColorSpace: its colour space (a mask's: DeviceGray).
//  41 GetColorSpaceFamily: 0 DeviceCMYK, 1 DeviceGray, 2 DeviceN, 3
//     DeviceRGB, 4 CalGray, 5 CalRGB, 6 Lab, 7 ICCBased, 8 Indexed, 9
//     Pattern, 10 Separation, 11 unknown. 42 GetColorSpaceComponentCount. 43
//     GetColorSpaceObject: the name or array the content named (the null
//     object for a name the resources lack). One handle per such object and
//     document, kept until the document closes.
//  45 IsImageXObject; 46 GetImageObject: the XObject stream (code 10 for an
//     inline image).
//  47 GetPathPaintFlags: 1 stroke, 2 fill, 4 even-odd (fill or clip); 0 for
//     a path ended by n. A clipping path is reported where it is painted.
//  48 GetPathData(element, buffer, size): words, little-endian: operator
//     0-6 (m l c v y re h), then its points as 16.16 x, y pairs in path
//     space (re: x, y, width, height). A null buffer: *out = the byte count.
//     With a buffer: *size is its size in bytes (code 2 when too small); the
//     data is copied and *out and *size are the byte count.
//  49 AcquireFormContent: the form's content, acquired once (ReleaseElement
//     gives it back). A form that paints itself, directly or through other
//     forms, or that lies deeper than 32 forms, has an empty content.
//  50 GetFormObject: the form XObject.
//  51 GetContentAttributes: a form's content: its /BBox and /Matrix as
//     written; a page's: its MediaBox and the identity; a container's: all
//     0 and the identity.
//  52 GetContentElementCount, 53 GetContentElement(content, index): the
//     elements in content order (index out of range: code 2). The handle is
//     not acquired for the caller.
//  54 GetPlaceDict, 57 GetContainerDict: true with the properties
//     dictionary when there is one; the second output is 1 when it was
//     written inline, 0 when named from /Properties.
//  55 GetPlaceTag, 58 GetContainerTag: the tag; the text lives as long as
//     the tree.
//  56 AcquireContainerContent: the elements between BMC/BDC and EMC, as a
//     content acquired once. Marked sequences nest at most 64 deep; deeper
//     ones add no container.
//  59 GetTextRunCount: the runs of a text element; a run is a maximal
//     stretch of characters with one font, one text state and one graphics
//     state. A text element is a BT..ET that shows at least one character
//     (a marked sequence or a form inside it splits it in two); one that
//     shows nothing adds no element.
//  61-65 (element, index, kind): kind 1 = index of a run in the element,
//     kind 0 = index of a character in the element (counting every run's
//     characters in order). 61 box: a character's box is its advance (glyph
//     width, without spacing) from the font's descent to its ascent, under
//     its text rendering matrix; a run's is the union of its characters'. 62
//     the font handle (as GetFontFromObject gives for the font dictionary).
//     63 text state: size, character spacing, render mode, word spacing,
//     horizontal scaling in percent, rise. 65 a character's text rendering
//     matrix (including the CTM); a run's is that of its first character.
//  66 GetTextRunChars(element, run): index of the run's first character in
//     the element. 67 GetTextRunCharCount(element, run): its characters.
//  69 GetTextRunBytes(element, character, 0, buffer): the number of code
//     bytes of the character (one code of the font's code space); with a
//     buffer they are copied into it.
//  79 GetContainerStructElement(owner, container): the structure element
//     that the ParentTree gives for the owner's /StructParents and the
//     container's /MCID; the null object when there is none. The owner is
//     the page's object for elements of the page, the form XObject (slot
//     50) for elements inside a form.
//  81 GetStructKid, kind 1: the element output is the container with the
//     kid's MCID whose owner is the kid's /Stm (flag 1) or else its page,
//     searched in the live trees of the document; 0 when no such content is
//     acquired.
#pragma once

#include "BridgeObjects.h"
#include "PdfLibBridge.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace PdfBridge {

// Element types the bridge reports.
enum ElementType : std::int32_t {
    kTextElement = 1,
    kPathElement = 2,
    kImageElement = 3,
    kFormElement = 4,
    kPlaceElement = 10,
    kContainerElement = 11,
    kShadingElement = 15,
};

class CContentTable {
public:
    using NewHandleFn = std::function<BridgeHandle()>;
    using FontOfFn = std::function<std::int32_t(PdfObj, BridgeHandle*)>;

    CContentTable(fz_context* context, NewHandleFn newHandle, FontOfFn fontOf);
    ~CContentTable();
    CContentTable(const CContentTable&) = delete;
    CContentTable& operator=(const CContentTable&) = delete;

    // The content of a page: `page` names the page for ReleasePageContent,
    // `pageObject` is its dictionary (one reference stays with the caller).
    std::int32_t AcquirePageContent(
        BridgeHandle page, CDocumentObjects& objects, pdf_obj* pageObject, BridgeHandle* out);
    std::int32_t ReleasePageContent(BridgeHandle page);
    // Forgets every tree and colour space of a closing document.
    void DropDocument(BridgeHandle document);
    // Whether any tree is alive (nothing acquired: false).
    std::size_t LiveTrees() const { return m_trees.size(); }
    bool Knows(BridgeHandle handle) const;

    // The container of a live tree of the document with `mcid` whose owner
    // is `owner` (the page, or the form stream); 0 when none.
    BridgeHandle FindMarkedContent(
        const CDocumentObjects& objects, PdfObj owner, std::int32_t mcid) const;

    std::int32_t AcquireElement(BridgeHandle element);
    std::int32_t ReleaseElement(BridgeHandle element);
    std::int32_t GetElementType(BridgeHandle element, std::int32_t* out);
    std::int32_t GetElementBBox(BridgeHandle element, FixedRect* out);
    std::int32_t GetElementMatrix(BridgeHandle element, FixedMatrix* out);
    std::int32_t GetPathGraphicsState(BridgeHandle element, BridgeGraphicsState* out);
    std::int32_t GetImageAttributes(BridgeHandle element, BridgeImageAttributes* out);
    std::int32_t GetImageColorSpace(BridgeHandle element, BridgeHandle* out);
    std::int32_t GetColorSpaceFamily(BridgeHandle space, std::int32_t* out);
    std::int32_t GetColorSpaceComponentCount(BridgeHandle space, std::int32_t* out);
    std::int32_t GetColorSpaceObject(BridgeHandle space, PdfObj* out);
    std::int32_t GetImageLinkedElement(BridgeHandle element, BridgeHandle* out);
    std::int32_t IsImageXObject(BridgeHandle element, bool* out);
    std::int32_t GetImageObject(BridgeHandle element, PdfObj* out);
    std::int32_t GetPathPaintFlags(BridgeHandle element, std::uint32_t* out);
    std::int32_t GetPathData(
        BridgeHandle element, std::uint8_t* buffer, std::int32_t* size, std::int32_t* out);
    std::int32_t AcquireFormContent(BridgeHandle element, BridgeHandle* out);
    std::int32_t GetFormObject(BridgeHandle element, PdfObj* out);
    std::int32_t GetContentAttributes(BridgeHandle content, BridgeContentAttributes* out);
    std::int32_t GetContentElementCount(BridgeHandle content, std::int32_t* out);
    std::int32_t GetContentElement(BridgeHandle content, std::int32_t index, BridgeHandle* out);
    std::int32_t GetPlaceDict(
        BridgeHandle element, PdfObj* dict, std::int32_t* inlineProperties, bool* out);
    std::int32_t GetPlaceTag(BridgeHandle element, const char** out);
    std::int32_t AcquireContainerContent(BridgeHandle element, BridgeHandle* out);
    std::int32_t GetContainerDict(
        BridgeHandle element, PdfObj* dict, std::int32_t* inlineProperties, bool* out);
    std::int32_t GetContainerTag(BridgeHandle element, const char** out);
    std::int32_t GetTextRunCount(BridgeHandle element, std::int32_t* out);
    std::int32_t GetTextRunBBox(
        BridgeHandle element, std::int32_t index, std::int32_t indexKind, FixedRect* out);
    std::int32_t GetTextRunFont(
        BridgeHandle element, std::int32_t index, std::int32_t indexKind, BridgeHandle* out);
    std::int32_t GetTextRunTextState(
        BridgeHandle element, std::int32_t index, std::int32_t indexKind, BridgeTextState* out);
    std::int32_t GetTextRunGraphicsState(BridgeHandle element, std::int32_t index,
        std::int32_t indexKind, BridgeGraphicsState* out);
    std::int32_t GetTextRunMatrix(
        BridgeHandle element, std::int32_t index, std::int32_t indexKind, FixedMatrix* out);
    std::int32_t GetTextRunChars(BridgeHandle element, std::int32_t run, std::int32_t* out);
    std::int32_t GetTextRunCharCount(BridgeHandle element, std::int32_t run, std::int32_t* out);
    std::int32_t GetTextRunBytes(BridgeHandle element, std::int32_t charIndex, std::int32_t zero,
        std::uint8_t* buffer, std::int32_t* out);
    std::int32_t GetContainerStructElement(
        CDocumentObjects& objects, PdfObj parent, BridgeHandle element, PdfObj* out);

    struct Tree;
    struct Content;
    struct Element;
    struct Space {
        BridgeHandle document = 0;
        PdfObj object;
        std::int32_t family = 11;
        std::int32_t count = 0;
    };

private:
    friend class CTreeBuilder;
    Element* FindElement(BridgeHandle handle, std::int32_t type = 0);
    std::int32_t MarkedDict(BridgeHandle handle, std::int32_t type, PdfObj* dict,
        std::int32_t* inlineProperties, bool* out);
    std::int32_t MarkedTag(BridgeHandle handle, std::int32_t type, const char** out);
    template <typename Out, typename Read>
    std::int32_t ReadElement(BridgeHandle handle, std::int32_t type, Out* out, Read&& read);
    template <typename Out, typename Read>
    std::int32_t ReadSpace(BridgeHandle space, Out* out, Read&& read) const;
    template <typename Out, typename Read>
    std::int32_t ReadContent(BridgeHandle handle, Out* out, Read&& read);
    Content* FindContent(BridgeHandle handle);
    void Hold(Tree& tree, int delta);
    void FreeTree(Tree* tree);
    std::int32_t AcquireNested(Element* element, BridgeHandle content, BridgeHandle* out);
    std::int32_t RunOrChar(BridgeHandle element, std::int32_t index, std::int32_t kind,
        Element*& text, std::int32_t& run, std::int32_t& character);
    BridgeHandle SpaceOf(CDocumentObjects& objects, pdf_obj* space, std::int32_t family,
        std::int32_t count);

    fz_context* m_context;
    NewHandleFn m_newHandle;
    FontOfFn m_fontOf;
    std::unordered_map<BridgeHandle, std::unique_ptr<Tree>> m_trees; // by root content
    std::unordered_map<BridgeHandle, BridgeHandle> m_pageContent;   // page -> root content
    std::unordered_map<BridgeHandle, Element*> m_elements;
    std::unordered_map<BridgeHandle, Content*> m_contents;
    std::unordered_map<BridgeHandle, Space> m_spaces;
    std::map<std::tuple<std::uint32_t, std::uint32_t>, BridgeHandle> m_spaceOfObject;
};

} // namespace PdfBridge
