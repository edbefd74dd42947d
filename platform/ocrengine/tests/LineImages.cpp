/*
 * Test helpers that write uncompressed 1-bit BMP line images and score what was read.
 * WriteLineImage renders the text with renderLine, surrounds it with a white margin, turns each
 * ink pixel into 0, passes the bytes to WriteMonoBmp and returns the ink's columns for position
 * checks. CharacterErrorRate divides the edit distance by the reference length.
 */
#include "LineImages.h"

#include "swipegen/TextRender.h"
#include "EditDistance.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace ocrtest {

namespace {

// Both helpers write low byte first, the order BMP headers use.
void Put16(std::string& out, std::uint16_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void Put32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

} // namespace

void WriteMonoBmp(const std::filesystem::path& file, int width, int height, const std::string& pixels)
{
    // Rows are padded to a multiple of 4 bytes; a width of 300 gives (331 / 32) * 4 = 40 bytes.
    const std::uint32_t stride = ((static_cast<std::uint32_t>(width) + 31) / 32) * 4;
    // A 14-byte file header, a 40-byte info header and two 4-byte palette entries.
    const std::uint32_t dataOffset = 14 + 40 + 8;
    const std::uint32_t imageSize = stride * static_cast<std::uint32_t>(height);
    std::string out;
    out += "BM";
    Put32(out, dataOffset + imageSize);
    Put32(out, 0);
    Put32(out, dataOffset);
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(width));
    // A positive height makes the rows run from the bottom up, which is why rows are written from
    // height - 1 down.
    Put32(out, static_cast<std::uint32_t>(height));
    Put16(out, 1);
    Put16(out, 1);
    Put32(out, 0);
    Put32(out, imageSize);
    Put32(out, 11811); // 300 dpi
    Put32(out, 11811);
    Put32(out, 2);
    Put32(out, 2);
    Put32(out, 0x00000000); // 0 black
    Put32(out, 0x00FFFFFF); // 1 white
    for (int y = height - 1; y >= 0; --y) {
        std::string row(stride, '\0');
        for (int x = 0; x < width; ++x) {
            if (pixels[static_cast<std::size_t>(y) * width + x] != 0)
                row[static_cast<std::size_t>(x / 8)] = static_cast<char>(row[static_cast<std::size_t>(x / 8)] | (0x80 >> (x % 8)));
        }
        out += row;
    }
    std::ofstream stream(file, std::ios::binary);
    stream.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!stream)
        throw std::runtime_error("cannot write " + file.string());
}

LineImage WriteLineImage(const std::filesystem::path& file, const std::string& utf8, int capHeight, int margin,
                         const std::string& font)
{
    const std::string fontPath = font.empty() ? "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf" : font;
    const auto rendered = swipegen::detail::renderLine(fontPath, utf8, capHeight);
    LineImage image;
    image.width = rendered.picture.width + 2 * margin;
    image.height = rendered.picture.height + 2 * margin;
    image.inkLeft = margin;
    // The last column that holds ink, not one past it.
    image.inkRight = margin + rendered.picture.width - 1;
    // Starts all white, with '\1'; each rendered ink pixel becomes '\0', black.
    std::string pixels(static_cast<std::size_t>(image.width) * image.height, '\1');
    for (int y = 0; y < rendered.picture.height; ++y)
        for (int x = 0; x < rendered.picture.width; ++x)
            if (rendered.picture.at(x, y))
                pixels[static_cast<std::size_t>(y + margin) * image.width + x + margin] = '\0';
    WriteMonoBmp(file, image.width, image.height, pixels);
    return image;
}

double CharacterErrorRate(const std::u16string& reference, const std::u16string& recognised)
{
    // An empty reference scores 0 when nothing was read and 1 otherwise, which avoids dividing by
    // zero.
    return reference.empty() ? (recognised.empty() ? 0.0 : 1.0)
                             : static_cast<double>(pltest::EditDistance(reference, recognised))
            / static_cast<double>(reference.size());
}

} // namespace ocrtest
