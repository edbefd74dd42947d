// Structure elements of the tagged test documents: their kids in the order
// written, shared children, the ParentTree, and structures that loop or nest
// beyond reason.
#include "APDFLClient.h"
#include "ObjCreator.h"
#include "ObjectTestSupport.h"
#include "PDFObjectImpl.h"
#include "PDFStructureImpl.h"
#include "PdfIntakeStatics.h"

#include "LxHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using LxObj::CPtr;
using LxObj::CString;
using namespace PdfIntake;

template<typename T> CPtr<T> As(const CPtr<IPDFObject>& object)
{
    // The cast gives a null pointer both for a null object and for an object of another kind.
    return CPtr<T>(dynamic_cast<T*>(object.get()));
}

CPtr<IPDFDictObject> Entry(IPDFDictObject& dict, const char* key)
{
    // The item under `key` if it is a dictionary, and null otherwise.
    return As<IPDFDictObject>(dict.GetItem(CString(key)));
}

std::string TagOf(IPDFSElement& element)
{
    // The tag is taken from the element's /S name, which must be present.
    return As<IPDFNameObject>(element.GetDict()->GetItem(CString("S")))->GetName().str();
}

// The tags of the structure kids, the kinds of the object kids' /Subtype
// and the number of content kids, as "Sect Sect | Link | 0".
std::string Kids(IPDFSElement& element)
{
    // An element with no kids of any kind gives "| | 0".
    std::string text;
    IArray<IPDFSElement>* structKids = element.GetStructKids();
    for (int i = 0; i < structKids->GetSize(); ++i)
        text += TagOf(*structKids->GetAt(i)) + " ";
    text += "|";
    IArray<IPDFObject>* objectKids = element.GetObjectKids();
    for (int i = 0; i < objectKids->GetSize(); ++i) {
        // Each object kid is expected to be a dictionary, and the reference cast throws
        // std::bad_cast for anything else.
        auto& annot = dynamic_cast<IPDFDictObject&>(*objectKids->GetAt(i));
        text += " " + As<IPDFNameObject>(annot.GetItem(CString("Subtype")))->GetName().str();
    }
    return text + " | " + std::to_string(element.GetContentKids()->GetSize());
}

bool IsBadObject(const LxObj::CCheckException& e)
{
    // Errors are told apart by name, and only the bad-object error counts.
    return e.GetName() == ERR_EN_BAD_PDF_OBJECT.GetName();
}

class StructureTest : public pltest::WrapperTest {
protected:

    // The element of the dictionary `object`.
    static CPtr<IPDFSElement> ElementOf(pltest::OpenPdf& pdf, const CPtr<IPDFObject>& object)
    {
        // The element is built from the object's handle within the document's context.
        return g_objCreator.GetStructElementWrapper(pltest::HandleOf(object.get()), pdf.Context());
    }

    // The first kid of the StructTreeRoot, as a dictionary.
    static CPtr<IPDFObject> DocumentDict(pltest::OpenPdf& pdf)
    {
        CPtr<IPDFDictObject> root = Entry(*pdf.Root(), "StructTreeRoot");
        // The test documents keep their top element at index 0 of the StructTreeRoot's /K array.
        return As<IPDFArrayObject>(root->GetItem(CString("K")))->GetItem(0);
    }
};

TEST_F(StructureTest, KidsInOrder_SharedChildOnce_ParentTree)
{
    {
        pltest::OpenPdf pdf(pltest::FixturePath("tagged.pdf"));
        const CPtr<IPDFObject> documentDict = DocumentDict(pdf);
        const CPtr<IPDFSElement> document = ElementOf(pdf, documentDict);
        ASSERT_TRUE(document);
        // GetDict returns the same wrapper as the dictionary the element was built from.
        EXPECT_EQ(document->GetDict().get(), documentDict.get()) << "the element's own dictionary";
        EXPECT_EQ(Kids(*document), "Sect Sect | | 0");

        IPDFSElement* sect1 = document->GetStructKids()->GetAt(0);
        IPDFSElement* sect2 = document->GetStructKids()->GetAt(1);
        EXPECT_EQ(Kids(*sect1), "P Figure | Link | 0");
        EXPECT_EQ(Kids(*sect2), "Figure Span | Link | 1");
        // Marked content keeps its place; its element comes with page content.
        EXPECT_EQ(sect2->GetContentKids()->GetAt(0), nullptr);
        IPDFSElement* shared = sect1->GetStructKids()->GetAt(1);
        EXPECT_EQ(sect2->GetStructKids()->GetAt(0), shared) << "one wrapper under both parents";
        EXPECT_EQ(Kids(*shared), "| | 0") << "no kids: three empty arrays";
        EXPECT_EQ(Kids(*sect1->GetStructKids()->GetAt(0)), "| | 0") << "no /K at all";
        // A single OBJR dictionary as /K.
        EXPECT_EQ(Kids(*sect2->GetStructKids()->GetAt(1)), "| Text | 0");

        // The object kids are the annotations' own wrappers.
        CPtr<IPDFDictObject> probe = Entry(*pdf.Root(), "Probe");
        const CPtr<IPDFDictObject> annot1 = Entry(*probe, "Annot1");
        // Pointer equality checks that no second wrapper is made for the annotation.
        EXPECT_EQ(sect1->GetObjectKids()->GetAt(0), static_cast<IPDFObject*>(annot1.get()));

        // StructParent through the ParentTree; none without the entry.
        EXPECT_EQ(annot1->GetStructParent().get(), sect1);
        EXPECT_EQ(Entry(*probe, "Annot2")->GetStructParent().get(), sect2);
        EXPECT_EQ(Entry(*probe, "Annot3")->GetStructParent().get(), nullptr);
        try {
            Entry(*probe, "Annot4")->GetStructParent();
            ADD_FAILURE() << "a StructParent the ParentTree does not hold";
        } catch (const LxObj::CCheckException& e) {
            EXPECT_TRUE(IsBadObject(e));
        }

        // Asking again gives the same element while it is held.
        EXPECT_EQ(ElementOf(pdf, documentDict).get(), document.get());
    }
    ExpectAllReleased();
}

TEST_F(StructureTest, LoopingOrDeepStructureIsADamagedObject)
{
    {
        pltest::OpenPdf pdf(pltest::FixturePath("tagged-loop.pdf"));
        for (const char* which : { "loop", "deep" }) {
            // The "loop" case starts at the document element, whose kids lead back to it. The
            // "deep" case starts at /Deep, whose chain is longer than kMaxDepth.
            const CPtr<IPDFObject> start = std::string(which) == "loop"
                ? DocumentDict(pdf)
                : pdf.Root()->GetItem(CString("Deep"));
            try {
                ElementOf(pdf, start);
                ADD_FAILURE() << which << ": no error";
            } catch (const LxObj::CCheckException& e) {
                EXPECT_TRUE(IsBadObject(e)) << which;
            }
            // A failed build must not leave its document context current.
            EXPECT_EQ(PdfIntake::GetCurrentDocContext(), nullptr);
        }
        // A chain within the depth limit builds.
        CPtr<IPDFObject> deep = pdf.Root()->GetItem(CString("Deep"));
        // Skipping 150 - kMaxDepth levels leaves a chain of exactly kMaxDepth elements, since the
        // count below must come to kMaxDepth. This implies that /Deep starts a chain of 150.
        for (int i = 0; i < 150 - CPDFSElementImpl::kMaxDepth; ++i)
            deep = As<IPDFArrayObject>(As<IPDFDictObject>(deep)->GetItem(CString("K")))->GetItem(0);
        CPtr<IPDFSElement> element = ElementOf(pdf, deep);
        int depth = 1;
        for (IPDFSElement* e = element.get(); e->GetStructKids()->GetSize() > 0;
             e = e->GetStructKids()->GetAt(0))
            ++depth;
        EXPECT_EQ(depth, CPDFSElementImpl::kMaxDepth);
    }
    ExpectAllReleased();
    {
        // Nothing of the failed builds is left behind.
        pltest::OpenPdf pdf(pltest::FixturePath("tagged.pdf"));
        // A fresh document builds its normal structure, so the failed builds left nothing cached
        // that could spoil it.
        EXPECT_EQ(Kids(*ElementOf(pdf, DocumentDict(pdf))), "Sect Sect | | 0");
    }
    ExpectAllReleased();
}

TEST_F(StructureTest, AnUnknownKidKindIsAnInternalErrorAndTheKidIsSkipped)
{
    {
        pltest::OpenPdf pdf(pltest::FixturePath("tagged.pdf"));
        const CPtr<IPDFObject> documentDict = DocumentDict(pdf);
        // Slot 81 answers 5 to every call, which the build meets as a kid kind it does not know.
        m_bridge.answerValue(81, 5);
        // While the recorder is in place, each internal error is reported and the kid is skipped,
        // so the two Sect kids are dropped and the document has no kids.
        pltest::InternalErrorRecorder recorder;
        const CPtr<IPDFSElement> document = ElementOf(pdf, documentDict);
        // Resetting here clears the answer before anything else calls the bridge.
        m_bridge.reset();
        EXPECT_EQ(recorder.reports().size(), 2u) << "one report per kid";
        EXPECT_EQ(Kids(*document), "| | 0");
    }
    ExpectAllReleased();
    {
        pltest::OpenPdf pdf(pltest::FixturePath("tagged.pdf"));
        const CPtr<IPDFObject> documentDict = DocumentDict(pdf);
        m_bridge.answerValue(81, 5);
        // Without a recorder, the same unknown kind throws CInternalError.
        EXPECT_THROW(ElementOf(pdf, documentDict), LxObj::CInternalError);
        m_bridge.reset();
    }
    ExpectAllReleased();
}

} // namespace
