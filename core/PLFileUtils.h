#pragma once

// Routines with which the programs use the work folder W and find one
// another: the in-use test, finding, naming and cleaning W's files, and
// finding and stopping the user's own processes by executable name.
//
// Only regular files owned by the user count as W's files; names starting
// with "." (a producer's temporary files) are never found.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pl {

// W without a trailing "/"; empty until the program sets it.
void SetWorkPath(const std::string& path);
const std::string& WorkPath();
// n of the stage files this program writes, and its stage (1, 2 or 3).
void SetScanNumber(int number);
int ScanNumber();
void SetStageNumber(int number);
int StageNumber();

// True when the file exists and cannot be used exclusively now: it cannot
// be opened for reading and writing, or another open file holds a lock
// (flock) on it. False when it does not exist or is free.
bool IsFileInUse(const std::string& path);

// Whether a process of the user other than skip runs an executable whose
// file name, or full path, equals name regardless of case.
bool IsProcessRunning(const std::string& name, int skip);
// Stops every such process of the user (never the caller itself); the
// result of the last stop, false when none matched.
bool KillProcesses(const std::string& name);

// W + "/" + the waiting file matching "<pattern>.dat" (a "*" pattern), the
// one with the lowest swipe number first (stage files "PL.<n>.<stage>.dat"
// by n, other names after them by name); W + "/" when nothing matches.
// Throws EPLError "Processes work path undefined" while W is unset.
std::string FindDataFile(const std::string& pattern);
// The same for "<prefix>*.dat".
std::string FindDataFileByPrefix(const std::string& prefix);
// Deletes every "*.dat" file of the user in W; single failures are ignored.
void DeleteDataFiles();

// W + "/<prefix>.<scan number>.<stage number>.dat".
std::string BuildStageFileName(const std::string& prefix);
// W + "/<prefix>_<yymmdd_hhnnss_zzz>.dat" from the local time.
std::string MakeTimestampedWorkFileName(const std::string& prefix);
// Writes a BMP file image as W/LOI_<yymmdd_hhnnss_zzz>.bmp and returns its
// path. Throws EPLError "FILE_UTILS: <reason>".
std::string SaveLineImageFile(std::span<const std::uint8_t> bmpFile);

// The pieces of text split at delimiter, at blanks and control characters,
// with double-quoted pieces kept whole ("" inside quotes is one quote).
std::vector<std::string> SplitDelimited(char delimiter, const std::string& text);

} // namespace pl
