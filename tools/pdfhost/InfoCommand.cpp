// pdfhost info FILE: the page count, the document information and each
// page's boxes.
#include "PdfHost.h"

#include <cstdio>

namespace pdfhost {

namespace {

// Prints four decimals, then strips trailing zeros and a bare point: 612.5000 becomes 612.5 and
// 792.0000 becomes 792. The format always writes a point, so the zero loop stops there at worst.
std::string number(const LxObj::rational& value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value.toDouble());
    std::string result(text);
    while (result.back() == '0')
        result.pop_back();
    if (result.back() == '.')
        result.pop_back();
    return result;
}

void printBox(int page, const char* name, const PdfIntake::PDFRect& box)
{
    std::printf("Page %4d %-8s %10s %10s %10s %10s\n", page, name, number(box.x1).c_str(),
        number(box.y1).c_str(), number(box.x2).c_str(), number(box.y2).c_str());
}

} // namespace

int InfoCommand(const std::vector<std::string>& arguments)
{
    // Anything but exactly one argument becomes a usage error, which main reports with status 2.
    if (arguments.size() != 1)
        throw UsageError{"info takes one file"};
    Host host;
    const LxObj::CPtr<PdfIntake::IPDFDocument> document = host.Open(arguments[0]);
    const int pageCount = document->GetPageCount();
    // Each label gets its colon before padding to 13 columns plus a space, the same 14 columns as
    // the Pages line below, so the values line up.
    for (const char* key : {"Title", "Subject", "Keywords", "Author", "Creator", "Producer", "CreationDate", "ModDate"})
        std::printf("%-13s %s\n", (std::string(key) + ":").c_str(), Utf8(document->GetInfo(key)).c_str());
    std::printf("Pages:        %d\n", pageCount);
    // A null page argument selects every page; indexes are from 0, so the printed number adds 1.
    for (const int index : SelectPages(pageCount, nullptr)) {
        const LxObj::CPtr<PdfIntake::IPDFPage> page = document->GetPage(index);
        // The lines come in a different order from the getters: Box1 is printed as MediaBox, Box3
        // as CropBox and Box2 as TrimBox.
        printBox(index + 1, "MediaBox", page->GetBox1());
        printBox(index + 1, "CropBox", page->GetBox3());
        printBox(index + 1, "TrimBox", page->GetBox2());
    }
    return 0;
}

} // namespace pdfhost
