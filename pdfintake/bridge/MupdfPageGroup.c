/*
 * Decides whether a page has to be drawn through its own transparency group. It first checks the
 * group dictionary for knockout and for a colour space other than the two device spaces, then
 * walks the page's resources looking for a blend mode other than Normal or Compatible.
 * plmu_page_group_needed starts the walk. walk_resources and walk_category recurse into one
 * another through the ExtGState, XObject, Pattern and Font categories. They share one walk_state,
 * whose blends flag stops every loop as soon as it is set and whose visits count caps the total
 * work. Reaching the depth or visit limit also sets the flag, so an answer of 1 means either a
 * real blend or a walk that was cut short.
 */
#include "MupdfPageGroup.h"

#include <string.h>

/* Limits of the look through the resources; beyond them the group stays. */
enum { kMaxDepth = 12, kMaxVisits = 2000 };

/* One instance is shared by the whole recursion. visits counts dictionary entries across all
   categories and depths. blends, once 1, is the final answer and makes every pending loop and call
   return at once. */
typedef struct {
    int visits;
    int blends;
} walk_state;

/* Gives 1 for a missing mode, for the name Normal or Compatible, or for an array whose every item
   is normal in the same sense, nested arrays included. It gives 0 for any other name, any other
   object type, or an array with one such item: for example [/Normal /Multiply] gives 0, while an
   empty array gives 1. */
static int is_normal_blend(fz_context *ctx, pdf_obj *mode)
{
    if (!mode)
        return 1;
    if (pdf_is_name(ctx, mode))
        return pdf_name_eq(ctx, mode, PDF_NAME(Normal)) || !strcmp(pdf_to_name(ctx, mode), "Compatible");
    if (pdf_is_array(ctx, mode)) {
        int n = pdf_array_len(ctx, mode);
        for (int i = 0; i < n; ++i)
            if (!is_normal_blend(ctx, pdf_array_get(ctx, mode, i)))
                return 0;
        return 1;
    }
    return 0;
}

/* Declared ahead because walk_category and walk_resources call each other. */
static void walk_resources(fz_context *ctx, pdf_obj *resources, int depth, walk_state *state);

/* Each entry of a resource category: a graphics state's blend mode, or the
   resources of a form, pattern or Type 3 font. */
static void walk_category(fz_context *ctx, pdf_obj *category, int depth, walk_state *state)
{
    int n = pdf_dict_len(ctx, category);
    /* The loop condition also ends the scan as soon as a nested walk has set blends. */
    for (int i = 0; i < n && !state->blends; ++i) {
        pdf_obj *entry = pdf_dict_get_val(ctx, category, i);
        /* The entry is counted before its type is tested, so entries that are not dictionaries
           also use up the budget; the 2001st entry ends the walk with the answer 1. */
        if (++state->visits > kMaxVisits) {
            state->blends = 1;
            return;
        }
        /* An entry that is not a dictionary has neither a blend mode nor resources to look into. */
        if (!pdf_is_dict(ctx, entry))
            continue;
        /* Graphics state dictionaries carry BM directly. For forms, patterns and fonts the key is
           normally absent, and is_normal_blend treats absence as normal. */
        if (!is_normal_blend(ctx, pdf_dict_get(ctx, entry, PDF_NAME(BM)))) {
            state->blends = 1;
            return;
        }
        /* A shading pattern's graphics state. */
        pdf_obj *gstate = pdf_dict_get(ctx, entry, PDF_NAME(ExtGState));
        if (pdf_is_dict(ctx, gstate) && !is_normal_blend(ctx, pdf_dict_get(ctx, gstate, PDF_NAME(BM)))) {
            state->blends = 1;
            return;
        }
        /* Forms, tiling patterns and Type 3 fonts bring their own Resources. Passing depth + 1 is
           what lets walk_resources stop a chain nested deeper than kMaxDepth. */
        pdf_obj *resources = pdf_dict_get(ctx, entry, PDF_NAME(Resources));
        if (resources)
            walk_resources(ctx, resources, depth + 1, state);
    }
}

static void walk_resources(fz_context *ctx, pdf_obj *resources, int depth, walk_state *state)
{
    /* Anything that is not a dictionary is ignored here, including a missing Resources entry. */
    if (state->blends || !pdf_is_dict(ctx, resources))
        return;
    /* Depth 0 is the page's own resources, so twelve levels of nesting are examined and a
       thirteenth gives the answer 1. */
    if (depth > kMaxDepth) {
        state->blends = 1;
        return;
    }
    /* A missing category is null, whose dictionary length MuPDF reports as 0, so walk_category
       does nothing for it. */
    walk_category(ctx, pdf_dict_get(ctx, resources, PDF_NAME(ExtGState)), depth, state);
    walk_category(ctx, pdf_dict_get(ctx, resources, PDF_NAME(XObject)), depth, state);
    walk_category(ctx, pdf_dict_get(ctx, resources, PDF_NAME(Pattern)), depth, state);
    walk_category(ctx, pdf_dict_get(ctx, resources, PDF_NAME(Font)), depth, state);
}

int plmu_page_group_needed(fz_context *ctx, pdf_page *page)
{
    pdf_obj *group = pdf_dict_get(ctx, page->obj, PDF_NAME(Group));
    /* A missing Group, or a group without K, reads as false, so a page without a group falls
       through to the remaining tests. */
    if (pdf_dict_get_bool(ctx, group, PDF_NAME(K)))
        return 1;
    /* Half-transparent paint composes alike only in the device's spaces. */
    pdf_obj *space = pdf_dict_get(ctx, group, PDF_NAME(CS));
    /* An absent CS leaves the decision to the resource walk. Any other name, or an array such as
       an ICC-based space, gives 1 without walking. */
    if (space && !pdf_name_eq(ctx, space, PDF_NAME(DeviceRGB)) && !pdf_name_eq(ctx, space, PDF_NAME(DeviceGray)))
        return 1;
    /* The walk starts with no visits and no blend found; its blends flag is the answer. */
    walk_state state = { 0, 0 };
    walk_resources(ctx, pdf_page_resources(ctx, page), 0, &state);
    return state.blends;
}
