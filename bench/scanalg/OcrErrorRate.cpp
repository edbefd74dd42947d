// Character error rate of tesseract (single-line mode, loi.bmp scaled by 2)
// on the whole set of generated swipes: every sentence in two fonts, speeds
// 2..5 lines per pixel, some with a varying speed or a stall, both
// directions. Prints one line per swipe and the rate over the set; exits 1
// when a swipe fails or tesseract cannot run.
#include "OcrRoundTrip.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    const bool quiet = argc > 1 && std::string(argv[1]) == "-q";
    char folder[] = "/tmp/scanalg-ocr-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    std::filesystem::create_directory(std::filesystem::path(folder) / "tmp");
    std::filesystem::current_path(folder);

    const auto set = scantest::ocrSet();
    long edits = 0;
    long characters = 0;
    int failed = 0;
    for (size_t i = 0; i < set.size(); ++i) {
        const auto& c = set[i];
        const auto out = scantest::runOcrCase(c);
        const bool ok = out.event >= 1 && out.event <= 0xFFFF && out.ran;
        if (!ok)
            ++failed;
        const int distance = ok ? out.distance : static_cast<int>(c.text.size());
        edits += distance;
        characters += static_cast<long>(c.text.size());
        if (!quiet || distance > 0)
            std::printf("%2zu %-5s %-40s event %#7x edits %2d  %s\n", i, c.rightToLeft ? "rtl" : "ltr",
                        std::filesystem::path(c.font).filename().c_str(), static_cast<unsigned>(out.event),
                        distance, out.read.c_str());
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    std::printf("swipes %zu, failed %d, characters %ld, edits %ld, character error rate %.2f %%\n", set.size(),
                failed, characters, edits, 100.0 * static_cast<double>(edits) / static_cast<double>(characters));
    return failed == 0 ? 0 : 1;
}
