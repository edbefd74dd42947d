// Build tool: renders the text manager's built-in pictures and writes them
// as a C++ source file of BMP file images.
//
//   pl_make_textmanager_pictures <font file> <marker font file> <output .cpp>

#include "PLGraphics.h"
#include "swipegen/TextRender.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Black text on white, centred across, its ink starting at row `top` (or
// centred when top is -1), at the given pixel format (8 bits with the grey
// palette, or 24 bits).
std::vector<std::uint8_t> render(const std::string& font, const std::string& text, int capHeight,
                                 std::int32_t width, std::int32_t height, int top, pl::TPixelFormat format)
{
    const auto line = swipegen::detail::renderLine(font, text, capHeight);
    const auto& pic = line.picture;
    if (top < 0)
        top = (height - pic.height) / 2;
    if (pic.width > width - 8 || top + pic.height > height - 2)
        throw std::runtime_error("\"" + text + "\" does not fit its picture");
    const int left = (width - pic.width) / 2;
    const int bytes = format == pl::TPixelFormat::pf24bit ? 3 : 1;
    pl::TBitmap bitmap(width, height, format,
                       format == pl::TPixelFormat::pf8bit ? pl::CreateGrayPalette() : pl::TPalette {});
    bitmap.XPelsPerMeter = bitmap.YPelsPerMeter = 3780; // 96 dots per inch
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (std::int32_t x = 0; x < width; ++x) {
            const bool ink = pic.at(x - left, y - top);
            for (int c = 0; c < bytes; ++c)
                row[x * bytes + c] = ink ? 0 : 255;
        }
    }
    return bitmap.SaveToBytes();
}

void writeArray(std::ofstream& out, const char* name, const std::vector<std::uint8_t>& bytes)
{
    out << "const std::uint8_t " << name << "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out << (i % 24 == 0 ? "\n" : "") << static_cast<unsigned>(bytes[i]) << ',';
    out << "\n};\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <font file> <marker font file> <output .cpp>\n", argv[0]);
        return 2;
    }
    try {
        const std::string font = argv[1];
        const auto initScan = render(font, "Initial scan", 40, 563, 128, -1, pl::TPixelFormat::pf24bit);
        // The marker stands between copies of a line image, fitted to the
        // line's letters when it is used. It is drawn in a monospaced font,
        // whose wide asterisk and open at sign the engine reads as such
        // (in proportional fonts it takes the asterisk for a t or drops
        // it), as large as its 255 columns allow.
        const auto demiScan = render(argv[2], "c*A@b", 48, 255, 80, -1, pl::TPixelFormat::pf8bit);
        std::ofstream out(argv[3], std::ios::trunc);
        out << "// Made by MakePictures.cpp at build time.\n"
               "#include \"TextManagerPictures.h\"\n\n#include <iterator>\n\n"
               "namespace {\n";
        writeArray(out, "kInitScan", initScan);
        writeArray(out, "kDemiScan", demiScan);
        out << "} // namespace\n\n"
               "namespace pl {\n\n"
               "const Bytes& InitScanPicture()\n{\n"
               "    static const Bytes picture(std::begin(kInitScan), std::end(kInitScan));\n"
               "    return picture;\n}\n\n"
               "const Bytes& DemiScanPicture()\n{\n"
               "    static const Bytes picture(std::begin(kDemiScan), std::end(kDemiScan));\n"
               "    return picture;\n}\n\n"
               "} // namespace pl\n";
        if (!out.flush())
            throw std::runtime_error(std::string("cannot write ") + argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
