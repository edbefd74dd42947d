// Bitmap files of the fixture documents' pages, rendered through the module's
// client over the test bridge (forwarding to the real one), against
// pdftoppm's images of the same pages.
#include "FakePage.h"
#include "IPDFDocument.h"
#include "IPDFImageFileCreator.h"
#include "IPDFPage.h"
#include "ObjectTestSupport.h"
#include "PDFImageFile.h"
#include "PdfIntakeImpl.h"

#include "LxHost.h"
#include "TempDir.h"

#include "lxobj/MemoryManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using LxObj::CPtr;
using namespace PdfIntake;

struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    // Rows top first, channels in R, G, B order, no padding.
    std::vector<std::uint8_t> pixels;
    int at(int x, int y, int channel) const
    {
        return pixels[(static_cast<std::size_t>(y) * width + x) * channels + channel];
    }
};

std::uint32_t le(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16
        | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

Image fromBitmap(const std::vector<std::uint8_t>& file)
{
    Image image;
    const std::uint32_t offset = le(file, 10);
    image.width = static_cast<int>(le(file, 18));
    image.height = -static_cast<std::int32_t>(le(file, 22));
    image.channels = file[28] == 8 ? 1 : 3;
    const std::size_t rowBytes = (static_cast<std::size_t>(image.width) * image.channels + 3) / 4 * 4;
    EXPECT_EQ(file.size(), offset + rowBytes * image.height);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = file.data() + offset + rowBytes * y;
        for (int x = 0; x < image.width; ++x)
            for (int c = image.channels - 1; c >= 0; --c)  // B, G, R to R, G, B
                image.pixels.push_back(row[x * image.channels + c]);
    }
    return image;
}

// A binary PGM or PPM file as pdftoppm writes it.
Image fromNetpbm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    Image image;
    in >> magic >> image.width >> image.height >> maxValue;
    in.get();
    image.channels = magic == "P5" ? 1 : 3;
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * image.channels);
    in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    EXPECT_TRUE(in && maxValue == 255) << path;
    return image;
}

// The largest difference, in parts of full scale, between the means of the
// two images over blocks of 16 x 16 pixels of their common area.
double largestBlockDifference(const Image& ours, const Image& theirs)
{
    const int width = std::min(ours.width, theirs.width);
    const int height = std::min(ours.height, theirs.height);
    double largest = 0;
    for (int by = 0; by + 16 <= height; by += 16)
        for (int bx = 0; bx + 16 <= width; bx += 16)
            for (int c = 0; c < ours.channels; ++c) {
                long sum = 0;
                for (int y = by; y < by + 16; ++y)
                    for (int x = bx; x < bx + 16; ++x)
                        sum += ours.at(x, y, c) - theirs.at(x, y, c);
                largest = std::max(largest, std::abs(sum / 256.0) / 255.0);
            }
    return largest;
}

class RasterPagesTest : public pltest::ModuleClientTest {
protected:
    CPtr<IPDFDocument> open(const char* name)
    {
        return m_service->Open(LxObj::FromFileSystemPath(pltest::FixturePath(name)), nullptr);
    }
    int drawCalls() const
    {
        std::istringstream lines(m_bridge.log());
        std::string line;
        int count = 0;
        while (std::getline(lines, line))
            count += line == "DrawPageToBuffer";
        return count;
    }

    CPtr<IPdfIntake> m_service{new CPdfIntakeImpl};
    pltest::TempDir m_dir;
};

TEST_F(RasterPagesTest, EveryPageLooksAsPdftoppmDrawsIt)
{
    // Not the tagged documents: their text annotation has no appearance of
    // its own, so each renderer draws an icon of its own choosing.
    const char* documents[] = {"one-page.pdf", "three-pages.pdf", "cos.pdf", "streams.pdf",
        "names.pdf", "functions.pdf", "colors.pdf", "fonts.pdf", "manpage-groff.pdf", "manpage-ps2pdf11.pdf",
        "cairo.pdf", "photos.pdf", "blend.pdf", "page-boxes.pdf", "info.pdf"};
    for (const char* name : documents) {
        const CPtr<IPDFDocument> document = open(name);
        for (int index = 0; index < document->GetPageCount(); ++index) {
            const CPtr<IPDFPage> page = document->GetPage(index);
            for (const int kind : {0, 1}) {
                SCOPED_TRACE(std::string(name) + " page " + std::to_string(index + 1) + (kind ? " colour" : " grey"));
                const CPtr<IPDFImageFileCreator> creator = page->CreateImageFileCreator(LxObj::rational(100), kind);
                const auto file = creator->CreateFile();
                const Image ours = fromBitmap(pdftest::ReadWhole(*file, 1 << 20));
                const std::string prefix = (m_dir / "page").string();
                const std::string command = "pdftoppm -r 100 -cropbox -singlefile " + std::string(kind == 0 ? "-gray " : "")
                    + "-f " + std::to_string(index + 1) + " -l " + std::to_string(index + 1) + " '"
                    + pltest::FixturePath(name) + "' '" + prefix + "'";
                ASSERT_EQ(std::system(command.c_str()), 0) << command;
                const Image theirs = fromNetpbm(prefix + (kind == 0 ? ".pgm" : ".ppm"));
                EXPECT_LE(std::abs(ours.width - theirs.width), 1);
                EXPECT_LE(std::abs(ours.height - theirs.height), 1);
                EXPECT_EQ(creator->GetImageSize(), (LxObj::CSize{ours.width, ours.height}));
                EXPECT_LE(largestBlockDifference(ours, theirs), 0.12);
            }
        }
    }
}

TEST_F(RasterPagesTest, EveryReadSizeRendersEachBandOnce)
{
    // 64 MiB of memory: a budget of 16 MiB. A letter page at 450 dpi in grey
    // (3828 bytes x 4950 rows, 18.9 MB) takes two bands of 2475 rows.
    const pdftest::ScopedPhysicalMemory memory(64 << 20);
    const CPtr<IPDFDocument> document = open("one-page.pdf");
    const CPtr<IPDFPage> page = document->GetPage(0);
    const CPtr<IPDFImageFileCreator> creator = page->CreateImageFileCreator(LxObj::rational(450), 0);
    ASSERT_EQ(creator->GetImageSize(), (LxObj::CSize{3825, 4950}));
    const int band = 2475 * 3828;
    std::vector<std::uint8_t> expected;
    for (const int chunk : {1 << 30, 7, band - 1, band, 3 * band + 5, 1}) {
        SCOPED_TRACE(chunk);
        // A file of a creator of its own, so that nothing is cached at the start.
        const CPtr<IPDFImageFileCreator> fresh = page->CreateImageFileCreator(LxObj::rational(450), 0);
        ASSERT_EQ(dynamic_cast<CPDFImageFileCreatorImpl&>(*fresh).GetBandHeight(), 2475);
        const auto file = fresh->CreateFile();
        m_bridge.reset();
        const std::vector<std::uint8_t> bytes = pdftest::ReadWhole(*file, std::min(chunk, 1 << 24));
        if (expected.empty())
            expected = bytes;
        EXPECT_EQ(bytes.size(), 1078u + 3828u * 4950u);
        EXPECT_TRUE(bytes == expected);
        // Each band: one size question and one drawing.
        EXPECT_EQ(drawCalls(), 2 * 2);
    }
    // The page is not blank: the text is in the first band.
    EXPECT_NE(std::count(expected.begin() + 1078, expected.begin() + 1078 + band, 0xFF), band);
}

} // namespace
