/*
 * Wraps each MuPDF call that can throw in its own fz_try frame and turns a caught error into a
 * bridge result code: out of memory becomes 7, other errors a code chosen per function (3 file, 4
 * not a PDF, 5 bad content), and some failures are quietly taken as an empty result. A context
 * made here sends every allocation through the caller's plmu_allocator and prints nothing;
 * documents are opened from it, may be given cached page maps, and are closed by
 * plmu_drop_document, which drops those maps too. Stream loading can stop before the first image
 * filter by building a filter chain from the leading filters alone. Tree lookups walk Kids with a
 * list of nodes already seen and a depth cap, so looping trees end. The CMap conversion writes
 * UTF-16 and answers the full count, so a caller can size a buffer and call again.
 */
#include "MupdfCalls.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <string.h>

/* Bridge result codes used here. */
enum { kFileError = 3, kInvalidPdf = 4, kBadContent = 5, kOutOfMemory = 7 };

/* Reads the code of the error just caught, so it only means something inside an fz_catch block;
   out of memory always maps to kOutOfMemory, so callers can tell it from a bad file, and every
   other error maps to `otherwise`. */
static int caught_code(fz_context *ctx, int otherwise)
{
    return fz_caught(ctx) == FZ_ERROR_MEMORY ? kOutOfMemory : otherwise;
}

/* Adapters from MuPDF's allocator signatures to the caller's: MuPDF hands back the user pointer
   stored in fz_alloc_context, which here is the plmu_allocator itself. */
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

/* Drops MuPDF's error and warning text; errors still reach the callers by throw. */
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
    /* Volatile because these are set inside fz_try and read after it, where a longjmp could
       otherwise leave stale register copies. */
    fz_stream *volatile file = NULL;
    pdf_document *volatile opened = NULL;
    int code = 0;
    *document = NULL;
    /* Two separate frames so that failing to open the file (kFileError) can be told apart from
       failing to parse it (kInvalidPdf). */
    fz_try(ctx)
        file = fz_open_file(ctx, path);
    fz_catch(ctx)
        return caught_code(ctx, kFileError);
    fz_try(ctx)
        opened = pdf_open_document_with_stream(ctx, file);
    /* The local stream reference is dropped whether or not opening succeeded; an opened document
       goes on reading the file through its own hold. */
    fz_always(ctx)
        fz_drop_stream(ctx, file);
    fz_catch(ctx)
        code = caught_code(ctx, kInvalidPdf);
    /* On failure `*document` keeps the null set on entry. */
    if (code == 0)
        *document = opened;
    return code;
}

void plmu_cache_page_tree(fz_context *ctx, pdf_document *document)
{
    fz_try(ctx)
        pdf_load_page_tree(ctx, document);
    fz_catch(ctx)
    {
        /* without the maps, pages are found by walking the tree */
    }
}

void plmu_drop_document(fz_context *ctx, pdf_document *document)
{
    fz_try(ctx)
    {
        /* The page maps are dropped only while the nesting count is positive, that is after a
           successful plmu_cache_page_tree; otherwise pdf_drop_page_tree is not called. */
        if (document->page_map_nesting > 0)
            pdf_drop_page_tree(ctx, document);
        pdf_drop_document(ctx, document);
    }
    fz_catch(ctx)
    {
        /* a failure to close leaves nothing the caller can do */
    }
}

/* This and the next three write their out parameter only on success; after an error it keeps
   whatever the caller held. */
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

/* An unreadable page tree counts as bad content here, not as an invalid PDF. */
int plmu_count_pages(fz_context *ctx, pdf_document *document, int *count)
{
    fz_try(ctx)
        *count = pdf_count_pages(ctx, document);
    fz_catch(ctx)
        return caught_code(ctx, kBadContent);
    return 0;
}

/* Every output is reset first, so each early return leaves null, 0, 0 and not a stream. */
int plmu_resolve(fz_context *ctx, pdf_document *document, pdf_obj *object, pdf_obj **resolved,
    int *num, int *gen, int *is_stream)
{
    pdf_obj *volatile target = NULL;
    volatile int stream = 0;
    *resolved = NULL;
    *num = 0;
    *gen = 0;
    *is_stream = 0;
    /* A null pointer stands for the null object: success with nothing resolved. */
    if (!object)
        return 0;
    /* A direct object is handed back itself with one more reference, and its numbers stay 0. */
    if (!pdf_is_indirect(ctx, object)) {
        *resolved = pdf_keep_obj(ctx, object);
        return 0;
    }
    fz_try(ctx)
    {
        /* The chain of references is followed to its end; whether it is a stream is asked of the
           object number of the reference passed in. */
        target = pdf_resolve_indirect_chain(ctx, object);
        if (target && !pdf_is_null(ctx, target))
            stream = pdf_obj_num_is_stream(ctx, document, pdf_to_num(ctx, object));
    }
    fz_catch(ctx)
    {
        /* Only out of memory is reported; any other failure carries on as though nothing were
           found. */
        if (fz_caught(ctx) == FZ_ERROR_MEMORY)
            return kOutOfMemory;
        /* An object that does not load is no object: the null object. */
        target = NULL;
    }
    /* The null object and a failed load both leave the reset outputs and answer 0; otherwise
       pdf_keep_obj gives the caller its own reference, to be released with plmu_drop_obj. */
    if (!target || pdf_is_null(ctx, target))
        return 0;
    *resolved = pdf_keep_obj(ctx, target);
    *num = pdf_to_num(ctx, object);
    *gen = pdf_to_gen(ctx, object);
    *is_stream = stream;
    return 0;
}

/* An error while releasing is caught here, so a caller's cleanup path never sees a throw. */
void plmu_drop_obj(fz_context *ctx, pdf_obj *object)
{
    fz_try(ctx)
        pdf_drop_obj(ctx, object);
    fz_catch(ctx)
    {
        /* nothing to do about it */
    }
}

/* No pdf_keep_obj is taken here, and the reference is not resolved. */
int plmu_root(fz_context *ctx, pdf_document *document, pdf_obj **root)
{
    *root = NULL;
    fz_try(ctx)
        *root = pdf_dict_get(ctx, pdf_trailer(ctx, document), PDF_NAME(Root));
    fz_catch(ctx)
        return caught_code(ctx, kBadContent);
    return 0;
}

/* Integers are tested before reals, so an integer answers 1; a null pointer and the null object
   both answer 0. */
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

/* From here to plmu_array_get the getters open no try frame of their own. */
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

/* The length comes back separately because a PDF string may hold zero bytes, so the buffer cannot
   be measured by its terminator. */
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

/* Every error, out of memory included, gives null here, so a failed lookup looks the same as a
   missing key. */
pdf_obj *plmu_dict_get(fz_context *ctx, pdf_obj *dict, const char *key)
{
    pdf_obj *volatile value = NULL;
    fz_try(ctx)
        value = pdf_dict_gets(ctx, dict, key);
    fz_catch(ctx)
        value = NULL;
    return value;
}

/* The full filter names and the inline abbreviations DCT and CCF are both accepted. */
static int is_image_filter(fz_context *ctx, pdf_obj *filter)
{
    return pdf_name_eq(ctx, filter, PDF_NAME(DCTDecode)) || pdf_name_eq(ctx, filter, PDF_NAME(DCT))
        || pdf_name_eq(ctx, filter, PDF_NAME(JPXDecode))
        || pdf_name_eq(ctx, filter, PDF_NAME(JBIG2Decode))
        || pdf_name_eq(ctx, filter, PDF_NAME(CCITTFaxDecode))
        || pdf_name_eq(ctx, filter, PDF_NAME(CCF));
}

/* The position of the first image filter among a stream's filters; -1 when
   there is none. */
static int first_image_filter(fz_context *ctx, pdf_obj *filters)
{
    /* A single name counts as position 0; for a /Filter that is neither name nor array the length
       is taken as 0, so the answer is -1. */
    int i, n;
    if (pdf_is_name(ctx, filters))
        return is_image_filter(ctx, filters) ? 0 : -1;
    n = pdf_array_len(ctx, filters);
    for (i = 0; i < n; i++)
        if (is_image_filter(ctx, pdf_array_get(ctx, filters, i)))
            return i;
    return -1;
}

/* The first `count` items of an array, or null when `array` is none. */
static pdf_obj *array_head(fz_context *ctx, pdf_document *document, pdf_obj *array, int count)
{
    /* pdf_new_array sits outside the try because a throw there leaves nothing to free; a throw
       while copying drops the new array before it is passed on. Example: [/FlateDecode /DCTDecode]
       with count 1 gives [/FlateDecode]; a count beyond the source length stops at its end. */
    pdf_obj *head;
    int i;
    if (!pdf_is_array(ctx, array))
        return NULL;
    head = pdf_new_array(ctx, document, count);
    fz_try(ctx)
        for (i = 0; i < count && i < pdf_array_len(ctx, array); i++)
            pdf_array_push(ctx, head, pdf_array_get(ctx, array, i));
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, head);
        fz_rethrow(ctx);
    }
    return head;
}

int plmu_load_stream(fz_context *ctx, pdf_document *document, int num, int mode, plmu_data **data)
{
    pdf_obj *volatile dict = NULL;
    pdf_obj *volatile partial = NULL;
    fz_stream *volatile raw = NULL;
    fz_stream *volatile decoded = NULL;
    fz_buffer *volatile loaded = NULL;
    *data = NULL;
    fz_try(ctx)
    {
        /* `cut` stays -1 outside mode 1, so every mode other than 0 and 1 decodes fully. */
        int cut = -1;
        pdf_obj *params;
        if (mode == 1) {
            /* Mode 1 loads the stream dictionary to read /Filter, or its abbreviation /F. */
            dict = pdf_load_object(ctx, document, num);
            cut = first_image_filter(ctx, pdf_dict_geta(ctx, dict, PDF_NAME(Filter), PDF_NAME(F)));
        }
        /* Mode 0, or an image filter first in the chain, needs no decoding: the stored bytes are
           already what mode 1 wants. */
        if (mode == 0 || cut == 0) {
            loaded = pdf_load_raw_stream_number(ctx, document, num);
        } else if (cut < 0) {
            loaded = pdf_load_stream_number(ctx, document, num);
        } else {
            /* The filters before the image filter, over the stored data. */
            partial = pdf_new_dict(ctx, document, 2);
            /* Example: /Filter [/ASCII85Decode /FlateDecode /DCTDecode] gives cut 2, so `partial`
               keeps the first two filters and their parameters and the result is the DCT data. A
               single name always gives cut 0 or -1, so array_head is reached only with an array. */
            pdf_dict_put_drop(ctx, partial, PDF_NAME(Filter),
                array_head(ctx, document, pdf_dict_geta(ctx, dict, PDF_NAME(Filter), PDF_NAME(F)), cut));
            params = array_head(ctx, document,
                pdf_dict_geta(ctx, dict, PDF_NAME(DecodeParms), PDF_NAME(DP)), cut);
            /* Parameters are optional; array_head answers null when /DecodeParms is missing or not
               an array. */
            if (params)
                pdf_dict_put_drop(ctx, partial, PDF_NAME(DecodeParms), params);
            /* The stored bytes are opened raw and run through `partial`, so only the leading
               filters are applied. */
            raw = pdf_open_raw_stream_number(ctx, document, num);
            decoded = pdf_open_inline_stream(ctx, document, partial, 0, raw, NULL);
            loaded = fz_read_all(ctx, decoded, 0);
        }
    }
    /* Runs on every path; the decoding stream goes before the raw one it reads from, and the null
       ones left by the shorter branches are dropped as well. */
    fz_always(ctx)
    {
        fz_drop_stream(ctx, decoded);
        fz_drop_stream(ctx, raw);
        pdf_drop_obj(ctx, partial);
        pdf_drop_obj(ctx, dict);
    }
    fz_catch(ctx)
        return caught_code(ctx, kBadContent);
    *data = (plmu_data *)loaded;
    return 0;
}

/* The bytes point into the buffer's storage and stay valid until plmu_drop_data. */
size_t plmu_data_bytes(fz_context *ctx, plmu_data *data, const unsigned char **bytes)
{
    unsigned char *storage = NULL;
    size_t length = fz_buffer_storage(ctx, (fz_buffer *)data, &storage);
    *bytes = storage;
    return length;
}

void plmu_drop_data(fz_context *ctx, plmu_data *data)
{
    fz_drop_buffer(ctx, (fz_buffer *)data);
}

/* A tree walk: a node seen before, a node deeper than PLMU_TREE_DEPTH and
   every node after the first PLMU_TREE_NODES end their branch. */
enum { PLMU_TREE_DEPTH = 32, PLMU_TREE_NODES = 1024 };

/* State of one lookup: `numbers` selects a number tree keyed by `number`, otherwise a name tree
   keyed by `key` and `length`; `seen` holds each node visited, which both ends loops and counts
   toward PLMU_TREE_NODES. plmu_tree_lookup puts it on the heap. */
typedef struct {
    int numbers;
    const unsigned char *key;
    size_t length;
    long long number;
    pdf_obj *seen[PLMU_TREE_NODES];
    int seen_count;
} tree_search;

/* Whether `entry` is a key of the tree's kind, and then in `order` the sign
   of (searched key - entry), bytes compared as unsigned. */
static int compare_key(fz_context *ctx, const tree_search *search, pdf_obj *entry, int *order)
{
    const unsigned char *bytes;
    size_t length, common;
    int c;
    if (search->numbers) {
        long long value;
        if (!pdf_is_int(ctx, entry))
            return 0;
        value = pdf_to_int64(ctx, entry);
        *order = (search->number > value) - (search->number < value);
        return 1;
    }
    if (!pdf_is_string(ctx, entry))
        return 0;
    bytes = (const unsigned char *)pdf_to_str_buf(ctx, entry);
    length = pdf_to_str_len(ctx, entry);
    /* Bytes are compared over the shorter length, then the shorter key counts as smaller:
       searching "ab" against "abc" gives c 0, then -1. */
    common = search->length < length ? search->length : length;
    c = common ? memcmp(search->key, bytes, common) : 0;
    if (c == 0)
        c = (search->length > length) - (search->length < length);
    *order = (c > 0) - (c < 0);
    return 1;
}

static pdf_obj *search_node(fz_context *ctx, tree_search *search, pdf_obj *node, int depth, int *found)
{
    pdf_obj *entries, *kids;
    int i, n, order;
    if (depth > PLMU_TREE_DEPTH || !pdf_is_dict(ctx, node))
        return NULL;
    /* Nodes are compared after they are resolved, so two references to one node count as one
       visit. */
    node = pdf_resolve_indirect(ctx, node);
    for (i = 0; i < search->seen_count; i++)
        if (search->seen[i] == node)
            return NULL;
    /* Once the list is full, this node and every later one ends its branch. */
    if (search->seen_count == PLMU_TREE_NODES)
        return NULL;
    search->seen[search->seen_count++] = node;

    entries = pdf_dict_get(ctx, node, search->numbers ? PDF_NAME(Nums) : PDF_NAME(Names));
    n = pdf_array_len(ctx, entries);
    /* Entries are key, value pairs; an odd trailing key is ignored and a key of the wrong kind is
       skipped. */
    for (i = 0; i + 1 < n; i += 2) {
        if (compare_key(ctx, search, pdf_array_get(ctx, entries, i), &order) && order == 0) {
            *found = 1;
            return pdf_array_get(ctx, entries, i + 1);
        }
    }
    /* Kids are searched in order, and only when no entry of this node matched. */
    kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    n = pdf_array_len(ctx, kids);
    for (i = 0; i < n; i++) {
        pdf_obj *kid = pdf_array_get(ctx, kids, i);
        /* `low` is the sign of key minus the first limit, `high` of key minus the second: with
           Limits [10 20], key 25 gives high 1 and the kid is skipped, while key 15 gives low 1,
           high -1 and the kid is searched. */
        pdf_obj *limits = pdf_dict_get(ctx, kid, PDF_NAME(Limits));
        pdf_obj *value;
        int low, high;
        /* A kid whose limits exclude the key is skipped; one without usable
           limits is searched. */
        if (pdf_array_len(ctx, limits) >= 2
            && compare_key(ctx, search, pdf_array_get(ctx, limits, 0), &low)
            && compare_key(ctx, search, pdf_array_get(ctx, limits, 1), &high)
            && (low < 0 || high > 0))
            continue;
        /* A hit is signalled by `found` rather than by the value, since the value found may itself
           be null. */
        value = search_node(ctx, search, kid, depth + 1, found);
        if (*found)
            return value;
    }
    return NULL;
}

int plmu_tree_lookup(fz_context *ctx, pdf_obj *tree, int numbers, const unsigned char *key,
    size_t length, long long number, pdf_obj **value, int *found)
{
    tree_search *volatile search = NULL;
    pdf_obj *volatile result = NULL;
    volatile int hit = 0;
    *value = NULL;
    *found = 0;
    fz_try(ctx)
    {
        int is_found = 0;
        /* fz_malloc_struct zeroes the record, so seen_count starts at 0. */
        search = fz_malloc_struct(ctx, tree_search);
        search->numbers = numbers;
        search->key = key;
        search->length = length;
        search->number = number;
        result = search_node(ctx, search, tree, 0, &is_found);
        hit = is_found;
    }
    /* The search record is freed on success and on error alike. */
    fz_always(ctx)
        fz_free(ctx, search);
    fz_catch(ctx)
        return caught_code(ctx, kBadContent);
    *value = result;
    *found = hit;
    return 0;
}

int plmu_names_tree(fz_context *ctx, pdf_document *document, const char *name, pdf_obj **tree)
{
    pdf_obj *volatile found = NULL;
    *tree = NULL;
    fz_try(ctx)
    {
        /* Root and Names are looked up in turn from the trailer; the tree comes back as written
           and unresolved. */
        pdf_obj *names = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, document), PDF_NAME(Root)), PDF_NAME(Names));
        found = pdf_dict_gets(ctx, names, name);
    }
    fz_catch(ctx)
        return caught_code(ctx, kBadContent);
    *tree = found;
    return 0;
}

int plmu_parent_tree(fz_context *ctx, pdf_document *document, pdf_obj **tree)
{
    pdf_obj *volatile found = NULL;
    *tree = NULL;
    fz_try(ctx)
    {
        pdf_obj *root = pdf_dict_get(ctx, pdf_trailer(ctx, document), PDF_NAME(Root));
        found = pdf_dict_gets(ctx, pdf_dict_gets(ctx, root, "StructTreeRoot"), "ParentTree");
    }
    fz_catch(ctx)
        return caught_code(ctx, kBadContent);
    *tree = found;
    return 0;
}

int plmu_struct_kid_count(fz_context *ctx, pdf_obj *element, int *count)
{
    fz_try(ctx)
    {
        /* A /K that is neither array nor null counts as one kid, for example a bare MCID 3 or a
           single dictionary. */
        pdf_obj *kids = pdf_dict_get(ctx, element, PDF_NAME(K));
        *count = pdf_is_array(ctx, kids) ? pdf_array_len(ctx, kids) : pdf_is_null(ctx, kids) ? 0 : 1;
    }
    fz_catch(ctx)
        return caught_code(ctx, kBadContent);
    return 0;
}

int plmu_struct_kid(fz_context *ctx, pdf_obj *element, int index, int *kind, pdf_obj **object,
    pdf_obj **page, pdf_obj **stream, int *mcid)
{
    *kind = -1;
    *object = NULL;
    *page = NULL;
    *stream = NULL;
    *mcid = -1;
    fz_try(ctx)
    {
        pdf_obj *kids = pdf_dict_get(ctx, element, PDF_NAME(K));
        pdf_obj *kid = NULL;
        /* An index other than 0 on a /K that is no array leaves `kid` null, which answers kind -1. */
        if (pdf_is_array(ctx, kids))
            kid = pdf_array_get(ctx, kids, index);
        else if (index == 0 && !pdf_is_null(ctx, kids))
            kid = kids;
        /* A bare integer is an MCID on the element's own page. */
        if (pdf_is_int(ctx, kid)) {
            *kind = 1;
            *mcid = pdf_to_int(ctx, kid);
            *page = pdf_dict_gets(ctx, element, "Pg");
        } else if (pdf_is_dict(ctx, kid)) {
            pdf_obj *type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
            /* A dictionary whose /Type is neither MCR nor OBJR is taken as a structure element,
               kind 0. */
            if (!strcmp(pdf_to_name(ctx, type), "MCR")) {
                *kind = 1;
                *mcid = pdf_dict_get_int(ctx, kid, PDF_NAME(MCID));
                *page = pdf_dict_gets(ctx, kid, "Pg");
                if (!*page)
                    *page = pdf_dict_gets(ctx, element, "Pg");
                *stream = pdf_dict_gets(ctx, kid, "Stm");
            } else if (!strcmp(pdf_to_name(ctx, type), "OBJR")) {
                *kind = 2;
                *object = pdf_dict_gets(ctx, kid, "Obj");
            } else {
                *kind = 0;
                *object = kid;
            }
        }
    }
    fz_catch(ctx)
        return caught_code(ctx, kBadContent);
    return 0;
}

int plmu_load_tounicode(fz_context *ctx, pdf_document *document, pdf_obj *font, pdf_cmap **cmap)
{
    pdf_cmap *volatile loaded = NULL;
    *cmap = NULL;
    fz_try(ctx)
    {
        pdf_obj *map = pdf_dict_get(ctx, font, PDF_NAME(ToUnicode));
        /* Only a /ToUnicode stream is read; a name there leaves `cmap` null. */
        if (pdf_is_stream(ctx, map))
            loaded = pdf_load_embedded_cmap(ctx, document, map);
    }
    fz_catch(ctx)
    {
        /* Out of memory answers 7; any other read failure means there is no map. */
        if (fz_caught(ctx) == FZ_ERROR_MEMORY)
            return 7;
        loaded = NULL;
    }
    *cmap = loaded;
    return 0;
}

void plmu_drop_cmap(fz_context *ctx, pdf_cmap *cmap)
{
    pdf_drop_cmap(ctx, cmap);
}

/* Every unit is counted, but only those below `capacity` are stored, so capacity 0 just measures. */
static size_t put_unit(unsigned short *units, size_t capacity, size_t at, unsigned unit)
{
    if (at < capacity)
        units[at] = (unsigned short)unit;
    return at + 1;
}

size_t plmu_cmap_to_utf16(pdf_cmap *cmap, int simple, const unsigned char *codes, size_t length,
    unsigned short *units, size_t capacity)
{
    unsigned char *s = (unsigned char *)codes;
    unsigned char *end = s + length;
    size_t count = 0;
    while (s < end) {
        unsigned int code = 0;
        int used = 1;
        if (simple)
            code = *s;
        else
            used = pdf_decode_cmap(cmap, s, end, &code);
        /* A step that uses no bytes ends the loop, so a code the map cannot read cannot make it
           spin. */
        if (used <= 0)
            break;
        s += used;
        int text[PDF_MRANGE_CAP];
        /* One code may give several Unicode values; a code the map does not give adds none. */
        int n = pdf_lookup_cmap_full(cmap, code, text);
        for (int i = 0; i < n; ++i) {
            int c = text[i];
            /* Values outside the Unicode range are left out. */
            if (c < 0 || c > 0x10FFFF)
                continue;
            /* Above U+FFFF a surrogate pair is written: U+1F600 gives 0x1F600 - 0x10000 = 0xF600,
               high unit 0xD800 + 0x3D = 0xD83D, low unit 0xDC00 + 0x200 = 0xDE00. */
            if (c > 0xFFFF) {
                count = put_unit(units, capacity, count, 0xD800 + ((c - 0x10000) >> 10));
                count = put_unit(units, capacity, count, 0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                count = put_unit(units, capacity, count, (unsigned)c);
            }
        }
    }
    /* The total may be larger than `capacity`; only the first `capacity` units were written. */
    return count;
}
