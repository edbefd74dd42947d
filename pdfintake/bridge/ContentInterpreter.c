/*
 * Interprets a PDF page's content stream with mupdf and reports what it draws to a set of
 * plci_callbacks: paths, images, shadings, characters, form XObjects and marked-content sequences.
 * pdf_process_contents drives the op_ handlers installed in new_interpreter. Those handlers share
 * a stack of graphics states, a path buffer, the text matrices and counters for marked content,
 * and they pass each finished element to the callbacks with its matrix and bounding box. Text is
 * reported in runs: a character opens a run with begin_text, and flush_text closes it before any
 * other element is reported. A nonzero callback result aborts interpretation, and plci_run_page
 * turns any thrown error into a return code.
 */
#include "ContentInterpreter.h"
#include "MupdfCalls.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <math.h>
#include <string.h>

/* Error codes the public functions return, with 0 for success. A callback that returns nonzero
   also comes back as kOutOfMemory, because check records that code before aborting. */
enum { kBadContent = 5, kOutOfMemory = 7 };

/* Colour-space families, as the bridge reports them. */
enum {
    FAMILY_CMYK = 0, FAMILY_GRAY = 1, FAMILY_DEVICEN = 2, FAMILY_RGB = 3, FAMILY_CALGRAY = 4,
    FAMILY_CALRGB = 5, FAMILY_LAB = 6, FAMILY_ICC = 7, FAMILY_INDEXED = 8, FAMILY_PATTERN = 9,
    FAMILY_SEPARATION = 10, FAMILY_UNKNOWN = 11
};

/* One level of the graphics state stack. q copies a whole level, clip included, and push_state
   takes an extra font reference for the copy. Q therefore restores everything here, but not the
   text matrices, which live in the interpreter. */
typedef struct {
    fz_matrix ctm;
    fz_rect clip;
    plci_graphics graphics;
    /* Counted reference. Each stack level holding it owns one, which pop_state, op_Tf or
       drop_interpreter releases. */
    pdf_font_desc *font;
    /* Font dictionary from the resources, passed to the character callback. It is held without
       taking a reference. */
    pdf_obj *font_object;
    float ascent, descent; /* the descriptor's, in text space units; both 0: none */
    /* scale is the horizontal scaling as a fraction, so Tz 50 stores 0.5. The character callback
       gets it back as a percentage. */
    float size, char_spacing, word_spacing, scale, leading, rise;
    int render;
} gstate;

/* super must stay the first member, because mupdf calls each handler with the pdf_processor
   pointer and the handlers cast it back to interpreter. */
typedef struct {
    pdf_processor super;
    pdf_document *doc;
    const plci_callbacks *cb;
    /* Set to kOutOfMemory by check when a callback refuses an element. plci_run_page returns it in
       preference to the kind of error thrown. */
    int failed;

    gstate *stack;
    int depth;    /* index of the state in force */
    int capacity;
    int base;     /* q/Q never pops below this (the current form's level) */

    /* Indexed by form_depth. Entry 0 holds the page's resources with forms[0] NULL, and entry i
       holds the form running at nesting level i. lookup_resource reads only the current level, so
       a form's resources don't fall back to the page's. */
    pdf_obj *resources[PLCI_MAX_FORM_DEPTH + 1];
    pdf_obj *forms[PLCI_MAX_FORM_DEPTH + 1];
    int form_depth;

    /* Sequences nested beyond PLCI_MAX_MARKED_DEPTH are counted but not reported, so
       marked_reported can trail marked_total. close_marked_to uses that difference to decide which
       closings reach the callback. */
    int marked_total;    /* open marked sequences */
    int marked_reported; /* of which reported */
    int marked_base;     /* EMC never closes below this (the current form's level) */

    /* Path under construction. */
    int *ops;
    /* ops holds one code per path operator (0 m, 1 l, 2 c, 3 v, 4 y, 5 re, 6 h), and numbers holds
       their operands in order. points_of_op gives how many coordinate pairs each code consumed. */
    size_t op_count, op_capacity;
    float *numbers;
    size_t number_count, number_capacity;
    /* W and W* only mark the path. The clip takes effect when the next painting operator or n ends
       the path in end_path. */
    int clip_pending; /* 0 none, 1 nonzero winding, 2 even-odd */

    /* in_text_object is set between BT and ET. text_open tells whether begin_text was sent without
       a matching end_text yet. */
    int in_text_object;
    int text_open;
    /* Text matrix and text line matrix. They are not on the gstate stack, so q and Q leave them
       alone, and op_Do_form saves and restores them around a form. */
    fz_matrix tm, tlm;
} interpreter;

/* push_state may reallocate the stack, so a gstate pointer taken before a push must be fetched
   again afterwards, as op_Do_form does. */
static gstate *gs(interpreter *p)
{
    return &p->stack[p->depth];
}

/* Turns a nonzero callback result into an abort. Callers run their state changes before calling
   back, so the interpreter state is consistent when the error unwinds. */
static void check(fz_context *ctx, interpreter *p, int result)
{
    if (result != 0) {
        p->failed = kOutOfMemory;
        fz_throw(ctx, FZ_ERROR_ABORT, "content element not kept");
    }
}

static plci_matrix out_matrix(fz_matrix m)
{
    plci_matrix r = { m.a, m.b, m.c, m.d, m.e, m.f };
    return r;
}

/* Empty and infinite rectangles become all zeros, so callbacks get a zero box instead of mupdf's
   empty or infinite bounds. */
static plci_rect out_rect(fz_rect r)
{
    plci_rect o = { r.x0, r.y0, r.x1, r.y1 };
    if (fz_is_empty_rect(r) || fz_is_infinite_rect(r)) {
        o.x0 = o.y0 = o.x1 = o.y1 = 0;
    }
    return o;
}

/* Looks up a name in one category of the current level's resources. It returns NULL when there are
   no resources, no name, or no such entry. */
static pdf_obj *lookup_resource(fz_context *ctx, interpreter *p, pdf_obj *category,
                                const char *name)
{
    pdf_obj *res = p->resources[p->form_depth];
    if (!res || !name)
        return NULL;
    return pdf_dict_gets(ctx, pdf_dict_get(ctx, res, category), name);
}

/* ---- colour spaces ---- */

static int family_of_name(const char *name)
{
    /* Full family names plus the abbreviations inline images may use. Matching is exact and
       case-sensitive, and any other name is FAMILY_UNKNOWN. */
    static const struct { const char *name; int family; } table[] = {
        { "DeviceCMYK", FAMILY_CMYK }, { "DeviceGray", FAMILY_GRAY },
        { "DeviceN", FAMILY_DEVICEN }, { "DeviceRGB", FAMILY_RGB },
        { "CalGray", FAMILY_CALGRAY }, { "CalRGB", FAMILY_CALRGB }, { "Lab", FAMILY_LAB },
        { "ICCBased", FAMILY_ICC }, { "Indexed", FAMILY_INDEXED }, { "Pattern", FAMILY_PATTERN },
        { "Separation", FAMILY_SEPARATION }, { "G", FAMILY_GRAY }, { "RGB", FAMILY_RGB },
        { "CMYK", FAMILY_CMYK }, { "I", FAMILY_INDEXED },
    };
    size_t i;
    if (!name)
        return FAMILY_UNKNOWN;
    for (i = 0; i < sizeof table / sizeof table[0]; ++i)
        if (strcmp(table[i].name, name) == 0)
            return table[i].family;
    return FAMILY_UNKNOWN;
}

/* A colour space is either a bare name or an array whose first element names the family. For
   example, [/ICCBased 12 0 R] gives FAMILY_ICC. Any other object, including NULL, is unknown. */
static int family_of(fz_context *ctx, pdf_obj *space)
{
    space = pdf_resolve_indirect(ctx, space);
    if (pdf_is_name(ctx, space))
        return family_of_name(pdf_to_name(ctx, space));
    if (pdf_is_array(ctx, space))
        return family_of_name(pdf_to_name(ctx, pdf_array_get(ctx, space, 0)));
    return FAMILY_UNKNOWN;
}

/* Components per colour value. ICCBased reads N from the stream at index 1, and DeviceN counts the
   colorant-name array at index 1. A malformed space reads as 0 through mupdf's getters. Pattern
   and unknown families give 0. */
static int count_of(fz_context *ctx, pdf_obj *space, int family)
{
    switch (family) {
    case FAMILY_GRAY: case FAMILY_CALGRAY: case FAMILY_INDEXED: case FAMILY_SEPARATION:
        return 1;
    case FAMILY_RGB: case FAMILY_CALRGB: case FAMILY_LAB:
        return 3;
    case FAMILY_CMYK:
        return 4;
    case FAMILY_ICC:
        return pdf_dict_get_int(ctx, pdf_array_get(ctx, space, 1), PDF_NAME(N));
    case FAMILY_DEVICEN:
        return pdf_array_len(ctx, pdf_array_get(ctx, space, 1));
    default:
        return 0;
    }
}

/* The colour space a content names: the device spaces by name, others
   through the resources. */
static pdf_obj *named_space(fz_context *ctx, interpreter *p, const char *name)
{
    pdf_obj *found;
    if (!name)
        return NULL;
    if (!strcmp(name, "DeviceGray") || !strcmp(name, "G"))
        return PDF_NAME(DeviceGray);
    if (!strcmp(name, "DeviceRGB") || !strcmp(name, "RGB"))
        return PDF_NAME(DeviceRGB);
    if (!strcmp(name, "DeviceCMYK") || !strcmp(name, "CMYK"))
        return PDF_NAME(DeviceCMYK);
    if (!strcmp(name, "Pattern"))
        return PDF_NAME(Pattern);
    /* A name outside the device set is a key of the current level's ColorSpace resources. An
       unknown key gives NULL, which set_space reports as FAMILY_UNKNOWN with count 0. */
    found = lookup_resource(ctx, p, PDF_NAME(ColorSpace), name);
    return found;
}

/* Selecting a space resets the colour to that space's initial value. Components are zero, except
   that DeviceCMYK sets its fourth component to 1 and Separation and DeviceN set all four to 1. For
   example, /DeviceCMYK gives 0 0 0 1 with count 4. */
static void set_space(fz_context *ctx, plci_color *color, pdf_obj *space)
{
    int i;
    color->space = space;
    color->family = family_of(ctx, space);
    color->count = count_of(ctx, space, color->family);
    for (i = 0; i < 4; ++i)
        color->components[i] = 0;
    if (color->family == FAMILY_CMYK)
        color->components[3] = 1;
    if (color->family == FAMILY_SEPARATION || color->family == FAMILY_DEVICEN)
        for (i = 0; i < 4; ++i)
            color->components[i] = 1;
}

/* Copies at most 4 values and zeroes the rest. Values past the fourth are dropped, and count stays
   as set_space left it. */
static void set_components(plci_color *color, int n, const float *values)
{
    int i;
    for (i = 0; i < 4; ++i)
        color->components[i] = i < n ? values[i] : 0;
}

/* ---- state ---- */

static void push_state(fz_context *ctx, interpreter *p)
{
    /* Grows by doubling before the copy so that stack[depth+1] exists; fz_realloc_array throws on
       failure. The new level starts as a copy of the current one and takes its own font reference,
       which pop_state balances. */
    if (p->depth + 1 >= p->capacity) {
        int capacity = p->capacity * 2;
        p->stack = fz_realloc_array(ctx, p->stack, capacity, gstate);
        p->capacity = capacity;
    }
    p->stack[p->depth + 1] = p->stack[p->depth];
    p->depth++;
    pdf_keep_font(ctx, gs(p)->font);
}

static void pop_state(fz_context *ctx, interpreter *p)
{
    /* Q never pops below base. An unbalanced Q in a form therefore cannot pop its caller's levels,
       and one on the page cannot pop level 0; the extra Q is ignored. */
    if (p->depth <= p->base)
        return;
    pdf_drop_font(ctx, gs(p)->font);
    p->depth--;
}

static void flush_text(fz_context *ctx, interpreter *p)
{
    /* Closes the open text run, if any. Every handler that reports a non-text element calls this
       first, so runs never interleave with other elements. */
    if (p->text_open) {
        p->text_open = 0;
        check(ctx, p, p->cb->end_text(p->cb->user));
    }
}

/* ---- general graphics state ---- */

static void op_w(fz_context *ctx, pdf_processor *proc, float width)
{
    (void)ctx;
    gs((interpreter *)proc)->graphics.line_width = width;
}

static void op_j(fz_context *ctx, pdf_processor *proc, int join)
{
    (void)ctx;
    gs((interpreter *)proc)->graphics.line_join = join;
}

static void op_J(fz_context *ctx, pdf_processor *proc, int cap)
{
    (void)ctx;
    gs((interpreter *)proc)->graphics.line_cap = cap;
}

static void op_d(fz_context *ctx, pdf_processor *proc, pdf_obj *array, float phase)
{
    /* Keeps at most 11 dash entries and zero-fills the rest, with dash_count the number kept. For
       example, [3 2] gives count 2 and dash 3, 2, 0, ... */
    plci_graphics *g = &gs((interpreter *)proc)->graphics;
    int n = pdf_array_len(ctx, array);
    int i;
    if (n > 11)
        n = 11;
    g->dash_count = n;
    g->dash_phase = phase;
    for (i = 0; i < 11; ++i)
        g->dash[i] = i < n ? pdf_array_get_real(ctx, array, i) : 0;
}

static void op_q(fz_context *ctx, pdf_processor *proc)
{
    push_state(ctx, (interpreter *)proc);
}

static void op_Q(fz_context *ctx, pdf_processor *proc)
{
    pop_state(ctx, (interpreter *)proc);
}

static void op_cm(fz_context *ctx, pdf_processor *proc, float a, float b, float c, float d,
                  float e, float f)
{
    gstate *g = gs((interpreter *)proc);
    fz_matrix m = fz_make_matrix(a, b, c, d, e, f);
    (void)ctx;
    /* Pre-multiplies, so the new matrix acts in the current user space. For example, cm 2 0 0 2 10
       10 on an identity CTM maps (1,1) to (12,12). */
    g->ctm = fz_concat(m, g->ctm);
}

/* ---- paths ---- */

static void add_op(fz_context *ctx, interpreter *p, int op, int n, const float *values)
{
    int i;
    /* Both buffers grow by doubling, starting at 32 codes and 64 numbers. The number buffer may
       double several times to fit n new values. A failed allocation throws, and plci_run_page
       reports it. */
    if (p->op_count == p->op_capacity) {
        size_t capacity = p->op_capacity ? p->op_capacity * 2 : 32;
        p->ops = fz_realloc_array(ctx, p->ops, capacity, int);
        p->op_capacity = capacity;
    }
    if (p->number_count + (size_t)n > p->number_capacity) {
        size_t capacity = p->number_capacity ? p->number_capacity * 2 : 64;
        while (capacity < p->number_count + (size_t)n)
            capacity *= 2;
        p->numbers = fz_realloc_array(ctx, p->numbers, capacity, float);
        p->number_capacity = capacity;
    }
    p->ops[p->op_count++] = op;
    for (i = 0; i < n; ++i)
        p->numbers[p->number_count++] = values[i];
}

/* Each path operator only appends its code and operands. Nothing is reported until a painting
   operator or n calls end_path. */
static void op_m(fz_context *ctx, pdf_processor *proc, float x, float y)
{
    float v[2] = { x, y };
    add_op(ctx, (interpreter *)proc, 0, 2, v);
}

static void op_l(fz_context *ctx, pdf_processor *proc, float x, float y)
{
    float v[2] = { x, y };
    add_op(ctx, (interpreter *)proc, 1, 2, v);
}

static void op_c(fz_context *ctx, pdf_processor *proc, float x1, float y1, float x2, float y2,
                 float x3, float y3)
{
    float v[6] = { x1, y1, x2, y2, x3, y3 };
    add_op(ctx, (interpreter *)proc, 2, 6, v);
}

static void op_v(fz_context *ctx, pdf_processor *proc, float x2, float y2, float x3, float y3)
{
    float v[4] = { x2, y2, x3, y3 };
    add_op(ctx, (interpreter *)proc, 3, 4, v);
}

static void op_y(fz_context *ctx, pdf_processor *proc, float x1, float y1, float x3, float y3)
{
    float v[4] = { x1, y1, x3, y3 };
    add_op(ctx, (interpreter *)proc, 4, 4, v);
}

static void op_h(fz_context *ctx, pdf_processor *proc)
{
    add_op(ctx, (interpreter *)proc, 6, 0, NULL);
}

static void op_re(fz_context *ctx, pdf_processor *proc, float x, float y, float w, float h)
{
    float v[4] = { x, y, w, h };
    add_op(ctx, (interpreter *)proc, 5, 4, v);
}

/* Coordinate pairs consumed per code. re counts as 2 pairs (x, y, w, h), and h counts as 0. */
static const int points_of_op[7] = { 1, 1, 3, 2, 2, 2, 0 };

/* Bounds every stored point after transforming by ctm. Curves are therefore bounded by their
   control points as well as their end points, and re contributes all four corners, so a rotated
   rectangle stays covered. For example, re 10 20 30 40 under identity gives 10,20 to 40,60. A path
   with no points gives a zero rectangle. */
static fz_rect path_bounds(interpreter *p, fz_matrix ctm)
{
    fz_rect r = fz_empty_rect;
    size_t i, k = 0;
    int any = 0;
    for (i = 0; i < p->op_count; ++i) {
        int op = p->ops[i];
        fz_point pts[4];
        int n = 0, j;
        if (op == 5) {
            float x = p->numbers[k], y = p->numbers[k + 1];
            float w = p->numbers[k + 2], h = p->numbers[k + 3];
            pts[0] = fz_make_point(x, y);
            pts[1] = fz_make_point(x + w, y);
            pts[2] = fz_make_point(x, y + h);
            pts[3] = fz_make_point(x + w, y + h);
            n = 4;
        } else {
            for (j = 0; j < points_of_op[op]; ++j)
                pts[j] = fz_make_point(p->numbers[k + 2 * j], p->numbers[k + 2 * j + 1]);
            n = points_of_op[op];
        }
        k += (size_t)points_of_op[op] * 2;
        for (j = 0; j < n; ++j) {
            fz_point q = fz_transform_point(pts[j], ctm);
            if (!any) {
                r.x0 = r.x1 = q.x;
                r.y0 = r.y1 = q.y;
                any = 1;
            } else {
                r.x0 = fz_min(r.x0, q.x);
                r.x1 = fz_max(r.x1, q.x);
                r.y0 = fz_min(r.y0, q.y);
                r.y1 = fz_max(r.y1, q.y);
            }
        }
    }
    if (!any)
        r.x0 = r.y0 = r.x1 = r.y1 = 0;
    return r;
}

/* Builds the path record from the shared buffers, then empties them before calling back. The
   record keeps the counts taken before the reset, so the callback sees the whole path. The next
   path reuses and may reallocate the buffers, so path.data and path.ops are only good during the
   callback. */
static void end_path(fz_context *ctx, interpreter *p, unsigned flags, int close)
{
    gstate *g = gs(p);
    plci_path path;
    fz_rect bounds;
    if (close)
        add_op(ctx, p, 6, 0, NULL);
    flush_text(ctx, p);
    bounds = path_bounds(p, g->ctm);
    /* W* makes the path even-odd even when the painting operator is a nonzero one. */
    if (p->clip_pending == 2)
        flags |= PLCI_EVEN_ODD;
    path.data = p->numbers;
    path.ops = p->ops;
    path.op_count = p->op_count;
    path.number_count = p->number_count;
    path.flags = flags;
    path.clip = p->clip_pending != 0;
    path.ctm = out_matrix(g->ctm);
    path.bbox = out_rect(bounds);
    path.graphics = &g->graphics;
    /* A pending clip narrows the state's clip to the path's device bounding box, not its exact
       shape. Because the clip lives in the graphics state, Q undoes it. */
    if (p->clip_pending)
        g->clip = fz_intersect_rect(g->clip, bounds);
    p->clip_pending = 0;
    p->op_count = 0;
    p->number_count = 0;
    /* The buffers and the pending clip are already reset here, so a failing callback leaves no
       half-built path behind. */
    check(ctx, p, p->cb->path(p->cb->user, &path));
}

static void op_S(fz_context *ctx, pdf_processor *proc) { end_path(ctx, (interpreter *)proc, PLCI_STROKE, 0); }
static void op_s(fz_context *ctx, pdf_processor *proc) { end_path(ctx, (interpreter *)proc, PLCI_STROKE, 1); }
static void op_f(fz_context *ctx, pdf_processor *proc) { end_path(ctx, (interpreter *)proc, PLCI_FILL, 0); }
static void op_fstar(fz_context *ctx, pdf_processor *proc) { end_path(ctx, (interpreter *)proc, PLCI_FILL | PLCI_EVEN_ODD, 0); }
static void op_B(fz_context *ctx, pdf_processor *proc) { end_path(ctx, (interpreter *)proc, PLCI_FILL | PLCI_STROKE, 0); }
static void op_Bstar(fz_context *ctx, pdf_processor *proc) { end_path(ctx, (interpreter *)proc, PLCI_FILL | PLCI_STROKE | PLCI_EVEN_ODD, 0); }
static void op_b(fz_context *ctx, pdf_processor *proc) { end_path(ctx, (interpreter *)proc, PLCI_FILL | PLCI_STROKE, 1); }
static void op_bstar(fz_context *ctx, pdf_processor *proc) { end_path(ctx, (interpreter *)proc, PLCI_FILL | PLCI_STROKE | PLCI_EVEN_ODD, 1); }
/* n reports the path with no paint flags, which is how a W n clip reaches the callback. */
static void op_n(fz_context *ctx, pdf_processor *proc) { end_path(ctx, (interpreter *)proc, 0, 0); }
static void op_W(fz_context *ctx, pdf_processor *proc) { (void)ctx; ((interpreter *)proc)->clip_pending = 1; }
static void op_Wstar(fz_context *ctx, pdf_processor *proc) { (void)ctx; ((interpreter *)proc)->clip_pending = 2; }

/* ---- colour ---- */

static void op_CS(fz_context *ctx, pdf_processor *proc, const char *name, fz_colorspace *cs)
{
    interpreter *p = (interpreter *)proc;
    (void)cs;
    /* The fz_colorspace mupdf resolved is ignored. The space is looked up again from the name so
       the record carries the PDF object. */
    set_space(ctx, &gs(p)->graphics.stroke, named_space(ctx, p, name));
}

static void op_cs(fz_context *ctx, pdf_processor *proc, const char *name, fz_colorspace *cs)
{
    interpreter *p = (interpreter *)proc;
    (void)cs;
    set_space(ctx, &gs(p)->graphics.fill, named_space(ctx, p, name));
}

static void op_SC_color(fz_context *ctx, pdf_processor *proc, int n, float *color)
{
    (void)ctx;
    set_components(&gs((interpreter *)proc)->graphics.stroke, n, color);
}

static void op_sc_color(fz_context *ctx, pdf_processor *proc, int n, float *color)
{
    (void)ctx;
    set_components(&gs((interpreter *)proc)->graphics.fill, n, color);
}

static void op_SC_pattern(fz_context *ctx, pdf_processor *proc, const char *name,
                          pdf_pattern *pat, int n, float *color)
{
    (void)ctx; (void)name; (void)pat;
    /* Only the components mupdf passes are kept. The pattern name and object are not recorded, and
       the space stays what CS or cs selected. */
    set_components(&gs((interpreter *)proc)->graphics.stroke, n, color);
}

static void op_sc_pattern(fz_context *ctx, pdf_processor *proc, const char *name,
                          pdf_pattern *pat, int n, float *color)
{
    (void)ctx; (void)name; (void)pat;
    set_components(&gs((interpreter *)proc)->graphics.fill, n, color);
}

/* Shading-pattern colour selections leave the state unchanged; new_interpreter installs this for
   both scn forms. */
static void op_SC_shade(fz_context *ctx, pdf_processor *proc, const char *name, fz_shade *shade)
{
    (void)ctx; (void)proc; (void)name; (void)shade;
}

/* The G, RG and K shorthands first select the device space, which resets the components, and then
   set the given values. */
static void device_color(fz_context *ctx, plci_color *color, pdf_obj *space, int n,
                         const float *values)
{
    set_space(ctx, color, space);
    set_components(color, n, values);
}

static void op_G(fz_context *ctx, pdf_processor *proc, float g)
{
    device_color(ctx, &gs((interpreter *)proc)->graphics.stroke, PDF_NAME(DeviceGray), 1, &g);
}

static void op_g(fz_context *ctx, pdf_processor *proc, float g)
{
    device_color(ctx, &gs((interpreter *)proc)->graphics.fill, PDF_NAME(DeviceGray), 1, &g);
}

static void op_RG(fz_context *ctx, pdf_processor *proc, float r, float g, float b)
{
    float v[3] = { r, g, b };
    device_color(ctx, &gs((interpreter *)proc)->graphics.stroke, PDF_NAME(DeviceRGB), 3, v);
}

static void op_rg(fz_context *ctx, pdf_processor *proc, float r, float g, float b)
{
    float v[3] = { r, g, b };
    device_color(ctx, &gs((interpreter *)proc)->graphics.fill, PDF_NAME(DeviceRGB), 3, v);
}

static void op_K(fz_context *ctx, pdf_processor *proc, float c, float m, float y, float k)
{
    float v[4] = { c, m, y, k };
    device_color(ctx, &gs((interpreter *)proc)->graphics.stroke, PDF_NAME(DeviceCMYK), 4, v);
}

static void op_k(fz_context *ctx, pdf_processor *proc, float c, float m, float y, float k)
{
    float v[4] = { c, m, y, k };
    device_color(ctx, &gs((interpreter *)proc)->graphics.fill, PDF_NAME(DeviceCMYK), 4, v);
}

/* ---- images, shadings, forms ---- */

static fz_rect unit_bounds(fz_matrix ctm)
{
    /* Images paint the unit square, so the CTM maps it to the image's bounds. For example, cm 100
       0 0 50 20 30 gives 20,30 to 120,80. */
    return fz_transform_rect(fz_unit_rect, ctm);
}

/* An image's attributes from its dictionary (XObject or mask stream). */
static void image_of_dict(fz_context *ctx, interpreter *p, pdf_obj *dict, fz_image *image,
                          fz_matrix ctm, plci_image *out)
{
    /* dict is NULL when the XObject name is missing from the resources. mupdf's getters then read
       zeros, and the decoded image supplies width, height and bpc. */
    pdf_obj *decode = pdf_dict_get(ctx, dict, PDF_NAME(Decode));
    pdf_obj *space = pdf_dict_get(ctx, dict, PDF_NAME(ColorSpace));
    int i;
    memset(out, 0, sizeof *out);
    out->object = dict;
    out->width = pdf_dict_get_int(ctx, dict, PDF_NAME(Width));
    out->height = pdf_dict_get_int(ctx, dict, PDF_NAME(Height));
    out->bpc = pdf_dict_get_int(ctx, dict, PDF_NAME(BitsPerComponent));
    /* Flag bits: 1 image mask (forced to 1 bit per component), 2 Interpolate, 4 has a mask (set by
       op_Do_image), and 8 inline (set by op_BI). */
    if (pdf_dict_get_bool(ctx, dict, PDF_NAME(ImageMask))) {
        out->flags |= 1;
        out->bpc = 1;
    }
    if (pdf_dict_get_bool(ctx, dict, PDF_NAME(Interpolate)))
        out->flags |= 2;
    /* A zero Width falls back to the decoded image. The mask call passes no image, so a mask
       stream without Width keeps zeros. */
    if (image && out->width == 0) {
        out->width = image->w;
        out->height = image->h;
        out->bpc = image->bpc;
    }
    /* A named space is resolved through the resources. If the name isn't found, the name itself is
       kept, which gives FAMILY_UNKNOWN unless it is a device name. */
    if (pdf_is_name(ctx, space)) {
        pdf_obj *named = named_space(ctx, p, pdf_to_name(ctx, space));
        space = named ? named : space;
    }
    if (!pdf_resolve_indirect(ctx, space)) {
        /* Masks have no colour space; a JPX image carries its own. */
        space = PDF_NAME(DeviceGray);
        if (image && image->colorspace && !(out->flags & 1)) {
            int n = fz_colorspace_n(ctx, image->colorspace);
            space = n == 4 ? PDF_NAME(DeviceCMYK) : n == 3 ? PDF_NAME(DeviceRGB) : space;
        }
    }
    out->space = space;
    out->family = family_of(ctx, space);
    out->count = count_of(ctx, space, out->family);
    /* Copies up to 8 written Decode entries. Without a Decode array, each component (one for
       masks, at most 4) gets the default range 0..1, or 0..2^bpc-1 for Indexed. With Indexed, bpc
       4 gives 0..15, and a bpc outside 1..15 is taken as 8, giving 0..255. */
    for (i = 0; i < 8; ++i)
        out->decode[i] = i < pdf_array_len(ctx, decode) ? pdf_array_get_real(ctx, decode, i) : 0;
    if (!pdf_is_array(ctx, decode)) {
        int n = (out->flags & 1) ? 1 : out->count;
        for (i = 0; i < n && i < 4; ++i) {
            out->decode[2 * i] = 0;
            out->decode[2 * i + 1] = out->family == FAMILY_INDEXED
                ? (float)((1 << (out->bpc > 0 && out->bpc < 16 ? out->bpc : 8)) - 1) : 1;
        }
    }
    out->ctm = out_matrix(ctm);
    out->bbox = out_rect(unit_bounds(ctm));
}

static void op_Do_image(fz_context *ctx, pdf_processor *proc, const char *name, fz_image *image)
{
    interpreter *p = (interpreter *)proc;
    gstate *g = gs(p);
    pdf_obj *dict = lookup_resource(ctx, p, PDF_NAME(XObject), name);
    pdf_obj *mask_dict;
    plci_image out, mask;
    flush_text(ctx, p);
    image_of_dict(ctx, p, dict, image, g->ctm, &out);
    /* SMask takes precedence over Mask. A Mask that is an array rather than a stream is not
       reported. */
    mask_dict = pdf_dict_get(ctx, dict, PDF_NAME(SMask));
    if (!pdf_is_stream(ctx, mask_dict))
        mask_dict = pdf_dict_get(ctx, dict, PDF_NAME(Mask));
    if (pdf_is_stream(ctx, mask_dict)) {
        image_of_dict(ctx, p, mask_dict, NULL, g->ctm, &mask);
        out.flags |= 4;
        /* mask lives in this stack frame, so out.mask is only valid during the callback. */
        out.mask = &mask;
    }
    check(ctx, p, p->cb->image(p->cb->user, &out));
}

static void op_BI(fz_context *ctx, pdf_processor *proc, fz_image *image, const char *space_name)
{
    interpreter *p = (interpreter *)proc;
    gstate *g = gs(p);
    plci_image out;
    pdf_obj *space = NULL;
    int i;
    flush_text(ctx, p);
    memset(&out, 0, sizeof out);
    /* Inline images always carry flag 8. Their attributes come from mupdf's decoded image rather
       than from a dictionary. */
    out.flags = 8 | (image->imagemask ? 1 : 0) | (image->interpolate ? 2 : 0);
    out.width = image->w;
    out.height = image->h;
    out.bpc = image->bpc;
    /* A written space name goes through named_space. Without one, or if it isn't found, the space
       follows the decoded image's component count: 4 gives DeviceCMYK, 3 gives DeviceRGB, and
       anything else, or no colour space at all, gives DeviceGray. */
    if (space_name)
        space = named_space(ctx, p, space_name);
    if (!space) {
        int n = image->colorspace ? fz_colorspace_n(ctx, image->colorspace) : 1;
        space = n == 4 ? PDF_NAME(DeviceCMYK) : n == 3 ? PDF_NAME(DeviceRGB) : PDF_NAME(DeviceGray);
    }
    out.space = space;
    out.family = family_of(ctx, space);
    out.count = count_of(ctx, space, out.family);
    /* Decode values come from mupdf's image, two per component, capped at 8 entries. */
    for (i = 0; i < 8; ++i)
        out.decode[i] = i < 2 * image->n ? image->decode[i] : 0;
    out.ctm = out_matrix(g->ctm);
    out.bbox = out_rect(unit_bounds(g->ctm));
    check(ctx, p, p->cb->image(p->cb->user, &out));
}

static void op_sh(fz_context *ctx, pdf_processor *proc, const char *name, fz_shade *shade)
{
    interpreter *p = (interpreter *)proc;
    gstate *g = gs(p);
    /* The shading's device bounds are intersected with the state's clip, which starts as the media
       box. An unbounded shading therefore reports the clip. */
    fz_rect bounds = fz_intersect_rect(fz_bound_shade(ctx, shade, g->ctm), g->clip);
    (void)name;
    flush_text(ctx, p);
    check(ctx, p, p->cb->shading(p->cb->user, out_matrix(g->ctm), out_rect(bounds)));
}

static void close_marked_to(fz_context *ctx, interpreter *p, int level)
{
    /* Pops one sequence at a time down to level, calling end_marked only for those that were
       reported. With a limit of 2 and 3 open, the first pop is silent and the next two call
       end_marked. */
    while (p->marked_total > level) {
        if (p->marked_total <= p->marked_reported) {
            p->marked_reported--;
            check(ctx, p, p->cb->end_marked(p->cb->user));
        }
        p->marked_total--;
    }
}

static int form_is_open(fz_context *ctx, interpreter *p, pdf_obj *form)
{
    int i;
    int num = pdf_to_num(ctx, form);
    /* Searches levels 1 through form_depth for the same form. It compares object numbers when the
       form is indirect and resolved objects otherwise, so a form that draws itself is not entered
       again. */
    for (i = 1; i <= p->form_depth; ++i) {
        if (num > 0 ? pdf_to_num(ctx, p->forms[i]) == num
                    : pdf_resolve_indirect(ctx, p->forms[i]) == pdf_resolve_indirect(ctx, form))
            return 1;
    }
    return 0;
}

static void op_Do_form(fz_context *ctx, pdf_processor *proc, const char *name, pdf_obj *form,
                       pdf_obj *page_resources)
{
    interpreter *p = (interpreter *)proc;
    gstate *g = gs(p);
    fz_matrix ctm = g->ctm;
    fz_rect bbox = pdf_dict_get_rect(ctx, form, PDF_NAME(BBox));
    fz_matrix matrix = pdf_dict_get_matrix(ctx, form, PDF_NAME(Matrix));
    /* The BBox as written, in form space. The clip below uses it transformed instead. */
    plci_rect written_box = { bbox.x0, bbox.y0, bbox.x1, bbox.y1 };
    /* Content runs only below PLCI_MAX_FORM_DEPTH and only when the form isn't already open.
       begin_form and end_form are reported either way, and with_content tells the callback which
       case applies. */
    int with_content = p->form_depth < PLCI_MAX_FORM_DEPTH && !form_is_open(ctx, p, form);
    pdf_obj *resources;
    (void)name;
    flush_text(ctx, p);
    check(ctx, p, p->cb->begin_form(p->cb->user, form, out_matrix(ctm), written_box,
        out_matrix(matrix), with_content));
    if (with_content) {
        int saved_base = p->base;
        int saved_depth;
        int saved_marked_base = p->marked_base;
        int saved_in_text = p->in_text_object;
        fz_matrix saved_tm = p->tm, saved_tlm = p->tlm;
        resources = pdf_dict_get(ctx, form, PDF_NAME(Resources));
        /* Without its own Resources, the form uses the resources mupdf passed in. */
        if (!resources)
            resources = page_resources;
        /* The pushed level becomes the form's base, so the form's Q operators can't pop past it. g
           must be fetched again because the push may have moved the stack. */
        push_state(ctx, p);
        saved_depth = p->depth;
        p->base = p->depth;
        g = gs(p);
        /* Form space maps into the caller's user space through Matrix and then the CTM in force at
           the Do. */
        g->ctm = fz_concat(matrix, ctm);
        g->clip = fz_intersect_rect(g->clip, fz_transform_rect(bbox, g->ctm));
        p->form_depth++;
        p->forms[p->form_depth] = form;
        p->resources[p->form_depth] = resources;
        /* EMCs in the form can't close sequences opened before it, and those the form leaves open
           are closed when it ends. */
        p->marked_base = p->marked_total;
        /* The form starts outside any text object. The caller's text matrices are restored
           afterwards because they aren't on the gstate stack. */
        p->in_text_object = 0;
        fz_try(ctx)
            pdf_process_contents(ctx, proc, p->doc, resources, form, NULL);
        /* Runs on success and on error, so form_depth, the stack and base match the caller's again
           before an error propagates. Levels are popped down to the form's base, then the base is
           restored and that level popped. */
        fz_always(ctx)
        {
            p->form_depth--;
            while (p->depth > saved_depth)
                pop_state(ctx, p);
            p->base = saved_base;
            pop_state(ctx, p);
        }
        fz_catch(ctx)
            fz_rethrow(ctx);
        /* Reached only on success. The form's text run and the marked sequences it left open are
           closed before end_form. */
        flush_text(ctx, p);
        close_marked_to(ctx, p, p->marked_base);
        p->marked_base = saved_marked_base;
        p->in_text_object = saved_in_text;
        p->tm = saved_tm;
        p->tlm = saved_tlm;
    }
    check(ctx, p, p->cb->end_form(p->cb->user));
}

/* ---- marked content ---- */

static pdf_obj *cooked_properties(fz_context *ctx, interpreter *p, pdf_obj *raw, pdf_obj *cooked)
{
    /* Tries an inline dictionary first, then a name looked up in the Properties resources, then
       whatever mupdf resolved. It returns NULL if none of these is a dictionary. */
    if (pdf_is_dict(ctx, raw))
        return raw;
    if (pdf_is_name(ctx, raw)) {
        pdf_obj *found = lookup_resource(ctx, p, PDF_NAME(Properties), pdf_to_name(ctx, raw));
        if (pdf_is_dict(ctx, found))
            return found;
    }
    return pdf_is_dict(ctx, cooked) ? cooked : NULL;
}

static void op_MP(fz_context *ctx, pdf_processor *proc, const char *tag)
{
    interpreter *p = (interpreter *)proc;
    flush_text(ctx, p);
    /* MP has no properties, so it reports NULL with the inline flag 0. */
    check(ctx, p, p->cb->place(p->cb->user, tag, NULL, 0, out_matrix(gs(p)->ctm)));
}

static void op_DP(fz_context *ctx, pdf_processor *proc, const char *tag, pdf_obj *raw,
                  pdf_obj *cooked)
{
    interpreter *p = (interpreter *)proc;
    pdf_obj *properties = cooked_properties(ctx, p, raw, cooked);
    flush_text(ctx, p);
    /* The flag tells the callback whether the properties were written inline as a dictionary
       operand rather than by name. */
    check(ctx, p, p->cb->place(p->cb->user, tag, properties, pdf_is_dict(ctx, raw),
        out_matrix(gs(p)->ctm)));
}

static void begin_marked(fz_context *ctx, interpreter *p, const char *tag, pdf_obj *raw,
                         pdf_obj *cooked)
{
    pdf_obj *properties = cooked_properties(ctx, p, raw, cooked);
    /* MCID is read from the resolved properties. BMC has none, so it, like any non-integer MCID,
       reports -1. */
    pdf_obj *mcid = pdf_dict_get(ctx, properties, PDF_NAME(MCID));
    flush_text(ctx, p);
    /* Every BMC and BDC is counted, even past the reporting limit, so each EMC pairs with the
       right sequence. */
    p->marked_total++;
    if (p->marked_total <= PLCI_MAX_MARKED_DEPTH) {
        p->marked_reported++;
        check(ctx, p, p->cb->begin_marked(p->cb->user, tag, properties, pdf_is_dict(ctx, raw),
            pdf_is_int(ctx, mcid) ? pdf_to_int(ctx, mcid) : -1, out_matrix(gs(p)->ctm)));
    }
}

static void op_BMC(fz_context *ctx, pdf_processor *proc, const char *tag)
{
    begin_marked(ctx, (interpreter *)proc, tag, NULL, NULL);
}

static void op_BDC(fz_context *ctx, pdf_processor *proc, const char *tag, pdf_obj *raw,
                   pdf_obj *cooked)
{
    begin_marked(ctx, (interpreter *)proc, tag, raw, cooked);
}

static void op_EMC(fz_context *ctx, pdf_processor *proc)
{
    interpreter *p = (interpreter *)proc;
    /* An EMC with nothing open at this level is ignored. */
    if (p->marked_total <= p->marked_base)
        return;
    flush_text(ctx, p);
    close_marked_to(ctx, p, p->marked_total - 1);
}

/* ---- text ---- */

static void op_BT(fz_context *ctx, pdf_processor *proc)
{
    interpreter *p = (interpreter *)proc;
    (void)ctx;
    /* Each BT starts with identity text and line matrices. */
    p->in_text_object = 1;
    p->tm = fz_identity;
    p->tlm = fz_identity;
}

static void op_ET(fz_context *ctx, pdf_processor *proc)
{
    interpreter *p = (interpreter *)proc;
    flush_text(ctx, p);
    p->in_text_object = 0;
}

static void op_Tc(fz_context *ctx, pdf_processor *proc, float v) { (void)ctx; gs((interpreter *)proc)->char_spacing = v; }
static void op_Tw(fz_context *ctx, pdf_processor *proc, float v) { (void)ctx; gs((interpreter *)proc)->word_spacing = v; }
/* Stored as a fraction, so Tz 100 gives 1. */
static void op_Tz(fz_context *ctx, pdf_processor *proc, float v) { (void)ctx; gs((interpreter *)proc)->scale = v / 100; }
static void op_TL(fz_context *ctx, pdf_processor *proc, float v) { (void)ctx; gs((interpreter *)proc)->leading = v; }
static void op_Tr(fz_context *ctx, pdf_processor *proc, int v) { (void)ctx; gs((interpreter *)proc)->render = v; }
static void op_Ts(fz_context *ctx, pdf_processor *proc, float v) { (void)ctx; gs((interpreter *)proc)->rise = v; }

static void op_Tf(fz_context *ctx, pdf_processor *proc, const char *name, pdf_font_desc *font,
                  float size)
{
    interpreter *p = (interpreter *)proc;
    gstate *g = gs(p);
    pdf_obj *object = lookup_resource(ctx, p, PDF_NAME(Font), name);
    pdf_obj *descriptor;
    /* The level's old font reference is released and the new one kept, so each level owns exactly
       one. */
    pdf_drop_font(ctx, g->font);
    g->font = pdf_keep_font(ctx, font);
    g->font_object = object;
    g->size = size;
    /* The written Ascent and Descent, of a composite font's descendant. */
    if (pdf_name_eq(ctx, pdf_dict_get(ctx, object, PDF_NAME(Subtype)), PDF_NAME(Type0)))
        descriptor = pdf_dict_get(ctx, pdf_array_get(ctx,
            pdf_dict_get(ctx, object, PDF_NAME(DescendantFonts)), 0), PDF_NAME(FontDescriptor));
    else
        descriptor = pdf_dict_get(ctx, object, PDF_NAME(FontDescriptor));
    /* Descriptor metrics are in thousandths of text space, so Ascent 750 gives 0.75. A missing
       descriptor or entry reads as 0, and show_char treats both being 0 as no metrics. */
    g->ascent = pdf_dict_get_real(ctx, descriptor, PDF_NAME(Ascent)) / 1000;
    g->descent = pdf_dict_get_real(ctx, descriptor, PDF_NAME(Descent)) / 1000;
}

static void op_Td(fz_context *ctx, pdf_processor *proc, float tx, float ty)
{
    interpreter *p = (interpreter *)proc;
    (void)ctx;
    /* Translates the line matrix in its own space, so Td 0 -14 moves 14 text units down as scaled
       by the matrix. The new line starts with tm equal to it. */
    p->tlm = fz_pre_translate(p->tlm, tx, ty);
    p->tm = p->tlm;
}

static void op_TD(fz_context *ctx, pdf_processor *proc, float tx, float ty)
{
    /* TD also sets the leading, so TD 0 -14 leaves TL 14. */
    gs((interpreter *)proc)->leading = -ty;
    op_Td(ctx, proc, tx, ty);
}

static void op_Tm(fz_context *ctx, pdf_processor *proc, float a, float b, float c, float d,
                  float e, float f)
{
    interpreter *p = (interpreter *)proc;
    (void)ctx;
    p->tlm = fz_make_matrix(a, b, c, d, e, f);
    p->tm = p->tlm;
}

static void op_Tstar(fz_context *ctx, pdf_processor *proc)
{
    /* Moves to the next line by minus the leading; after TL 14, this is Td 0 -14. */
    op_Td(ctx, proc, 0, -gs((interpreter *)proc)->leading);
}

static void show_char(fz_context *ctx, interpreter *p, const unsigned char *code, int length,
                      unsigned int cpt)
{
    gstate *g = gs(p);
    pdf_font_desc *font = g->font;
    /* A code the CMap doesn't map gives a negative CID, which is shown as CID 0. */
    int cid = pdf_lookup_cmap(font->encoding, cpt);
    float w0, asc, desc, tx = 0, ty = 0;
    fz_matrix tsm, trm;
    fz_rect box;
    plci_char out;
    if (cid < 0)
        cid = 0;
    /* Text space to device: tsm applies the font size, horizontal scale and rise, then tm and the
       CTM follow. trm maps the glyph box and origin into the CTM's coordinates. */
    tsm = fz_make_matrix(g->size * g->scale, 0, 0, g->size, 0, g->rise);
    trm = fz_concat(fz_concat(tsm, p->tm), g->ctm);
    asc = g->ascent;
    desc = g->descent;
    /* Ascent and descent come from the first source that isn't all zero: the written descriptor,
       then mupdf's font descriptor, then the loaded font. The last resort is 0.8 and -0.2. */
    if (asc == 0 && desc == 0) {
        asc = font->ascent / 1000;
        desc = font->descent / 1000;
    }
    if (asc == 0 && desc == 0 && font->font) {
        asc = fz_font_ascender(ctx, font->font);
        desc = fz_font_descender(ctx, font->font);
    }
    if (asc == 0 && desc == 0) {
        asc = 0.8f;
        desc = -0.2f;
    }
    /* w0 is the glyph width in text space units. The advance adds character spacing and, for a
       one-byte code 32, word spacing, all times the horizontal scale. For example, width 500, size
       12, Tc 1 and Tz 100 give tx = (0.5*12 + 1)*1 = 7. */
    if (font->wmode == 0) {
        w0 = pdf_lookup_hmtx(ctx, font, cid).w * 0.001f;
        box = fz_make_rect(0, desc, w0, asc);
        tx = (w0 * g->size + g->char_spacing) * g->scale;
        if (cpt == 32 && length == 1)
            tx += g->word_spacing * g->scale;
    } else {
        /* In vertical mode the box is one unit wide, centred on the origin, and spans from 0 to
           the vertical advance w0. ty advances by the scaled w0 plus spacing, without the
           horizontal scale. */
        pdf_vmtx v = pdf_lookup_vmtx(ctx, font, cid);
        w0 = v.w * 0.001f;
        box = fz_make_rect(-0.5f, w0, 0.5f, 0);
        ty = w0 * g->size + g->char_spacing;
        if (cpt == 32 && length == 1)
            ty += g->word_spacing;
    }
    /* The first character after any other output opens a text run with the CTM in force. */
    if (!p->text_open) {
        check(ctx, p, p->cb->begin_text(p->cb->user, out_matrix(g->ctm)));
        p->text_open = 1;
    }
    out.font = g->font_object;
    out.code = code;
    out.code_length = length;
    out.trm = out_matrix(trm);
    out.bbox = out_rect(fz_transform_rect(box, trm));
    /* out_rect zeroes any rectangle mupdf counts as empty, which can include a glyph box of zero
       width or height. This branch copies the transformed box back. */
    if (box.x0 == box.x1 || box.y0 == box.y1) {
        /* A glyph without advance keeps a box of its place. */
        fz_rect r = fz_transform_rect(box, trm);
        out.bbox.x0 = r.x0; out.bbox.y0 = r.y0; out.bbox.x1 = r.x1; out.bbox.y1 = r.y1;
    }
    out.size = g->size;
    out.char_spacing = g->char_spacing;
    out.word_spacing = g->word_spacing;
    out.scaling = g->scale * 100;
    out.rise = g->rise;
    out.render_mode = g->render;
    out.ctm = out_matrix(g->ctm);
    out.graphics = &g->graphics;
    check(ctx, p, p->cb->character(p->cb->user, &out));
    /* The pen advances in text space after the callback, so the next glyph starts where this one
       ends. */
    p->tm = fz_pre_translate(p->tm, tx, ty);
}

static void show_string(fz_context *ctx, interpreter *p, const unsigned char *s, size_t len)
{
    const unsigned char *end = s + len;
    /* With no font selected, the string is skipped and the pen doesn't move. */
    if (!gs(p)->font)
        return;
    while (s < end) {
        unsigned int cpt = 0;
        /* The font's CMap decides how many bytes form each code. A failed decode consumes one
           byte, and a length running past the end is clipped, so s never passes end. */
        int n = pdf_decode_cmap(gs(p)->font->encoding, (unsigned char *)s, (unsigned char *)end, &cpt);
        if (n <= 0)
            n = 1;
        if (n > end - s)
            n = (int)(end - s);
        show_char(ctx, p, s, n, cpt);
        s += n;
    }
}

static void show_space(interpreter *p, float adjustment)
{
    gstate *g = gs(p);
    /* A TJ number is in thousandths of text space and moves the pen backwards. For example, -250
       at size 10 moves 2.5 units forward. Horizontal moves also take the horizontal scale. */
    float amount = -adjustment * 0.001f * g->size;
    if (g->font && g->font->wmode)
        p->tm = fz_pre_translate(p->tm, 0, amount);
    else
        p->tm = fz_pre_translate(p->tm, amount * g->scale, 0);
}

static void op_TJ(fz_context *ctx, pdf_processor *proc, pdf_obj *array)
{
    interpreter *p = (interpreter *)proc;
    int i, n = pdf_array_len(ctx, array);
    /* Strings are shown and numbers move the pen. Other element kinds are skipped. */
    for (i = 0; i < n; ++i) {
        pdf_obj *item = pdf_array_get(ctx, array, i);
        if (pdf_is_string(ctx, item))
            show_string(ctx, p, (const unsigned char *)pdf_to_str_buf(ctx, item),
                pdf_to_str_len(ctx, item));
        else if (pdf_is_number(ctx, item))
            show_space(p, pdf_to_real(ctx, item));
    }
}

static void op_Tj(fz_context *ctx, pdf_processor *proc, char *str, size_t len)
{
    show_string(ctx, (interpreter *)proc, (const unsigned char *)str, len);
}

static void op_squote(fz_context *ctx, pdf_processor *proc, char *str, size_t len)
{
    op_Tstar(ctx, proc);
    op_Tj(ctx, proc, str, len);
}

static void op_dquote(fz_context *ctx, pdf_processor *proc, float aw, float ac, char *str,
                      size_t len)
{
    /* The spacing values stay in the state after the string, just as Tw and Tc would leave them. */
    gs((interpreter *)proc)->word_spacing = aw;
    gs((interpreter *)proc)->char_spacing = ac;
    op_squote(ctx, proc, str, len);
}

static void drop_interpreter(fz_context *ctx, pdf_processor *proc)
{
    interpreter *p = (interpreter *)proc;
    /* Releases the font reference each remaining level owns, from depth down to 0, then frees the
       stack and path buffers. */
    while (p->depth >= 0) {
        pdf_drop_font(ctx, p->stack[p->depth].font);
        p->depth--;
    }
    fz_free(ctx, p->stack);
    fz_free(ctx, p->ops);
    fz_free(ctx, p->numbers);
}

static interpreter *new_interpreter(fz_context *ctx, pdf_document *doc,
                                    const plci_callbacks *cb, pdf_obj *resources, fz_rect clip)
{
    interpreter *p = pdf_new_processor(ctx, sizeof *p);
    gstate *g;
    /* Wires every operator this interpreter handles. op_F shares op_f, and sc_shade shares the
       empty SC_shade. */
    p->super.drop_processor = drop_interpreter;
    p->super.op_w = op_w;
    p->super.op_j = op_j;
    p->super.op_J = op_J;
    p->super.op_d = op_d;
    p->super.op_q = op_q;
    p->super.op_Q = op_Q;
    p->super.op_cm = op_cm;
    p->super.op_m = op_m;
    p->super.op_l = op_l;
    p->super.op_c = op_c;
    p->super.op_v = op_v;
    p->super.op_y = op_y;
    p->super.op_h = op_h;
    p->super.op_re = op_re;
    p->super.op_S = op_S;
    p->super.op_s = op_s;
    p->super.op_F = op_f;
    p->super.op_f = op_f;
    p->super.op_fstar = op_fstar;
    p->super.op_B = op_B;
    p->super.op_Bstar = op_Bstar;
    p->super.op_b = op_b;
    p->super.op_bstar = op_bstar;
    p->super.op_n = op_n;
    p->super.op_W = op_W;
    p->super.op_Wstar = op_Wstar;
    p->super.op_BT = op_BT;
    p->super.op_ET = op_ET;
    p->super.op_Tc = op_Tc;
    p->super.op_Tw = op_Tw;
    p->super.op_Tz = op_Tz;
    p->super.op_TL = op_TL;
    p->super.op_Tf = op_Tf;
    p->super.op_Tr = op_Tr;
    p->super.op_Ts = op_Ts;
    p->super.op_Td = op_Td;
    p->super.op_TD = op_TD;
    p->super.op_Tm = op_Tm;
    p->super.op_Tstar = op_Tstar;
    p->super.op_TJ = op_TJ;
    p->super.op_Tj = op_Tj;
    p->super.op_squote = op_squote;
    p->super.op_dquote = op_dquote;
    p->super.op_CS = op_CS;
    p->super.op_cs = op_cs;
    p->super.op_SC_pattern = op_SC_pattern;
    p->super.op_sc_pattern = op_sc_pattern;
    p->super.op_SC_shade = op_SC_shade;
    p->super.op_sc_shade = op_SC_shade;
    p->super.op_SC_color = op_SC_color;
    p->super.op_sc_color = op_sc_color;
    p->super.op_G = op_G;
    p->super.op_g = op_g;
    p->super.op_RG = op_RG;
    p->super.op_rg = op_rg;
    p->super.op_K = op_K;
    p->super.op_k = op_k;
    p->super.op_BI = op_BI;
    p->super.op_sh = op_sh;
    p->super.op_Do_image = op_Do_image;
    p->super.op_Do_form = op_Do_form;
    p->super.op_MP = op_MP;
    p->super.op_DP = op_DP;
    p->super.op_BMC = op_BMC;
    p->super.op_BDC = op_BDC;
    p->super.op_EMC = op_EMC;
    p->doc = doc;
    p->cb = cb;
    /* The stack starts with 16 levels and one initial state: an identity CTM (so coordinates stay
       in the page's default user space), the media box as clip, scale 1, line width 1, and
       DeviceGray fill and stroke with zero components. */
    p->capacity = 16;
    p->depth = -1;
    p->stack = fz_malloc_array(ctx, p->capacity, gstate);
    p->depth = 0;
    g = gs(p);
    memset(g, 0, sizeof *g);
    g->ctm = fz_identity;
    g->clip = clip;
    g->scale = 1;
    g->graphics.line_width = 1;
    g->graphics.line_join = 0;
    g->graphics.line_cap = 0;
    set_space(ctx, &g->graphics.fill, PDF_NAME(DeviceGray));
    set_space(ctx, &g->graphics.stroke, PDF_NAME(DeviceGray));
    p->resources[0] = resources;
    p->forms[0] = NULL;
    return p;
}

static fz_rect media_box(fz_context *ctx, pdf_obj *page);

int plci_run_page(fz_context *ctx, pdf_document *document, pdf_obj *page,
                  const plci_callbacks *callbacks)
{
    /* volatile because p is assigned inside fz_try and read in fz_always and fz_catch, which mupdf
       builds on setjmp. */
    interpreter *volatile p = NULL;
    int code = 0;
    fz_try(ctx)
    {
        /* Resources and MediaBox may be inherited from ancestor page-tree nodes. */
        pdf_obj *resources = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
        fz_rect box = media_box(ctx, page);
        p = new_interpreter(ctx, document, callbacks, resources, box);
        pdf_process_contents(ctx, &p->super, document, resources,
            pdf_dict_get(ctx, page, PDF_NAME(Contents)), NULL);
        /* After the contents end, a pending text run and every marked sequence still open are
           closed before mupdf closes the processor. */
        flush_text(ctx, p);
        close_marked_to(ctx, p, 0);
        pdf_close_processor(ctx, &p->super);
    }
    fz_always(ctx)
        pdf_drop_processor(ctx, p ? &p->super : NULL);
    fz_catch(ctx)
    {
        /* A refused callback reports its recorded code. Otherwise a memory error maps to
           kOutOfMemory and any other error to kBadContent. */
        if (p && p->failed)
            code = p->failed;
        else
            code = fz_caught(ctx) == FZ_ERROR_MEMORY ? kOutOfMemory : kBadContent;
    }
    return code;
}

static fz_rect media_box(fz_context *ctx, pdf_obj *page)
{
    fz_rect box = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox)));
    /* A missing or empty MediaBox gives a fixed 612 by 792 box with its origin at 0,0. */
    if (fz_is_empty_rect(box))
        box = fz_make_rect(0, 0, 612, 792);
    return box;
}

int plci_page_box(fz_context *ctx, pdf_obj *page, plci_rect *box)
{
    int code = 0;
    fz_try(ctx)
    {
        /* The same box the interpreter uses as its initial clip. On error, box may be left
           untouched and a code is returned. */
        fz_rect r = media_box(ctx, page);
        box->x0 = r.x0;
        box->y0 = r.y0;
        box->x1 = r.x1;
        box->y1 = r.y1;
    }
    fz_catch(ctx)
        code = fz_caught(ctx) == FZ_ERROR_MEMORY ? kOutOfMemory : kBadContent;
    return code;
}

int plci_load_page_object(fz_context *ctx, pdf_document *document, int index, pdf_obj **page)
{
    int code = 0;
    *page = NULL;
    fz_try(ctx)
    {
        /* Pages are numbered from 0, and an out-of-range index returns kBadContent. On success the
           caller gets its own reference to the page object and must drop it. On failure *page
           stays NULL. */
        if (index < 0 || index >= pdf_count_pages(ctx, document))
            fz_throw(ctx, FZ_ERROR_GENERIC, "no such page");
        *page = pdf_keep_obj(ctx, pdf_lookup_page_obj(ctx, document, index));
    }
    fz_catch(ctx)
        code = fz_caught(ctx) == FZ_ERROR_MEMORY ? kOutOfMemory : kBadContent;
    return code;
}

int plci_parent_tree_element(fz_context *ctx, pdf_document *document, pdf_obj *owner, int mcid,
                             pdf_obj **element)
{
    int code = 0;
    pdf_obj *tree = NULL;
    *element = NULL;
    /* The parent tree comes from plmu_parent_tree, whose error code is returned unchanged. A
       document without a tree returns 0 with *element NULL. */
    code = plmu_parent_tree(ctx, document, &tree);
    if (code != 0 || !tree)
        return code;
    fz_try(ctx)
    {
        pdf_obj *number = pdf_dict_get(ctx, owner, PDF_NAME(StructParents));
        pdf_obj *value = NULL;
        int found = 0;
        /* Looks up the owner's StructParents number, then takes entry mcid of the array found. A
           negative mcid, a missing number or a value that isn't an array leave *element NULL. The
           element is returned without taking a reference. */
        if (pdf_is_int(ctx, number) && mcid >= 0) {
            int result = plmu_tree_lookup(ctx, tree, 1, NULL, 0, pdf_to_int(ctx, number),
                &value, &found);
            if (result != 0)
                fz_throw(ctx, FZ_ERROR_GENERIC, "parent tree unreadable");
            if (found && pdf_is_array(ctx, value))
                *element = pdf_array_get(ctx, value, mcid);
        }
    }
    fz_catch(ctx)
        code = fz_caught(ctx) == FZ_ERROR_MEMORY ? kOutOfMemory : kBadContent;
    return code;
}
