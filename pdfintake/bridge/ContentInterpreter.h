/* The bridge's content interpreter: a MuPDF content processor that keeps the
   graphics state, the text state and the resources in force, and reports
   each element of a page's content, in content order, to a table of
   callbacks. Forms and marked sequences are reported as a begin and an end
   around what they hold. Every MuPDF call that may longjmp stays in
   ContentInterpreter.c; the callbacks never call into MuPDF's throwing
   functions and answer non-zero when they cannot keep what they were given
   (out of memory), which ends the run.

   Geometry is in the page's default user space: matrices are the CTM where
   an element is painted, boxes are transformed into default user space. */
#ifndef PL_CONTENT_INTERPRETER_H
#define PL_CONTENT_INTERPRETER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct fz_context fz_context;
typedef struct pdf_document pdf_document;
typedef struct pdf_obj pdf_obj;

/* Forms nest at most this deep; deeper forms are reported with no content. */
#define PLCI_MAX_FORM_DEPTH 32
/* Marked sequences nest at most this deep; deeper ones are not reported as
   sequences, what they hold goes to the deepest one reported. */
#define PLCI_MAX_MARKED_DEPTH 64

typedef struct {
    float a, b, c, d, e, f;
} plci_matrix;

typedef struct {
    float x0, y0, x1, y1;
} plci_rect;

/* A colour: the object that names its space (a name or an array, owned by
   the document or static; valid during the callback), its family code, its
   component count and up to four components. */
typedef struct {
    pdf_obj *space;
    int family;
    int count;
    float components[4];
} plci_color;

typedef struct {
    plci_color fill;
    plci_color stroke;
    float line_width;
    float dash_phase;
    int dash_count;
    float dash[11];
    int line_cap;
    int line_join;
} plci_graphics;

/* Path paint flags. */
enum { PLCI_STROKE = 1, PLCI_FILL = 2, PLCI_EVEN_ODD = 4 };

typedef struct {
    /* Words: operator 0-6 (m l c v y re h), then its points as x, y pairs in
       path space, each a float converted by the receiver. */
    const float *data;
    const int *ops;
    size_t op_count;
    size_t number_count;
    unsigned flags;
    int clip;
    plci_matrix ctm;
    plci_rect bbox;
    const plci_graphics *graphics;
} plci_path;

typedef struct plci_image plci_image;
struct plci_image {
    pdf_obj *object; /* the XObject stream; null for an inline image */
    unsigned flags;  /* 1 ImageMask, 2 Interpolate, 4 has a mask image, 8 inline */
    int width, height, bpc;
    float decode[8];
    pdf_obj *space; /* as for colours; a name object */
    int family;
    int count;
    plci_matrix ctm;
    plci_rect bbox;
    const plci_image *mask; /* the soft mask or mask image; null when none */
};

typedef struct {
    pdf_obj *font;            /* the font dictionary */
    const unsigned char *code;
    int code_length;
    plci_matrix trm;          /* text rendering matrix, in default user space */
    plci_rect bbox;           /* advance by descent..ascent, in default user space */
    float size, char_spacing, word_spacing, scaling, rise; /* scaling in percent */
    int render_mode;
    plci_matrix ctm;
    const plci_graphics *graphics;
} plci_char;

typedef struct {
    void *user;
    int (*path)(void *user, const plci_path *path);
    int (*image)(void *user, const plci_image *image);
    int (*shading)(void *user, plci_matrix ctm, plci_rect bbox);
    /* A form XObject painted by Do: its object, the CTM at Do, its /BBox and
       /Matrix as written, and whether its content follows (0 when it paints
       itself or nests too deep). Ended by end_form. */
    int (*begin_form)(void *user, pdf_obj *form, plci_matrix ctm, plci_rect bbox,
        plci_matrix matrix, int with_content);
    int (*end_form)(void *user);
    /* MP/DP (begin_marked null) and BMC/BDC. `properties` is the dictionary
       in force (null for none), `inline_properties` whether it was written
       inline, `mcid` its /MCID or -1. */
    int (*place)(void *user, const char *tag, pdf_obj *properties, int inline_properties,
        plci_matrix ctm);
    int (*begin_marked)(void *user, const char *tag, pdf_obj *properties,
        int inline_properties, int mcid, plci_matrix ctm);
    int (*end_marked)(void *user);
    int (*begin_text)(void *user, plci_matrix ctm);
    int (*character)(void *user, const plci_char *character);
    int (*end_text)(void *user);
} plci_callbacks;

/* Runs the content of `page` (its /Contents with its /Resources); 0, 5 when
   the content cannot be read, 7 out of memory. */
int plci_run_page(fz_context *ctx, pdf_document *document, pdf_obj *page,
    const plci_callbacks *callbacks);

/* The page's MediaBox, inherited, normalised; 0 0 612 792 when it has none. */
int plci_page_box(fz_context *ctx, pdf_obj *page, plci_rect *box);

/* The page dictionary of page `index`, one reference for the caller; 5 when
   there is no such page. */
int plci_load_page_object(fz_context *ctx, pdf_document *document, int index, pdf_obj **page);

/* The element of the document's ParentTree for `parents` (a /StructParents
   number) and `mcid`, as written (null when none). */
int plci_parent_tree_element(fz_context *ctx, pdf_document *document, pdf_obj *owner, int mcid,
    pdf_obj **element);

#ifdef __cplusplus
}
#endif

#endif
