// pdfhost text FILE [PAGE]: every character of the pages' text as the
// plug-in gives it, one record a line: the page number, the UTF-16 code
// unit, the code (-1 for none), the origin x y and the box x1 y1 x2 y2.
// Text inside forms and marked sequences is included, in content order.
#include "IPDEElement.h"
#include "IPDEText.h"
#include "PdfHost.h"

#include <charconv>
#include <cstdio>
#include <system_error>

namespace pdfhost {

namespace {

// Forms and marked sequences deeper than this are not entered.
constexpr int kMaxNesting = 64;

double value(const LxObj::rational& number)
{
    return number.toDouble();
}

// The record's line. The numbers go through std::to_chars, which rounds as
// "%.2f" does and is many times quicker on pages of thousands of
// characters; a number too long for the line buffer takes printf's way.
void printRecord(int page, const PdfIntake::PDFCharRecord& record)
{
    char line[512];
    char* const end = line + sizeof line - 1;
    int length = 0;
    if (record.code < 0)
        length = std::snprintf(line, sizeof line, "%d U+%04X -1", page, static_cast<unsigned>(record.unicode));
    else
        length = std::snprintf(line, sizeof line, "%d U+%04X 0x%X", page, static_cast<unsigned>(record.unicode),
            static_cast<unsigned>(record.code));
    const double numbers[] = {value(record.origin.x), value(record.origin.y), value(record.box.x1),
        value(record.box.y1), value(record.box.x2), value(record.box.y2)};
    char* out = line + length;
    for (const double number : numbers) {
        if (out >= end) {
            out = nullptr;
            break;
        }
        *out++ = ' ';
        const std::to_chars_result written = std::to_chars(out, end, number, std::chars_format::fixed, 2);
        if (written.ec != std::errc()) {
            out = nullptr;
            break;
        }
        out = written.ptr;
    }
    if (!out) {
        std::printf("%.*s %.2f %.2f %.2f %.2f %.2f %.2f\n", length, line, numbers[0], numbers[1], numbers[2],
            numbers[3], numbers[4], numbers[5]);
        return;
    }
    *out++ = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(out - line), stdout);
}

void printRun(int page, PdfIntake::IPDETextRun& run)
{
    const int count = run.GetCharCount();
    for (int index = 0; index < count; ++index) {
        PdfIntake::PDFCharRecord record;
        run.GetChar(index, record);
        printRecord(page, record);
    }
}

void printContent(int page, PdfIntake::IPDEContent& content, int depth)
{
    const int size = content.GetSize();
    for (int index = 0; index < size; ++index) {
        PdfIntake::IPDEElement* element = content.GetAt(index);
        LxObj::CPtr<PdfIntake::IPDEContent> nested;
        switch (element->GetType()) {
        case PdfIntake::kPDEText: {
            auto* text = static_cast<PdfIntake::IPDEText*>(element);
            for (int run = 0; run < text->GetSize(); ++run)
                printRun(page, *text->GetAt(run));
            break;
        }
        case PdfIntake::kPDEForm:
            nested = static_cast<PdfIntake::IPDEForm*>(element)->GetContent();
            break;
        case PdfIntake::kPDEContainer:
            nested = static_cast<PdfIntake::IPDEContainer*>(element)->GetContent();
            break;
        default:
            break;
        }
        if (nested && depth + 1 < kMaxNesting)
            printContent(page, *nested, depth + 1);
    }
}

} // namespace

int TextCommand(const std::vector<std::string>& arguments)
{
    if (arguments.empty() || arguments.size() > 2)
        throw UsageError{"text takes a file and an optional page"};
    Host host;
    const LxObj::CPtr<PdfIntake::IPDFDocument> document = host.Open(arguments[0]);
    for (const int index : SelectPages(document->GetPageCount(), arguments.size() > 1 ? &arguments[1] : nullptr)) {
        const LxObj::CPtr<PdfIntake::IPDFPage> page = document->GetPage(index);
        const LxObj::CPtr<PdfIntake::IPDEContent> content = page->GetContent();
        printContent(index + 1, *content, 0);
    }
    return 0;
}

} // namespace pdfhost
