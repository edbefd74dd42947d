// Code 39 and Code 93 decoding of a row of element widths. Widths are
// compared doubled, with one added at alternate positions, so that a bar and
// a space of the same measured width never tie.
#include "Barcode.h"

#include <algorithm>

namespace ovscan {

// Indexed in kCode39Alphabet order, so the index of the pattern that matches is the character, and
// kCode39Start is the pattern the first character must match.
const uint16_t kCode39Patterns[kCode39Characters] = {
    0x034, 0x121, 0x061, 0x160, 0x031, 0x130, 0x070, 0x025, 0x124, 0x064, // 0-9
    0x109, 0x049, 0x148, 0x019, 0x118, 0x058, 0x00D, 0x10C, 0x04C, 0x01C, // A-J
    0x103, 0x043, 0x142, 0x013, 0x112, 0x052, 0x007, 0x106, 0x046, 0x016, // K-T
    0x181, 0x0C1, 0x1C0, 0x091, 0x190, 0x0D0, // U-Z
    0x085, 0x184, 0x0C4, 0x094, 0x0A8, 0x0A2, 0x08A, 0x02A, // - . space * $ / + %
};

// Rows follow kCode93Alphabet, then the shifts and the start/stop. Code 93 characters are nine
// modules wide, and moduleClasses relies on this when it turns a width's share of the group sum
// into a module count.
const uint8_t kCode93Widths[kCode93Characters + 1][6] = {
    { 1, 3, 1, 1, 1, 2 }, { 1, 1, 1, 2, 1, 3 }, { 1, 1, 1, 3, 1, 2 }, { 1, 1, 1, 4, 1, 1 }, // 0-3
    { 1, 2, 1, 1, 1, 3 }, { 1, 2, 1, 2, 1, 2 }, { 1, 2, 1, 3, 1, 1 }, { 1, 1, 1, 1, 1, 4 }, // 4-7
    { 1, 3, 1, 2, 1, 1 }, { 1, 4, 1, 1, 1, 1 }, { 2, 1, 1, 1, 1, 3 },
    { 2, 1, 1, 2, 1, 2 }, // 8, 9, A, B
    { 2, 1, 1, 3, 1, 1 }, { 2, 2, 1, 1, 1, 2 }, { 2, 2, 1, 2, 1, 1 }, { 2, 3, 1, 1, 1, 1 }, // C-F
    { 1, 1, 2, 1, 1, 3 }, { 1, 1, 2, 2, 1, 2 }, { 1, 1, 2, 3, 1, 1 }, { 1, 2, 2, 1, 1, 2 }, // G-J
    { 1, 3, 2, 1, 1, 1 }, { 1, 1, 1, 1, 2, 3 }, { 1, 1, 1, 2, 2, 2 }, { 1, 1, 1, 3, 2, 1 }, // K-N
    { 1, 2, 1, 1, 2, 2 }, { 1, 3, 1, 1, 2, 1 }, { 2, 1, 2, 1, 1, 2 }, { 2, 1, 2, 2, 1, 1 }, // O-R
    { 2, 1, 1, 1, 2, 2 }, { 2, 1, 1, 2, 2, 1 }, { 2, 2, 1, 1, 2, 1 }, { 2, 2, 2, 1, 1, 1 }, // S-V
    { 1, 1, 2, 1, 2, 2 }, { 1, 1, 2, 2, 2, 1 }, { 1, 2, 2, 1, 2, 1 }, { 1, 2, 3, 1, 1, 1 }, // W-Z
    { 1, 2, 1, 1, 3, 1 }, { 3, 1, 1, 1, 1, 2 }, { 3, 1, 1, 2, 1, 1 },
    { 3, 2, 1, 1, 1, 1 }, // - . space $
    { 1, 1, 2, 1, 3, 1 }, { 1, 1, 3, 1, 2, 1 }, { 2, 1, 1, 1, 3, 1 }, // / + %
    { 1, 2, 1, 2, 2, 1 }, { 3, 1, 2, 1, 1, 1 }, { 3, 1, 1, 1, 2, 1 },
    { 1, 2, 2, 2, 1, 1 }, // four shifts
    { 1, 1, 1, 1, 4, 1 }, // start/stop
};

namespace {

// These are the class bytes written into the block. The values ending in 5 accept either
// neighbouring width: they set no bit in the Code 39 masks, and allows() accepts two module counts
// for them.
constexpr int kNarrow = 10;
constexpr int kEither12 = 15;
constexpr int kWide = 20;
constexpr int kEither23 = 25;
constexpr int kThree = 30;
constexpr int kEither34 = 35;
constexpr int kFour = 40;

// Marks the block failed and not tried before any length check, so a row of unusable length leaves
// exactly this. Bytes at or past count are never written, so a block shorter than three bytes is
// not overrun.
void header(uint8_t* block, int count)
{
    const uint8_t h[3] = { kBlockFailed, kBlockNotTried, 0 };
    for (int i = 0; i < 3 && i < count; ++i)
        block[i] = h[i];
}

// Writes the status and the failing character's index, stored as one byte. Class bytes already
// written past the first three stay in the block.
void fail(uint8_t* block, int count, uint8_t status, int k)
{
    const uint8_t h[3] = { kBlockFailed, status, static_cast<uint8_t>(k) };
    for (int i = 0; i < 3 && i < count; ++i)
        block[i] = h[i];
}

// Turns round the caller's width and byte arrays in place, so a decoder called later on the same
// row sees the new order.
void reverseRow(const ElementRow& row)
{
    std::reverse(row.widths, row.widths + row.count);
    std::reverse(row.bytes, row.bytes + row.count);
}

// Element i of the row in the given direction.
int widthAt(const ElementRow& row, bool reversed, int i)
{
    return row.widths[reversed ? row.count - 1 - i : i];
}

// A character is nine elements followed by one gap, and the last character has no gap, so n
// characters take 10n - 1 elements. A count of 29 gives n = 3.
bool code39Direction(const ElementRow& row, bool reversed, uint8_t* block)
{
    const int n = (row.count + 1) / 10;
    for (int k = 0; k < n; ++k) {
        int d[9];
        int s[9];
        for (int j = 0; j < 9; ++j) {
            // Doubling and adding 1 at odd positions keeps bars even and spaces odd. A bar of 3
            // becomes 6 and a space of 3 becomes 7, so after sorting they never tie.
            d[j] = 2 * widthAt(row, reversed, 10 * k + j) + (j & 1);
            s[j] = d[j];
        }
        std::sort(s, s + 9);
        int wideMask = 0;
        int narrowMask = 0;
        for (int j = 0; j < 9; ++j) {
            int cls;
            // With three wide elements, s[6] is the narrowest that may be wide and s[5] the widest
            // that may be narrow. An element reaches the last two branches only when both have its
            // measured width. If they are the same kind it stays undecided; otherwise it is wide
            // when it is the kind of s[7]. For bar 4 (8), space 4 (9) and an odd s[7], the space
            // is wide and the bar narrow.
            if (d[j] / 2 < s[6] / 2)
                cls = kNarrow;
            else if (d[j] / 2 > s[5] / 2)
                cls = kWide;
            else if ((s[5] & 1) == (s[6] & 1))
                cls = kEither12;
            else
                cls = (d[j] & 1) == (s[7] & 1) ? kWide : kNarrow;
            block[10 * k + j] = static_cast<uint8_t>(cls);
            const int bit = 1 << (8 - j);
            if (cls == kWide)
                wideMask |= bit;
            else if (cls == kNarrow)
                narrowMask |= bit;
        }
        // The gap after every character but the last is recorded as narrow without being measured.
        if (k + 1 < n)
            block[10 * k + 9] = kNarrow;

        int found = -1;
        int matches = 0;
        for (int c = 0; c < kCode39Characters; ++c) {
            const int p = kCode39Patterns[c];
            // A candidate pattern must set every wide bit and no narrow bit; undecided elements
            // match either way.
            if ((p & wideMask) == wideMask && (p & narrowMask) == 0) {
                ++matches;
                if (found < 0)
                    found = c;
            }
        }
        if (matches == 0) {
            fail(block, row.count, kBlockNoCharacter, k);
            return false;
        }
        // Exactly one candidate must remain, and the first character must be the start pattern.
        if (matches > 1 || (k == 0 && found != kCode39Start)) {
            fail(block, row.count, kBlockAmbiguous, k);
            return false;
        }
    }
    return true;
}

bool allows(int cls, int modules)
{
    switch (cls) {
    case kNarrow:
        return modules == 1;
    case kEither12:
        return modules == 1 || modules == 2;
    case kWide:
        return modules == 2;
    case kEither23:
        return modules == 2 || modules == 3;
    case kThree:
        return modules == 3;
    case kEither34:
        return modules == 3 || modules == 4;
    default:
        // Reached by kFour and by any other value.
        return modules == 4;
    }
}

// The module classes of one group of six doubled widths with sum S.
void moduleClasses(const int* d, int S, bool proportionalOnly, int* cls)
{
    int s[6];
    std::copy(d, d + 6, s);
    std::sort(s, s + 6);
    // This is the first position holding the largest value.
    const int widest = static_cast<int>(std::find(d, d + 6, s[5]) - d);
    if (!proportionalOnly) {
        // Nine modules over six elements means a 4 leaves five 1s, so one element more than three
        // times the next forces that pattern.
        if (s[5] > 3 * s[4]) {
            for (int j = 0; j < 6; ++j)
                cls[j] = j == widest ? kFour : kNarrow;
            return;
        }
        // The two widest then share the five modules that four 1s leave, so they are a 2 and a 3.
        // The widest is the 3 only when it beats the second by more than two measured units;
        // otherwise both are either. The size tests need a measured width of at least 10, or at
        // least 15 when s[5] and s[3] are of different kinds.
        if (s[5] > 2 * s[3] && s[5] > 19 && ((s[5] & 1) == (s[3] & 1) || s[5] > 29)) {
            const bool three = s[5] / 2 - s[4] / 2 > 2;
            for (int j = 0; j < 6; ++j) {
                if (d[j] < s[4])
                    cls[j] = kNarrow;
                else if (!three)
                    cls[j] = kEither23;
                else
                    cls[j] = j == widest ? kThree : kWide;
            }
            return;
        }
        // This is three 2s and three 1s: the top widths are close together and the third smallest
        // is clearly below the fourth, so the three widest are wide.
        if (2 * s[5] < 3 * s[3] && s[2] / 2 < s[3] / 2) {
            for (int j = 0; j < 6; ++j)
                cls[j] = d[j] / 2 > s[2] / 2 ? kWide : kNarrow;
            return;
        }
    }
    // Proportional fallback: n9 / S is the element's module count, since S spans nine modules, and
    // the quarter thresholds mark bands where either neighbour is allowed. For d = 20 and S = 90,
    // n9 = 180, q = 2 and 180 < 202, so the element is a 2.
    for (int j = 0; j < 6; ++j) {
        const int n9 = 9 * d[j];
        const int q = n9 / S;
        if (q == 0)
            cls[j] = kNarrow;
        else if (q == 1)
            cls[j] = (n9 < 5 * S / 4 || d[j] < s[3]) ? kNarrow : n9 < 7 * S / 4 ? kEither12 : kWide;
        else if (q == 2)
            cls[j] = n9 < 9 * S / 4 ? kWide : n9 <= 11 * S / 4 ? kEither23 : kThree;
        else if (q == 3)
            cls[j] = n9 < 13 * S / 4 ? kThree : n9 <= 15 * S / 4 ? kEither34 : kFour;
        else
            cls[j] = kFour;
    }
}

// The start or stop shape: the widest element at `at`, more than `low` and
// less than `high` times the second widest, well apart from the rest.
bool startShape(const int* d, int n, int at, bool inclusive)
{
    int s[7];
    std::copy(d, d + n, s);
    std::sort(s, s + n);
    const int widest = s[n - 1];
    const int second = s[n - 2];
    // find returns the first occurrence, so a tie for widest before `at` fails the shape.
    if (static_cast<int>(std::find(d, d + n, widest) - d) != at)
        return false;
    if (inclusive)
        return widest >= 2 * second && widest <= 6 * second && widest - second >= second - s[0];
    return widest > 2 * second && widest < 6 * second && second - s[0] < widest - second;
}

bool code93Direction(const ElementRow& row, bool reversed, uint8_t* block, bool proportionalOnly)
{
    int previousSum = 0;
    int k = 0;
    // With count = 6m + 1, k runs 0 to m - 2, leaving the last seven elements for the stop and
    // termination bar. For 25 elements, characters start at 0, 6 and 12 and the stop at 18.
    for (; 6 * k < row.count - 7; ++k) {
        int d[6];
        int S = 0;
        for (int j = 0; j < 6; ++j) {
            d[j] = 2 * widthAt(row, reversed, 6 * k + j) + (j & 1);
            S += d[j];
        }
        int s[6];
        std::copy(d, d + 6, s);
        std::sort(s, s + 6);
        // Six widths summing to nine modules include at least three 1s, so a third-narrowest above
        // two modules' share of the sum cannot be a character.
        if (2 * S < 9 * s[2]) {
            fail(block, row.count, kBlockNoCharacter, k);
            return false;
        }
        if (k == 0) {
            if (!startShape(d, 6, 4, true)) {
                fail(block, row.count, kBlockAmbiguous, 0);
                return false;
            }
            for (int j = 0; j < 6; ++j)
                block[j] = static_cast<uint8_t>(j == 4 ? kFour : kNarrow);
            previousSum = S;
            continue;
        }
        // Each character's total width must stay within a factor of two of the previous one.
        if (S > 2 * previousSum || 2 * S < previousSum) {
            fail(block, row.count, kBlockNoCharacter, k);
            return false;
        }
        previousSum = S;
        int cls[6];
        moduleClasses(d, S, proportionalOnly, cls);
        for (int j = 0; j < 6; ++j)
            block[6 * k + j] = static_cast<uint8_t>(cls[j]);
        int matches = 0;
        for (int c = 0; c < kCode93Characters; ++c) {
            bool all = true;
            for (int j = 0; j < 6 && all; ++j)
                all = allows(cls[j], kCode93Widths[c][j]);
            matches += all ? 1 : 0;
        }
        if (matches != 1) {
            fail(block, row.count, matches == 0 ? kBlockNoCharacter : kBlockAmbiguous, k);
            return false;
        }
    }
    // The stop character and the termination bar.
    const int first = row.count - 7;
    int d[7];
    for (int j = 0; j < 7; ++j)
        d[j] = 2 * widthAt(row, reversed, first + j) + ((j & 1) == 0 ? 1 : 0);
    if (!startShape(d, 7, 4, false)) {
        // After the loop, k is the stop character's index.
        fail(block, row.count, kBlockNoCharacter, k);
        return false;
    }
    for (int j = 0; j < 7; ++j)
        block[first + j] = static_cast<uint8_t>(j == 4 ? kFour : kNarrow);
    return true;
}

} // namespace

bool decodeCode39(const ElementRow& row, uint8_t* block)
{
    header(block, row.count);
    // Accepts 9, 19, 29, ... elements.
    if (row.count < 9 || row.count % 10 != 9)
        return false;
    for (int direction = 0; direction < 2; ++direction) {
        const bool reversed = direction == 1;
        // Each direction rewrites the class bytes from the first character on, so a failed forward
        // read leaves nothing the reverse read depends on.
        if (code39Direction(row, reversed, block)) {
            if (reversed)
                reverseRow(row);
            return true;
        }
    }
    return false;
}

bool decodeCode93(const ElementRow& row, uint8_t* block, bool proportionalOnly)
{
    header(block, row.count);
    // Accepts 7, 13, 19, ... elements.
    if (row.count < 7 || row.count % 6 != 1)
        return false;
    for (int direction = 0; direction < 2; ++direction) {
        const bool reversed = direction == 1;
        if (code93Direction(row, reversed, block, proportionalOnly)) {
            if (reversed)
                reverseRow(row);
            return true;
        }
    }
    return false;
}

} // namespace ovscan
