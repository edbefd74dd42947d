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

int plmu_resolve(fz_context *ctx, pdf_document *document, pdf_obj *object, pdf_obj **resolved,
    int *num, int *gen, int *is_stream)
{
    pdf_obj *volatile target = NULL;
    volatile int stream = 0;
    *resolved = NULL;
    *num = 0;
    *gen = 0;
    *is_stream = 0;
    if (!object)
        return 0;
    if (!pdf_is_indirect(ctx, object)) {
        *resolved = pdf_keep_obj(ctx, object);
        return 0;
    }
    fz_try(ctx)
    {
        target = pdf_resolve_indirect_chain(ctx, object);
        if (target && !pdf_is_null(ctx, target))
            stream = pdf_obj_num_is_stream(ctx, document, pdf_to_num(ctx, object));
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_MEMORY)
            return kOutOfMemory;
        /* An object that does not load is no object: the null object. */
        target = NULL;
    }
    if (!target || pdf_is_null(ctx, target))
        return 0;
    *resolved = pdf_keep_obj(ctx, target);
    *num = pdf_to_num(ctx, object);
    *gen = pdf_to_gen(ctx, object);
    *is_stream = stream;
    return 0;
}

void plmu_drop_obj(fz_context *ctx, pdf_obj *object)
{
    fz_try(ctx)
        pdf_drop_obj(ctx, object);
    fz_catch(ctx)
    {
        /* nothing to do about it */
    }
}

int plmu_root(fz_context *ctx, pdf_document *document, pdf_obj **root)
{
    *root = NULL;
    fz_try(ctx)
        *root = pdf_dict_get(ctx, pdf_trailer(ctx, document), PDF_NAME(Root));
    fz_catch(ctx)
        return caught_code(ctx, kBadContent);
    return 0;
}

int plmu_kind(fz_context *ctx, pdf_obj *object)
{
    if (!object || pdf_is_null(ctx, object))
        return 0;
    if (pdf_is_int(ctx, object))
        return 1;
    if (pdf_is_real(ctx, object))
        return 2;
    if (pdf_is_bool(ctx, object))
        return 3;
    if (pdf_is_name(ctx, object))
        return 4;
    if (pdf_is_string(ctx, object))
        return 5;
    if (pdf_is_dict(ctx, object))
        return 6;
    if (pdf_is_array(ctx, object))
        return 7;
    return -1;
}

long long plmu_int(fz_context *ctx, pdf_obj *object)
{
    return pdf_to_int64(ctx, object);
}

double plmu_real(fz_context *ctx, pdf_obj *object)
{
    return pdf_to_real(ctx, object);
}

int plmu_bool(fz_context *ctx, pdf_obj *object)
{
    return pdf_to_bool(ctx, object);
}

const char *plmu_name(fz_context *ctx, pdf_obj *object)
{
    return pdf_to_name(ctx, object);
}

const unsigned char *plmu_string(fz_context *ctx, pdf_obj *object, size_t *length)
{
    *length = pdf_to_str_len(ctx, object);
    return (const unsigned char *)pdf_to_str_buf(ctx, object);
}

int plmu_array_len(fz_context *ctx, pdf_obj *array)
{
    return pdf_array_len(ctx, array);
}

pdf_obj *plmu_array_get(fz_context *ctx, pdf_obj *array, int index)
{
    return pdf_array_get(ctx, array, index);
}

pdf_obj *plmu_dict_get(fz_context *ctx, pdf_obj *dict, const char *key)
{
    pdf_obj *volatile value = NULL;
    fz_try(ctx)
        value = pdf_dict_gets(ctx, dict, key);
    fz_catch(ctx)
        value = NULL;
    return value;
}
