// Readers over the data of stream objects, and the name tree.
#pragma once

#include "DocContext.h"
#include "IPDFNameTree.h"
#include "IPDFStream.h"
#include "PdfLibBridge.h"

#include "lxobj/Object.h"

namespace PdfIntake {

// A stream of the library, closed when the reader goes. It takes no use of
// the client: the wrapper it was made from keeps the bridge for its holder.
class CPDFStreamImpl : public IPDFStream {
public:
    CPDFStreamImpl(PdfBridge::BridgeHandle stream, IDocContext* context);
    int Read(void* buffer, int size) override;
    int ReadAll(LxObj::CByteArray& bytes) override;

protected:
    // Closes the stream; raises nothing.
    ~CPDFStreamImpl() override;

private:
    PdfBridge::BridgeHandle m_stream;
    LxObj::CPtr<IDocContext> m_context;
};

// The data of a stream object: mode 0 as stored, 1 decoded but for image
// filters, 2 decoded; any other mode is an internal error.
class CPDFStreamFromCosObjImpl final : public CPDFStreamImpl {
public:
    CPDFStreamFromCosObjImpl(const PdfBridge::PdfObj& object, int mode, IDocContext* context);
};

// A name tree; made only by the wrapper cache, one per tree.
class CPDFNameTreeImpl final : public IPDFNameTree {
public:
    CPDFNameTreeImpl(const PdfBridge::PdfObj& tree, IDocContext* context);
    LxObj::CPtr<IPDFObject> Lookup(const LxObj::CByteArray& key) override;

private:
    // Leaves the cache; raises nothing.
    ~CPDFNameTreeImpl() override;

    PdfBridge::PdfObj m_tree;
    LxObj::CPtr<IDocContext> m_context;
};

} // namespace PdfIntake
