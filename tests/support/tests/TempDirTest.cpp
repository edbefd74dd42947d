/*
 * Checks that a TempHome scope points HOME and XDG_CONFIG_HOME into a fresh folder, and that
 * leaving the scope deletes the folder and restores HOME.
 */
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(TempHome, PointsTheUserFoldersInsideAndRestoresThem)
{
    const std::string before = std::getenv("HOME") ? std::getenv("HOME") : "";
    std::filesystem::path home;
    {
        pltest::TempHome temp;
        home = temp.path();
        EXPECT_EQ(std::getenv("HOME"), home.string());
        EXPECT_EQ(std::getenv("XDG_CONFIG_HOME"), (home / ".config").string());
        // The length-3 constructor keeps the embedded zero byte, so the file helpers must write
        // and read it back exactly.
        pltest::writeFile(home / "x", std::string("a\0b", 3));
        EXPECT_EQ(pltest::readFile(home / "x"), std::string("a\0b", 3));
    }
    EXPECT_FALSE(std::filesystem::exists(home));
    EXPECT_EQ(std::getenv("HOME") ? std::getenv("HOME") : "", before);
}

} // namespace
