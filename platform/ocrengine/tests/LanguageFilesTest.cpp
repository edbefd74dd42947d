/*
 * Tests the three services the engine needs before the recogniser runs. SelectLanguages turns a
 * comma-separated list of names into plus-joined data-file codes, where case and surrounding
 * spaces don't matter and duplicates collapse, and Digits alone also sets a whitelist.
 * CheckDataFile sorts a file into good, missing or damaged by reading its table of part offsets.
 * DataFolder follows TESSDATA_PREFIX.
 */
#include "LanguageFiles.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace lxengine;

TEST(EngineLanguages, ListsBecomeDataFileCodes)
{
    struct Case {
        const char* list;
        const char* codes;
        bool digitsOnly;
    };
    // Digits alone reads with the English data and sets a whitelist; beside another language it
    // adds nothing and sets no whitelist.
    const Case cases[] = {
        {"English", "eng", false},
        {"German,English", "deu+eng", false},
        {"french , RUSSIAN", "fra+rus", false},
        {"Digits", "eng", true},
        {"English,Digits", "eng", false},
        {"English,English", "eng", false},
        {"Ukrainian,Greek,Turkish", "ukr+ell+tur", false},
    };
    for (const auto& c : cases) {
        LanguageSelection selection;
        std::string bad;
        ASSERT_TRUE(SelectLanguages(c.list, selection, bad)) << c.list;
        EXPECT_EQ(selection.Codes, c.codes) << c.list;
        EXPECT_EQ(!selection.Whitelist.empty(), c.digitsOnly) << c.list;
    }
}

TEST(EngineLanguages, AnUnknownOrEmptyNameIsReported)
{
    for (const auto& [list, name] : std::vector<std::pair<std::string, std::string>>{
             {"Klingon", "Klingon"}, {"English,", ""}, {"", ""}, {"German, Elvish", "Elvish"}}) {
        LanguageSelection selection;
        std::string bad = "unset";
        EXPECT_FALSE(SelectLanguages(list, selection, bad)) << list;
        EXPECT_EQ(bad, name) << list;
    }
}

// A data file with `count` parts at the given offsets, padded to `size`.
std::string DataFileBytes(std::uint32_t count, const std::vector<std::int64_t>& offsets, std::size_t size)
{
    // Writes the count low byte first, then count offsets of eight bytes each, with any not given
    // written as -1, and pads with 'x' up to size. For example, a count of 24 with size 0 gives
    // 196 bytes.
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((count >> (8 * i)) & 0xFF);
    for (std::uint32_t p = 0; p < count; ++p) {
        const auto value = static_cast<std::uint64_t>(p < offsets.size() ? offsets[p] : -1);
        for (int i = 0; i < 8; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    if (bytes.size() < size)
        bytes.resize(size, 'x');
    return bytes;
}

// Places the first offset at part 17 and the second at part 18, with every other part absent.
std::vector<std::int64_t> ModelAt(std::int64_t offset, std::int64_t next = -1)
{
    std::vector<std::int64_t> offsets(24, -1);
    offsets[17] = offset;
    offsets[18] = next;
    return offsets;
}

TEST(EngineLanguages, DataFilesAreCheckedBeforeTheRecogniserReadsThem)
{
    pltest::TempDir dir;
    // 4 + 8 * 24 = 196, the first byte after the offset table.
    const std::int64_t table = 4 + 8 * 24;
    struct Case {
        const char* name;
        std::string bytes;
        DataFileState expected;
    };
    // A damaged file is one that fails any of these: parts present, part 17 at or past the table
    // end, part 18 after it, and the file long enough to hold part 17 with at least one byte.
    // Truncated, for example, puts part 18 at 296 in a file that ends at 246.
    const Case cases[] = {
        {"sound", DataFileBytes(24, ModelAt(table, table + 100), table + 200), DataFileState::Good},
        {"empty", "", DataFileState::Damaged},
        {"count only", DataFileBytes(24, {}, 0).substr(0, 4), DataFileState::Damaged},
        {"no parts", DataFileBytes(0, {}, 64), DataFileState::Damaged},
        {"byte-swapped count", std::string("\0\0\0\x18", 4) + std::string(400, 'x'), DataFileState::Damaged},
        {"no line model", DataFileBytes(24, ModelAt(-1), table + 10), DataFileState::Damaged},
        {"truncated", DataFileBytes(24, ModelAt(table, table + 100), table + 50), DataFileState::Damaged},
        {"model inside the table", DataFileBytes(24, ModelAt(8, table + 100), table + 200), DataFileState::Damaged},
        {"parts out of order", DataFileBytes(24, ModelAt(table + 100, table + 50), table + 200), DataFileState::Damaged},
        {"empty model at the end", DataFileBytes(24, ModelAt(table), table), DataFileState::Damaged},
    };
    for (const auto& c : cases) {
        const auto file = dir / (std::string(c.name) + ".traineddata");
        pltest::writeFile(file, c.bytes);
        EXPECT_EQ(CheckDataFile(file.string()), c.expected) << c.name;
    }
    EXPECT_EQ(CheckDataFile((dir / "absent.traineddata").string()), DataFileState::Missing);
    // A folder in place of a file counts as damaged, not missing.
    EXPECT_EQ(CheckDataFile(dir.path().string()), DataFileState::Damaged);
}

TEST(EngineLanguages, TheDataFolderFollowsTheEnvironment)
{
    pltest::ScopedEnv env;
    env.set("TESSDATA_PREFIX", "/some/where");
    EXPECT_EQ(DataFolder(), "/some/where");
    EXPECT_EQ(DataFile(DataFolder(), "deu"), "/some/where/deu.traineddata");
    env.unset("TESSDATA_PREFIX");
    // Without the variable the default folder is used, and it must hold a sound English pack.
    EXPECT_EQ(CheckDataFile(DataFile(DataFolder(), "eng")), DataFileState::Good);
}

} // namespace
