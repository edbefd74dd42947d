// The plug-in module's own client pointed at a test bridge in a folder of
// its own (forwarding to the real bridge unless told otherwise), and
// documents opened through it as the document object will open them.
#pragma once

#include "BridgeFolder.h"
#include "DocContext.h"
#include "IPDFObject.h"
#include "PdfIntakeImpl.h"
#include "PdfLibBridge.h"

#include <gtest/gtest.h>

#include <string>

namespace pltest {

class ModuleClientTest : public ::testing::Test {
protected:
    ModuleClientTest();
    ~ModuleClientTest() override;

    BridgeFolder m_folder { BridgeFolder::Bridge::Test };
    TestBridgeLink m_bridge { m_folder.bridgeFile() };
};

// A document open under a path, with a context naming that path; closed
// when it goes.
class OpenPdf {
public:
    explicit OpenPdf(const std::string& path);
    ~OpenPdf();
    OpenPdf(const OpenPdf&) = delete;
    OpenPdf& operator=(const OpenPdf&) = delete;

    LxObj::CPtr<PdfIntake::IPDFDictObject> Root();
    PdfIntake::IDocContext* Context() const { return m_context.get(); }

private:
    LxObj::CPtr<PdfIntake::CFakeDocContext> m_context;
    PdfBridge::BridgeHandle m_document = 0;
};

// The handle a wrapper of the plug-in holds.
PdfBridge::PdfObj HandleOf(PdfIntake::IPDFObject* object);

std::string FixturePath(const char* name);

} // namespace pltest
