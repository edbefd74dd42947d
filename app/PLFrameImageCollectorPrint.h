#pragma once

// How the scans collection lays out its pages, without a printer: the print
// metrics, the header and footer lines, where each image goes, and the mark
// that shows in the grid where a printed page ends. The layout draws through
// a small canvas that the printer implements and tests record.

#include "PLFrameImageCollectorDraw.h"
#include "PLFrameImageCollectorFile.h"

#include <optional>
#include <string>
#include <string_view>

namespace pl::app {

// What the system tells of the printer a job prints on.
struct TPrinterFacts {
    int PageWidth = 0;     // printable area, printer pixels
    int PageHeight = 0;
    int ResolutionX = 0;   // printer pixels per inch
    int ResolutionY = 0;
    int LeftMargin = 0; // where images start: 5 x the width of "M" in the printer's text
};

// The page and the scale of printed images: printer pixels per image pixel.
struct TPrintMetrics {
    int PageWidth = 4900;
    int PageHeight = 6400;
    int ResolutionX = 600;
    int ResolutionY = 600;
    double FactorX = 1.25;
    double FactorY = 1.25;
    int LeftMargin = 0;
};

// With a printer: its page, resolution and left margin, factor = resolution
// / screen resolution x zoom / 100. Without one: a 4900 x 6400 page at 600
// dpi and factors 1.25 at every zoom.
TPrintMetrics ComputePrintMetrics(const std::optional<TPrinterFacts>& printer, int screenResolution, int zoom);

// The right end of an image printed from the left margin `leftMargin`:
// round(width x factor x + left margin), in printer pixels.
int PrintedImageRight(const TPrintMetrics& metrics, int leftMargin, int imageWidth);

// Where the page-width mark stands in the picture DrawScaledImage draws of
// an image of imageWidth x imageHeight pixels into pictureWidth x
// pictureHeight: on the picture's column that shows the image column on
// which the right edge of the printed page falls, relative to the picture's
// left side; present exactly when the image printed from the metrics' left
// margin passes the page's printable width. Where the edge falls on image
// columns the picture leaves out (its one ratio is set by the heights, and
// a block reaching beyond the image stays white), the mark stands right
// after the drawn line.
std::optional<int> PageWidthMark(const TPrintMetrics& metrics, int imageWidth, int imageHeight,
    int pictureWidth, int pictureHeight);

// Replaces every "[page]" by the page number, then every "[date]" and every
// "[time]" by the texts given, ignoring case; nothing else is replaced.
std::string ExpandPrintLine(std::string_view text, int page, std::string_view date, std::string_view time);

// Where the layout draws. Coordinates are printer pixels, y down; TextOut
// places the text's top left corner.
class TPrintCanvas {
public:
    virtual ~TPrintCanvas() = default;
    virtual int TextWidth(const std::string& text) = 0;
    virtual int TextHeight(const std::string& text) = 0;
    virtual void TextOut(int x, int y, const std::string& text) = 0;
    virtual void Line(int x1, int y1, int x2, int y2) = 0;
    virtual void StretchDraw(const TCellRect& rect, const TBitmap& bitmap) = 0;
    virtual void NewPage() = 0;
};

// The header and footer of every page, already in the user's formats.
struct TPrintTexts {
    bool PrintHeader = false;
    bool PrintFooter = false;
    std::string HeaderText;
    std::string FooterText;
    std::string Date;
    std::string Time;
};

// Lays out every image of the collection, in order, below each other with a
// rule above each; a new page starts before an image that would pass the
// footer. Answers the number of pages.
int PrintCollectionLayout(TPrintCanvas& canvas, const TPrintMetrics& metrics, const TPLScrollCollection& images,
                          const TPrintTexts& texts);

} // namespace pl::app
