// The objects of one open document as the bridge hands them out: a table of
// interned objects, references resolved, so that one object of the file has
// one index for as long as the document is open. An object handle is the
// document's handle and that index; index 0 is the document's null object,
// which also stands for a missing entry and a reference to a missing object.
#pragma once

#include "MupdfCalls.h"
#include "PdfLibBridge.h"

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

namespace PdfBridge {

// What an object handle names: the object (one reference held; null for the
// null object), its object and generation numbers (0 when it was reached
// directly) and whether it is a stream.
struct InternedObject {
    pdf_obj* object = nullptr;
    int num = 0;
    int gen = 0;
    bool stream = false;
};

// The object type codes of the bridge.
enum ObjectType : std::int32_t {
    kNullObject = 0,
    kIntObject = 1,
    kFixedObject = 2,
    kBoolObject = 3,
    kNameObject = 4,
    kStringObject = 5,
    kDictObject = 6,
    kArrayObject = 7,
    kStreamObject = 8,
};

class CDocumentObjects {
public:
    CDocumentObjects(fz_context* context, pdf_document* document, BridgeHandle handle);
    // Gives back every reference the table holds.
    ~CDocumentObjects();
    CDocumentObjects(const CDocumentObjects&) = delete;
    CDocumentObjects& operator=(const CDocumentObjects&) = delete;

    // The handle of an object as MuPDF gives it (a reference is followed; a
    // null pointer is the null object).
    std::int32_t Intern(pdf_obj* raw, PdfObj* out);
    // The handle of the document's catalogue.
    std::int32_t Root(PdfObj* out);
    // The object of a handle of this document, or null for another index.
    const InternedObject* Find(const PdfObj& handle) const;
    std::int32_t TypeOf(const InternedObject& object) const;

    BridgeHandle Handle() const { return m_handle; }
    // The object store's handle, made on first demand.
    BridgeHandle store = 0;

private:
    fz_context* m_context;
    pdf_document* m_document;
    BridgeHandle m_handle;
    std::vector<InternedObject> m_objects;
    // Index of every interned object by (pointer, number, generation): a
    // stream and its own dictionary, reached directly, are two objects.
    std::map<std::tuple<pdf_obj*, int, int>, std::uint32_t> m_index;
};

// 16.16 fixed point of a real, rounded to nearest, saturated.
Fixed FixedOfReal(double value);
// 16.16 fixed point of num/den, rounded to nearest (halves away from zero),
// saturated; 0/0 is 0.
Fixed FixedOfRatio(std::int64_t num, std::int64_t den);

} // namespace PdfBridge
