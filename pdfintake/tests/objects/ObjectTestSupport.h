// The plug-in module's own client pointed at a test bridge in a folder of
// its own (forwarding to the real bridge unless told otherwise), and
// documents opened through it as the document object will open them.
#pragma once

#include "BridgeFolder.h"
#include "Command.h"
#include "DocContext.h"
#include "IPDFObject.h"
#include "PdfIntakeImpl.h"
#include "PdfLibBridge.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace pltest {

class ModuleClientTest : public ::testing::Test {
protected:
    ModuleClientTest();
    ~ModuleClientTest() override;

    BridgeFolder m_folder { BridgeFolder::Bridge::Test };
    TestBridgeLink m_bridge { m_folder.bridgeFile() };
};

// The same over wrappers: once every wrapper of a test is gone, all seven
// maps of the cache are empty and the client counts the uses it counted at
// the start.
class WrapperTest : public ModuleClientTest {
protected:
    void SetUp() override;
    void ExpectAllReleased();

    template<typename T> static LxObj::CPtr<T> As(const LxObj::CPtr<PdfIntake::IPDFObject>& object)
    {
        return LxObj::CPtr<T>(dynamic_cast<T*>(object.get()));
    }

    std::int32_t m_uses = 0;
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
    PdfBridge::BridgeHandle Document() const { return m_document; }

private:
    LxObj::CPtr<PdfIntake::CFakeDocContext> m_context;
    PdfBridge::BridgeHandle m_document = 0;
};

// The handle a wrapper of the plug-in holds.
PdfBridge::PdfObj HandleOf(PdfIntake::IPDFObject* object);

std::string FixturePath(const char* name);

// qpdf's JSON of a file's objects ("obj:N 0 R" and "trailer").
nlohmann::json QpdfObjects(const std::string& path);

} // namespace pltest
