// The post-processor's output must read at least as well as its input:
// simulated swipes of real text (upright, slanted, uneven) go through the
// scan-line library, the line image it writes is post-processed, and the
// command-line OCR program reads both; their character error rates are
// compared.
#include "OvScanAlg.h"
#include "PLPostProcessor.h"

#include "TempDir.h"
#include "swipegen/SwipeGen.h"
#include "EditDistance.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

extern char** environ;

namespace {

using pl::TImageRec;

// Standard output of the OCR program for one single-line image; empty when
// it cannot run.
std::string recognise(const std::filesystem::path& image)
{
    // out[1] becomes the child's standard output; out[0] stays here for reading.
    int out[2];
    if (pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child closes its copy of the read end, and standard error goes to /dev/null, so only the
    // recognised text reaches the pipe.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string path = image.string();
    // "--psm 7" makes tesseract treat the image as a single text line, and "stdout" sends the
    // result to standard output.
    std::vector<std::string> args = {"tesseract", path, "stdout", "--psm", "7", "-l", "eng"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // One engine thread: the test runs beside others on few cores.
    std::vector<std::string> envStrings;
    // The child gets this process's environment minus any existing OMP_THREAD_LIMIT, plus exactly
    // one entry that sets it to 1.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("OMP_THREAD_LIMIT=", 0) != 0)
            envStrings.push_back(*e);
    envStrings.push_back("OMP_THREAD_LIMIT=1");
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawnp looks the program up through PATH; a nonzero rc means no child exists, so
    // reading and waiting are skipped and the result is empty.
    const int rc = posix_spawnp(&pid, "tesseract", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write end, or read would never see end-of-file after the child
    // exits.
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while (rc == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    if (rc == 0) {
        int status = 0;
        // Reaps the child without examining its exit status, so a failed run yields whatever text
        // it printed.
        waitpid(pid, &status, 0);
    }
    // Strips the newlines, spaces and form feed that the program prints after the line.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\f'))
        text.pop_back();
    return text;
}

double errorRate(const std::string& truth, const std::string& read)
{
    // Can exceed 1 when the reading is much longer than the truth; every truth here is non-empty.
    return double(pltest::EditDistance(truth, read)) / double(truth.size());
}

// One generated swipe through the scan-line library as the scan processor
// drives it; the library leaves tmp/loi.bmp in the current directory.
bool assembleLineImage(const swipegen::SwipeOptions& options)
{
    const swipegen::Swipe swipe = swipegen::generate(options);
    // The buffer handed to the library is twice the input size, and the same size is declared as
    // its capacity.
    std::vector<std::uint8_t> lineBuffer(2 * swipe.libraryInput.size());
    xOVScanInitAlg(5, 14, 0, 0, lineBuffer.data());
    xSetLOICapacity(static_cast<std::uint32_t>(lineBuffer.size()));
    // The whole swipe goes in as one data event, and xAlgDoProc is then called until it returns
    // zero or less.
    xDataScannedEvent(swipe.libraryInput.data(), static_cast<std::int32_t>(swipe.libraryInput.size()), 0, 1);
    while (xAlgDoProc() > 0) {
    }
    std::int32_t event = 0, width = 0, height = 0;
    xGetOVEvent(&event, &width, &height);
    // Success requires an event value above 0 and below 0x10000.
    return event > 0 && event < 0x10000;
}

TEST(PostProcessorReadability, OutputReadsAtLeastAsWellAsInput)
{
    // The skip checks a fixed path, while recognise finds the program through PATH.
    if (access("/usr/bin/tesseract", X_OK) != 0)
        GTEST_SKIP() << "the OCR program is not installed (scripts/install-deps)";
    struct Case {
        const char* name;
        const char* text;
        double slantDegrees;
        double linesPerPixel;
        double speedJitter;
        double noise;
    };
    const std::vector<Case> cases = {
        {"upright", "The quick brown fox jumps over the lazy dog", 0, 3, 0, 0},
        {"pen leaning forward", "Pack my box with five dozen liquor jugs", 15, 3, 0, 0},
        {"pen leaning back", "Sphinx of black quartz, judge my vow", -12, 3, 0, 0},
        {"uneven slow swipe", "How vexingly quick daft zebras jump", 0, 1.2, 0.3, 0.005},
    };
    pltest::TempDir dir;
    const auto previous = std::filesystem::current_path();
    // The library writes tmp/loi.bmp relative to the current directory, so the test moves into a
    // temporary folder and creates tmp there first.
    std::filesystem::current_path(dir.path());
    std::filesystem::create_directory("tmp");
    double inputErrors = 0;
    double outputErrors = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        swipegen::SwipeOptions options;
        options.text = c.text;
        options.slantDegrees = c.slantDegrees;
        options.linesPerPixel = c.linesPerPixel;
        options.speedJitter = c.speedJitter;
        options.noise = c.noise;
        options.charHeightPx = 30;
        ASSERT_TRUE(assembleLineImage(options));

        pl::TOVProcessor processor;
        processor.SetOutputFiles(dir / "tmp/loi-toOCR.bmp", dir / "tmp/loi-toUser.bmp");
        processor.Load(dir / "tmp/loi.bmp");
        pl::TOVParameters parameters {};
        pl::SetStageSet(parameters, pl::DefaultStageSet);
        parameters[4] = 1;
        processor.SetParameters(parameters);
        ASSERT_EQ(processor.RunStages(), 13);

        const std::string before = recognise(dir / "tmp/loi.bmp");
        const std::string after = recognise(dir / "tmp/loi-toOCR.bmp");
        std::printf("%-20s in: %s\n%-20s out: %s\n", c.name, before.c_str(), "", after.c_str());
        // Rates are summed over all cases, so the final check compares totals: one swipe may read
        // worse after post-processing if the others improve by more.
        inputErrors += errorRate(c.text, before);
        outputErrors += errorRate(c.text, after);
    }
    // The working directory is restored before the comparison.
    std::filesystem::current_path(previous);
    EXPECT_LE(outputErrors, inputErrors);
}

} // namespace
