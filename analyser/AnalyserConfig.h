// The four optional configuration files of the analysers. Each is read from
// the current directory by its bare name; a missing file leaves the defaults.
#pragma once

#include <cstdint>
#include <span>

namespace linesense {

inline constexpr const char* kJerkyConfigFile = "Jerky_new.cfg";
inline constexpr const char* kSlowConfigFile = "slowLength.cfg";
inline constexpr const char* kTextOutConfigFile = "text_is_out.cfg";
inline constexpr const char* kCharBandConfigFile = "china_compress_big.cfg";

// One key of a file: where its value goes and the values the analysis can
// use. A number outside [min, max] is not taken, like text that holds no
// number (a damaged file must not divide by zero or size a table from it).
struct ConfigKey {
    const char* name;
    int32_t* intValue = nullptr;
    double* realValue = nullptr;
    double min = -2147483648.0;
    double max = 2147483647.0;
};

// Keys marked "kept" are read like the others but nothing depends on them.
struct JerkyConfig {
    int32_t letterHeight = 25;         // kept
    int32_t halfWindow = 5;
    int32_t goodWhitesPerChange = 25;  // kept
    int32_t goodPerBadColumn = 20;     // kept
    int32_t badPerColumnPercent = 40;  // kept
    int32_t maxBadColumns = 1000;      // kept
    int32_t redThreshold1 = 800;       // kept
    int32_t redThreshold2 = 800;       // kept
    int32_t greenThreshold = 800;      // kept
    int32_t maxGoodColumns = 1000;     // kept
};

struct SlowConfig {
    int32_t upEdge = 123;  // end (exclusive) of the analysed rows
    int32_t downEdge = 5;  // first analysed row
    int32_t letterHeight = 25;
    int32_t halfWindow = 5;
    int32_t goodWhitesPerChange = 25;
    int32_t goodPerBadColumn = 20;     // kept
    int32_t badPerColumnPercent = 40;  // kept
    int32_t maxBadColumns = 1000;      // kept
    int32_t redThreshold1 = 800;
    int32_t redThreshold2 = 800;       // kept
    int32_t greenThreshold = 800;      // kept
    int32_t maxGoodColumns = 1000;     // kept
};

struct TextOutConfig {
    int32_t upEdge = 123;
    int32_t downEdge = 5;
    double badResultBodyPercent = 0.9;
    int32_t halfWindow = 2;
    int32_t maxBadColumns = 1000;     // kept
    int32_t minRatioBlackToWhite = 3; // kept
    int32_t minLengthOfBlack = 200;   // kept
};

struct CharBandConfig {
    int32_t halfWindow = 2;
    int32_t maxBadColumns = 1000;     // kept
    int32_t minRatioBlackToWhite = 3; // kept
    int32_t minLengthOfBlack = 200;   // kept
};

// Reads `path` with the shared rules: pieces of at most 253 characters, a
// piece starting with '#' skipped, every key found in a piece sets its value
// from the number right after its first occurrence. Numbers are read the same
// under every locale. Returns false when the file cannot be opened.
bool ReadConfigFile(const char* path, std::span<const ConfigKey> keys);

// Defaults, then the file if it can be read.
JerkyConfig LoadJerkyConfig(const char* path = kJerkyConfigFile);
SlowConfig LoadSlowConfig(const char* path = kSlowConfigFile);
TextOutConfig LoadTextOutConfig(const char* path = kTextOutConfigFile);
CharBandConfig LoadCharBandConfig(const char* path = kCharBandConfigFile);

} // namespace linesense
