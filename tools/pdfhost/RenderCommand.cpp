// pdfhost render FILE DPI grey|colour OUT-PREFIX [PAGE]: each page (or the
// one named, counted from 1) read through the plug-in's bitmap file in
// chunks of 64 KiB and written to OUT-PREFIX-N.bmp.
#include "IPDFImageFileCreator.h"
#include "PdfHost.h"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace pdfhost {

namespace {

// Bytes copied per Read call from the plug-in's bitmap file into the output file.
constexpr int kChunk = 64 * 1024;

// Maps the colour word, in either spelling, to the kind passed to CreateImageFileCreator: 0 for
// grey, 1 for colour.
int colourKind(const std::string& text)
{
    if (text == "grey" || text == "gray")
        return 0;
    if (text == "colour" || text == "color")
        return 1;
    throw UsageError{"the colour is grey or colour, not " + text};
}

void writePage(PdfIntake::IPDFPage& page, const LxObj::rational& dpi, int kind, const std::string& outPath)
{
    const LxObj::CPtr<PdfIntake::IPDFImageFileCreator> creator = page.CreateImageFileCreator(dpi, kind);
    const std::unique_ptr<LxObj::CBaseFile> file = creator->CreateFile();
    // The "e" mode asks glibc for close-on-exec; the unique_ptr closes the file if a later step
    // throws.
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(outPath.c_str(), "wbe"), &std::fclose);
    if (!out)
        throw LxObj::CFileException(LxObj::FileExceptionKindFromErrno(errno), LxObj::FromFileSystemPath(outPath));
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kChunk]);
    // Copies until Read returns 0; a short fwrite raises a file exception whose kind comes from
    // errno.
    for (;;) {
        const int got = file->Read(buffer.get(), kChunk);
        if (got == 0)
            break;
        if (std::fwrite(buffer.get(), 1, static_cast<std::size_t>(got), out.get()) != static_cast<std::size_t>(got))
            throw LxObj::CFileException(LxObj::FileExceptionKindFromErrno(errno), LxObj::FromFileSystemPath(outPath));
    }
    file->Close();
    // release hands the FILE to an explicit fclose, so a failure to flush the last bytes is
    // reported instead of being lost in the deleter.
    if (std::fclose(out.release()) != 0)
        throw LxObj::CFileException(LxObj::FileExceptionKindFromErrno(errno), LxObj::FromFileSystemPath(outPath));
}

} // namespace

int RenderCommand(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 4 && arguments.size() != 5)
        throw UsageError{"render takes a file, a resolution, a colour, an output prefix and maybe a page"};
    // The resolution and colour are checked before the plug-in is loaded, so a bad command line
    // fails without opening the file.
    const LxObj::rational dpi(ParsePositive(arguments[1], "the resolution"));
    const int kind = colourKind(arguments[2]);
    Host host;
    const LxObj::CPtr<PdfIntake::IPDFDocument> document = host.Open(arguments[0]);
    const std::vector<int> pages
        = SelectPages(document->GetPageCount(), arguments.size() == 5 ? &arguments[4] : nullptr);
    for (const int index : pages) {
        const LxObj::CPtr<PdfIntake::IPDFPage> page = document->GetPage(index);
        // Files are numbered from 1: with the prefix "page", index 1 writes page-2.bmp.
        writePage(*page, dpi, kind, arguments[3] + "-" + std::to_string(index + 1) + ".bmp");
    }
    return 0;
}

} // namespace pdfhost
