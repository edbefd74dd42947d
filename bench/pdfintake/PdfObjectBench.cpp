// Cost of reaching a PDF object through its wrapper: a lookup the cache
// answers, a wrapper made and destroyed, and reading every entry of a
// dictionary through the real bridge.
#include "APDFLClient.h"
#include "BridgeFolder.h"
#include "ObjCreator.h"
#include "PdfIntakeImpl.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace PdfIntake;
using LxObj::CPtr;
using LxObj::CString;

// cos.pdf open through the module's client over the real bridge, with its
// dictionary of every object type.
class CosDocument {
public:
    // g_apdflClient is shared by the module, so it is unloaded before its plug-in folder is
    // pointed at this fixture's bridge folder; the destructor unloads it again and clears the
    // folder.
    CosDocument()
    {
        g_apdflClient.Unload();
        g_apdflClient.SetPluginFolder(LxObj::CUnicodeString(m_folder.folder()));
        // The open and both wrapper lookups below run while this scope over m_context is alive.
        CDocContextScope scope(m_context.get());
        m_document = g_apdflClient.OpenDocument(m_path.c_str(), nullptr, "");
        const PdfBridge::PdfObj root
            = g_apdflClient.GetRootObject(g_apdflClient.GetCosDocument(m_document));
        CPtr<IPDFObject> catalog = g_objCreator.GetObjectWrapper(root, m_context.get());
        // The reference cast throws std::bad_cast if the catalog is not a dictionary; the pointer
        // cast below leaves m_cos null if Cos is not one.
        CPtr<IPDFObject> cos = dynamic_cast<IPDFDictObject&>(*catalog).GetItem(CString("Cos"));
        m_cos = CPtr<IPDFDictObject>(dynamic_cast<IPDFDictObject*>(cos.get()));
    }
    ~CosDocument()
    {
        // The Cos wrapper is released before the document is closed, so no wrapper is held past
        // the close.
        m_cos = nullptr;
        {
            CDocContextScope scope(m_context.get());
            g_apdflClient.CloseDocument(m_document);
        }
        g_apdflClient.Unload();
        g_apdflClient.SetPluginFolder(std::nullopt);
    }

    IPDFDictObject& Cos() { return *m_cos; }

private:
    // Members initialize in declaration order: m_context reads m_path, so m_path must stay above
    // it; m_folder is destroyed only after the destructor body has unloaded the bridge.
    pltest::BridgeFolder m_folder { pltest::BridgeFolder::Bridge::Real };
    std::string m_path = std::string(PL_PDF_FIXTURES) + "/cos.pdf";
    CPtr<CFakeDocContext> m_context { new CFakeDocContext(LxObj::FromFileSystemPath(m_path)) };
    PdfBridge::BridgeHandle m_document = 0;
    CPtr<IPDFDictObject> m_cos;
};

void BM_GetItemFromTheCache(benchmark::State& state)
{
    CosDocument document;
    // Holding this reference keeps the wrapper alive, so every GetItem in the loop is answered by
    // the cache; the next benchmark holds none and so makes and drops a wrapper each time.
    const CPtr<IPDFObject> held = document.Cos().GetItem(CString("Int"));
    for (auto _ : state)
        benchmark::DoNotOptimize(document.Cos().GetItem(CString("Int")));
}
BENCHMARK(BM_GetItemFromTheCache);

void BM_GetItemMakesAndDropsAWrapper(benchmark::State& state)
{
    CosDocument document;
    for (auto _ : state)
        benchmark::DoNotOptimize(document.Cos().GetItem(CString("Int")));
}
BENCHMARK(BM_GetItemMakesAndDropsAWrapper);

void BM_ReadAnArrayAsARectangle(benchmark::State& state)
{
    CosDocument document;
    const CPtr<IPDFObject> array = document.Cos().GetItem(CString("Rect5"));
    PDFRect rect;
    for (auto _ : state)
        benchmark::DoNotOptimize(dynamic_cast<IPDFArrayObject&>(*array).GetRect(rect));
}
BENCHMARK(BM_ReadAnArrayAsARectangle);

} // namespace

BENCHMARK_MAIN();
