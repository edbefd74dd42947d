/*
 * Reads the corpus named by PL_PDF_CORPUS: corpus.list holds one document name per line, and each
 * name has its facts in a JSON file of the same name with ".json" appended. CorpusPlugin loads the
 * plug-in module with the given bridge placed as libPdfLibBridge.so and creates the service. The
 * service must be released before the module is unloaded.
 */
#include "CorpusSupport.h"

#include <fstream>

namespace pltest {

std::vector<CorpusDocument> CorpusDocuments()
{
    std::vector<CorpusDocument> documents;
    const std::filesystem::path folder = PL_PDF_CORPUS;
    std::ifstream list(folder / "corpus.list");
    // Empty lines are skipped, so a trailing newline adds no document.
    for (std::string name; std::getline(list, name);) {
        if (name.empty())
            continue;
        std::ifstream facts(folder / (name + ".json"));
        documents.push_back({ name, folder / name, nlohmann::json::parse(facts) });
    }
    return documents;
}

std::string TestName(const std::string& document)
{
    // Without ".pdf" in the name, rfind gives npos and the whole name is kept before its
    // characters are replaced.
    std::string name = document.substr(0, document.rfind(".pdf"));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

std::vector<CorpusDocument> EncryptedCorpusDocuments()
{
    std::vector<CorpusDocument> documents = CorpusDocuments();
    std::erase_if(documents, [](const CorpusDocument& document) { return !document.encrypted(); });
    return documents;
}

CorpusPlugin::CorpusPlugin(const char* bridge)
    : folder_(std::make_unique<PluginFolder>(
        PluginFolder::Options { {}, { { bridge, "libPdfLibBridge.so" } }, std::nullopt }))
{
    folder_->load();
    service_ = pdfwalk::CreateService();
}

bool CorpusPlugin::unloadAndCheckBridge()
{
    // The service and the release callbacks are given back before the module is unloaded, so no
    // object of the module is still alive when it goes.
    service_ = nullptr;
    LxObj::CallReleaseCallbacks();
    const std::filesystem::path bridge = folder_->folder() / "libPdfLibBridge.so";
    folder_->unload();
    return !isLoaded(bridge);
}

} // namespace pltest
