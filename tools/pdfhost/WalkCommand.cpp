// pdfhost walk FILE [PASSWORD]: the whole document walked as the engine
// walks it (information, catalogue, name trees, and on every page boxes,
// bitmap files, content, text, fonts, graphics states and structure). Every
// error of the plug-in is counted by kind and the walk goes on; the exit
// status is 0 when there was none.
#include "PdfHost.h"
#include "PdfWalk.h"

#include <cstdio>
#include <cstdlib>

namespace pdfhost {

int WalkCommand(const std::vector<std::string>& arguments)
{
    if (arguments.empty() || arguments.size() > 2)
        throw UsageError{"walk takes a file and an optional password"};
    Host host;
    pdfwalk::WalkOptions options;
    options.collectText = true;
    if (arguments.size() > 1)
        options.password = arguments[1];
    const pdfwalk::WalkReport report = pdfwalk::WalkDocument(host.Intake(), arguments[0], options);
    std::printf("PDF file:     %s\n", report.isPdf ? "yes" : "no");
    std::printf("Opened:       %s\n", report.opened ? "yes" : "no");
    std::printf("Passwords:    %d asked\n", report.passwordRequests);
    std::printf("Pages:        %d\n", report.pageCount);
    for (std::size_t index = 0; index < report.pages.size(); ++index) {
        const pdfwalk::PageReport& page = report.pages[index];
        std::printf("Page %4zu     %.2f x %.2f pt, %d x %d pixels at 72 dpi, %zu characters, %zu words\n",
            index + 1, page.box3[2] - page.box3[0], page.box3[3] - page.box3[1],
            page.pixelRight - page.pixelLeft, std::abs(page.pixelBottom - page.pixelTop), page.chars.size(),
            page.words.size());
    }
    for (const pdfwalk::FontReport& font : report.fonts)
        std::printf("Font          %s (type %d%s%s%s)\n", font.name.c_str(), font.type,
            font.composite ? ", composite" : "", font.embedded ? ", embedded" : "",
            font.hasToUnicode ? ", ToUnicode" : "");
    std::printf("Objects:      %lld visited\n", static_cast<long long>(report.visited));
    std::printf("Errors:       %s\n", report.exceptionSummary().c_str());
    for (const std::string& failure : report.failures)
        std::printf("  %s\n", failure.c_str());
    return report.exceptionCount() == 0 ? 0 : 1;
}

} // namespace pdfhost
