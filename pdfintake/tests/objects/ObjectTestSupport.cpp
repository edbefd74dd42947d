/*
 * Test fixtures and helpers around the global client and the wrapper cache. ModuleClientTest
 * unloads the client and points it at the test's own bridge folder, and on teardown unloads it
 * again and clears the folder. WrapperTest records the client's use count in SetUp so that
 * ExpectAllReleased can check the cache has no entries and the count is back where it started.
 * OpenPdf opens a document inside a CDocContextScope of its fake context, and Root and the
 * destructor enter that scope again before calling the client.
 */
#include "ObjectTestSupport.h"

#include "APDFLClient.h"
#include "ObjCreator.h"
#include "PDFObjectImpl.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace pltest {

using namespace PdfIntake;

ModuleClientTest::ModuleClientTest()
{
    g_apdflClient.Unload();
    g_apdflClient.SetPluginFolder(LxObj::CUnicodeString(m_folder.folder()));
}

ModuleClientTest::~ModuleClientTest()
{
    g_apdflClient.Unload();
    g_apdflClient.SetPluginFolder(std::nullopt);
}

void WrapperTest::SetUp()
{
    m_uses = g_apdflClient.GetUseCount();
}

void WrapperTest::ExpectAllReleased()
{
    EXPECT_EQ(g_objCreator.GetEntryCount(), 0u);
    EXPECT_EQ(g_apdflClient.GetUseCount(), m_uses);
}

OpenPdf::OpenPdf(const std::string& path)
    : m_context(new CFakeDocContext(LxObj::FromFileSystemPath(path)))
{
    CDocContextScope scope(m_context.get());
    m_document = g_apdflClient.OpenDocument(path.c_str(), nullptr, "");
}

OpenPdf::~OpenPdf()
{
    CDocContextScope scope(m_context.get());
    g_apdflClient.CloseDocument(m_document);
}

LxObj::CPtr<IPDFDictObject> OpenPdf::Root()
{
    CDocContextScope scope(m_context.get());
    const PdfBridge::BridgeHandle store = g_apdflClient.GetCosDocument(m_document);
    const PdfBridge::PdfObj root = g_apdflClient.GetRootObject(store);
    LxObj::CPtr<IPDFObject> wrapper = g_objCreator.GetObjectWrapper(root, m_context.get());
    // The dynamic_cast gives a null pointer if the root is not a dictionary, so Root then returns
    // an empty pointer.
    return LxObj::CPtr<IPDFDictObject>(dynamic_cast<IPDFDictObject*>(wrapper.get()));
}

PdfBridge::PdfObj HandleOf(IPDFObject* object)
{
    // Every wrapper class derives from CPDFObjectImpl of its interface.
    switch (object->GetType()) {
    case IPDFIntObject::kType:
        return dynamic_cast<CPDFObjectImpl<IPDFIntObject>&>(*object).GetHandle();
    case IPDFNameObject::kType:
        return dynamic_cast<CPDFObjectImpl<IPDFNameObject>&>(*object).GetHandle();
    case IPDFArrayObject::kType:
        return dynamic_cast<CPDFObjectImpl<IPDFArrayObject>&>(*object).GetHandle();
    case IPDFDictObject::kType:
        return dynamic_cast<CPDFObjectImpl<IPDFDictObject>&>(*object).GetHandle();
    case IPDFStreamObject::kType:
        return dynamic_cast<CPDFObjectImpl<IPDFStreamObject>&>(*object).GetHandle();
    // Only the five kinds above are handled; any other type throws std::logic_error.
    default:
        throw std::logic_error("no handle taken of this kind in the tests");
    }
}

nlohmann::json QpdfObjects(const std::string& path)
{
    // Element 1 of qpdf's top-level array holds the objects keyed "obj:N 0 R" and "trailer".
    return nlohmann::json::parse(CommandOutput("qpdf --json=2 --json-key=qpdf '" + path + "'"))
        .at("qpdf")
        .at(1);
}

std::string FixturePath(const char* name)
{
    return std::string(PL_PDF_FIXTURES) + "/" + name;
}

} // namespace pltest
