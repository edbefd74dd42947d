#include "PLFrameImageCollectorPrint.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace pl::app {

namespace {

// Replaces every occurrence of an ASCII placeholder, ignoring its case; the
// replacement itself is not searched again.
std::string replaceIgnoringCase(std::string_view text, std::string_view placeholder, std::string_view value)
{
    auto matchesAt = [&](std::size_t at) {
        for (std::size_t i = 0; i < placeholder.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text[at + i]))
                != std::tolower(static_cast<unsigned char>(placeholder[i])))
                return false;
        return true;
    };
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.size() - i >= placeholder.size() && matchesAt(i)) {
            out += value;
            i += placeholder.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

} // namespace

TPrintMetrics ComputePrintMetrics(const std::optional<TPrinterFacts>& printer, int screenResolution, int zoom)
{
    TPrintMetrics metrics;
    if (!printer || screenResolution <= 0)
        return metrics;
    metrics.PageWidth = printer->PageWidth;
    metrics.PageHeight = printer->PageHeight;
    metrics.ResolutionX = printer->ResolutionX;
    metrics.ResolutionY = printer->ResolutionY;
    metrics.FactorX = static_cast<double>(printer->ResolutionX) / screenResolution * zoom / 100.0;
    metrics.FactorY = static_cast<double>(printer->ResolutionY) / screenResolution * zoom / 100.0;
    metrics.LeftMargin = printer->LeftMargin;
    return metrics;
}

int PrintedImageRight(const TPrintMetrics& metrics, int leftMargin, int imageWidth)
{
    return RoundHalfEven(imageWidth * metrics.FactorX + leftMargin);
}

std::optional<int> PageWidthMark(const TPrintMetrics& metrics, int imageWidth, int imageHeight,
    int pictureWidth, int pictureHeight)
{
    if (imageWidth <= 0 || pictureWidth <= 0)
        return std::nullopt;
    const int right = PrintedImageRight(metrics, metrics.LeftMargin, imageWidth);
    if (right <= metrics.PageWidth)
        return std::nullopt;
    // The printed image stretches its columns evenly over right - left
    // printer pixels; the page ends on this one.
    const std::int64_t printed = std::max(right - metrics.LeftMargin, 1);
    const std::int64_t column = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::max(metrics.PageWidth - metrics.LeftMargin, 0)) * imageWidth
            / printed,
        0, imageWidth - 1);
    return std::min(
        PictureColumnOf(static_cast<int>(column), imageHeight, pictureHeight), pictureWidth - 1);
}

std::string ExpandPrintLine(std::string_view text, int page, std::string_view date, std::string_view time)
{
    std::string line = replaceIgnoringCase(text, "[page]", std::to_string(page));
    line = replaceIgnoringCase(line, "[date]", date);
    return replaceIgnoringCase(line, "[time]", time);
}

int PrintCollectionLayout(TPrintCanvas& canvas, const TPrintMetrics& metrics, const TPLScrollCollection& images,
                          const TPrintTexts& texts)
{
    int page = 1;
    int headerBottom = 0;
    int firstTop = 0;
    int footerTop = metrics.PageHeight;
    // A switched-off header or footer prints neither its text nor its rule
    // and leaves its room to the images.
    auto headerAndFooter = [&] {
        headerBottom = 0;
        firstTop = 0;
        footerTop = metrics.PageHeight;
        if (texts.PrintHeader) {
            const std::string header = ExpandPrintLine(texts.HeaderText, page, texts.Date, texts.Time);
            const int textHeight = canvas.TextHeight(header);
            headerBottom = textHeight + 1;
            canvas.Line(0, headerBottom, metrics.PageWidth, headerBottom);
            canvas.TextOut(0, 0, header);
            headerBottom += 1;
            // Half a line of paper between the header rule and the first
            // image: directly below it, the image's own rule fell on the
            // header rule and the image touched it.
            firstTop = headerBottom + textHeight / 2;
        }
        if (texts.PrintFooter) {
            const std::string footer = ExpandPrintLine(texts.FooterText, page, texts.Date, texts.Time);
            footerTop = metrics.PageHeight - canvas.TextHeight(footer) - 1;
            canvas.TextOut(0, footerTop - 1, footer);
            canvas.Line(0, footerTop - 1, metrics.PageWidth, footerTop);
            footerTop -= 2;
        }
    };

    headerAndFooter();
    int y = firstTop;
    int onPage = 0;
    for (int i = 0; i < images.GetImageCount(); ++i) {
        const TPLScrollImage& image = images.Image(i);
        const int leftMargin = 5 * canvas.TextWidth("M");
        const int right = PrintedImageRight(metrics, leftMargin, image.width);
        const int printedHeight = RoundHalfEven(image.height * metrics.FactorY);
        // An image taller than a whole page goes on the page it starts;
        // another page first would only leave an empty one behind.
        if (y + printedHeight > footerTop && onPage > 0) {
            canvas.NewPage();
            ++page;
            headerAndFooter();
            y = firstTop;
            onPage = 0;
        }
        canvas.Line(leftMargin, y - 1, right, y - 1);
        canvas.StretchDraw({leftMargin, y, right - leftMargin, printedHeight}, image.bitmap);
        y += printedHeight + 1;
        ++onPage;
    }
    return page;
}

} // namespace pl::app
