// pdfhost walk FILE [PASSWORD]: the whole document walked as the engine
// walks it (information, catalogue, name trees, and on every page boxes,
// bitmap files, content, text, fonts, graphics states and structure). Every
// error of the plug-in is counted by kind and the walk goes on; a walk that
// one of its bounds ended early says which and where. The exit status is 0
// when there was no error and the whole document was walked.
#include "PdfHost.h"
#include "PdfWalk.h"

#include <cstdio>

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
    std::fputs(pdfwalk::FormatReport(report).c_str(), stdout);
    return report.exceptionCount() == 0 && !report.stopped ? 0 : 1;
}

} // namespace pdfhost
