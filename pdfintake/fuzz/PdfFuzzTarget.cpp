// Fuzz target: any bytes as a PDF file, walked through the plug-in as the
// engine would walk it. The plug-in is loaded once from the program folder;
// its bridge is held loaded for the whole run, so that the client's
// unloading never takes away code whose coverage the fuzzer counts.
#include "PdfWalk.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

pdfwalk::LoadedPlugin* g_plugin = nullptr;
std::string g_inputFile;

std::filesystem::path ProgramFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::filesystem::path folder = ProgramFolder();
    if (!dlopen((folder / "libPdfLibBridge.so").c_str(), RTLD_NOW | RTLD_NODELETE)) {
        std::fprintf(stderr, "cannot hold the bridge: %s\n", dlerror());
        std::abort();
    }
    // Exceptions of the walk are counted; internal errors included.
    g_plugin = new pdfwalk::LoadedPlugin(folder / "libPdfIntake.so");
    char name[] = "/tmp/pdfintake-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        std::abort();
    close(fd);
    g_inputFile = name;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // The plug-in reads files by name.
    const int fd = open(g_inputFile.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0)
        std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    (void)pdfwalk::WalkDocument(g_plugin->service(), g_inputFile, pdfwalk::FuzzWalkOptions());
    return 0;
}
