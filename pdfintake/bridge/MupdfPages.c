/*
 * Wraps the MuPDF calls the bridge makes for pages and trailer strings. Each function runs its
 * MuPDF work inside its own fz_try and turns a caught error into a bridge code; a memory error
 * always becomes kOutOfMemory, and any other error becomes a code chosen per function.
 * plmu_load_page and plmu_page_object check the index against the page count before touching the
 * page. plmu_page_ref turns a page dictionary into the reference that its parent's Kids array
 * holds. plmu_page_geometry reads the boxes and MuPDF's page transform. plmu_render_page draws a
 * loaded page into caller-owned pixels, clearing the page's transparency flag for the duration of
 * the draw when plmu_page_group_needed says the group changes nothing. trailer_string backs the
 * Info and ID lookups and hands out pointers into MuPDF's own string objects.
 */
#include "MupdfPages.h"
#include "MupdfPageGroup.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

/* Bridge result codes used here. */
enum { kBadArgument = 2, kInvalidPdf = 4, kBadContent = 5, kOutOfMemory = 7 };

/* Must be called inside fz_catch, where the caught error is readable. For example, caught(ctx,
   kBadContent) gives 7 after a memory error and 5 after any other. */
static int caught(fz_context *ctx, int otherwise)
{
    return fz_caught(ctx) == FZ_ERROR_MEMORY ? kOutOfMemory : otherwise;
}

static plmu_rect rect_of(fz_rect r)
{
    plmu_rect out = { r.x0, r.y0, r.x1, r.y1 };
    return out;
}

/* 0 when index names a page of the document, else the bridge's code. */
static int check_page_index(fz_context *ctx, pdf_document *document, int index)
{
    /* The variable is volatile because it is assigned inside fz_try, which is built on setjmp, and
       read after it. */
    volatile int count = 0;
    fz_try(ctx)
        count = pdf_count_pages(ctx, document);
    fz_catch(ctx)
        return caught(ctx, kBadContent);
    /* With 3 pages, indices 0 to 2 pass while 3 and -1 give kBadArgument; a document with no pages
       rejects every index. */
    return index < 0 || index >= count ? kBadArgument : 0;
}

int plmu_load_page(fz_context *ctx, pdf_document *document, int index, pdf_page **page)
{
    int code;
    *page = NULL;
    /* The count is taken in its own fz_try, so a bad index comes back as kBadArgument before
       pdf_load_page is ever tried. */
    if ((code = check_page_index(ctx, document, index)) != 0)
        return code;
    fz_try(ctx)
        *page = pdf_load_page(ctx, document, index);
    fz_catch(ctx)
        return caught(ctx, kBadContent);
    return 0;
}

int plmu_page_object(fz_context *ctx, pdf_document *document, int index, pdf_obj **object)
{
    int code;
    *object = NULL;
    if ((code = check_page_index(ctx, document, index)) != 0)
        return code;
    fz_try(ctx)
        *object = pdf_keep_obj(ctx, pdf_lookup_page_obj(ctx, document, index));
    fz_catch(ctx)
        return caught(ctx, kBadContent);
    return 0;
}

void plmu_drop_page(fz_context *ctx, pdf_page *page)
{
    /* Any error from dropping is swallowed, and the page pointer must not be used afterwards. */
    fz_try(ctx)
        fz_drop_page(ctx, &page->super);
    fz_catch(ctx)
    {
        /* nothing is left to undo */
    }
}

int plmu_page_ref(fz_context *ctx, pdf_document *document, pdf_obj *page, pdf_obj **ref)
{
    *ref = NULL;
    fz_try(ctx)
    {
        /* This is the number of the indirect object that holds the dictionary; it is 0 for a
           direct dictionary, which takes the else branch. */
        int num = pdf_obj_parent_num(ctx, page);
        if (num > 0) {
            /* The reference as the page tree holds it. Asking the cross-reference
             * table for the generation instead can make MuPDF rebuild a repaired
             * table and free it twice when the document is dropped. */
            pdf_obj *kids = pdf_dict_get(ctx, pdf_dict_get(ctx, page, PDF_NAME(Parent)), PDF_NAME(Kids));
            int count = pdf_array_len(ctx, kids);
            /* Kids are matched by object number only, so the generation comes from the tree's own
               reference, and the loop stops at the first match. */
            for (int i = 0; i < count && !*ref; ++i) {
                pdf_obj *kid = pdf_array_get(ctx, kids, i);
                if (pdf_is_indirect(ctx, kid) && pdf_to_num(ctx, kid) == num)
                    *ref = pdf_keep_obj(ctx, kid);
            }
            /* Falls back to generation 0 when no kid carries the number, for example when Parent
               or Kids is missing. */
            if (!*ref)
                *ref = pdf_new_indirect(ctx, document, num, 0);
        } else {
            *ref = pdf_keep_obj(ctx, page);
        }
    }
    fz_catch(ctx)
        return caught(ctx, kBadContent);
    return 0;
}

int plmu_page_geometry(fz_context *ctx, pdf_obj *page, plmu_rect *media, plmu_rect *trim,
    int *has_trim, plmu_rect *visible, plmu_matrix *transform)
{
    fz_try(ctx)
    {
        /* The MediaBox may be inherited from an ancestor in the page tree. */
        fz_rect box = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox)));
        fz_rect trimmed;
        fz_rect shown;
        fz_matrix ctm;
        /* The fallback box is in place before the trim box is clipped, so the trim is always
           measured against the box that is reported. */
        if (fz_is_empty_rect(box))
            box = fz_make_rect(0, 0, 612, 792);
        *media = rect_of(box);
        /* The trim box belongs to the page itself: it is not inherited. */
        trimmed = pdf_to_rect(ctx, pdf_dict_get(ctx, page, PDF_NAME(TrimBox)));
        *has_trim = 0;
        if (!fz_is_empty_rect(trimmed)) {
            /* For example, a trim box of 10 10 700 900 against a media box of 0 0 612 792 becomes
               10 10 612 792; a trim box lying wholly outside the media box leaves *has_trim at 0
               and *trim untouched. */
            trimmed = fz_intersect_rect(trimmed, box);
            if (!fz_is_empty_rect(trimmed)) {
                *trim = rect_of(trimmed);
                *has_trim = 1;
            }
        }
        pdf_page_obj_transform(ctx, page, &shown, &ctm);
        *visible = rect_of(shown);
        /* Copied field by field, since plmu_matrix is the bridge's own struct and not fz_matrix. */
        transform->a = ctm.a;
        transform->b = ctm.b;
        transform->c = ctm.c;
        transform->d = ctm.d;
        transform->e = ctm.e;
        transform->f = ctm.f;
    }
    /* On an error, outputs written before the failing call keep their values. */
    fz_catch(ctx)
        return caught(ctx, kBadContent);
    return 0;
}

int plmu_render_page(fz_context *ctx, pdf_page *page, plmu_matrix ctm, int x, int y, int width,
    int height, int components, int stride, unsigned char *samples)
{
    /* These are volatile and registered with fz_var because they change inside fz_try and are read
       in fz_always after a possible longjmp. */
    fz_pixmap *volatile pixmap = NULL;
    fz_device *volatile device = NULL;
    volatile int code = 0;
    volatile int saved_transparency = 0;
    fz_var(pixmap);
    fz_var(device);
    fz_var(saved_transparency);
    fz_try(ctx)
    {
        /* Any count other than 1 uses BGR; whether a fourth, alpha, byte is present is decided by
           the components == 4 argument below. */
        fz_colorspace *space = components == 1 ? fz_device_gray(ctx) : fz_device_bgr(ctx);
        fz_matrix m = fz_make_matrix(ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f);
        fz_rect media;
        fz_matrix page_ctm;
        /* pdf_run_page applies the page transform itself, which the caller's
           matrix already holds. */
        pdf_page_transform(ctx, page, &media, &page_ctm);
        /* m is the inverse page transform followed by the caller's matrix, so the page transform
           that pdf_run_page applies, followed by m, comes back to exactly the caller's ctm. */
        m = fz_concat(fz_invert_matrix(page_ctm), m);
        /* Onto the caller's white, the page group changes nothing unless
           something blends; drawing it would take a page-sized pixmap more. */
        if (page->transparency && !plmu_page_group_needed(ctx, page)) {
            /* The old value is kept so that fz_always restores it whether drawing succeeds or
               throws; saved_transparency stays 0 when nothing was changed. */
            saved_transparency = page->transparency;
            page->transparency = 0;
        }
        /* The pixmap wraps the caller's samples with the caller's stride, and the drawing lands
           directly in them. */
        pixmap = fz_new_pixmap_with_data(
            ctx, space, width, height, NULL, components == 4, stride, samples);
        /* Moving the pixmap's origin makes device pixel (x, y) the first sample, so the identity
           device transform below is enough. */
        pixmap->x = x;
        pixmap->y = y;
        device = fz_new_draw_device(ctx, fz_identity, pixmap);
        pdf_run_page(ctx, page, device, m, NULL);
        /* Closing before dropping lets the device finish its work inside fz_try, where an error
           can still be caught. */
        fz_close_device(ctx, device);
    }
    fz_always(ctx)
    {
        /* The device goes before the pixmap it draws into; both may still be NULL if creation
           failed. */
        fz_drop_device(ctx, device);
        if (saved_transparency)
            page->transparency = saved_transparency;
        /* The samples stay the caller's. */
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx)
        code = caught(ctx, kBadContent);
    return code;
}

/* The string at `key` of the trailer's dictionary `dict` (with `index` >= 0:
   item `index` of the array there). */
static int trailer_string(fz_context *ctx, pdf_document *document, pdf_obj *dict, const char *key,
    int index, const unsigned char **bytes, size_t *length)
{
    *bytes = NULL;
    *length = 0;
    fz_try(ctx)
    {
        pdf_obj *entry = pdf_dict_get(ctx, pdf_trailer(ctx, document), dict);
        /* A non-negative index selects an item of the array, and key is then unused; a missing
           dictionary or entry yields null, not an error. */
        pdf_obj *value = index >= 0 ? pdf_array_get(ctx, entry, index) : pdf_dict_gets(ctx, entry, key);
        /* Values that are not strings, such as a name, are reported like absent ones: NULL and 0. */
        if (value && pdf_is_string(ctx, value)) {
            *bytes = (const unsigned char *)pdf_to_str_buf(ctx, value);
            *length = pdf_to_str_len(ctx, value);
        }
    }
    /* Trailer failures map to kInvalidPdf, not to the kBadContent used for pages. */
    fz_catch(ctx)
        return caught(ctx, kInvalidPdf);
    return 0;
}

int plmu_info_string(fz_context *ctx, pdf_document *document, const char *key,
    const unsigned char **bytes, size_t *length)
{
    /* -1 selects a lookup by key in the Info dictionary. */
    return trailer_string(ctx, document, PDF_NAME(Info), key, -1, bytes, length);
}

int plmu_trailer_id(fz_context *ctx, pdf_document *document, int index,
    const unsigned char **bytes, size_t *length)
{
    /* The key is NULL because the ID entry is read by index. */
    return trailer_string(ctx, document, PDF_NAME(ID), NULL, index, bytes, length);
}

unsigned short plmu_pdfdoc_unicode(unsigned char byte)
{
    /* The table has an entry for every byte value, so every argument indexes inside it. */
    return fz_unicode_from_pdf_doc_encoding[byte];
}
