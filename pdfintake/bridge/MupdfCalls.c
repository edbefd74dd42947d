#include "MupdfCalls.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

/* Bridge result codes used here. */
enum { kFileError = 3, kInvalidPdf = 4, kBadContent = 5, kOutOfMemory = 7 };

static int caught_code(fz_context *ctx, int otherwise)
{
    return fz_caught(ctx) == FZ_ERROR_MEMORY ? kOutOfMemory : otherwise;
}

static void *call_alloc(void *user, size_t size)
{
    const plmu_allocator *allocator = user;
    return allocator->alloc(allocator->user, size);
}

static void *call_realloc(void *user, void *block, size_t size)
{
    const plmu_allocator *allocator = user;
    return allocator->realloc(allocator->user, block, size);
}

static void call_free(void *user, void *block)
{
    const plmu_allocator *allocator = user;
    allocator->free(allocator->user, block);
}

static void quiet(void *user, const char *message)
{
    (void)user;
    (void)message;
}

fz_context *plmu_new_context(const plmu_allocator *allocator)
{
    /* MuPDF keeps the allocator record by value; its user pointer names the
       caller's record, which outlives the context. */
    fz_alloc_context record = { (void *)allocator, call_alloc, call_realloc, call_free };
    fz_context *ctx = fz_new_context(&record, NULL, FZ_STORE_DEFAULT);
    if (!ctx)
        return NULL;
    fz_set_error_callback(ctx, quiet, NULL);
    fz_set_warning_callback(ctx, quiet, NULL);
    return ctx;
}

void plmu_drop_context(fz_context *ctx)
{
    fz_drop_context(ctx);
}

int plmu_open_document(fz_context *ctx, const char *path, pdf_document **document)
{
    fz_stream *volatile file = NULL;
    pdf_document *volatile opened = NULL;
    int code = 0;
    *document = NULL;
    fz_try(ctx)
        file = fz_open_file(ctx, path);
    fz_catch(ctx)
        return caught_code(ctx, kFileError);
    fz_try(ctx)
        opened = pdf_open_document_with_stream(ctx, file);
    fz_always(ctx)
        fz_drop_stream(ctx, file);
    fz_catch(ctx)
        code = caught_code(ctx, kInvalidPdf);
    if (code == 0)
        *document = opened;
    return code;
}

void plmu_drop_document(fz_context *ctx, pdf_document *document)
{
    fz_try(ctx)
        pdf_drop_document(ctx, document);
    fz_catch(ctx)
    {
        /* a failure to close leaves nothing the caller can do */
    }
}

int plmu_needs_password(fz_context *ctx, pdf_document *document, int *needs)
{
    fz_try(ctx)
        *needs = pdf_needs_password(ctx, document);
    fz_catch(ctx)
        return caught_code(ctx, kInvalidPdf);
    return 0;
}

int plmu_authenticate(fz_context *ctx, pdf_document *document, const char *password, int *result)
{
    fz_try(ctx)
        *result = pdf_authenticate_password(ctx, document, password);
    fz_catch(ctx)
        return caught_code(ctx, kInvalidPdf);
    return 0;
}

int plmu_may_copy(fz_context *ctx, pdf_document *document, int *allowed)
{
    fz_try(ctx)
        *allowed = pdf_has_permission(ctx, document, FZ_PERMISSION_COPY);
    fz_catch(ctx)
        return caught_code(ctx, kInvalidPdf);
    return 0;
}

int plmu_count_pages(fz_context *ctx, pdf_document *document, int *count)
{
    fz_try(ctx)
        *count = pdf_count_pages(ctx, document);
    fz_catch(ctx)
        return caught_code(ctx, kBadContent);
    return 0;
}
