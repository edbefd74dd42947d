/* The bridge's calls into MuPDF. MuPDF reports errors by longjmp out of its
   fz_try frames, which must never skip a C++ destructor; every such frame
   therefore lives in MupdfCalls.c, in C, and each function here answers a
   bridge result code instead. */
#ifndef PL_MUPDF_CALLS_H
#define PL_MUPDF_CALLS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct fz_context fz_context;
typedef struct pdf_document pdf_document;

typedef struct {
    void *user;
    void *(*alloc)(void *user, size_t size);
    void *(*realloc)(void *user, void *block, size_t size);
    void (*free)(void *user, void *block);
} plmu_allocator;

/* A context allocating only through `allocator`; null when none can be
   made. MuPDF's messages are not printed. */
fz_context *plmu_new_context(const plmu_allocator *allocator);
void plmu_drop_context(fz_context *ctx);

/* Opens the file at `path` as PDF (repairing it where MuPDF can): 3 when
   the file cannot be opened or read, 4 when it is no PDF, 7 out of memory. */
int plmu_open_document(fz_context *ctx, const char *path, pdf_document **document);
void plmu_drop_document(fz_context *ctx, pdf_document *document);

/* Whether the document needs a password to open. */
int plmu_needs_password(fz_context *ctx, pdf_document *document, int *needs);
/* MuPDF's answer to `password`: 0 wrong; otherwise bit 1 none needed,
   bit 2 the user password, bit 4 the owner password. */
int plmu_authenticate(fz_context *ctx, pdf_document *document, const char *password, int *result);
/* Whether the document's permissions allow copying its text. */
int plmu_may_copy(fz_context *ctx, pdf_document *document, int *allowed);
int plmu_count_pages(fz_context *ctx, pdf_document *document, int *count);

/* Objects. A pdf_obj pointer handed out here carries one reference of its
   own, given back with plmu_drop_obj. */
typedef struct pdf_obj pdf_obj;

/* What a reference leads to, references followed: `resolved` (null for the
   null object, a missing object or one that fails to load), the object and
   generation numbers (0 for a direct object) and whether it is a stream. */
int plmu_resolve(fz_context *ctx, pdf_document *document, pdf_obj *object, pdf_obj **resolved,
    int *num, int *gen, int *is_stream);
void plmu_drop_obj(fz_context *ctx, pdf_obj *object);
/* The trailer's /Root as written (a reference, usually). */
int plmu_root(fz_context *ctx, pdf_document *document, pdf_obj **root);
/* 0 null, 1 integer, 2 real, 3 boolean, 4 name, 5 string, 6 dictionary,
   7 array, -1 anything else. */
int plmu_kind(fz_context *ctx, pdf_obj *object);
long long plmu_int(fz_context *ctx, pdf_obj *object);
double plmu_real(fz_context *ctx, pdf_obj *object);
int plmu_bool(fz_context *ctx, pdf_obj *object);
const char *plmu_name(fz_context *ctx, pdf_obj *object);
const unsigned char *plmu_string(fz_context *ctx, pdf_obj *object, size_t *length);
int plmu_array_len(fz_context *ctx, pdf_obj *array);
/* The item as written (not resolved), null when there is none. */
pdf_obj *plmu_array_get(fz_context *ctx, pdf_obj *array, int index);
pdf_obj *plmu_dict_get(fz_context *ctx, pdf_obj *dict, const char *key);

#ifdef __cplusplus
}
#endif

#endif
