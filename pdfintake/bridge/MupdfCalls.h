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

#ifdef __cplusplus
}
#endif

#endif
