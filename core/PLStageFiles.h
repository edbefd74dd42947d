#pragma once

// The files that carry one swipe from worker to worker through the work
// folder: the three stage records with their exact byte layouts, and the
// hand-over that makes sure a consumer never sees a half-written file and
// no two consumers take the same one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "unicode/Unicode.h"

namespace pl {

using Bytes = std::vector<std::uint8_t>;

// A stage file whose layout does not hold together (a length running past
// the end, a bitmap section that is no BMP).
class EStageFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Stage 1, scan manager -> processor host. The scan image is a complete BMP
// file image.
struct DataToProcessor {
    Bytes RawData;
    Bytes ScanImage;
};

// Stage 2, processor host -> text manager. LineImage is empty when the swipe
// gave no line image.
struct DataToTextServer {
    std::int32_t LineWidth = 0;
    std::int32_t ColumnScale = 0;
    std::int32_t TextLeft = 0;
    std::int32_t TextRight = 0;
    Bytes LineImage;
    Bytes RawData;
    Bytes ScanImage;
};

// Stage 3, text manager -> main program.
struct DataToApplication {
    std::u16string Text;
    Bytes LineImage;
    Bytes RawData;
    Bytes ScanImage;
};

Bytes EncodeDataToProcessor(const DataToProcessor& record);
Bytes EncodeDataToTextServer(const DataToTextServer& record);
Bytes EncodeDataToApplication(const DataToApplication& record);

// The decoders check every length against the bytes that are really there
// and throw EStageFileError rather than read past them.
DataToProcessor DecodeDataToProcessor(std::span<const std::uint8_t> file);
DataToTextServer DecodeDataToTextServer(std::span<const std::uint8_t> file);
DataToApplication DecodeDataToApplication(std::span<const std::uint8_t> file);

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

// "PL.<n>.<stage>.dat" with n and stage in decimal without leading zeros.
std::string StageFileName(int scanNumber, int stage);
// The scan number of a stage file name of the given stage; nullopt for any
// other name.
std::optional<int> ParseStageFileName(const std::string& name, int stage);

// A stage file taken from the work folder by one consumer. Until it is
// finished or set aside it waits under a name of its own that no other
// consumer looks for.
struct ClaimedStageFile {
    int scanNumber = 0;
    std::filesystem::path path;
    Bytes bytes;
};

// The hand-over rules of the work folder W.
//
// A producer writes a hidden temporary file and renames it into place, so a
// stage file is complete from the moment it has its name. A consumer claims
// the waiting file with the lowest scan number by renaming it; a rename
// either succeeds for exactly one process or fails, so two consumers never
// take the same swipe. Files not owned by the user are ignored.
inline constexpr const char* kStatusMarker = "status.dat";
inline constexpr const char* kScanningMarker = "scanning.dat";
inline constexpr const char* kErrorFile = "errors.dat";

class StageFolder {
public:
    explicit StageFolder(std::filesystem::path workFolder);

    const std::filesystem::path& path() const { return folder_; }

    // Writes the file `name` in W atomically.
    void Publish(const std::string& name, std::span<const std::uint8_t> bytes) const;

    // Claims and reads the waiting file of `stage` with the lowest scan
    // number; nullopt when none waits.
    std::optional<ClaimedStageFile> ClaimNext(int stage) const;

    // Deletes a claimed file that was read.
    void Finish(const ClaimedStageFile& file) const;

    // Keeps a claimed file that could not be read as "<name>.bad", out of
    // every consumer's way, and returns its new path.
    std::filesystem::path SetAside(const ClaimedStageFile& file) const;

    // The markers "status.dat" (the pen is connected) and "scanning.dat" (a
    // swipe is being read): empty files whose existence is the message.
    void CreateMarker(const std::string& name) const;
    // Whether the marker is gone afterwards.
    bool DeleteMarker(const std::string& name) const;
    bool MarkerExists(const std::string& name) const;

    // "errors.dat": one text without a line end; the last writer wins.
    void WriteErrorFile(const std::string& text) const;
    // The first line of "errors.dat", or nullopt when there is none.
    std::optional<std::string> ReadErrorFile() const;

    // A stage file whose claimer ended before it finished the file: its
    // swipe went no further than that stage.
    struct AbandonedClaim {
        int scanNumber = 0;
        int stage = 0;
        std::filesystem::path path; // where it was set aside
    };
    // Sets aside ("<name>.bad") every claimed stage file whose claiming
    // process no longer runs, and returns them. A claim whose swipe has
    // already reached a later stage is only removed: that swipe went on.
    std::vector<AbandonedClaim> SetAsideAbandonedClaims() const;

    // One more than the highest scan number of any stage file in W, waiting,
    // claimed or set aside (0 when there is none): a producer that starts
    // counting here never overwrites a swipe that is still on its way.
    int NextFreeScanNumber() const;

private:
    std::filesystem::path folder_;
};

// Finishes a claimed file when it goes out of scope, whichever way the work
// on it ended.
class StageFileRelease {
public:
    StageFileRelease(const StageFolder& folder, const ClaimedStageFile& file)
        : folder_(folder), file_(file)
    {
    }
    ~StageFileRelease() { folder_.Finish(file_); }
    StageFileRelease(const StageFileRelease&) = delete;
    StageFileRelease& operator=(const StageFileRelease&) = delete;

private:
    const StageFolder& folder_;
    const ClaimedStageFile& file_;
};

} // namespace pl
