// The plug-in carries the committed CMYK profile byte for byte.
#include "BuiltinCmykProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

// The committed file is read from the path the build passes as PL_CMYK_PROFILE_FILE.
TEST(BuiltinCmykProfile, IsTheCommittedFileByteForByte)
{
    // Binary mode keeps every byte as stored, with no newline translation.
    std::ifstream file(PL_CMYK_PROFILE_FILE, std::ios::binary);
    const std::vector<char> committed { std::istreambuf_iterator<char>(file),
        std::istreambuf_iterator<char>() };
    const auto embedded = PdfIntake::GetBuiltinCmykProfile();
    // An unreadable file gives an empty vector, so this stops the test before two empty sequences
    // could compare equal.
    ASSERT_GT(committed.size(), 0u);
    ASSERT_EQ(embedded.size(), committed.size());
    // Both sides are compared as unsigned bytes, since char may be signed and bytes above 0x7F
    // would otherwise differ.
    EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), committed.begin(),
        [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
}
