// The built library as a host sees it, without a device: the exported names
// and what the library answers before it is set up.

#include "Ovintrf.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Lists the dynamic symbols the built library defines; absolute symbols (type A) are skipped, and
// the rest must be exactly these eleven names.
TEST(OvintrfExports, OnlyTheLibraryFunctionsAreVisible)
{
    const std::string command = std::string("nm -D --defined-only '") + OVINTRF_LIBRARY + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    std::array<char, 512> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), pipe) != nullptr) {
        std::istringstream fields(line.data());
        std::string address, type, name;
        // nm prints address, type and name on each line.
        fields >> address >> type >> name;
        if (type != "A")
            names.insert(name);
    }
    // A non-zero status from pclose means nm itself failed, and the set would be incomplete.
    ASSERT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(names, (std::set<std::string>{"OviInit", "OviExit", "OviReadDataChunk", "OviFlush", "OviIsEmpty",
                                            "OviGetBufferSize", "OviGetBufferUsed", "OviIsDeviceConected",
                                            "OviGetPin", "OviTakeMessage", "OviGetMessageFd"}));
}

// Goes through the exported C calls without init: empty answers, a refused init with a null
// window, no message, a valid descriptor, and an exit that still returns 1.
TEST(OvintrfExports, AnswersBeforeSetUp)
{
    std::array<std::uint8_t, 8> buffer{};
    OviMessage message{};
    EXPECT_EQ(OviIsEmpty(), 1);
    EXPECT_EQ(OviGetBufferSize(), 0);
    EXPECT_EQ(OviGetBufferUsed(), 0);
    EXPECT_EQ(OviIsDeviceConected(), 0);
    EXPECT_EQ(OviReadDataChunk(buffer.data(), 8), 0);
    EXPECT_EQ(OviFlush(), 0);
    EXPECT_EQ(OviGetPin(buffer.data(), 4), 0);
    EXPECT_EQ(OviGetPin(buffer.data(), 8), 0);
    EXPECT_EQ(OviInit(nullptr), 0);
    EXPECT_EQ(OviTakeMessage(&message, 0), 0);
    EXPECT_GE(OviGetMessageFd(), 0);
    EXPECT_EQ(OviExit(), 1);
}

} // namespace
