/* Whether drawing a page needs the page's own transparency group. */
#ifndef PL_MUPDF_PAGE_GROUP_H
#define PL_MUPDF_PAGE_GROUP_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Drawn onto an opaque white page, the page's transparency group gives the
   same pixels as drawing its contents directly (up to rounding) unless the
   group knocks out, composes in a space other than DeviceRGB or
   DeviceGray, or something in the contents blends other than normally;
   drawing it as a group costs a second page-sized pixmap and a pass to
   convert and compose it. Answers 1 when the group is needed: a knockout
   group, another blending space, a blend mode other than Normal or
   Compatible anywhere in the page's resources (forms, patterns and Type 3
   fonts included), or resources too many or too deep to look through. May
   throw; call within fz_try. */
int plmu_page_group_needed(fz_context *ctx, pdf_page *page);

#ifdef __cplusplus
}
#endif

#endif
