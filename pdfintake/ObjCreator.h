// The wrapper cache: one wrapper per library object, content, element,
// font, text run, structure element and name tree at a time. Wrappers enter
// when they are made and leave from their destructors; the cache holds no
// reference, so it keeps nothing alive.
#pragma once

#include "DocContext.h"
#include "IPDEElement.h"
#include "IPDEText.h"
#include "IPDFFont.h"
#include "IPDFObject.h"
#include "PdfLibBridge.h"
#include "WrapperMap.h"

#include "lxobj/Object.h"

#include <cstddef>
#include <cstdint>

namespace PdfIntake {

class ObjCreator {
public:
    // Keys of the maps, with their hashes and equalities.
    struct ObjectKey {
        using Key = PdfBridge::PdfObj;
        // The library's own.
        static std::uint32_t Hash(const Key& key);
        static bool Equal(const Key& a, const Key& b);
    };
    struct HandleKey {
        using Key = PdfBridge::BridgeHandle;
        static std::uint32_t Hash(const Key& key) { return key; }
        static bool Equal(const Key& a, const Key& b) { return a == b; }
    };
    struct TextRunKey {
        struct Key {
            PdfBridge::BridgeHandle element;
            std::int32_t run;
        };
        static std::uint32_t Hash(const Key& key)
        {
            return key.element ^ static_cast<std::uint32_t>(key.run);
        }
        static bool Equal(const Key& a, const Key& b)
        {
            return a.element == b.element && a.run == b.run;
        }
    };

    ObjCreator() = default;
    ObjCreator(const ObjCreator&) = delete;
    ObjCreator& operator=(const ObjCreator&) = delete;

    // The wrapper of a library object, made by the object's type when there
    // is none; one reference for the caller. A type outside 0-8 is a damaged
    // file (ERR_EN_BAD_PDF_OBJECT).
    LxObj::CPtr<IPDFObject> GetObjectWrapper(const PdfBridge::PdfObj& handle, IDocContext* context);
    // The structure element and the name tree of an object handle. A new
    // element is built with its whole subtree before it enters the map; a
    // structure that loops back or nests too deep raises
    // ERR_EN_BAD_PDF_OBJECT.
    LxObj::CPtr<IPDFSElement> GetStructElementWrapper(
        const PdfBridge::PdfObj& handle, IDocContext* context);
    LxObj::CPtr<IPDFNameTree> GetNameTreeWrapper(
        const PdfBridge::PdfObj& handle, IDocContext* context);
    // The font of a font handle.
    LxObj::CPtr<IPDFFont> GetFontWrapper(PdfBridge::BridgeHandle font, IDocContext* context);
    // The element of an element handle, made by the element's type with
    // `owner` (the page or form object whose content holds it); null, and
    // no entry, for a type without a class.
    LxObj::CPtr<IPDEElement> GetElementWrapper(
        PdfBridge::BridgeHandle element, IDocContext* context, const PdfBridge::PdfObj& owner);
    // The same for an element that must be an image (else
    // ERR_EN_BAD_PDF_OBJECT).
    LxObj::CPtr<IPDEImage> GetImageElement(
        PdfBridge::BridgeHandle element, IDocContext* context, const PdfBridge::PdfObj& owner);
    // The content of a content handle, its elements made with `owner`.
    LxObj::CPtr<IPDEContent> GetContentWrapper(
        PdfBridge::BridgeHandle content, IDocContext* context, const PdfBridge::PdfObj& owner);
    // The run `run` of a text element.
    LxObj::CPtr<IPDETextRun> GetTextRunWrapper(
        PdfBridge::BridgeHandle element, std::int32_t run, IDocContext* context);

    // Called by the wrappers' destructors. Should the library fail to hash
    // or compare the handle, the wrapper's entries are removed by their
    // value before the error passes on, so that no entry outlives its
    // wrapper.
    void RemoveObject(const PdfBridge::PdfObj& handle, const IPDFObject* wrapper);
    void RemoveStructElement(const PdfBridge::PdfObj& handle, const IPDFSElement* wrapper);
    void RemoveNameTree(const PdfBridge::PdfObj& handle, const IPDFNameTree* wrapper);
    void RemoveTextRun(PdfBridge::BridgeHandle element, std::int32_t run);
    // An element, else a content, else a font; an internal error when the
    // handle is in none of the three maps.
    void RemoveHandle(PdfBridge::BridgeHandle handle);

    // Entries of all seven maps together.
    std::size_t GetEntryCount() const;
    std::size_t GetObjectBucketCount() const { return m_objects.BucketCount(); }

private:
    CWrapperMap<ObjectKey, IPDFObject> m_objects;
    CWrapperMap<HandleKey, LxObj::IObject> m_elements;
    CWrapperMap<HandleKey, LxObj::IObject> m_contents;
    CWrapperMap<HandleKey, LxObj::IObject> m_fonts;
    CWrapperMap<TextRunKey, LxObj::IObject> m_textRuns;
    CWrapperMap<ObjectKey, IPDFSElement> m_structElements;
    CWrapperMap<ObjectKey, IPDFNameTree> m_nameTrees;
};

// Static object 6 of the module.
extern ObjCreator g_objCreator;

} // namespace PdfIntake
