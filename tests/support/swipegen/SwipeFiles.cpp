/*
 * Writes a generated swipe to files and reads grey strips from binary PGM pictures. writeFiles
 * puts each requested file in place through writeAtomically, with the truth written as the JSON
 * that truthJson builds. readPgmStrip parses the header by hand and returns the pixels, scaled to
 * 0..255, for a strip swipe.
 */
#include "swipegen/SwipeGen.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace swipegen {
namespace {

// Any pen other than P0012 is named "0014".
std::string penName(PenType pen) { return pen == PenType::P0012 ? "0012" : "0014"; }

// Written under a hidden name in the same folder and renamed into place, so a
// reader polling the folder sees the whole file or none of it.
void writeAtomically(const std::string& path, const void* data, std::size_t size)
{
    const std::filesystem::path target(path);
    // The process id in the hidden name keeps two processes that write the same target from
    // sharing one temporary file.
    std::filesystem::path temp = target.parent_path() / ("." + target.filename().string() + "."
                                                         + std::to_string(::getpid()) + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error("cannot create " + temp.string() + ": " + std::strerror(errno));
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        // Closing before the check lets a failure while flushing the last bytes show, so a short
        // file is never renamed into place.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            throw std::runtime_error("cannot write " + temp.string());
        }
    }
    std::error_code ec;
    // std::filesystem::rename replaces a file already at the target.
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        throw std::runtime_error("cannot rename " + temp.string() + " to " + path + ": " + ec.message());
    }
}

} // namespace

std::string truthJson(const GroundTruth& t)
{
    // ordered_json keeps insertion order, so the fields come out in the order written here.
    nlohmann::ordered_json j;
    j["text"] = t.text;
    j["font"] = t.fontPath;
    j["direction"] = t.direction == Direction::LeftToRight ? "left-to-right" : "right-to-left";
    j["pen"] = penName(t.pen);
    j["statusNibble"] = t.statusNibble;
    j["seed"] = t.seed;
    j["charHeightPx"] = t.charHeightPx;
    j["capHeightPx"] = t.capHeightPx;
    j["capHeightRows"] = t.capHeightRows;
    j["xHeightPx"] = t.xHeightPx;
    j["xHeightRows"] = t.xHeightRows;
    j["textWidthPx"] = t.textWidthPx;
    j["textHeightPx"] = t.textHeightPx;
    j["lines"] = t.lines;
    j["leadLines"] = t.leadLines;
    j["firstInkLine"] = t.firstInkLine;
    j["lastInkLine"] = t.lastInkLine;
    j["inkTopRow"] = t.inkTopRow;
    j["inkBottomRow"] = t.inkBottomRow;
    j["linesPerPixel"] = t.linesPerPixel;
    j["penX"] = t.penX;
    // A text swipe has no bar-code characters, so both bar-code fields are left out for it.
    if (!t.barcodeCharacters.empty()) {
        j["barcodeCharacters"] = t.barcodeCharacters;
        j["barcodeModules"] = t.barcodeModules;
    }
    // One field a line, each array on its own line: readable, and a long
    // swipe does not turn into tens of thousands of lines.
    std::string out = "{\n";
    bool first = true;
    for (const auto& [key, value] : j.items()) {
        if (!first)
            out += ",\n";
        first = false;
        // Each value is dumped compact, so an array of thousands of numbers stays on one line. The
        // key also goes through json, so any quotes or escapes in it are written as JSON.
        out += " " + nlohmann::json(key).dump() + ": " + value.dump();
    }
    return out + "\n}\n";
}

void writeFiles(const Swipe& swipe, const std::string& swipePath, const std::string& libraryInputPath,
                const std::string& truthPath)
{
    // An empty path skips that file. The swipe bytes are written last, so once that file appears,
    // the other requested files are already complete.
    if (!libraryInputPath.empty())
        writeAtomically(libraryInputPath, swipe.libraryInput.data(), swipe.libraryInput.size());
    if (!truthPath.empty()) {
        const std::string json = truthJson(swipe.truth);
        writeAtomically(truthPath, json.data(), json.size());
    }
    if (!swipePath.empty())
        writeAtomically(swipePath, swipe.usbBytes.data(), swipe.usbBytes.size());
}

} // namespace swipegen

namespace swipegen {

GreyStrip readPgmStrip(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    auto fail = [&path](const std::string& why) { return std::runtime_error(path + ": " + why); };
    // The header: "P5", width, height, maximum, each after white space and
    // comments, then one white-space byte before the pixels.
    auto token = [&]() {
        std::string t;
        // A '#' starts a comment only before a token's first character. A token ends at the first
        // white space after it and consumes that one byte, so after the maximum exactly one byte
        // is skipped before the pixels. Reading stops after 13 characters, which number then
        // refuses.
        for (int c = in.get(); c != EOF; c = in.get()) {
            if (c == '#' && t.empty()) {
                while (c != EOF && c != '\n')
                    c = in.get();
                continue;
            }
            if (std::isspace(c)) {
                if (!t.empty())
                    return t;
                continue;
            }
            t += static_cast<char>(c);
            if (t.size() > 12)
                break;
        }
        return t;
    };
    auto number = [&](const char* what) {
        const std::string t = token();
        // At most nine digits are accepted, so stoi cannot overflow an int.
        if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos)
            throw fail(std::string("not a binary PGM picture (bad ") + what + ")");
        return std::stoi(t);
    };
    if (token() != "P5")
        throw fail("not a binary PGM picture (P5)");
    GreyStrip strip;
    strip.width = number("width");
    const int height = number("height");
    const int maximum = number("maximum");
    if (strip.width < 1 || strip.width > 100'000)
        throw fail("width must be 1..100000");
    if (height != kSensorRows)
        throw fail("a strip must be " + std::to_string(kSensorRows) + " rows tall, not " + std::to_string(height));
    if (maximum < 1 || maximum > 255)
        throw fail("only 8-bit grey pictures are read");
    strip.grey.resize(static_cast<std::size_t>(strip.width) * kSensorRows);
    in.read(reinterpret_cast<char*>(strip.grey.data()), static_cast<std::streamsize>(strip.grey.size()));
    // gcount gives how many bytes the read delivered; fewer than width times rows means the file
    // ended early.
    if (static_cast<std::size_t>(in.gcount()) != strip.grey.size())
        throw fail("the picture is cut short");
    // Values are stretched to 0..255 and clamped, as a file may hold pixels above its maximum.
    // With maximum 15, a value of 15 becomes 255, and 20 would give 340, which is kept at 255.
    if (maximum != 255)
        for (std::uint8_t& g : strip.grey)
            g = static_cast<std::uint8_t>(std::min(255, g * 255 / maximum));
    return strip;
}

} // namespace swipegen
