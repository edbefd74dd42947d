// The exported face of the scan-quality analyser libLineSense.so: judges the
// raw image of one swipe (the 128-row, 1-bit raw.bmp of the work folder) for
// a too slow swipe, a jerky one and a text line that left the sensor window.
//
// The library keeps its state in module storage: not re-entrant, one thread.
// The four configuration files (Jerky_new.cfg, slowLength.cfg,
// text_is_out.cfg, china_compress_big.cfg) are read from the current
// directory on every Run; a missing file leaves the defaults.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#if defined(LINESENSE_BUILD)
#define LINESENSE_API __attribute__((visibility("default")))
#else
#define LINESENSE_API
#endif

// Stores the path of the image to analyse (at most 254 characters are kept,
// a longer path is cut). A null path stores the empty path.
LINESENSE_API void SetSrcFileName(const char* path);

// Analyses the image at the stored path. Returns the result text
// "SLOW_IS_GOOD|SLOW_IS_BAD JERKY_IS_GOOD|JERKY_IS_BAD
// TEXTOUT_IS_GOOD|TEXTOUT_IS_BAD", valid until the next Run. When the image
// cannot be loaded, has fewer than 128 rows, or the analysis runs out of
// memory, the text is empty: no verdict, so no correction is asked for.
LINESENSE_API const char* Run(void);

#ifdef __cplusplus
}
#endif
