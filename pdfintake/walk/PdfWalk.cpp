/*
 * Drives an IPdfIntake service through one document and records what comes back in a WalkReport.
 * The Walker opens the file with a password callback, then reads the document info, the catalogue
 * and a few name trees, and then each page's boxes, converters, renders, content elements, fonts,
 * structure elements and page dictionary. Every call runs inside Step, which turns a caught
 * LxObj::CException into a counted kind and a bounded list of failure lines, so one throwing call
 * does not end the walk. Budget counts pages, objects, fonts, content elements, text runs and
 * structure elements against maxObjects, and a page's collected characters become text and words
 * when that page ends.
 */
#include "PdfWalk.h"

#include "IPDEElement.h"
#include "IPDEText.h"
#include "IPDFDocument.h"
#include "IPDFFont.h"
#include "IPDFImageFileCreator.h"
#include "IPDFObject.h"
#include "IPDFPage.h"
#include "IPDFSElement.h"

#include <algorithm>
#include <array>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

namespace pdfwalk {

namespace {

using LxObj::CPtr;
using namespace PdfIntake;

// Keys whose values the catalogue walk follows.
constexpr const char* kFollowedKeys[] = { "Pages", "Kids", "Parent", "Names", "Dests", "Outlines",
    "First", "Next", "Last", "StructTreeRoot", "K", "P", "Pg", "Obj", "ParentTree", "Nums",
    "RoleMap", "ClassMap", "MarkInfo", "Metadata", "AcroForm", "Fields", "PageLabels",
    "Resources", "Font", "XObject", "ColorSpace", "ExtGState", "Pattern", "Shading", "Function",
    "Functions", "Contents", "MediaBox", "CropBox", "Rotate", "Limits", "OCProperties",
    "ViewerPreferences", "OpenAction", "EmbeddedFiles", "JavaScript", "A", "Encoding",
    "ToUnicode", "FontDescriptor", "FontFile", "FontFile2", "FontFile3", "Widths", "W",
    "DescendantFonts", "Annots", "AP", "N", "Type", "S", "Title", "Count", "Lang", "ID" };

// Name trees of the catalogue's /Names, and keys looked up in each.
constexpr const char* kNameTrees[] = { "Dests", "AP", "JavaScript", "Pages", "Templates", "IDS",
    "URLS", "EmbeddedFiles", "AlternatePresentations", "Renditions" };
// Each key is looked up as raw bytes with no terminating zero, so the empty key asks the tree for
// a zero-length key.
constexpr const char* kNameKeys[] = { "", "a", "Chapter 1", "page1", "zzzz" };

// Only entries whose value has at least one character are stored in report.info.
constexpr const char* kInfoKeys[] = { "Title", "Author", "Subject", "Keywords", "Creator",
    "Producer", "CreationDate", "ModDate", "Trapped" };

// Boxes, matrices and character boxes are all turned into doubles through this before they reach
// the report.
double ToDouble(const LxObj::rational& value) { return value.toDouble(); }

// Passed as the extra matrix to CreateCoordsConverter and GetRenderSize, so the page's own
// transform is used unchanged.
const PDFMatrix kIdentity { LxObj::rational(1), LxObj::rational(0), LxObj::rational(0), LxObj::rational(1),
    LxObj::rational(0), LxObj::rational(0) };

// Copies x1, y1, x2, y2 in that order without sorting, so a box whose corners are swapped keeps
// its negative extent.
void StoreBox(const PDFRect& rect, double (&box)[4])
{
    box[0] = ToDouble(rect.x1);
    box[1] = ToDouble(rect.y1);
    box[2] = ToDouble(rect.x2);
    box[3] = ToDouble(rect.y2);
}

// Answers the service's password requests with the configured password, counting every request in
// a counter owned by the caller, refused ones included.
class PasswordCallback final : public IPdfPasswordCallback {
public:
    // Both members are references, so the optional and the counter must outlive the callback; Walk
    // passes options_.password and report_.passwordRequests.
    PasswordCallback(const std::optional<std::string>& password, int& requests)
        : password_(password)
        , requests_(requests)
    {
    }
    // The two integer arguments are not looked at; every request gets the same answer.
    bool GetPassword(std::uint32_t, std::uint32_t, LxObj::CString& password) override
    {
        ++requests_;
        // A wrong password is not given again and again.
        if (!password_ || requests_ > 6)
            return false;
        // The counter was raised first, so requests one to six get the password and the seventh
        // and later get false.
        password = LxObj::CString(*password_);
        return true;
    }

private:
    const std::optional<std::string>& password_;
    int& requests_;
};

// One walk over one document, writing into a report it does not own; the service, options and
// report must outlive it, and the sets keep each object, font and structure element to a single
// visit.
class Walker {
public:
    Walker(IPdfIntake& service, const WalkOptions& options, WalkReport& report)
        : service_(service)
        , options_(options)
        , report_(report)
    {
    }

    // Opening goes through Step, so a throw leaves document null and opened false, and the walk
    // ends with only isPdf and the password count filled in.
    void Walk(const std::filesystem::path& file)
    {
        const LxObj::CUnicodeString path = LxObj::FromFileSystemPath(file.string());
        Step([&] { report_.isPdf = service_.IsPdfFile(path); });
        CPtr<IPDFDocument> document;
        PasswordCallback callback(options_.password, report_.passwordRequests);
        Step([&] { document = service_.Open(path, &callback); });
        if (!document)
            return;
        report_.opened = true;
        WalkDocument(*document);
        // Everything the walk took is given back before the document goes.
        visitedObjects_.clear();
        structures_.clear();
        fonts_.clear();
        heldFonts_.clear();
        // Releasing the document also runs in Step, so a throw while it goes is counted like any
        // other.
        Step([&] { document = nullptr; });
    }

private:
    // Only LxObj::CException is caught; anything else leaves Step. The default line comes from
    // __builtin_LINE at the call site, so each failure names the walk line that threw. Every
    // exception is counted by kind, but at most 16 failure lines are kept; true means the
    // operation finished.
    template<typename Operation>
    bool Step(Operation&& operation, int line = __builtin_LINE())
    {
        try {
            operation();
            return true;
        } catch (const LxObj::CException& exception) {
            const std::string kind = ExceptionKind(exception);
            ++report_.exceptions[kind];
            if (report_.failures.size() < 16)
                report_.failures.push_back("walk line " + std::to_string(line) + ": " + kind);
        }
        return false;
    }

    // Counts one more object; false, and the walk stopped, past the bound.
    bool Budget()
    {
        // Once stopped, every later call refuses, which ends all loops guarded by Budget at once.
        if (report_.stopped)
            return false;
        // With maxObjects 4000, the first 4000 calls succeed and the 4001st records the stop with
        // the current page, 0 when no page is being walked.
        if (report_.visited >= options_.maxObjects) {
            report_.stopped = WalkStop { "objects", options_.maxObjects, currentPage_ };
            return false;
        }
        ++report_.visited;
        return true;
    }

    void WalkDocument(IPDFDocument& document)
    {
        // The file name is asked for and dropped; only a throw from it leaves a trace.
        Step([&] { (void)document.GetFileName(); });
        Step([&] { report_.pageCount = document.GetPageCount(); });
        for (const char* key : kInfoKeys) {
            Step([&] {
                const LxObj::CUnicodeString value = document.GetInfo(LxObj::CString(key));
                if (value.GetLength() > 0)
                    report_.info[key] = LxObj::ToFileSystemPath(value);
            });
        }
        // Both byte strings are read and dropped.
        Step([&] {
            LxObj::CByteArray first, second;
            document.GetDocumentByteStrings(first, second);
        });
        // The catalogue starts at depth 0, and name tree values at depth 1, so both count towards
        // maxDepth.
        Step([&] {
            CPtr<IPDFDictObject> catalog = document.GetCatalog();
            if (catalog)
                VisitObject(catalog, 0);
        });
        for (const char* name : kNameTrees) {
            Step([&] {
                CPtr<IPDFNameTree> tree = document.GetNameTree(LxObj::CString(name));
                if (tree)
                    WalkNameTree(*tree);
            });
        }
        // The page entry is added before GetPage runs, so report.pages keeps one entry per page
        // tried even when GetPage throws.
        for (int index = 0; index < report_.pageCount && !report_.stopped; ++index) {
            // With maxPages 8 and ten pages, pages 1 to 8 are walked and index 8 records a stop at
            // page 9.
            if (index >= options_.maxPages) {
                report_.stopped = WalkStop { "pages", options_.maxPages, index + 1 };
                break;
            }
            currentPage_ = index + 1;
            report_.pages.emplace_back();
            Step([&] {
                CPtr<IPDFPage> page = document.GetPage(index);
                if (page)
                    WalkPage(*page, report_.pages.back());
            });
            // False only when the object bound was reached during this page; FormatReport leaves
            // such pages out.
            report_.pages.back().walked = !report_.stopped;
        }
        currentPage_ = 0;
    }

    // Values found under any key are visited at depth 1; a null answer is skipped.
    void WalkNameTree(IPDFNameTree& tree)
    {
        for (const char* key : kNameKeys) {
            Step([&] {
                const int length = static_cast<int>(std::strlen(key));
                LxObj::CByteArray bytes(length);
                std::copy_n(key, length, bytes.GetData());
                CPtr<IPDFObject> value = tree.Lookup(bytes);
                if (value)
                    VisitObject(value, 1);
            });
        }
    }

    void WalkPage(IPDFPage& page, PageReport& out)
    {
        // The result is ignored, so a page past the bound is still measured, but its content
        // loops, fonts and objects stop at once because Budget keeps refusing.
        Budget();
        Step([&] { (void)page.GetDocument(); });
        Step([&] { StoreBox(page.GetBox1(), out.box1); });
        Step([&] { StoreBox(page.GetBox2(), out.box2); });
        Step([&] { StoreBox(page.GetBox3(), out.box3); });
        Step([&] {
            // At 72 per inch the pixel rectangle matches the page's point size, which FormatReport
            // prints as pixels at 72 dpi.
            const LxObj::CRect rect = page.GetPixelRect(LxObj::rational(72));
            out.pixelLeft = rect.left;
            out.pixelTop = rect.top;
            out.pixelRight = rect.right;
            out.pixelBottom = rect.bottom;
        });
        // Both page matrices, and what their converters do with the page.
        for (bool flipped : { false, true }) {
            Step([&] {
                // The converter's answers are all dropped; the steps only exercise TransformRect,
                // TransformSize, TransformPoint, a twofold Concat and GetRenderSize on the third
                // box.
                CPtr<IPDFCoordsConverter> converter = page.CreateCoordsConverter(flipped, kIdentity);
                const PDFRect box = page.GetBox3();
                (void)converter->TransformRect(box);
                (void)converter->TransformSize(box.x2 - box.x1, box.y2 - box.y1);
                (void)converter->TransformPoint(PDFPoint { box.x1, box.y2 });
                (void)converter->Concat(PDFMatrix { LxObj::rational(2), LxObj::rational(0), LxObj::rational(0),
                    LxObj::rational(2), LxObj::rational(0), LxObj::rational(0) })->GetTransform();
                (void)page.GetRenderSize(flipped, kIdentity, 0, converter->TransformRect(box));
            });
        }
        // Raster files of both kinds are read only when rasterDpi is positive.
        if (options_.rasterDpi > 0) {
            for (int kind : { 0, 1 })
                Step([&] { ReadRasterFile(page, kind); });
        }
        if (options_.greyRenderDpi > 0)
            Step([&] { Render(page, options_.greyRenderDpi, 0, out.grey); });
        // The flipped converter's matrix maps user space to top-left points for SplitWords; if
        // this step throws, toTop_ keeps the previous page's matrix or the initial one.
        Step([&] {
            const PDFMatrix transform = page.CreateCoordsConverter(true, kIdentity)->GetTransform();
            toTop_ = { ToDouble(transform.a), ToDouble(transform.b), ToDouble(transform.c),
                ToDouble(transform.d), ToDouble(transform.e), ToDouble(transform.f) };
        });
        // Set only while the content is walked, so WalkRun collects characters from this page's
        // content and nowhere else.
        page_ = &out;
        Step([&] {
            CPtr<IPDEContent> content = page.GetContent();
            if (!content)
                return;
            // A nested Step, so a throw from the resolution query does not skip the content walk.
            Step([&] { (void)content->GetRecommendedResolution(); });
            WalkContent(*content, 0);
        });
        page_ = nullptr;
        // SplitWords consumes and clears chars_; with collectText off nothing was collected.
        if (options_.collectText)
            SplitWords(out);
        // The page dictionary comes last, so indirect objects already reached from the catalogue
        // or the content are not visited again.
        Step([&] {
            CPtr<IPDFObject> dict = page.GetPageDict();
            if (dict)
                VisitObject(dict, 1);
        });
    }

    // The page's bitmap file, read to its end.
    void ReadRasterFile(IPDFPage& page, int kind)
    {
        CPtr<IPDFImageFileCreator> creator = page.CreateImageFileCreator(
            LxObj::rational(options_.rasterDpi), kind);
        if (!creator)
            return;
        const LxObj::CSize size = creator->GetImageSize();
        // The product is taken in 64 bits at three bytes a pixel; with 8 MiB as the limit, a 3000
        // by 4000 image needs 36,000,000 bytes and is skipped.
        if (static_cast<std::int64_t>(size.cx) * size.cy * 3 > options_.maxRenderBytes)
            return;
        std::unique_ptr<LxObj::CBaseFile> file = creator->CreateFile();
        if (!file)
            return;
        // The file is read in 64 KiB pieces until Read returns zero or less; the bytes are
        // dropped.
        std::vector<std::uint8_t> buffer(1 << 16);
        (void)file->GetLength();
        while (file->Read(buffer.data(), static_cast<int>(buffer.size())) > 0) { }
        file->Close();
    }

    void WalkContent(IPDEContent& content, int depth)
    {
        // Content nested deeper than maxDepth is skipped whole.
        if (depth > options_.maxDepth)
            return;
        int size = 0;
        Step([&] { size = content.GetSize(); });
        // Each element costs one unit of budget; a null or unreadable element is passed over.
        for (int index = 0; index < size && Budget(); ++index) {
            CPtr<IPDEElement> element;
            Step([&] { element = content.GetAt(index); });
            if (element)
                WalkElement(*element, depth);
        }
    }

    void WalkElement(IPDEElement& element, int depth)
    {
        // If GetType throws, the type stays -1 and only the bounding box and matrix are read.
        int type = -1;
        Step([&] { type = element.GetType(); });
        Step([&] { (void)element.GetBBox(); });
        Step([&] { (void)element.GetMatrix(); });
        CPtr<IPDEContent> nested;
        switch (type) {
        case kPDEImage: {
            auto& image = dynamic_cast<IPDEImage&>(element);
            PDFImageAttributes attributes;
            Step([&] { attributes = image.GetAttributes(); });
            Step([&] { (void)image.GetColorFamily(); });
            Step([&] { (void)image.GetComponentCount(); });
            Step([&] { (void)image.GetResolution(); });
            // The linked mask is walked as an element one level deeper, and only while depth is
            // below maxDepth.
            if (attributes.flags & kImageHasMask) {
                Step([&] {
                    CPtr<IPDEImage> mask = image.GetLinkedImage();
                    if (mask && depth < options_.maxDepth)
                        WalkElement(*mask, depth + 1);
                });
            }
            // Images flagged inline have no XObject visit.
            if (!(attributes.flags & kImageInline))
                Step([&] { VisitObject(image.GetXObject(), depth + 1); });
            break;
        }
        case kPDEText: {
            auto& text = dynamic_cast<IPDEText&>(element);
            int runs = 0;
            Step([&] { runs = text.GetSize(); });
            // Each text run costs one unit of budget; the run pointer from GetAt is used without
            // being held.
            for (int index = 0; index < runs && Budget(); ++index) {
                Step([&] {
                    IPDETextRun* run = text.GetAt(index);
                    if (run)
                        WalkRun(*run);
                });
            }
            break;
        }
        case kPDEPath: {
            auto& path = dynamic_cast<IPDEPath&>(element);
            Step([&] { (void)path.GetPaintFlags(); });
            Step([&] { WalkGraphicsState(path.GetGraphicsState()); });
            // The segments are fetched untransformed and transformed and then dropped.
            for (bool transform : { false, true }) {
                Step([&] {
                    std::vector<PDFPathSegment> segments;
                    path.GetSegments(segments, transform);
                });
            }
            break;
        }
        case kPDEForm: {
            auto& form = dynamic_cast<IPDEForm&>(element);
            Step([&] { (void)form.GetFormBBox(); });
            Step([&] { (void)form.GetFormMatrix(); });
            Step([&] { VisitObject(form.GetXObject(), depth + 1); });
            // The form's content is walked after the switch, outside any Step, one level deeper.
            Step([&] { nested = form.GetContent(); });
            break;
        }
        case kPDEPlace: {
            auto& place = dynamic_cast<IPDEPlace&>(element);
            Step([&] { VisitObject(place.GetDict(), depth + 1); });
            Step([&] { (void)place.GetTag(); });
            break;
        }
        case kPDEContainer: {
            auto& container = dynamic_cast<IPDEContainer&>(element);
            Step([&] { VisitObject(container.GetDict(), depth + 1); });
            Step([&] { (void)container.GetTag(); });
            Step([&] {
                CPtr<IPDFSElement> structure = container.GetStructElement();
                // Structure elements start again at depth 0, whatever the content depth;
                // structures_ keeps each to one walk.
                if (structure)
                    WalkStructElement(*structure, 0);
            });
            // Like a form's, the container's content is walked after the switch at depth plus one.
            Step([&] { nested = container.GetContent(); });
            break;
        }
        default:
            break;
        }
        if (nested)
            WalkContent(*nested, depth + 1);
    }

    void WalkRun(IPDETextRun& run)
    {
        Step([&] { (void)run.GetBBox(); });
        Step([&] { (void)run.GetTextState(); });
        Step([&] { (void)run.GetMatrix(); });
        Step([&] { WalkGraphicsState(run.GetGraphicsState()); });
        Step([&] {
            CPtr<IPDFFont> font = run.GetFont();
            if (font)
                WalkFont(font);
        });
        int count = 0;
        Step([&] { count = run.GetCharCount(); });
        // A character is kept only when GetChar finished, a page's content is being walked and
        // text is collected.
        for (int index = 0; index < count; ++index) {
            PDFCharRecord record;
            if (!Step([&] { run.GetChar(index, record); }) || !page_ || !options_.collectText)
                continue;
            chars_.push_back(record);
        }
    }

    void WalkGraphicsState(const CPtr<IPDEGraphicsState>& state)
    {
        // A run or path without a graphics state is allowed and skipped.
        if (!state)
            return;
        Step([&] { (void)state->GetColorA(); });
        Step([&] { (void)state->GetColorB(); });
        Step([&] { (void)state->GetLineWidthValue(); });
        Step([&] { (void)state->GetDash(); });
        Step([&] { (void)state->GetIntAttribute1(); });
        Step([&] { (void)state->GetIntAttribute2(); });
    }

    void WalkFont(const CPtr<IPDFFont>& font)
    {
        // Each font is walked once per document, keyed by its address.
        if (!fonts_.insert(font.get()).second)
            return;
        // Holding the CPtr keeps the font for the rest of the walk, so its address in fonts_ keeps
        // naming this font.
        heldFonts_.push_back(font);
        Budget();
        FontReport out;
        Step([&] { out.type = font->GetFontType(); });
        Step([&] { out.composite = font->IsComposite(); });
        Step([&] { out.embedded = font->IsEmbedded(); });
        Step([&] { out.hasToUnicode = font->HasToUnicode(); });
        Step([&] { out.name = font->GetAttributes().name.str(); });
        Step([&] {
            std::vector<PDFWidthEntry> widths;
            font->GetWidths(widths);
        });
        Step([&] {
            // Translate gets growing prefixes of these codes: length 1 is 0x41 alone, length 4 all
            // four bytes; the records are dropped.
            const std::uint8_t codes[4] = { 0x41, 0x00, 0x20, 0xFF };
            std::vector<PDFCharRecord> records;
            for (int length = 1; length <= 4; ++length)
                font->Translate(codes, length, records);
        });
        Step([&] { VisitObject(font->GetDict(), 1); });
        // The report gets the font after all steps, with default fields for any step that threw.
        report_.fonts.push_back(out);
    }

    void WalkStructElement(IPDFSElement& element, int depth)
    {
        // The address is marked before Budget is asked, so an element met after the stop is marked
        // but not walked.
        if (depth > options_.maxDepth || !structures_.insert(&element).second || !Budget())
            return;
        Step([&] {
            IArray<IPDFSElement>* kids = element.GetStructKids();
            for (int index = 0; kids && index < kids->GetSize(); ++index) {
                IPDFSElement* kid = kids->GetAt(index);
                if (kid)
                    WalkStructElement(*kid, depth + 1);
            }
        });
        Step([&] {
            IArray<IPDFObject>* kids = element.GetObjectKids();
            for (int index = 0; kids && index < kids->GetSize(); ++index)
                VisitObject(CPtr<IPDFObject>(kids->GetAt(index)), depth + 1);
        });
        Step([&] {
            IArray<IPDEElement>* kids = element.GetContentKids();
            // Content kids only have their type read; they are not walked as elements.
            for (int index = 0; kids && index < kids->GetSize(); ++index) {
                IPDEElement* kid = kids->GetAt(index);
                if (kid)
                    Step([&] { (void)kid->GetType(); });
            }
        });
        Step([&] { VisitObject(element.GetDict(), depth + 1); });
    }

    // The page's text, and its words with boxes, from the characters met.
    void SplitWords(PageReport& page)
    {
        // Applies the affine matrix [a b c d e f] as x' = a x + c y + e and y' = b x + d y + f;
        // the initial matrix maps y to 792 minus y.
        auto toTop = [&](double x, double y, double& outX, double& outY) {
            outX = toTop_[0] * x + toTop_[2] * y + toTop_[4];
            outY = toTop_[1] * x + toTop_[3] * y + toTop_[5];
        };
        WordBox word;
        auto finish = [&] {
            if (!word.text.empty())
                page.words.push_back(word);
            word = WordBox {};
        };
        for (std::size_t index = 0; index < chars_.size(); ++index) {
            const PDFCharRecord& record = chars_[index];
            char32_t c = record.unicode;
            // A high surrogate followed by a low one becomes one character: 0xD83D then 0xDE00
            // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate is kept as it
            // is.
            if (c >= 0xD800 && c < 0xDC00 && index + 1 < chars_.size()) {
                const char32_t low = chars_[index + 1].unicode;
                if (low >= 0xDC00 && low < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++index;
                }
            }
            // A zero character is dropped from the text and never splits a word.
            if (c == 0)
                continue;
            page.text.push_back(c);
            // White space goes into the page text and ends the current word, but gets no box of
            // its own.
            if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r') {
                finish();
                continue;
            }
            // All four corners are mapped because a rotating or flipping matrix can move the
            // smallest corner; min and max then give an upright box in top-left space.
            double xs[4], ys[4];
            toTop(ToDouble(record.box.x1), ToDouble(record.box.y1), xs[0], ys[0]);
            toTop(ToDouble(record.box.x2), ToDouble(record.box.y2), xs[1], ys[1]);
            toTop(ToDouble(record.box.x1), ToDouble(record.box.y2), xs[2], ys[2]);
            toTop(ToDouble(record.box.x2), ToDouble(record.box.y1), xs[3], ys[3]);
            const double x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
            const double y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
            page.chars.push_back(WordBox { std::u32string(1, c), x0, y0, x1, y1 });
            // A word's box starts as its first character's box and then grows to hold each further
            // character.
            if (word.text.empty()) {
                word.x0 = x0, word.y0 = y0, word.x1 = x1, word.y1 = y1;
            } else {
                word.x0 = std::min(word.x0, x0), word.y0 = std::min(word.y0, y0);
                word.x1 = std::max(word.x1, x1), word.y1 = std::max(word.y1, y1);
            }
            word.text.push_back(c);
        }
        // The last word is flushed, and chars_ is emptied so the next page starts afresh.
        finish();
        chars_.clear();
    }

    // Renders the visible page at `dpi`, `kind` 0 grey or 1 colour.
    void Render(IPDFPage& page, int dpi, int kind, GreyImage& image)
    {
        const LxObj::rational resolution(dpi);
        const LxObj::CRect rect = page.GetPixelRect(resolution);
        // A size of zero or less, or above maxRenderBytes, leaves the image untouched.
        const int size = page.GetRenderSizeAtResolution(resolution, kind, rect);
        if (size <= 0 || size > options_.maxRenderBytes)
            return;
        image.width = std::abs(rect.right - rect.left);
        image.height = std::abs(rect.bottom - rect.top);
        // The buffer is filled with 0xFF before rendering.
        image.pixels.assign(static_cast<std::size_t>(size), 0xFF);
        page.RenderAtResolution(resolution, kind, rect, image.pixels.data(), size);
        // The stride is derived from the byte count: 30000 bytes over 100 rows gives 300 bytes a
        // row.
        image.stride = image.height > 0 ? size / image.height : 0;
    }

    // The object, and what it holds, once each (indirect ones by number).
    void VisitObject(const CPtr<IPDFObject>& object, int depth)
    {
        // Null objects, objects past maxDepth and any object once the budget refuses are skipped.
        if (!object || depth > options_.maxDepth || !Budget())
            return;
        bool indirect = false;
        int number = 0, generation = 0;
        Step([&] {
            indirect = object->GetObjectFlag();
            number = object->GetObjectValue1();
            generation = object->GetObjectValue2();
        });
        int type = -1;
        Step([&] { type = object->GetType(); });
        // Only indirect objects are deduplicated, keyed by number, generation and type; direct
        // objects are visited each time they are reached.
        if (indirect && !visitedObjects_.insert({ number, generation, type }).second)
            return;
        // Types not listed are counted but not read.
        switch (type) {
        case IPDFIntObject::kType:
            Step([&] { (void)dynamic_cast<IPDFIntObject&>(*object).GetValue(); });
            break;
        case IPDFFixedObject::kType:
            Step([&] { (void)dynamic_cast<IPDFFixedObject&>(*object).GetValue(); });
            break;
        case IPDFBoolObject::kType:
            Step([&] { (void)dynamic_cast<IPDFBoolObject&>(*object).GetValue(); });
            break;
        case IPDFNameObject::kType:
            Step([&] { (void)dynamic_cast<IPDFNameObject&>(*object).GetName(); });
            break;
        case IPDFStringObject::kType:
            Step([&] {
                auto& string = dynamic_cast<IPDFStringObject&>(*object);
                (void)string.GetStringFlag();
                LxObj::CByteArray bytes;
                string.GetBytes(bytes);
            });
            break;
        case IPDFDictObject::kType:
            VisitDict(dynamic_cast<IPDFDictObject&>(*object), depth);
            break;
        case IPDFArrayObject::kType:
            VisitArray(dynamic_cast<IPDFArrayObject&>(*object), depth);
            break;
        case IPDFStreamObject::kType:
            VisitStream(dynamic_cast<IPDFStreamObject&>(*object), depth);
            break;
        default:
            break;
        }
    }

    void VisitDict(IPDFDictObject& dict, int depth)
    {
        Step([&] { (void)dict.GetStructParent(); });
        // Only these keys are followed, one level deeper; any other entry of a dictionary is never
        // reached.
        for (const char* key : kFollowedKeys) {
            CPtr<IPDFObject> value;
            Step([&] { value = dict.GetItem(LxObj::CString(key)); });
            VisitObject(value, depth + 1);
        }
    }

    void VisitArray(IPDFArrayObject& array, int depth)
    {
        int length = 0;
        Step([&] { length = array.GetLength(); });
        Step([&] {
            PDFRect rect;
            (void)array.GetRect(rect);
        });
        Step([&] {
            PDFMatrix matrix;
            (void)array.GetMatrix(matrix);
        });
        // The loop watches the stop flag, and VisitObject still charges Budget for each item.
        for (int index = 0; index < length && !report_.stopped; ++index) {
            CPtr<IPDFObject> item;
            Step([&] { item = array.GetItem(index); });
            VisitObject(item, depth + 1);
        }
    }

    void VisitStream(IPDFStreamObject& stream, int depth)
    {
        Step([&] { (void)stream.GetLength(); });
        CPtr<IPDFDictObject> dict;
        Step([&] { dict = stream.GetDict(); });
        // A stream's dictionary is walked at the stream's own depth, not one deeper.
        if (dict)
            VisitDict(*dict, depth);
        // Each of the three reader modes is opened and read on its own.
        for (int mode : { 0, 1, 2 }) {
            Step([&] {
                CPtr<IPDFStream> reader = stream.CreateStream(mode);
                if (!reader)
                    return;
                // Read in pieces, up to a bound that an endless stream meets.
                std::uint8_t buffer[4096];
                // Each mode stops after 1 << 22 = 4,194,304 bytes; the check comes before each
                // read, so up to one more buffer may be taken.
                std::int64_t total = 0;
                for (int got; total < (std::int64_t { 1 } << 22)
                     && (got = reader->Read(buffer, sizeof buffer)) > 0;)
                    total += got;
            });
        }
    }

    IPdfIntake& service_;
    const WalkOptions& options_;
    WalkReport& report_;
    // The dedupe key of an indirect object: number, generation and type.
    std::set<std::tuple<int, int, int>> visitedObjects_;
    // The page being walked, from 1; 0 outside the pages.
    int currentPage_ = 0;
    // Structure elements already walked, by address.
    std::set<IPDFSElement*> structures_;
    std::set<IPDFFont*> fonts_;
    std::vector<CPtr<IPDFFont>> heldFonts_;
    // The report of the page whose content is being walked; null at all other times.
    PageReport* page_ = nullptr;
    std::vector<PDFCharRecord> chars_;
    // From user space to points from the top left of the visible page.
    std::array<double, 6> toTop_ { 1, 0, 0, -1, 0, 792 };
};

} // namespace

int WalkReport::exceptionCount() const
{
    // Sums the per-kind counts, so exceptions beyond the 16 kept failure lines are included.
    int count = 0;
    for (const auto& [kind, n] : exceptions)
        count += n;
    return count;
}

std::string WalkReport::exceptionSummary() const
{
    // Otherwise "kind n" pairs joined by ", " in the container's iteration order.
    if (exceptions.empty())
        return "none";
    std::ostringstream out;
    const char* separator = "";
    for (const auto& [kind, n] : exceptions) {
        out << separator << kind << " " << n;
        separator = ", ";
    }
    return out.str();
}

namespace {

// 1221 as "1,221".
std::string Grouped(std::int64_t number)
{
    // Commas are inserted from the right so earlier positions stay valid: 1234567 gets one at 4
    // giving 1234,567, then at 1 giving 1,234,567.
    std::string digits = std::to_string(number < 0 ? -number : number);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return number < 0 ? "-" + digits : digits;
}

} // namespace

std::string FormatReport(const WalkReport& report)
{
    std::string out;
    char line[512];
    // snprintf returns the length it wanted, so a longer line is cut to the 511 bytes the buffer
    // holds, and a negative return adds nothing.
    auto add = [&](int length) {
        if (length > 0)
            out.append(line, std::min(static_cast<std::size_t>(length), sizeof line - 1));
    };
    add(std::snprintf(line, sizeof line, "PDF file:     %s\n", report.isPdf ? "yes" : "no"));
    add(std::snprintf(line, sizeof line, "Opened:       %s\n", report.opened ? "yes" : "no"));
    add(std::snprintf(line, sizeof line, "Passwords:    %d asked\n", report.passwordRequests));
    add(std::snprintf(line, sizeof line, "Pages:        %d\n", report.pageCount));
    for (std::size_t index = 0; index < report.pages.size(); ++index) {
        const PageReport& page = report.pages[index];
        if (!page.walked)
            continue;
        // The size in points comes from the third box, the pixel height is taken without its sign,
        // and the counts are of boxed characters and words.
        add(std::snprintf(line, sizeof line,
            "Page %4zu     %.2f x %.2f pt, %d x %d pixels at 72 dpi, %zu characters, %zu words\n", index + 1,
            page.box3[2] - page.box3[0], page.box3[3] - page.box3[1], page.pixelRight - page.pixelLeft,
            std::abs(page.pixelBottom - page.pixelTop), page.chars.size(), page.words.size()));
    }
    for (const FontReport& font : report.fonts)
        add(std::snprintf(line, sizeof line, "Font          %s (type %d%s%s%s)\n", font.name.c_str(), font.type,
            font.composite ? ", composite" : "", font.embedded ? ", embedded" : "",
            font.hasToUnicode ? ", ToUnicode" : ""));
    add(std::snprintf(line, sizeof line, "Objects:      %lld visited\n", static_cast<long long>(report.visited)));
    if (report.stopped) {
        const WalkStop& stop = *report.stopped;
        const std::string what = stop.bound == "pages" ? Grouped(stop.limit) + " pages walked"
                                                       : Grouped(stop.limit) + " objects visited";
        // A stop page of 0 means the object bound was reached before the first page was walked.
        const std::string where = stop.page > 0 ? "at page " + Grouped(stop.page) : "before the first page";
        add(std::snprintf(line, sizeof line, "Stopped:      %s, %s of %s\n", what.c_str(), where.c_str(),
            Grouped(report.pageCount).c_str()));
    }
    add(std::snprintf(line, sizeof line, "Errors:       %s\n", report.exceptionSummary().c_str()));
    for (const std::string& failure : report.failures)
        add(std::snprintf(line, sizeof line, "  %s\n", failure.c_str()));
    return out;
}

WalkOptions FuzzWalkOptions()
{
    // Fields not set here keep their WalkOptions defaults; 8 << 20 is 8,388,608 bytes.
    WalkOptions options;
    options.password = "corpus-user";
    options.maxPages = 8;
    options.maxObjects = 4000;
    options.maxRenderBytes = std::int64_t { 8 } << 20;
    return options;
}

std::string ExceptionKind(const LxObj::CException& exception)
{
    // The first matching class decides the kind, so the checks run from the most specific down.
    if (const auto* internal = dynamic_cast<const LxObj::CInternalError*>(&exception)) {
        const std::string& file = internal->GetFile();
        // Only the part after the last slash is kept; with no slash, npos plus one is 0 and the
        // whole name stays.
        return "internal " + file.substr(file.find_last_of('/') + 1) + ":"
            + std::to_string(internal->GetLine());
    }
    if (const auto* file = dynamic_cast<const LxObj::CFileException*>(&exception))
        return "file " + std::to_string(file->GetKind());
    if (dynamic_cast<const LxObj::CMemoryException*>(&exception))
        return "memory";
    if (dynamic_cast<const LxObj::CUserException*>(&exception))
        return "user";
    if (dynamic_cast<const LxObj::CSystemException*>(&exception))
        return "system";
    // Any other exception is named by its own GetName.
    return LxObj::ToFileSystemPath(exception.GetName());
}

LxObj::CPtr<PdfIntake::IPdfIntake> CreateService()
{
    // A created object that is not an IPdfIntake gives a null service.
    LxObj::CPtr<LxObj::IObject> object = LxObj::CreateObject(u"PdfIntake.PdfIntake");
    return LxObj::CPtr<PdfIntake::IPdfIntake>(dynamic_cast<PdfIntake::IPdfIntake*>(object.get()));
}

WalkReport WalkDocument(
    PdfIntake::IPdfIntake& service, const std::filesystem::path& file, const WalkOptions& options)
{
    // Each call walks into a fresh report and returns it.
    WalkReport report;
    Walker(service, options, report).Walk(file);
    return report;
}

LoadedPlugin::LoadedPlugin(const std::filesystem::path& pluginFile)
{
    // The module is loaded before the service is created; a null service raises an internal error.
    module_ = LxObj::LoadModule(LxObj::FromFileSystemPath(pluginFile.string()));
    service_ = CreateService();
    if (!service_)
        LX_RAISE_INTERNAL_ERROR();
}

LoadedPlugin::~LoadedPlugin()
{
    // The service is let go first, so it is released while the module is still loaded.
    service_ = nullptr;
    try {
        LxObj::UnloadModule(module_);
    } catch (const LxObj::CException&) {
        // The module stays; the process ends soon after.
    }
}

} // namespace pdfwalk
