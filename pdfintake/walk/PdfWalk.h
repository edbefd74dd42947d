// One walk over a PDF document through the plug-in, as the engine would go:
// the file tested and opened (a password given or declined), the document's
// information, catalogue and name trees, and on every page its boxes, pixel
// rectangle, renderings, content, fonts, graphics states and structure; then
// every object released. Each exception of the object library is caught,
// counted by kind, and the walk goes on with the next step; only a crash, a
// sanitizer report, a leak or a hang is a fault of the plug-in.
//
// Shared by the corpus tests, the fuzz target and `pdfhost walk`.
#pragma once

#include "IPdfIntake.h"

#include "lxobj/LxObj.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pdfwalk {

struct WalkOptions {
    // Given whenever the document asks for a password; none: declined.
    std::optional<std::string> password;
    // The raster read on every page, grey and colour (0: none).
    int rasterDpi = 72;
    // What the differential checks need besides: the page texts with their
    // word boxes and a grey rendering at this resolution (0: none).
    bool collectText = false;
    int greyRenderDpi = 0;
    // Bounds that keep a walk over a damaged file short. An undamaged
    // document of a few thousand pages stays well inside them; a walk they
    // end says so (WalkReport::stopped).
    int maxPages = 100000;
    std::int64_t maxObjects = 50000000;
    int maxDepth = 32;
    std::int64_t maxRenderBytes = std::int64_t { 64 } << 20;
};

// A word set on a page, with its box in points, y downwards from the top of
// the visible page (as poppler's word boxes).
struct WordBox {
    std::u32string text;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct GreyImage {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> pixels;
};

struct PageReport {
    // Walked to its end; false for the page in which a bound stopped the
    // walk (what it holds of that page is incomplete).
    bool walked = false;
    // Media, trim and crop boxes: x1, y1, x2, y2 in points.
    double box1[4] = {};
    double box2[4] = {};
    double box3[4] = {};
    // The pixel rectangle at 72 dpi.
    int pixelLeft = 0, pixelTop = 0, pixelRight = 0, pixelBottom = 0;
    // With WalkOptions::collectText: the text in content order, its words
    // (split at white space) and each character with its box.
    std::u32string text;
    std::vector<WordBox> words;
    std::vector<WordBox> chars;
    GreyImage grey;
};

struct FontReport {
    std::string name;
    int type = -1;
    bool embedded = false;
    bool hasToUnicode = false;
    bool composite = false;
};

// The bound that ended a walk before the end of the document, and where.
struct WalkStop {
    // "objects" (WalkOptions::maxObjects) or "pages" (WalkOptions::maxPages).
    std::string bound;
    std::int64_t limit = 0;
    // The page, counted from 1, that the walk was in or would have gone on
    // with; 0: it stopped before the first page.
    int page = 0;
};

struct WalkReport {
    bool isPdf = false;
    bool opened = false;
    int pageCount = -1;
    // How often the password callback was asked.
    int passwordRequests = 0;
    // Exceptions by kind: the error's name for a checked error ("ERR_..."),
    // "internal <file>:<line>", "file <kind>", "memory", "user", "system".
    std::map<std::string, int> exceptions;
    // The first few of them with the step of the walk that met them.
    std::vector<std::string> failures;
    // Objects visited: wrappers, elements, runs, fonts, structure elements.
    std::int64_t visited = 0;
    // Set when a bound ended the walk early.
    std::optional<WalkStop> stopped;
    // The pages walked, in order, up to the one a bound stopped the walk in.
    std::vector<PageReport> pages;
    // Each font once, by its dictionary.
    std::vector<FontReport> fonts;
    // Document information entries found, by key.
    std::map<std::string, std::string> info;

    int exceptionCount() const;
    // "ERR_X 2, internal a.cpp:10 1", or "none".
    std::string exceptionSummary() const;
};

// The report as pdfhost walk prints it: one line for the document's kind,
// opening, passwords and pages, one for each page walked to its end (a page
// the walk stopped in or never reached has none), one per font, the
// objects visited, the bound that stopped the walk and where (as
// "Stopped:      20,000 objects visited, at page 3 of 1,221"), and the
// errors.
std::string FormatReport(const WalkReport& report);

// The walk the fuzz target runs and the replay of its corpus repeats:
// the corpus's user password given, and tighter bounds.
WalkOptions FuzzWalkOptions();

// The kind under which an exception is counted.
std::string ExceptionKind(const LxObj::CException& exception);

// The plug-in's service from the module loaded in this process.
LxObj::CPtr<PdfIntake::IPdfIntake> CreateService();

// Walks `file` with `service`; raises nothing the plug-in raises.
WalkReport WalkDocument(
    PdfIntake::IPdfIntake& service, const std::filesystem::path& file, const WalkOptions& options);

// The plug-in loaded from a folder that holds it and its bridge (the
// program folder of the build, or a plug-in folder of a test), unloaded when
// this goes.
class LoadedPlugin {
public:
    explicit LoadedPlugin(const std::filesystem::path& pluginFile);
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    PdfIntake::IPdfIntake& service() { return *service_; }

private:
    LxObj::ModuleHandle module_ = nullptr;
    LxObj::CPtr<PdfIntake::IPdfIntake> service_;
};

} // namespace pdfwalk
