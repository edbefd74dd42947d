// Cost of reaching a PDF object through its wrapper: a lookup the cache
// answers, a wrapper made and destroyed, and reading every entry of a
// dictionary through the real bridge; reading a stream whole, a name-tree
// lookup, building a structure tree and evaluating a sampled function.
#include "APDFLClient.h"
#include "BridgeFolder.h"
#include "ObjCreator.h"
#include "PDFFunctionCalculator.h"
#include "PDFObjectImpl.h"
#include "PdfIntakeImpl.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace PdfIntake;
using LxObj::CPtr;
using LxObj::CString;

// A test document (cos.pdf unless named) open through the module's client
// over the real bridge, with its catalogue and cos.pdf's dictionary of every
// object type.
class CosDocument {
public:
    explicit CosDocument(const char* file = "cos.pdf")
        : m_path(std::string(PL_PDF_FIXTURES) + "/" + file)
    {
        g_apdflClient.Unload();
        g_apdflClient.SetPluginFolder(LxObj::CUnicodeString(m_folder.folder()));
        CDocContextScope scope(m_context.get());
        m_document = g_apdflClient.OpenDocument(m_path.c_str(), nullptr, "");
        const PdfBridge::PdfObj root
            = g_apdflClient.GetRootObject(g_apdflClient.GetCosDocument(m_document));
        CPtr<IPDFObject> catalog = g_objCreator.GetObjectWrapper(root, m_context.get());
        m_catalog = CPtr<IPDFDictObject>(dynamic_cast<IPDFDictObject*>(catalog.get()));
        m_cos = Entry(*m_catalog, "Cos");
    }
    ~CosDocument()
    {
        m_cos = nullptr;
        m_catalog = nullptr;
        {
            CDocContextScope scope(m_context.get());
            g_apdflClient.CloseDocument(m_document);
        }
        g_apdflClient.Unload();
        g_apdflClient.SetPluginFolder(std::nullopt);
    }

    IPDFDictObject& Cos() { return *m_cos; }
    IPDFDictObject& Catalog() { return *m_catalog; }
    IDocContext* Context() { return m_context.get(); }

    static CPtr<IPDFDictObject> Entry(IPDFDictObject& dict, const char* key)
    {
        CPtr<IPDFObject> value = dict.GetItem(CString(key));
        return CPtr<IPDFDictObject>(dynamic_cast<IPDFDictObject*>(value.get()));
    }

private:
    pltest::BridgeFolder m_folder { pltest::BridgeFolder::Bridge::Real };
    std::string m_path;
    CPtr<CFakeDocContext> m_context { new CFakeDocContext(LxObj::FromFileSystemPath(m_path)) };
    PdfBridge::BridgeHandle m_document = 0;
    CPtr<IPDFDictObject> m_catalog;
    CPtr<IPDFDictObject> m_cos;
};

void BM_GetItemFromTheCache(benchmark::State& state)
{
    CosDocument document;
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

// Opening, reading whole and closing a Flate stream of 2048 bytes.
void BM_ReadAStreamWhole(benchmark::State& state)
{
    CosDocument document("streams.pdf");
    const CPtr<IPDFObject> stream
        = CosDocument::Entry(document.Catalog(), "Streams")->GetItem(CString("Flate2048"));
    LxObj::CByteArray bytes;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            dynamic_cast<IPDFStreamObject&>(*stream).CreateStream(2)->ReadAll(bytes));
}
BENCHMARK(BM_ReadAStreamWhole);

// A key in a leaf three levels down, its value's wrapper held meanwhile.
void BM_LookUpANameTreeKey(benchmark::State& state)
{
    CosDocument document("names.pdf");
    const CPtr<IPDFNameTree> tree
        = CosDocument::Entry(*CosDocument::Entry(document.Catalog(), "Names"), "Dests")
              ->AsNameTree();
    LxObj::CByteArray key(2);
    key[0] = 'z';
    key[1] = 'z';
    const CPtr<IPDFObject> held = tree->Lookup(key);
    for (auto _ : state)
        benchmark::DoNotOptimize(tree->Lookup(key));
}
BENCHMARK(BM_LookUpANameTreeKey);

// The whole structure tree of the tagged document made and released.
void BM_BuildAStructureTree(benchmark::State& state)
{
    CosDocument document("tagged.pdf");
    const CPtr<IPDFObject> kids
        = CosDocument::Entry(document.Catalog(), "StructTreeRoot")->GetItem(CString("K"));
    const CPtr<IPDFObject> first = dynamic_cast<IPDFArrayObject&>(*kids).GetItem(0);
    const PdfBridge::PdfObj element
        = dynamic_cast<CPDFObjectImpl<IPDFDictObject>&>(*first).GetHandle();
    for (auto _ : state)
        benchmark::DoNotOptimize(g_objCreator.GetStructElementWrapper(element, document.Context()));
}
BENCHMARK(BM_BuildAStructureTree);

// One evaluation of a two-input sampled function.
void BM_EvaluateASampledFunction(benchmark::State& state)
{
    CosDocument document("functions.pdf");
    CPDFFunctionCalculator calculator;
    calculator.Init(CosDocument::Entry(document.Catalog(), "Functions")
                        ->GetItem(CString("TwoInputs"))
                        .get());
    const LxObj::rational inputs[] = { LxObj::rational::make(1, 3), LxObj::rational::make(2, 3) };
    LxObj::rational output;
    for (auto _ : state)
        benchmark::DoNotOptimize(calculator.Evaluate(inputs, { &output, 1 }));
}
BENCHMARK(BM_EvaluateASampledFunction);

} // namespace

BENCHMARK_MAIN();
