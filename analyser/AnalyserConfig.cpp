/*
 * Fills fixed settings structs from optional text files of key and number pieces. Each loader
 * starts from its struct's defaults. It builds a table of ConfigKey entries that point at the
 * struct's fields with an accepted range, and passes the table to ReadConfigFile. That function
 * reads the file piece by piece and lets applyPiece search each piece for every key name. A value
 * is stored only when it parses and lies in range, so a key found in several pieces keeps the last
 * accepted value.
 */
#include "AnalyserConfig.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace linesense {

namespace {

// Window tables are sized from the half window: beyond this a damaged file
// would only exhaust memory.
constexpr double kMaxHalfWindow = 1000;

// These are the six characters the C locale counts as white space, tested directly so that no
// locale setting changes what is skipped.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A number right at `text`: leading blanks and a sign allowed, then the digits
// (and for a real the fraction and exponent). Locale-independent.
template <typename T>
std::optional<T> readNumber(const char* text)
{
    const char* p = text;
    while (isBlank(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // from_chars itself accepts a leading '-', so without this check "--5" would be read as -5 and
    // negated back to 5; at most one sign is allowed.
    if (*p == '+' || *p == '-')
        return std::nullopt;
    // from_chars stops at the first character that cannot continue the number, so trailing text
    // such as a newline is ignored; only text with no digits at all is rejected.
    const char* end = p + std::strlen(p);
    T value{};
    std::from_chars_result r{};
    if constexpr (std::is_floating_point_v<T>) {
        // Only what a decimal number may start with: no "inf" or "nan".
        if (!((*p >= '0' && *p <= '9') || *p == '.'))
            return std::nullopt;
        r = std::from_chars(p, end, value, std::chars_format::general);
    } else {
        r = std::from_chars(p, end, value, 10);
    }
    if (r.ec != std::errc() || r.ptr == p)
        return std::nullopt;
    // The digits are read as a magnitude, so "-2147483648" is held as 2147483648 in int64_t before
    // the negation, where it fits.
    return negative ? -value : value;
}

void applyPiece(const char* piece, std::span<const ConfigKey> keys)
{
    for (const ConfigKey& key : keys) {
        // Matching is by substring anywhere in the piece, and only the first occurrence counts.
        // The number must follow the name directly, apart from blanks and one sign, so
        // "_LETTER_HEIGHT_ 30" sets 30.
        const char* at = std::strstr(piece, key.name);
        if (at == nullptr)
            continue;
        const char* after = at + std::strlen(key.name);
        // A key with both pointers set is treated as real.
        if (key.realValue != nullptr) {
            const auto v = readNumber<double>(after);
            if (v && std::isfinite(*v) && *v >= key.min && *v <= key.max)
                *key.realValue = *v;
        } else if (key.intValue != nullptr) {
            // Read wide so that the sign of the most negative value is no
            // overflow; values beyond 32 bits are not numbers here.
            const auto v = readNumber<int64_t>(after);
            // Comparing as double is exact for any int64 value near the int32 bounds, and passing
            // the check makes the narrowing cast below lossless.
            if (v && static_cast<double>(*v) >= key.min && static_cast<double>(*v) <= key.max)
                *key.intValue = static_cast<int32_t>(*v);
        }
    }
}

ConfigKey intKey(const char* name, int32_t& value, double min = -2147483648.0, double max = 2147483647.0)
{
    ConfigKey k{name};
    k.intValue = &value;
    k.min = min;
    k.max = max;
    return k;
}

} // namespace

bool ReadConfigFile(const char* path, std::span<const ConfigKey> keys)
{
    std::FILE* file = path == nullptr ? nullptr : std::fopen(path, "r");
    if (file == nullptr)
        return false;
    // A line longer than 253 characters arrives as several pieces, each searched on its own, so a
    // name or number split across the boundary is not found.
    char piece[254];
    while (std::fgets(piece, sizeof piece, file) != nullptr) {
        // Only a '#' in the very first column marks a comment; a '#' after blanks leaves the piece
        // searched.
        if (piece[0] == '#')
            continue;
        applyPiece(piece, keys);
    }
    std::fclose(file);
    return true;
}

// The result of ReadConfigFile is ignored, so an unreadable file returns the defaults unchanged.
JerkyConfig LoadJerkyConfig(const char* path)
{
    JerkyConfig c;
    const ConfigKey keys[] = {
        intKey("_LETTER_HEIGHT_", c.letterHeight),
        intKey("_HALF_NUMBER_CHANGES_TO_ANALIZE_", c.halfWindow, 0, kMaxHalfWindow),
        intKey("_GOOD_NUMBER_WHITES_PER_CHANGES_", c.goodWhitesPerChange),
        intKey("_GOOD_PER_BAD_COLUMN_ ", c.goodPerBadColumn),
        intKey("_BAD_PER_COLUMN_PERCENT_", c.badPerColumnPercent),
        intKey("_MAX_NUMBER_BAD_COLUMNS_ ", c.maxBadColumns),
        intKey("_RED_BAD_COLOR_THRESHOLD_1", c.redThreshold1),
        intKey("_RED_BAD_COLOR_THRESHOLD_2", c.redThreshold2),
        intKey("_GREEN_GOOD_COLOR_THRESHOLD_", c.greenThreshold),
        intKey("_MAX_NUMBER_GOOD_COLUMNS_", c.maxGoodColumns),
    };
    ReadConfigFile(path, keys);
    return c;
}

SlowConfig LoadSlowConfig(const char* path)
{
    SlowConfig c;
    const ConfigKey keys[] = {
        intKey("_UP_EDGE_", c.upEdge),
        intKey("_DOWN_EDGE_", c.downEdge),
        // Divisors of the scaling and of the colour scale.
        intKey("_LETTER_HEIGHT_", c.letterHeight, 1),
        // The window evaluation reads the slot before the middle one.
        intKey("_HALF_NUMBER_CHANGES_TO_ANALIZE_", c.halfWindow, 1, kMaxHalfWindow),
        intKey("_GOOD_NUMBER_WHITES_PER_CHANGES_", c.goodWhitesPerChange, 1),
        intKey("_GOOD_PER_BAD_COLUMN_ ", c.goodPerBadColumn),
        intKey("_BAD_PER_COLUMN_PERCENT_", c.badPerColumnPercent),
        intKey("_MAX_NUMBER_BAD_COLUMNS_ ", c.maxBadColumns),
        intKey("_RED_BAD_COLOR_THRESHOLD_1", c.redThreshold1),
        intKey("_RED_BAD_COLOR_THRESHOLD_2", c.redThreshold2),
        intKey("_GREEN_GOOD_COLOR_THRESHOLD_", c.greenThreshold),
        intKey("_MAX_NUMBER_GOOD_COLUMNS_", c.maxGoodColumns),
    };
    ReadConfigFile(path, keys);
    return c;
}

TextOutConfig LoadTextOutConfig(const char* path)
{
    TextOutConfig c;
    // intKey builds only integer keys, so the one real key is set up by hand; its bounds of ±1e300
    // accept any finite number.
    ConfigKey percent{"_BAD_RESULT_BODY_PERCENT_"};
    percent.realValue = &c.badResultBodyPercent;
    percent.min = -1e300;
    percent.max = 1e300;
    const ConfigKey keys[] = {
        intKey("_UP_EDGE_", c.upEdge),
        intKey("_DOWN_EDGE_", c.downEdge),
        percent,
        intKey("_HALF_NUMBER_CHANGES_TO_ANALIZE_", c.halfWindow, 0, kMaxHalfWindow),
        intKey("_MAX_NUMBER_BAD_COLUMNS_ ", c.maxBadColumns),
        intKey("_MIN_RATIO_BLACK_TO_WHITE_", c.minRatioBlackToWhite),
        intKey("_MIN_LENGTH_OF_BLACK_", c.minLengthOfBlack),
    };
    ReadConfigFile(path, keys);
    return c;
}

CharBandConfig LoadCharBandConfig(const char* path)
{
    CharBandConfig c;
    const ConfigKey keys[] = {
        intKey("_HALF_NUMBER_CHANGES_TO_ANALIZE_", c.halfWindow, 0, kMaxHalfWindow),
        intKey("_MAX_NUMBER_BAD_COLUMNS_ ", c.maxBadColumns),
        intKey("_MIN_RATIO_BLACK_TO_WHITE_", c.minRatioBlackToWhite),
        intKey("_MIN_LENGTH_OF_BLACK_", c.minLengthOfBlack),
    };
    ReadConfigFile(path, keys);
    return c;
}

} // namespace linesense
