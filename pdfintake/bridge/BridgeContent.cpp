/*
 * Turns a page's content stream into a tree of contents and elements, each under a bridge handle,
 * by running the content interpreter with callbacks into CTreeBuilder, and then answers the
 * bridge's queries on those handles. A Tree owns its Content and Element objects, while the
 * table's maps hold plain pointers to them for lookup by handle. Page acquires, element and
 * content acquires, and nested-content acquires all add to the tree's hold count. The tree and all
 * its handles are freed when that count reaches zero or when its document is dropped. Colour
 * spaces met while building are shared per interned PDF object and live until their document is
 * dropped.
 */
#include "BridgeContent.h"

#include "lxobj/TableGrowth.h"

#include "ContentInterpreter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace PdfBridge {

// Holds element handles in paint order, its box and matrix, and the tree that owns it. acquired
// counts only the acquires made on this content's own handle.
struct CContentTable::Content {
    BridgeHandle handle = 0;
    std::vector<BridgeHandle> elements;
    BridgeContentAttributes attributes;
    Tree* tree = nullptr;
    int acquired = 0;
};

// A stretch of consecutive characters that share font, text state and graphics state. first and
// count index the element's chars, and matrix is the matrix of the run's first character.
struct TextRun {
    PdfObj font;
    BridgeTextState state;
    BridgeGraphicsState graphics;
    std::int32_t first = 0;
    std::int32_t count = 0;
    FixedRect bbox;
    FixedMatrix matrix;
};

// Up to 8 bytes of character code, with the character's text matrix and box.
struct TextChar {
    std::uint8_t code[8] = {};
    std::int32_t length = 0;
    FixedMatrix matrix;
    FixedRect bbox;
};

// One drawn item. Which fields matter depends on type: paths use pathData, paintFlags and
// graphics; images use image, space and linked; text uses runs and chars.
struct CContentTable::Element {
    BridgeHandle handle = 0;
    std::int32_t type = 0;
    FixedRect bbox;
    FixedMatrix matrix;
    Tree* tree = nullptr;
    int acquired = 0;
    // Paths.
    std::vector<std::int32_t> pathData;
    std::uint32_t paintFlags = 0;
    BridgeGraphicsState graphics;
    // Images.
    BridgeImageAttributes image;
    BridgeHandle space = 0;
    BridgeHandle linked = 0;
    bool isXObject = false;
    // Images, forms: the XObject. Places, containers: the properties.
    PdfObj object;
    bool hasDict = false;
    std::int32_t inlineProperties = 0;
    std::string tag;
    // -1 when the marked content carries no MCID.
    std::int32_t mcid = -1;
    // The page or form whose content stream drew this element, used to match MCIDs to their owner.
    PdfObj owner;
    // Forms and containers.
    BridgeHandle content = 0;
    // Text.
    std::vector<TextRun> runs;
    std::vector<TextChar> chars;
};

// root is the handle of the page's top content and also the tree's key in m_trees. holds sums
// every live acquire on the tree, while pageAcquires counts page acquires alone, so
// ReleasePageContent cannot release more than were taken.
struct CContentTable::Tree {
    BridgeHandle document = 0;
    BridgeHandle page = 0;
    BridgeHandle root = 0;
    PdfObj pageObject;
    int pageAcquires = 0;
    int holds = 0;
    std::vector<std::unique_ptr<Content>> contents;
    std::vector<std::unique_ptr<Element>> elements;
};

namespace {

FixedRect ToFixed(const plci_rect& r)
{
    return FixedRect { FixedOfReal(r.x0), FixedOfReal(r.y0), FixedOfReal(r.x1), FixedOfReal(r.y1) };
}

FixedMatrix ToFixed(const plci_matrix& m)
{
    return FixedMatrix { FixedOfReal(m.a), FixedOfReal(m.b), FixedOfReal(m.c), FixedOfReal(m.d),
        FixedOfReal(m.e), FixedOfReal(m.f) };
}

// An all-zero rectangle stands for no box yet, and a real zero-size box at the origin is treated
// the same way.
bool IsEmpty(const FixedRect& r)
{
    return r.left == 0 && r.bottom == 0 && r.right == 0 && r.top == 0;
}

// Grows into to cover r, skipping empty boxes. For example, an empty box united with {10, 20, 30,
// 40} becomes that box, and then with {5, 25, 15, 50} becomes {5, 20, 30, 50}.
void Unite(FixedRect& into, const FixedRect& r)
{
    if (IsEmpty(r))
        return;
    if (IsEmpty(into)) {
        into = r;
        return;
    }
    into.left = std::min(into.left, r.left);
    into.bottom = std::min(into.bottom, r.bottom);
    into.right = std::max(into.right, r.right);
    into.top = std::max(into.top, r.top);
}

FixedMatrix Identity()
{
    // 65536 is the fixed-point 1 here, as the diagonal of the identity matrix.
    return FixedMatrix { 65536, 0, 0, 65536, 0, 0 };
}

bool SameGraphics(const BridgeGraphicsState& a, const BridgeGraphicsState& b)
{
    // The states are compared byte by byte, so in Character any differing byte starts a new text
    // run.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameState(const BridgeTextState& a, const BridgeTextState& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// Builds one page's tree from the interpreter's reports. Every callback
// answers non-zero instead of letting an exception into the interpreter.
class CTreeBuilder {
public:
    using Table = CContentTable;

    CTreeBuilder(Table& table, Table::Tree& tree, CDocumentObjects& objects, PdfObj page)
        : m_table(table)
        , m_tree(tree)
        , m_objects(objects)
    {
        // The page is the outermost owner; BeginForm pushes each form above it.
        m_owners.push_back(page);
    }

    // The content belongs to the tree at once but is entered into m_contents only when
    // AcquirePageContent keeps the tree. Elements, by contrast, enter m_elements as soon as they
    // are added.
    Table::Content* NewContent()
    {
        auto content = std::make_unique<Table::Content>();
        content->handle = m_table.m_newHandle();
        content->tree = &m_tree;
        content->attributes.matrix = Identity();
        Table::Content* made = content.get();
        m_tree.contents.push_back(std::move(content));
        return made;
    }

    // Following elements go into the content at the top of this stack until EndNested pops it.
    void Open(Table::Content* content) { m_open.push_back(content); }

    // Each callback runs its work through Guard. The value the interpreter gets is m_failed, so
    // the first failure is reported again by every later callback.
    plci_callbacks Callbacks()
    {
        plci_callbacks cb {};
        cb.user = this;
        cb.path = [](void* user, const plci_path* path) {
            return Guard(user, [&](CTreeBuilder& b) { b.Path(*path); });
        };
        cb.image = [](void* user, const plci_image* image) {
            return Guard(user, [&](CTreeBuilder& b) { b.Add(b.Image(*image)); });
        };
        cb.shading = [](void* user, plci_matrix ctm, plci_rect bbox) {
            return Guard(user, [&](CTreeBuilder& b) {
                Table::Element* e = b.NewElement(kShadingElement, ctm);
                e->bbox = ToFixed(bbox);
                b.Add(e);
            });
        };
        cb.begin_form = [](void* user, pdf_obj* form, plci_matrix ctm, plci_rect bbox,
                            plci_matrix matrix, int) {
            return Guard(user, [&](CTreeBuilder& b) { b.BeginForm(form, ctm, bbox, matrix); });
        };
        cb.end_form = [](void* user) {
            return Guard(user, [&](CTreeBuilder& b) { b.EndNested(); });
        };
        cb.place = [](void* user, const char* tag, pdf_obj* properties, int isInline,
                       plci_matrix ctm) {
            return Guard(user, [&](CTreeBuilder& b) {
                // A marked-content point becomes a place element with a zero-size box at the CTM's
                // translation.
                Table::Element* e = b.Marked(kPlaceElement, tag, properties, isInline, -1, ctm);
                b.Add(e);
            });
        };
        cb.begin_marked = [](void* user, const char* tag, pdf_obj* properties, int isInline,
                              int mcid, plci_matrix ctm) {
            return Guard(user, [&](CTreeBuilder& b) {
                Table::Element* e
                    = b.Marked(kContainerElement, tag, properties, isInline, mcid, ctm);
                // A container's box starts empty and is filled from its children in EndNested.
                e->bbox = FixedRect {};
                b.Add(e);
                Table::Content* content = b.NewContent();
                content->attributes.bbox = FixedRect {};
                e->content = content->handle;
                // The container is pushed and its content opened, so elements up to the matching
                // end_marked land inside it.
                b.m_nested.push_back(e);
                b.Open(content);
            });
        };
        cb.end_marked = [](void* user) {
            return Guard(user, [&](CTreeBuilder& b) { b.EndNested(); });
        };
        cb.begin_text = [](void* user, plci_matrix ctm) {
            return Guard(user, [&](CTreeBuilder& b) {
                // Characters are added to m_text until end_text clears it; Character relies on
                // begin_text having set it.
                b.m_text = b.NewElement(kTextElement, ctm);
                b.m_text->bbox = FixedRect {};
                b.Add(b.m_text);
            });
        };
        cb.character = [](void* user, const plci_char* c) {
            return Guard(user, [&](CTreeBuilder& b) { b.Character(*c); });
        };
        cb.end_text = [](void* user) {
            return Guard(user, [&](CTreeBuilder& b) { b.m_text = nullptr; });
        };
        return cb;
    }

private:
    // Runs one callback's work on the builder passed as user. Any exception becomes kOutOfMemory
    // in m_failed. Otherwise the current m_failed is returned, so a code recorded by Intern is
    // reported even though nothing was thrown.
    template <typename Work>
    static int Guard(void* user, Work&& work) noexcept
    {
        auto& builder = *static_cast<CTreeBuilder*>(user);
        try {
            work(builder);
            return builder.m_failed;
        } catch (...) {
            builder.m_failed = kOutOfMemory;
            return builder.m_failed;
        }
    }

    // On failure the code is kept in m_failed, and a handle with the document's word and a zero
    // second word is returned. That is the same form used for an element with no object.
    PdfObj Intern(pdf_obj* object)
    {
        PdfObj handle;
        const std::int32_t code = m_objects.Intern(object, &handle);
        if (code != kOk) {
            m_failed = code;
            return PdfObj { m_objects.Handle(), 0 };
        }
        return handle;
    }

    // The tree owns the element at once, but the element reaches m_elements only through Add, or
    // directly in the case of a mask image. Its owner is the innermost open form, or the page.
    Table::Element* NewElement(std::int32_t type, const plci_matrix& ctm)
    {
        auto element = std::make_unique<Table::Element>();
        element->handle = m_table.m_newHandle();
        element->type = type;
        element->tree = &m_tree;
        element->matrix = ToFixed(ctm);
        element->owner = m_owners.back();
        Table::Element* made = element.get();
        m_tree.elements.push_back(std::move(element));
        return made;
    }

    // The element goes into the innermost open content and into the table, so EndNested can look
    // its box up by handle before the tree is kept.
    void Add(Table::Element* element)
    {
        m_open.back()->elements.push_back(element->handle);
        m_table.m_elements.emplace(element->handle, element);
    }

    // Fill and stroke each get a shared colour-space handle and four components. The dash array is
    // clamped to 0 to 11 entries: a dash_count of 15 keeps the first 11, and a negative count
    // keeps none.
    BridgeGraphicsState Graphics(const plci_graphics& g)
    {
        BridgeGraphicsState out;
        const plci_color* colors[] = { &g.fill, &g.stroke };
        BridgeColor* targets[] = { &out.fill, &out.stroke };
        for (int i = 0; i < 2; ++i) {
            targets[i]->space = m_table.SpaceOf(
                m_objects, colors[i]->space, colors[i]->family, colors[i]->count);
            for (int k = 0; k < 4; ++k)
                targets[i]->components[k] = FixedOfReal(colors[i]->components[k]);
        }
        out.lineWidth = FixedOfReal(g.line_width);
        out.dashPhase = FixedOfReal(g.dash_phase);
        out.dashCount = std::clamp(g.dash_count, 0, 11);
        for (int i = 0; i < out.dashCount; ++i)
            out.dash[i] = FixedOfReal(g.dash[i]);
        out.lineCap = g.line_cap;
        out.lineJoin = g.line_join;
        return out;
    }

    // pathData interleaves each raw operator code with its numbers in fixed point, and kNumbers
    // gives how many each operator takes. Ops {0, 1} with data {1, 2, 3, 4}, for example, give 0,
    // fixed 1 and 2, 1, fixed 3 and 4. Copying stops early if number_count runs out.
    void Path(const plci_path& path)
    {
        Table::Element* e = NewElement(kPathElement, path.ctm);
        e->bbox = ToFixed(path.bbox);
        e->paintFlags = path.flags;
        e->graphics = Graphics(*path.graphics);
        static const int kNumbers[7] = { 2, 2, 6, 4, 4, 4, 0 };
        std::size_t k = 0;
        e->pathData.reserve(path.op_count + path.number_count);
        for (std::size_t i = 0; i < path.op_count; ++i) {
            const int op = path.ops[i];
            e->pathData.push_back(op);
            for (int n = 0; n < kNumbers[op] && k < path.number_count; ++n)
                e->pathData.push_back(FixedOfReal(path.data[k++]));
        }
        Add(e);
    }

    Table::Element* Image(const plci_image& image)
    {
        Table::Element* e = NewElement(kImageElement, image.ctm);
        e->bbox = ToFixed(image.bbox);
        e->image.flags = image.flags;
        e->image.width = image.width;
        e->image.height = image.height;
        e->image.bitsPerComponent = image.bpc;
        for (int i = 0; i < 8; ++i)
            e->image.decode[i] = FixedOfReal(image.decode[i]);
        e->space = m_table.SpaceOf(m_objects, image.space, image.family, image.count);
        e->isXObject = image.object != nullptr;
        if (image.object)
            e->object = Intern(image.object);
        if (image.mask) {
            // The mask image lives in the tree without a place in a content.
            Table::Element* mask = Image(*image.mask);
            // Since a mask is never passed to Add, it is entered here so that
            // GetImageLinkedElement's handle resolves.
            m_table.m_elements.emplace(mask->handle, mask);
            e->linked = mask->handle;
        }
        return e;
    }

    void BeginForm(pdf_obj* form, const plci_matrix& ctm, const plci_rect& bbox,
                   const plci_matrix& matrix)
    {
        Table::Element* e = NewElement(kFormElement, ctm);
        e->object = Intern(form);
        // The form's box in default user space: its corners under the form
        // matrix and the CTM.
        const double m[6] = { matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f };
        const double c[6] = { ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f };
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        const double xs[2] = { bbox.x0, bbox.x1 };
        const double ys[2] = { bbox.y0, bbox.y1 };
        // i walks the four corners: bit 0 picks x0 or x1, and bit 1 picks y0 or y1, so i = 2 is
        // (x0, y1). Each corner goes through the form matrix and then the CTM, and the extremes of
        // the results make the box.
        for (int i = 0; i < 4; ++i) {
            const double x = xs[i & 1], y = ys[i >> 1];
            const double fx = m[0] * x + m[2] * y + m[4], fy = m[1] * x + m[3] * y + m[5];
            const double px = c[0] * fx + c[2] * fy + c[4], py = c[1] * fx + c[3] * fy + c[5];
            // The first corner seeds the extremes, so that the min and max below do not start from
            // zero.
            if (i == 0) {
                x0 = x1 = px;
                y0 = y1 = py;
            }
            x0 = std::min(x0, px);
            x1 = std::max(x1, px);
            y0 = std::min(y0, py);
            y1 = std::max(y1, py);
        }
        e->bbox = FixedRect { FixedOfReal(x0), FixedOfReal(y0), FixedOfReal(x1), FixedOfReal(y1) };
        Add(e);
        Table::Content* content = NewContent();
        // The form's content keeps the box and matrix in form space, unlike the element's box,
        // which is in default user space.
        content->attributes.bbox = ToFixed(bbox);
        content->attributes.matrix = ToFixed(matrix);
        e->content = content->handle;
        m_nested.push_back(e);
        // Elements drawn inside the form take the form's object as their owner.
        m_owners.push_back(e->object);
        Open(content);
    }

    // Closes the innermost form or container, which relies on the interpreter pairing each begin
    // with an end. A container's box becomes the union of its direct children's boxes. A form
    // keeps the box from BeginForm and gives back its owner.
    void EndNested()
    {
        Table::Element* e = m_nested.back();
        m_nested.pop_back();
        Table::Content* content = m_open.back();
        m_open.pop_back();
        if (e->type == kFormElement) {
            m_owners.pop_back();
        } else {
            for (BridgeHandle handle : content->elements)
                Unite(e->bbox, m_table.m_elements.at(handle)->bbox);
        }
    }

    // A null tag becomes the empty string. Without properties, hasDict is false and the object is
    // the empty handle.
    Table::Element* Marked(std::int32_t type, const char* tag, pdf_obj* properties, int isInline,
                           int mcid, const plci_matrix& ctm)
    {
        Table::Element* e = NewElement(type, ctm);
        e->tag = tag ? tag : "";
        e->hasDict = properties != nullptr;
        if (properties)
            e->object = Intern(properties);
        else
            e->object = PdfObj { m_objects.Handle(), 0 };
        e->inlineProperties = isInline ? 1 : 0;
        e->mcid = mcid;
        e->bbox = FixedRect { e->matrix.h, e->matrix.v, e->matrix.h, e->matrix.v };
        return e;
    }

    // Appends one character to the open text element. A new run starts when the element has none
    // yet, or when the text state, the graphics state or the font differs from the last run's.
    // Fonts are compared by their handle's second word alone. For example, A and B in one font and
    // C in another give runs {first 0, count 2} and {first 2, count 1}.
    void Character(const plci_char& c)
    {
        Table::Element* e = m_text;
        TextChar ch;
        // The code length is clamped to the 8 bytes that TextChar holds.
        ch.length = std::clamp(c.code_length, 0, 8);
        std::memcpy(ch.code, c.code, static_cast<std::size_t>(ch.length));
        ch.matrix = ToFixed(c.trm);
        ch.bbox = ToFixed(c.bbox);
        BridgeTextState state;
        state.size = FixedOfReal(c.size);
        state.charSpacing = FixedOfReal(c.char_spacing);
        state.renderMode = c.render_mode;
        state.wordSpacing = FixedOfReal(c.word_spacing);
        state.horizontalScaling = FixedOfReal(c.scaling);
        state.rise = FixedOfReal(c.rise);
        const BridgeGraphicsState graphics = Graphics(*c.graphics);
        const PdfObj font = Intern(c.font);
        if (e->runs.empty() || !SameState(e->runs.back().state, state)
            || !SameGraphics(e->runs.back().graphics, graphics)
            || e->runs.back().font.word2 != font.word2) {
            TextRun run;
            run.font = font;
            run.state = state;
            run.graphics = graphics;
            run.first = static_cast<std::int32_t>(e->chars.size());
            run.matrix = ch.matrix;
            run.bbox = FixedRect {};
            e->runs.push_back(run);
        }
        TextRun& run = e->runs.back();
        run.count++;
        Unite(run.bbox, ch.bbox);
        Unite(e->bbox, ch.bbox);
        e->chars.push_back(ch);
    }

public:
    // AcquirePageContent reads this after the interpreter returns, to catch failures the
    // interpreter did not report.
    int m_failed = 0;

private:
    Table& m_table;
    Table::Tree& m_tree;
    CDocumentObjects& m_objects;
    // Contents receiving new elements, innermost last.
    std::vector<Table::Content*> m_open;
    // Open form and container elements, matched one to one with the nested entries in m_open.
    std::vector<Table::Element*> m_nested;
    // The page first, then the object of each open form.
    std::vector<PdfObj> m_owners;
    // The text element between begin_text and end_text, or null.
    Table::Element* m_text = nullptr;
};

CContentTable::CContentTable(fz_context* context, NewHandleFn newHandle, FontOfFn fontOf)
    : m_context(context)
    , m_newHandle(std::move(newHandle))
    , m_fontOf(std::move(fontOf))
{
}

CContentTable::~CContentTable() = default;

// True for a handle of an element, a content (a page's root among them) or a colour space kept by
// this table.
bool CContentTable::Knows(BridgeHandle handle) const
{
    return m_elements.count(handle) || m_contents.count(handle) || m_spaces.count(handle);
}

// A page already built only gains a page acquire and a hold, and the same root handle is returned.
// Otherwise a new tree is built by running the interpreter over the page with the root content
// open. The root gets the page's box only when everything before it succeeded.
std::int32_t CContentTable::AcquirePageContent(
    BridgeHandle page, CDocumentObjects& objects, pdf_obj* pageObject, BridgeHandle* out)
{
    if (!out || !pageObject)
        return kBadArgument;
    if (auto known = m_pageContent.find(page); known != m_pageContent.end()) {
        Tree& tree = *m_trees.at(known->second);
        tree.pageAcquires++;
        Hold(tree, 1);
        *out = known->second;
        return kOk;
    }
    auto tree = std::make_unique<Tree>();
    tree->document = objects.Handle();
    tree->page = page;
    const std::int32_t internCode = objects.Intern(pageObject, &tree->pageObject);
    if (internCode != kOk)
        return internCode;
    CTreeBuilder builder(*this, *tree, objects, tree->pageObject);
    Content* root = builder.NewContent();
    builder.Open(root);
    tree->root = root->handle;
    const plci_callbacks callbacks = builder.Callbacks();
    std::int32_t code = plci_run_page(m_context, objects.Document(), pageObject, &callbacks);
    // An interpreter that reports success still yields the builder's failure code, if there is
    // one.
    if (code == kOk && builder.m_failed)
        code = builder.m_failed;
    if (code == kOk) {
        // The page's content spans its media box.
        plci_rect box {};
        code = plci_page_box(m_context, pageObject, &box);
        root->attributes.bbox = ToFixed(box);
    }
    // Nothing of a tree that is not kept stays in the tables.
    auto forget = [&] {
        for (auto& element : tree->elements)
            m_elements.erase(element->handle);
        for (auto& content : tree->contents)
            m_contents.erase(content->handle);
        m_pageContent.erase(page);
    };
    if (code != kOk) {
        forget();
        return code;
    }
    Tree* made = tree.get();
    try {
        // With room reserved, the tree moves into the table last and
        // nothing throws after that.
        LxObj::ReserveForInsert(m_trees);
        for (auto& content : tree->contents)
            m_contents.emplace(content->handle, content.get());
        m_pageContent.emplace(page, made->root);
        m_trees.emplace(made->root, std::move(tree));
    } catch (...) {
        forget();
        throw;
    }
    // Both counts start at 1 for the page acquire being returned here.
    made->holds = 1;
    made->pageAcquires = 1;
    *out = made->root;
    return kOk;
}

std::int32_t CContentTable::ReleasePageContent(BridgeHandle page)
{
    auto known = m_pageContent.find(page);
    if (known == m_pageContent.end())
        return kBadObject;
    Tree& tree = *m_trees.at(known->second);
    // More releases than acquires are refused rather than allowed to free a tree that other
    // holders still use.
    if (tree.pageAcquires <= 0)
        return kBadArgument;
    tree.pageAcquires--;
    Hold(tree, -1);
    return kOk;
}

// Every acquire adds one hold and every release takes one away. At zero the tree is freed, so a
// caller must not use the tree after a release that may have dropped the last hold.
void CContentTable::Hold(Tree& tree, int delta)
{
    tree.holds += delta;
    if (tree.holds <= 0)
        FreeTree(&tree);
}

// Removes the tree's handles from the lookup maps, then every page entry that points at it.
// Erasing the tree last destroys its contents and elements, so tree is dangling after this call.
void CContentTable::FreeTree(Tree* tree)
{
    for (auto& element : tree->elements)
        m_elements.erase(element->handle);
    for (auto& content : tree->contents)
        m_contents.erase(content->handle);
    for (auto page = m_pageContent.begin(); page != m_pageContent.end();) {
        if (page->second == tree->root)
            page = m_pageContent.erase(page);
        else
            ++page;
    }
    m_trees.erase(tree->root);
}

// Trees are collected first because FreeTree erases from m_trees, which would break an ongoing
// walk over it. The document's shared colour spaces go as well.
void CContentTable::DropDocument(BridgeHandle document)
{
    std::vector<Tree*> closing;
    for (auto& [root, tree] : m_trees) {
        if (tree->document == document)
            closing.push_back(tree.get());
    }
    for (Tree* tree : closing)
        FreeTree(tree);
    for (auto space = m_spaces.begin(); space != m_spaces.end();) {
        if (space->second.document == document) {
            m_spaceOfObject.erase(std::make_tuple(space->second.object.word1,
                space->second.object.word2));
            space = m_spaces.erase(space);
        } else {
            ++space;
        }
    }
}

// A colour space is shared per interned object, keyed by the handle's two words, so every use of
// one space object gives one handle. When interning fails, the key becomes the document handle
// with 0, and all such failures share it. Family and count are those of the first use.
BridgeHandle CContentTable::SpaceOf(
    CDocumentObjects& objects, pdf_obj* space, std::int32_t family, std::int32_t count)
{
    PdfObj object;
    if (objects.Intern(space, &object) != kOk)
        object = PdfObj { objects.Handle(), 0 };
    const auto key = std::make_tuple(object.word1, object.word2);
    if (auto known = m_spaceOfObject.find(key); known != m_spaceOfObject.end())
        return known->second;
    const BridgeHandle handle = m_newHandle();
    m_spaces.emplace(handle, Space { objects.Handle(), object, family, count });
    m_spaceOfObject.emplace(key, handle);
    return handle;
}

BridgeHandle CContentTable::FindMarkedContent(
    const CDocumentObjects& objects, PdfObj owner, std::int32_t mcid) const
{
    // Owners compare as objects: a page reached directly and through a
    // reference is one page.
    const InternedObject* wanted = objects.Find(owner);
    // Returns 0 for a negative MCID, an unknown owner or an owner without an object. Otherwise
    // every container of this document's trees is scanned for a matching MCID and owner.
    if (mcid < 0 || !wanted || !wanted->object)
        return 0;
    for (auto& [root, tree] : m_trees) {
        if (tree->document != objects.Handle())
            continue;
        for (auto& element : tree->elements) {
            if (element->type != kContainerElement || element->mcid != mcid)
                continue;
            const InternedObject* own = objects.Find(element->owner);
            if (own && own->object == wanted->object)
                return element->handle;
        }
    }
    return 0;
}

// A type of 0 accepts any element.
CContentTable::Element* CContentTable::FindElement(BridgeHandle handle, std::int32_t type)
{
    auto found = m_elements.find(handle);
    if (found == m_elements.end() || (type != 0 && found->second->type != type))
        return nullptr;
    return found->second;
}

CContentTable::Content* CContentTable::FindContent(BridgeHandle handle)
{
    auto found = m_contents.find(handle);
    return found == m_contents.end() ? nullptr : found->second;
}

// Element handles are tried before content handles. Either way, the acquire is counted on the
// object and one hold is added to its tree.
std::int32_t CContentTable::AcquireElement(BridgeHandle handle)
{
    if (Element* element = FindElement(handle)) {
        element->acquired++;
        Hold(*element->tree, 1);
        return kOk;
    }
    if (Content* content = FindContent(handle)) {
        content->acquired++;
        Hold(*content->tree, 1);
        return kOk;
    }
    return kBadObject;
}

std::int32_t CContentTable::ReleaseElement(BridgeHandle handle)
{
    if (Element* element = FindElement(handle)) {
        if (element->acquired <= 0)
            return kBadArgument;
        element->acquired--;
        Hold(*element->tree, -1);
        return kOk;
    }
    if (Content* content = FindContent(handle)) {
        if (content->acquired <= 0)
            return kBadArgument;
        content->acquired--;
        Hold(*content->tree, -1);
        return kOk;
    }
    return kBadObject;
}

// Shared opening of the element accessors: an unknown handle or the wrong type gives kBadObject
// before a null out gives kBadArgument. It expects handle and out to be in scope.
#define PL_WITH_ELEMENT(type)                        \
    Element* element = FindElement(handle, (type)); \
    if (!element)                                   \
        return kBadObject;                          \
    if (!out)                                       \
        return kBadArgument;

template <typename Out, typename Read>
std::int32_t CContentTable::ReadElement(
    BridgeHandle handle, std::int32_t type, Out* out, Read&& read)
{
    PL_WITH_ELEMENT(type)
    *out = read(*element);
    return kOk;
}

std::int32_t CContentTable::GetElementType(BridgeHandle handle, std::int32_t* out)
{
    return ReadElement(handle, 0, out, [](const Element& e) { return e.type; });
}

std::int32_t CContentTable::GetElementBBox(BridgeHandle handle, FixedRect* out)
{
    return ReadElement(handle, 0, out, [](const Element& e) { return e.bbox; });
}

std::int32_t CContentTable::GetElementMatrix(BridgeHandle handle, FixedMatrix* out)
{
    return ReadElement(handle, 0, out, [](const Element& e) { return e.matrix; });
}

std::int32_t CContentTable::GetPathGraphicsState(BridgeHandle handle, BridgeGraphicsState* out)
{
    return ReadElement(handle, kPathElement, out, [](const Element& e) { return e.graphics; });
}

std::int32_t CContentTable::GetImageAttributes(BridgeHandle handle, BridgeImageAttributes* out)
{
    return ReadElement(handle, kImageElement, out, [](const Element& e) { return e.image; });
}

std::int32_t CContentTable::GetImageColorSpace(BridgeHandle handle, BridgeHandle* out)
{
    return ReadElement(handle, kImageElement, out, [](const Element& e) { return e.space; });
}

template <typename Out, typename Read>
std::int32_t CContentTable::ReadSpace(BridgeHandle space, Out* out, Read&& read) const
{
    auto found = m_spaces.find(space);
    if (found == m_spaces.end())
        return kBadObject;
    if (!out)
        return kBadArgument;
    *out = read(found->second);
    return kOk;
}

std::int32_t CContentTable::GetColorSpaceFamily(BridgeHandle space, std::int32_t* out)
{
    return ReadSpace(space, out, [](const Space& found) { return found.family; });
}

std::int32_t CContentTable::GetColorSpaceComponentCount(BridgeHandle space, std::int32_t* out)
{
    return ReadSpace(space, out, [](const Space& found) { return found.count; });
}

std::int32_t CContentTable::GetColorSpaceObject(BridgeHandle space, PdfObj* out)
{
    return ReadSpace(space, out, [](const Space& found) { return found.object; });
}

std::int32_t CContentTable::GetImageLinkedElement(BridgeHandle handle, BridgeHandle* out)
{
    // A linked handle of 0 means the image has no mask.
    PL_WITH_ELEMENT(kImageElement)
    if (element->linked == 0)
        return kBadObject;
    *out = element->linked;
    return kOk;
}

std::int32_t CContentTable::IsImageXObject(BridgeHandle handle, bool* out)
{
    return ReadElement(handle, kImageElement, out, [](const Element& e) { return e.isXObject; });
}

std::int32_t CContentTable::GetImageObject(BridgeHandle handle, PdfObj* out)
{
    // Inline images have no object to return.
    PL_WITH_ELEMENT(kImageElement)
    if (!element->isXObject)
        return kBadObject;
    *out = element->object;
    return kOk;
}

std::int32_t CContentTable::GetPathPaintFlags(BridgeHandle handle, std::uint32_t* out)
{
    return ReadElement(handle, kPathElement, out, [](const Element& e) { return e.paintFlags; });
}

// Reports the byte size of pathData, four bytes per word. Given a buffer, it also writes each word
// little-endian, so 65536 becomes 00 00 01 00. Without a buffer only out is set, so the size can
// be asked first. With a buffer, *size must allow at least that many bytes and is then set to the
// count written.
std::int32_t CContentTable::GetPathData(
    BridgeHandle handle, std::uint8_t* buffer, std::int32_t* size, std::int32_t* out)
{
    PL_WITH_ELEMENT(kPathElement)
    const std::size_t bytes = element->pathData.size() * 4;
    if (bytes > INT32_MAX)
        return kBadContent;
    if (buffer) {
        if (!size || *size < 0 || static_cast<std::size_t>(*size) < bytes)
            return kBadArgument;
        for (std::size_t i = 0; i < element->pathData.size(); ++i) {
            const auto word = static_cast<std::uint32_t>(element->pathData[i]);
            for (int b = 0; b < 4; ++b)
                buffer[4 * i + b] = static_cast<std::uint8_t>(word >> (8 * b));
        }
        *size = static_cast<std::int32_t>(bytes);
    }
    *out = static_cast<std::int32_t>(bytes);
    return kOk;
}

// Counts the acquire on the nested content and adds a hold to the element's tree, the same tree
// the content belongs to.
std::int32_t CContentTable::AcquireNested(Element* element, BridgeHandle content, BridgeHandle* out)
{
    Content* nested = FindContent(content);
    if (!nested)
        return kBadContent;
    nested->acquired++;
    Hold(*element->tree, 1);
    *out = content;
    return kOk;
}

std::int32_t CContentTable::AcquireFormContent(BridgeHandle handle, BridgeHandle* out)
{
    PL_WITH_ELEMENT(kFormElement)
    return AcquireNested(element, element->content, out);
}

std::int32_t CContentTable::GetFormObject(BridgeHandle handle, PdfObj* out)
{
    return ReadElement(handle, kFormElement, out, [](const Element& e) { return e.object; });
}

template <typename Out, typename Read>
std::int32_t CContentTable::ReadContent(BridgeHandle handle, Out* out, Read&& read)
{
    Content* content = FindContent(handle);
    if (!content)
        return kBadObject;
    if (!out)
        return kBadArgument;
    *out = read(*content);
    return kOk;
}

std::int32_t CContentTable::GetContentAttributes(BridgeHandle handle, BridgeContentAttributes* out)
{
    return ReadContent(handle, out, [](const Content& c) { return c.attributes; });
}

std::int32_t CContentTable::GetContentElementCount(BridgeHandle handle, std::int32_t* out)
{
    return ReadContent(handle, out, [](const Content& c) { return static_cast<std::int32_t>(c.elements.size()); });
}

std::int32_t CContentTable::GetContentElement(
    BridgeHandle handle, std::int32_t index, BridgeHandle* out)
{
    Content* content = FindContent(handle);
    if (!content)
        return kBadObject;
    // The index must lie within the content's element list, which counts only the direct children.
    if (!out || index < 0 || static_cast<std::size_t>(index) >= content->elements.size())
        return kBadArgument;
    *out = content->elements[static_cast<std::size_t>(index)];
    return kOk;
}

// out tells whether the element had a properties dictionary; without one, dict receives the empty
// handle.
std::int32_t CContentTable::MarkedDict(BridgeHandle handle, std::int32_t type, PdfObj* dict,
    std::int32_t* inlineProperties, bool* out)
{
    PL_WITH_ELEMENT(type)
    if (!dict || !inlineProperties)
        return kBadArgument;
    *dict = element->object;
    *inlineProperties = element->inlineProperties;
    *out = element->hasDict;
    return kOk;
}

std::int32_t CContentTable::MarkedTag(BridgeHandle handle, std::int32_t type, const char** out)
{
    // The string lives inside the element, so it stays valid only while the element's tree lives.
    PL_WITH_ELEMENT(type)
    *out = element->tag.c_str();
    return kOk;
}

std::int32_t CContentTable::GetPlaceDict(
    BridgeHandle handle, PdfObj* dict, std::int32_t* inlineProperties, bool* out)
{
    return MarkedDict(handle, kPlaceElement, dict, inlineProperties, out);
}

std::int32_t CContentTable::GetPlaceTag(BridgeHandle handle, const char** out)
{
    return MarkedTag(handle, kPlaceElement, out);
}

std::int32_t CContentTable::AcquireContainerContent(BridgeHandle handle, BridgeHandle* out)
{
    PL_WITH_ELEMENT(kContainerElement)
    return AcquireNested(element, element->content, out);
}

std::int32_t CContentTable::GetContainerDict(
    BridgeHandle handle, PdfObj* dict, std::int32_t* inlineProperties, bool* out)
{
    return MarkedDict(handle, kContainerElement, dict, inlineProperties, out);
}

std::int32_t CContentTable::GetContainerTag(BridgeHandle handle, const char** out)
{
    return MarkedTag(handle, kContainerElement, out);
}

std::int32_t CContentTable::GetTextRunCount(BridgeHandle handle, std::int32_t* out)
{
    return ReadElement(handle, kTextElement, out, [](const Element& e) { return static_cast<std::int32_t>(e.runs.size()); });
}

// The run and, for kind 0, the character an index names.
std::int32_t CContentTable::RunOrChar(BridgeHandle handle, std::int32_t index, std::int32_t kind,
    Element*& text, std::int32_t& run, std::int32_t& character)
{
    // Kind 1 takes index as a run index. Kind 0 takes it as a character index, and its run is the
    // last run starting at or before it, found by binary search on the ascending first fields.
    // With runs starting at 0, 2 and 5, index 4 finds the run at 5, so run is 1. For kind 1,
    // character stays -1.
    text = FindElement(handle, kTextElement);
    if (!text)
        return kBadObject;
    character = -1;
    if (kind == 1) {
        if (index < 0 || static_cast<std::size_t>(index) >= text->runs.size())
            return kBadArgument;
        run = index;
        return kOk;
    }
    if (kind != 0 || index < 0 || static_cast<std::size_t>(index) >= text->chars.size())
        return kBadArgument;
    character = index;
    auto found = std::upper_bound(text->runs.begin(), text->runs.end(), index,
        [](std::int32_t i, const TextRun& r) { return i < r.first; });
    run = static_cast<std::int32_t>(found - text->runs.begin()) - 1;
    return kOk;
}

// Shared opening of the text-run accessors. It expects handle, index, kind and out in scope, and
// it leaves text, run, character and theRun.
#define PL_WITH_RUN()                                                       \
    Element* text = nullptr;                                                \
    std::int32_t run = 0;                                                   \
    std::int32_t character = 0;                                             \
    if (std::int32_t code = RunOrChar(handle, index, kind, text, run, character)) \
        return code;                                                        \
    if (!out)                                                               \
        return kBadArgument;                                                \
    const TextRun& theRun = text->runs[static_cast<std::size_t>(run)];

std::int32_t CContentTable::GetTextRunBBox(
    BridgeHandle handle, std::int32_t index, std::int32_t kind, FixedRect* out)
{
    PL_WITH_RUN()
    *out = character >= 0 ? text->chars[static_cast<std::size_t>(character)].bbox : theRun.bbox;
    return kOk;
}

std::int32_t CContentTable::GetTextRunFont(
    BridgeHandle handle, std::int32_t index, std::int32_t kind, BridgeHandle* out)
{
    PL_WITH_RUN()
    (void)character;
    // The run's interned font is turned into a handle by the function given at construction, and
    // its result code is passed on unchanged.
    return m_fontOf(theRun.font, out);
}

std::int32_t CContentTable::GetTextRunTextState(
    BridgeHandle handle, std::int32_t index, std::int32_t kind, BridgeTextState* out)
{
    PL_WITH_RUN()
    (void)character;
    *out = theRun.state;
    return kOk;
}

std::int32_t CContentTable::GetTextRunGraphicsState(
    BridgeHandle handle, std::int32_t index, std::int32_t kind, BridgeGraphicsState* out)
{
    PL_WITH_RUN()
    (void)character;
    *out = theRun.graphics;
    return kOk;
}

std::int32_t CContentTable::GetTextRunMatrix(
    BridgeHandle handle, std::int32_t index, std::int32_t kind, FixedMatrix* out)
{
    PL_WITH_RUN()
    *out = character >= 0 ? text->chars[static_cast<std::size_t>(character)].matrix
                          : theRun.matrix;
    return kOk;
}

// Gives the index of the run's first character, not the character bytes.
std::int32_t CContentTable::GetTextRunChars(BridgeHandle handle, std::int32_t index, std::int32_t* out)
{
    const std::int32_t kind = 1;
    PL_WITH_RUN()
    (void)character;
    *out = theRun.first;
    return kOk;
}

std::int32_t CContentTable::GetTextRunCharCount(
    BridgeHandle handle, std::int32_t index, std::int32_t* out)
{
    const std::int32_t kind = 1;
    PL_WITH_RUN()
    (void)character;
    *out = theRun.count;
    return kOk;
}

// index names a character. Its code bytes, at most 8, are copied when a buffer is given, and the
// length is always reported.
std::int32_t CContentTable::GetTextRunBytes(BridgeHandle handle, std::int32_t index,
    std::int32_t /*zero*/, std::uint8_t* buffer, std::int32_t* out)
{
    const std::int32_t kind = 0;
    PL_WITH_RUN()
    (void)theRun;
    const TextChar& ch = text->chars[static_cast<std::size_t>(character)];
    if (buffer)
        std::memcpy(buffer, ch.code, static_cast<std::size_t>(ch.length));
    *out = ch.length;
    return kOk;
}

// Looks up, under the parent object, the structure element that the parent tree maps to this
// container's MCID. out stays the empty handle when the container has no MCID, the parent has no
// object, or the lookup finds nothing.
std::int32_t CContentTable::GetContainerStructElement(
    CDocumentObjects& objects, PdfObj parent, BridgeHandle handle, PdfObj* out)
{
    PL_WITH_ELEMENT(kContainerElement)
    const InternedObject* owner = objects.Find(parent);
    if (!owner)
        return kBadObject;
    *out = PdfObj { objects.Handle(), 0 };
    if (element->mcid < 0 || !owner->object)
        return kOk;
    pdf_obj* found = nullptr;
    const std::int32_t code = plci_parent_tree_element(
        m_context, objects.Document(), owner->object, element->mcid, &found);
    if (code != kOk)
        return code;
    return found ? objects.Intern(found, out) : kOk;
}

#undef PL_WITH_RUN
#undef PL_WITH_ELEMENT

} // namespace PdfBridge
