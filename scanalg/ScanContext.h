// The scan context of the scan-line assembly library: every table, buffer and
// counter of one swipe in fixed storage, so that nothing is allocated while a
// swipe is processed. The exported functions drive one module instance; tests
// make their own.
#pragma once

#include "Barcode.h"

#include <cstdint>

namespace ovscan {

constexpr int kInputCapacity = 0x3F000;            // bytes of the input buffer
constexpr int kMaxLines = kInputCapacity / 16 + 1; // one entry per line of the longest swipe
constexpr int kRows = 65;                          // half-cell rows, one spare
constexpr int kMaxRegions = 500;
constexpr int kRegionOverflow = 480;
constexpr int kMaxStrokes = 500;
constexpr int kMaxAnchors = 199;
constexpr int kMaxTrack = kMaxLines / 32 + 4;
constexpr int kSlots = 16;
constexpr int kStallRing = 256;
constexpr int kMaxPathLength = 79;
constexpr int kMaxImageRows = 512;
constexpr int kSpeckWords = 4;                    // 64-pixel words of the widest line
constexpr int kRawRowBytes = (kMaxLines + 31) / 32 * 4; // one row of raw.bmp

// Warning bits of the event code.
enum : uint32_t {
    kWarnRules = 0x0002,
    kWarnInvertedRules = 0x1FFE,
    kWarnThinStrokes = 0x0004,
    kWarnHardStall = 0x0008,
    kWarnWidthEdge = 0x0010,
    kWarnOutOfWindow = 0x0020,
    kWarnRuleBelow = 0x0040,
    kWarnRuleAbove = 0x0080,
    kWarnOffBand = 0x0100,
    kWarnSlant = 0x0200,
    kWarnOverflow = 0x0400,
    kWarnLowHeight = 0x0800,
    kWarnLongRegions = 0x1000,
    kSpeedClass = 0x4000,
};

constexpr uint32_t kEventFailed = 0x10000;

struct RegionRecord {
    int16_t centreLine;
    int16_t top;
    int16_t centreLine2;
    int16_t bottom;
    int16_t first;
    int16_t last;
    int16_t kind;
};

struct StrokeRecord {
    int16_t endLine;
    int16_t startLine;
    int16_t measure;
    int16_t top;
    int16_t bottom;
    int16_t endRow;
    int16_t region;
    uint8_t flags;
};

struct BandAnchor {
    int16_t line;
    int16_t top;
    int16_t bottom;
    int16_t type;
};

struct LabelSlot {
    int16_t first;
    int16_t last;
    int16_t top;
    int16_t bottom;
    uint8_t state;
    uint8_t mark;
};

// A run of equal sensor lines (after their specks are cleared).
struct LineRun {
    int32_t start;
    int32_t length;
    bool ink;
    bool blip; // its first line differs from the run before by a pixel or two
};

struct AnchorEntry {
    int16_t line;
    int16_t top;
    int16_t bottom;
};

class ScanContext {
    friend class ScanProbe; // tests set up tables by hand
    friend class BarcodeProbe;

public:
    ScanContext();
    ScanContext(const ScanContext&) = delete;
    ScanContext& operator=(const ScanContext&) = delete;

    // The six exported functions and the added capacity export.
    int32_t initAlg(int32_t algFlags, int32_t options, int32_t reserved, int32_t debugFlags,
                    uint8_t* lineImage);
    int32_t setCapacity(uint32_t bytes);
    int32_t dataScanned(const uint8_t* data, int32_t length, int32_t forceInverted,
                        int32_t reverseBits);
    int32_t doProc();
    int32_t getEvent(int32_t* event, int32_t* width, int32_t* height);
    int32_t getLOI(uint8_t* destination);
    int32_t file2Load(const char* archivePath, const char* imagePath, const char* logPath);

    // Read access for tests and diagnostics.
    int regionCount() const { return regionCount_; }
    const RegionRecord& region(int i) const { return regions_[i]; }
    int strokeCount() const { return strokeCount_; }
    const StrokeRecord& stroke(int i) const { return strokes_[i]; }
    int trackCount() const { return trackCount_; }
    const BandAnchor& track(int i) const { return track_[i]; }
    int charHeight() const { return H_; }
    bool bandFound() const { return bandFound_; }
    int bandTop() const { return bandT_; }
    int bandBottom() const { return bandB_; }
    int bandStart() const { return bandStart_; }
    int heightHist(int h) const { return heightHist_[h]; }
    int thicknessHist(int h) const { return thickHist_[h]; }
    int speedHist(int k, int w) const { return speedHist_[k][w]; }
    int rowTotal(int h) const { return rowTotal_[h]; }
    int unchanged(int line) const { return unchanged_[line]; }
    // The line a line of the handed-over swipe became after its pauses were
    // cut out, -1 for a line of a pause.
    int keptLine(int line) const;
    int columnValue(int line) const { return colValue_[line]; }
    int lineMark(int line) const { return lineMark_[line]; }
    int columns() const { return C_; }
    int firstLine() const { return F_; }
    int lastLine() const { return Z_; }
    int expectedMeasure() const { return E_; }
    int widthRatio() const { return widthRatio_; }
    int slant() const { return slant_; }
    int longRegionFlags() const { return longFlags_; }
    uint32_t warnings() const { return warnings_; }
    int status() const { return status_; }
    int state() const { return state_; }
    int totalLines() const { return totalLines_; }
    int polarity() const { return polarity_; }
    int cellsPerLine() const { return cells_; }
    const int16_t* currentCells() const { return cur_; }
    const uint8_t* input() const { return input_; }
    int imageWidth() const { return width_; }
    int imageHeight() const { return height_; }

    // Pieces of the pipeline, public so that tests can feed hand-made lines.
    void beginPass1();
    void pass1Line(int line);
    void endOfSwipe();
    void speedClass();

    // Table rules exposed for table tests.
    static int heightFromHistogram(const int* hist, int rows, int regionCount, int* upper);
    static uint32_t speedClassOf(const int (*hist)[16], uint32_t warnings);

private:
    // Cooperative loop.
    bool chunkStep();
    void collectResult();
    void playbackStep();

    // Sensor line decoding.
    void decodeLine(int line);
    void decodeShortLine(int line, uint8_t* bytes);

    // Before pass 1, text lines are cleaned of single-pixel specks and the
    // pauses of the pen are cut out (raw.bmp gets them back).
    static constexpr int kDataLine = 1;
    bool textLinesCleaned() const;
    void clearSpecks(int line, int kind, const uint64_t* const* lines, const uint64_t* const* single, uint64_t* cur);
    void flipPixels(int line, const uint64_t* change);
    int repairedLine(int line, const uint8_t* lastData, uint8_t* out) const;
    bool markerLine(int line) const;
    void clearStillNoise(const LineRun& run);
    void pixelsInUse(uint64_t* mask) const;
    void inkOf(const uint8_t* bytes, const uint64_t* inUse, uint64_t* ink) const;
    void cleanTextLines();
    void restorePauses();
    int movingRunsAround(int run, int* lengths) const;
    int pixelLinesAround(int run) const;
    int sixteenthsAround(int run) const;
    int stemLinesAround(int run, int pixelLines, int stemPixels) const;
    int printHeight(int firstRun, int lastRun) const;
    static void singleNeighbour(const uint64_t* before, const uint64_t* cur, const uint64_t* after, uint64_t* single);
    static void speckChanges(const uint64_t* const* lines, const uint64_t* const* single, const uint64_t* inUse,
                             uint64_t* change);

    // Ink regions and the band.
    void labelCell(int i, int line);
    void endOfLine(int line);
    void stopRegions(int line);
    void cutLongRegions(int line);
    void writeRegion(const LabelSlot& s, int kind);
    void segmentWidths();
    void thickness();
    void stallCounter(int line);
    void mergeSlot(int from, int into, int cell);

    // Row runs and strokes.
    void rowRuns(int line);
    void rowRun(int h, bool ink, bool had, int line);
    void evaluateGroup(int h, int line);

    // End of swipe.
    bool evaluate();
    void persistentRows();
    void thicknessValue();
    bool referenceRegion();
    void walkBack();
    void classifyForward();
    void rejudgeBackward();
    void promoteEnds();
    bool buildAnchors();
    bool layTrack();
    int judgeKind(const RegionRecord& r, int rt, int rb, int refIndex, bool backward);
    bool persistentRow(int h) const { return h >= 0 && h < kRows && persistent_[h]; }

    // Column plan.
    void classifyStrokes();
    void chooseWidthRatio();
    void acceptStrokes();
    void accept(int s);
    void dismissThinStrokes();
    void dismissLightArms();
    void unacceptStrokes(const bool* dropped);
    void stalls();
    void lineWindow();
    void columnPlan();
    int regionLength(int s) const;
    int baseFlags(int s) const;
    bool crossesRows(int s) const;
    bool validLine(int line) const;
    int matchRegion(int s, int from, int to, int* cursor) const;

    // Barcode reader.
    bool barcodeMode() const { return (algFlags_ & 0x02) != 0; }
    void beginBarcode();
    void barRun(int h, int line);
    void barcodeLine();
    void appendElement(int width);
    void alongAfterRows(int bars);
    void readBarcode();
    bool elementsFromStrokes();
    bool followBar(int s, int* width, int* runLength, int* rowOf);
    void writeBarcode();

    // Line image.
    void pass2Start();
    void pass2Line(int line);
    bool isInk(const uint8_t* lineBytes, int p) const;
    bool bandPosition(int line, int* pos);
    void rotateImage();

    // Files.
    void writeArchive();
    void writeRawBmp();
    void writeLoiBmp();
    void removeLoiBmp();
    void writeEventLog();

    // Configuration.
    int32_t algFlags_ = 0;
    int32_t options_ = 0;
    int32_t reserved_ = 0;
    int32_t debugFlags_ = 0;
    uint8_t* lineImage_ = nullptr;
    uint32_t capacity_ = 0;
    int lineLen_ = 26;
    int cells_ = 26;
    int bits_ = 208;
    int polarity_ = 0;

    // Loop state.
    int32_t pending_ = 0;
    int driverMode_ = 0;
    int lastDriverMode_ = 0;
    int state_ = -1;
    int startLine_ = 0;
    int endLine_ = 0;
    int totalLines_ = 0;
    bool blankAppended_ = false;
    int blankLine_ = -1;
    int status_ = 0;
    uint32_t warnings_ = 0;
    bool eventReady_ = false;
    bool resetSeen_ = false;
    bool scanning_ = false;
    int32_t eventCode_ = 0;
    int32_t eventWidth_ = 0;
    int32_t eventHeight_ = 0;
    bool imageValid_ = false;
    int rawLines_ = 0;

    // Decoding.
    int16_t cur_[32] = {};
    int16_t prev_[32] = {};
    int lastDataLine_ = 0;
    bool markerLine_ = false;
    uint64_t inUse_[kSpeckWords] = {}; // the pixels a line uses
    uint64_t pauseLines_[kMaxLines / 64 + 1] = {}; // lines of a standing pen
    LineRun runs_[kMaxLines + 1] = {};
    int runCount_ = 0;
    int cutLines_ = 0;   // lines of pauses cut out of the buffered swipe
    int uncutLines_ = 0; // the swipe's lines before they were cut

    // Labelling.
    uint8_t labels_[2][32] = {};
    int currentLabelRow_ = 0;
    LabelSlot slots_[kSlots] = {};
    RegionRecord regions_[kMaxRegions] = {};
    int regionCount_ = 0;
    int heightHist_[kRows] = {};
    int H_ = 0;
    int bandT_ = 1000;
    int bandB_ = -1000;
    int initT_ = 1000;
    int initB_ = -1000;
    bool bandFound_ = false;
    bool bandFoundThisLine_ = false;
    int bandStart_ = 0;
    int longFlags_ = 0;
    int longest10_ = -1;
    bool wrote10_ = false;
    int16_t reference_[32] = {};
    uint64_t referenceMask_ = 0;
    uint64_t curMask_ = 0;
    int stallCount_ = 0;
    int speedHist_[5][16] = {};
    int thickHist_[kRows] = {};
    int thicknessValue_ = 0;

    // Row runs and strokes.
    int16_t run_[kRows] = {};
    int16_t rowTotal_[kRows] = {};
    bool persistent_[kRows] = {};
    int16_t lastLen_[kRows] = {};
    int16_t lastEnd_[kRows] = {};
    int16_t justFinished_[kRows] = {};
    int groupSize_ = 0;
    bool groupEnded_ = false;
    int similar_ = 0;
    int minRow_ = 0;
    int bestTriple_ = 32000;
    int bestRow_ = 0;
    StrokeRecord strokes_[kMaxStrokes] = {};
    int strokeCount_ = 0;

    // Per-line tables.
    int16_t unchanged_[kMaxLines + 1] = {};
    int16_t colValue_[kMaxLines + 1] = {};
    int16_t lineMark_[kMaxLines + 1] = {};

    // End of swipe.
    AnchorEntry anchors_[kMaxAnchors] = {};
    int anchorCount_ = 0;
    BandAnchor track_[kMaxTrack] = {};
    int trackCount_ = 0;
    int firstFull_ = -1;
    int lastFull_ = -1;

    // Column plan.
    int widthHist_[100] = {};
    int widthRatio_ = 25;
    int E_ = 6;
    int slant_ = 0;
    int stallRing_[kStallRing] = {};
    int stallTop_ = 0;
    int F_ = -2;
    int Z_ = 0;
    int C_ = 0;
    int acceptedCount_ = 0;
    int thinCount_ = 0;
    int lm_ = 0;
    int lastAccepted_ = -1;

    // Line image.
    int width_ = 0;
    int height_ = 0;
    int imageSlant_ = 0;
    bool drawing_ = false;
    int trackA_ = 0;
    int trackB_ = 0;
    int regionCursor_ = 0;
    int column_ = 0;
    static constexpr int kNoPosition = -1000000;
    int rulesPos_ = kNoPosition; // band position of the rules found last
    int ruleAbove_ = -1;
    int ruleBelow_ = -1;
    int rowStart_[kMaxImageRows] = {};
    uint64_t diagnosticBytes_ = 0;

    // Barcode reader.
    BarcodeState barcode_;
    int barcodeWidth_ = 0;
    int barcodeHeight_ = 0;

    // Playback.
    int archiveFd_ = -1;
    int imageFd_ = -1;
    bool playbackReading_ = false;
    bool fromPlayback_ = false;
    int readChunk_ = 1024;
    int playbackImageWidth_ = 0;
    char logName_[kMaxPathLength + 1] = {};

    // Input buffer and a row buffer for the bitmap writers.
    uint8_t input_[kInputCapacity] = {};
    uint8_t rowBuffer_[4096] = {};
    uint8_t rawBand_[8 * kRawRowBytes] = {};
};

} // namespace ovscan
