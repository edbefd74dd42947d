// The corpus documents and what the generator knows of them, and the plug-in
// loaded once per test program from a folder holding the real bridge.
#pragma once

#include "LxHost.h"
#include "PdfWalk.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace pltest {

struct CorpusDocument {
    std::string name;
    std::filesystem::path path;
    nlohmann::json facts;
    int pages() const { return facts.at("pages").get<int>(); }
    bool encrypted() const { return facts.at("encrypted").get<bool>(); }
    bool copyForbidden() const { return facts.at("copy_forbidden").get<bool>(); }
    std::string password() const { return facts.value("password", std::string()); }
};

inline void PrintTo(const CorpusDocument& document, std::ostream* out) { *out << document.name; }

// Every document of corpus.list, in its order.
std::vector<CorpusDocument> CorpusDocuments();
// The name as a test name ("man01-groff.pdf" -> "man01_groff").
std::string TestName(const std::string& document);

// Only the encrypted ones.
std::vector<CorpusDocument> EncryptedCorpusDocuments();

// The plug-in loaded from a folder of its own with the real bridge.
class CorpusPlugin {
public:
    // `bridge`: the real bridge, or the test bridge that logs each call.
    explicit CorpusPlugin(const char* bridge = PL_REAL_BRIDGE_FILE);
    const std::filesystem::path& folder() const { return folder_->folder(); }
    PdfIntake::IPdfIntake& service() { return *service_; }
    // Gives back the service, unloads the module; whether the bridge went too.
    bool unloadAndCheckBridge();

private:
    std::unique_ptr<PluginFolder> folder_;
    LxObj::CPtr<PdfIntake::IPdfIntake> service_;
};

} // namespace pltest
