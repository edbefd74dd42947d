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
/* Keeps maps of the document's page tree, from page index to page object
 * and back, so that finding a page (and a link's target page) does not walk
 * the tree; nothing when the tree cannot be read. Building them reads every
 * page object. plmu_drop_document drops them. */
void plmu_cache_page_tree(fz_context *ctx, pdf_document *document);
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

/* Streams. The whole data of stream object `num`: mode 0 as stored
   (decrypted), 1 decoded up to its first image filter (DCT, JPX, JBIG2,
   CCITTFax), 2 decoded (JPX stays encoded). The data is the caller's, a
   MuPDF buffer behind a name of its own. */
typedef struct plmu_data plmu_data;
int plmu_load_stream(fz_context *ctx, pdf_document *document, int num, int mode, plmu_data **data);
size_t plmu_data_bytes(fz_context *ctx, plmu_data *data, const unsigned char **bytes);
void plmu_drop_data(fz_context *ctx, plmu_data *data);

/* Trees. The value of a key in the name tree (or, with a null key and
   `numbers` set, of `number` in the number tree) whose root is `tree`,
   as written; `*found` tells whether the key is there. The walk follows
   Names (Nums), Kids and Limits, comparing bytes; it ends a branch at a node
   seen before, beyond a fixed depth or after a fixed number of nodes, so a
   looping or absurd tree ends. */
int plmu_tree_lookup(fz_context *ctx, pdf_obj *tree, int numbers, const unsigned char *key,
    size_t length, long long number, pdf_obj **value, int *found);
/* The catalogue's /Names entry `name` as written; null when there is none. */
int plmu_names_tree(fz_context *ctx, pdf_document *document, const char *name, pdf_obj **tree);
/* The ParentTree of the catalogue's StructTreeRoot as written; null when
   there is none. */
int plmu_parent_tree(fz_context *ctx, pdf_document *document, pdf_obj **tree);

/* Logical structure. The number of kids of a structure element (its /K:
   missing 0, an array its length, anything else 1). */
int plmu_struct_kid_count(fz_context *ctx, pdf_obj *element, int *count);
/* Kid `index` of a structure element. Kind 0: a structure element, `object`
   the kid as written; 1: marked content, `mcid`, `page` (its /Pg, else the
   element's) and `stream` (its /Stm, null when none); 2: an object reference,
   `object` its /Obj; -1: anything else, or no such kid. */
int plmu_struct_kid(fz_context *ctx, pdf_obj *element, int index, int *kind, pdf_obj **object,
    pdf_obj **page, pdf_obj **stream, int *mcid);

/* Fonts. The font dictionary's ToUnicode CMap (`*cmap` null when it has
   none, or when the map cannot be read). */
typedef struct pdf_cmap pdf_cmap;
int plmu_load_tounicode(fz_context *ctx, pdf_document *document, pdf_obj *font, pdf_cmap **cmap);
void plmu_drop_cmap(fz_context *ctx, pdf_cmap *cmap);
/* The Unicode of the character codes `codes` through `cmap`, as UTF-16 code
   units in host order: as many as fit in `capacity` are written to `units`;
   the answer is how many there are in all. Codes the map does not give are
   left out. A simple font's codes are single bytes, whatever code space the
   map declares; a composite font's are read by the map's code space. */
size_t plmu_cmap_to_utf16(pdf_cmap *cmap, int simple, const unsigned char *codes, size_t length,
    unsigned short *units, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
