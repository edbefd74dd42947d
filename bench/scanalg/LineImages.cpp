// The line images of the error-rate set, without reading them: one line per
// swipe with its event, size and a 64-bit FNV-1a digest of the image bytes
// and of the raw.bmp the library wrote,
// and with --out FOLDER each image written as FOLDER/<index>.loi. Two runs
// compared with diff (or the folders with cmp) show whether a change of the
// library changed any image. --hand takes the hand set instead.
// Usage: scanalg_line_images [--hand] [--out FOLDER]
#include "OcrRoundTrip.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

uint64_t fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001B3ull;
    }
    return h;
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path out;
    bool hand = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--hand") {
            hand = true;
        } else if (arg == "--out" && i + 1 < argc) {
            out = std::filesystem::absolute(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--hand] [--out FOLDER]\n", argv[0]);
            return 2;
        }
    }
    if (!out.empty())
        std::filesystem::create_directories(out);
    char folder[] = "/tmp/scanalg-images-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    std::filesystem::create_directory(std::filesystem::path(folder) / "tmp");
    std::filesystem::current_path(folder);

    const auto set = hand ? scantest::handSet() : scantest::ocrSet();
    int failed = 0;
    std::vector<uint8_t> image;
    for (size_t i = 0; i < set.size(); ++i) {
        const auto result = scantest::scanOcrCase(set[i], &image);
        if (image.empty())
            ++failed;
        std::ifstream raw(std::filesystem::path("tmp") / "raw.bmp", std::ios::binary);
        const std::vector<uint8_t> rawBytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
        std::printf("%2zu event %#7x width %5d height %3d image %016llx raw %016llx\n", i,
                    static_cast<unsigned>(result.event), result.width, result.height,
                    static_cast<unsigned long long>(fnv1a(image)), static_cast<unsigned long long>(fnv1a(rawBytes)));
        if (!out.empty()) {
            std::ofstream f(out / (std::to_string(i) + ".loi"), std::ios::binary);
            f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        }
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    std::printf("swipes %zu, failed %d\n", set.size(), failed);
    return 0;
}
