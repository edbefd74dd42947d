/* The bridge's MuPDF calls for pages, document information and the
   trailer's identifiers. As in MupdfCalls.h, every fz_try frame lives in C
   and each function answers a bridge result code. */
#ifndef PL_MUPDF_PAGES_H
#define PL_MUPDF_PAGES_H

#include "MupdfCalls.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pdf_page pdf_page;

/* A rectangle or matrix of MuPDF's single-precision numbers. */
typedef struct {
    float x0, y0, x1, y1;
} plmu_rect;

typedef struct {
    float a, b, c, d, e, f;
} plmu_matrix;

/* Page `index` (0 the first) loaded for drawing, with its annotations and
   links: 2 when there is no such page, 5 when it fails to load. */
int plmu_load_page(fz_context *ctx, pdf_document *document, int index, pdf_page **page);
void plmu_drop_page(fz_context *ctx, pdf_page *page);
/* The dictionary of page `index`, one reference given back with
   plmu_drop_obj; nothing else of the page is read. 2 when there is no such
   page, 5 when the page tree does not lead to it. */
int plmu_page_object(fz_context *ctx, pdf_document *document, int index, pdf_obj **object);
/* The page dictionary `page` as the page tree reaches it: a new reference
   to its indirect object when it has a number, else the dictionary itself
   (one reference either way, given back with plmu_drop_obj). */
int plmu_page_ref(fz_context *ctx, pdf_document *document, pdf_obj *page, pdf_obj **ref);

/* The boxes of the page dictionary `page` in default user space, normalised: the media box (a
   missing or empty one is 0 0 612 792); the trim box clipped to the media
   box, or `*has_trim` 0 when there is none or nothing of it is left; and
   MuPDF's page transform: the visible box (the crop box clipped to the media
   box) and the matrix that maps it, turned by /Rotate, onto
   (0, 0)-(width, height) with y running down. */
int plmu_page_geometry(fz_context *ctx, pdf_obj *page, plmu_rect *media, plmu_rect *trim,
    int *has_trim, plmu_rect *visible, plmu_matrix *transform);

/* Renders the page's contents and annotation appearances, anti-aliased, at
   `ctm` (from default user space) into the caller's pixels: `width` x `height` pixels of `components`
   bytes (1 grey, 3 B G R, 4 B G R A), `stride` bytes a row, whose top left
   corner is device pixel (`x`, `y`). The pixels are painted over, not
   cleared first. */
int plmu_render_page(fz_context *ctx, pdf_page *page, plmu_matrix ctm, int x, int y, int width,
    int height, int components, int stride, unsigned char *samples);

/* The bytes of the string `key` of the trailer's /Info (`*bytes` null and
   `*length` 0 when there is no such string); they live until the document
   changes. */
int plmu_info_string(fz_context *ctx, pdf_document *document, const char *key,
    const unsigned char **bytes, size_t *length);
/* String `index` (0 or 1) of the trailer's /ID, as `plmu_info_string`. */
int plmu_trailer_id(fz_context *ctx, pdf_document *document, int index,
    const unsigned char **bytes, size_t *length);

/* The Unicode value of a PDFDocEncoding byte (0 for the undefined ones). */
unsigned short plmu_pdfdoc_unicode(unsigned char byte);

#ifdef __cplusplus
}
#endif

#endif
