// Character error rate of tesseract (single-line mode, loi.bmp scaled by 2)
// on sets of generated swipes read through the scan-line library:
//   the clean set: every sentence in two fonts, speeds 2..5 lines per pixel,
//     some with a varying speed or a stall, both directions;
//   the hand set: other sentences, +-30 % speed variation, one or two pauses
//     of 60..200 lines anywhere in the text, half of them with sensor specks;
//     then an uneven hand (2 lines per pixel swinging +-50 % over 150..400
//     lines) with stops on ink and on paper;
//   the print set: lines cut from pages typeset by groff, pdfTeX and
//     Pango with cairo, rendered by pdftoppm, the neighbouring lines'
//     fragments in the strip, +-30 % speed variation, every third swipe
//     with a pause;
//   the sizes set: other sentences at x-heights 16..52 pixels, two fonts,
//     +-30 % speed variation;
//   the scripts set: Russian, Greek, French and German lines in a serif and
//     a sans font, each read with its own language;
//   the mono set: monospaced print in five faces at x-heights 16..40
//     pixels, rendered and cut from groff's pages, +-30 % speed variation,
//     every third swipe with a pause; then four faces swiped by the uneven
//     hand with stops, and the light faces FreeMono and Nimbus Mono PS
//     right to left;
//   the noisy set: a sensor that flips 0.3..1 % of the pixels of every line
//     (the still lines of a stop included) under a pen that stops once or
//     twice for 60..200 lines on ink and on paper; proportional and
//     monospaced faces, +-30 % speed variation.
// Prints one line per swipe (-q: only those with edits) and, per set, the
// failed swipes, the exact lines and the rate in characters, and the rate
// once the text manager has mapped the look-alikes of the line's script
// (Greek breathings and old accents, Latin twins of Greek and Cyrillic
// letters) as it does after every recognition; then the same for the swipes
// of each direction of the set. Exits 1 when a swipe fails or tesseract
// cannot run. --ltr or --rtl swipes every case of every set left to right or
// right to left ("Scan From Left" off, the pen turned round). --reseed N
// (N > 0) gives every case other random draws (speed jitter and swing,
// specks and flips, places and lengths of its pauses) with its text, font,
// size, speed and direction kept, to read copies no change was tuned on; 0
// is the fixed sets. -j N reads the cases in N worker processes (default:
// one per core), each in a folder of its own since the library keeps its
// state in module globals and writes ./tmp; the output is the same for
// every N. Usage: scanalg_ocr_error_rate [-q] [--ltr|--rtl] [--reseed N]
// [-j N] [clean|hand|print|sizes|scripts|mono|noisy ...] (default every
// set, each in the directions of its cases).
#include "OcrRoundTrip.h"

#include "EditDistance.h"
#include "LookAlikes.h"
#include "PLConsts.h"
#include "unicode/Unicode.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct SetResult {
    size_t swipes = 0;
    int failed = 0;
    long characters = 0;
    long edits = 0;
    int exact = 0;
    long mappedEdits = 0; // after the text manager's look-alike mapping
};

// A set's figures over all its swipes and over those of each direction.
struct SetFigures {
    SetResult all;
    SetResult leftToRight;
    SetResult rightToLeft;
};

struct NamedSet {
    std::string name;
    std::vector<scantest::OcrCase> cases;
};

// The row of the product's language table that recognises with the
// tesseract language, -1 for none.
int languageRow(const std::string& tesseractLanguage)
{
    static const std::pair<const char*, const char*> names[] = {
        {"rus", "Russian"}, {"ell", "Greek"}, {"ukr", "Ukrainian"}};
    for (const auto& [code, name] : names) {
        if (tesseractLanguage != code)
            continue;
        for (size_t row = 0; row < pl::TLanguageDefinition.size(); ++row)
            if (pl::TLanguageDefinition[row].DisplayName == name)
                return static_cast<int>(row);
    }
    return -1;
}

// The edits left once the recognised line has been through MapLookAlikes.
int mappedDistance(const scantest::OcrCase& c, const std::string& read)
{
    std::string mapped = read;
    if (const int row = languageRow(c.language); row >= 0) {
        std::u16string wide = pl::platform::Utf8ToUtf16(read);
        pl::MapLookAlikes(wide, row);
        mapped = pl::platform::Utf16ToUtf8(wide);
    }
    return static_cast<int>(pltest::EditDistance(scantest::codePoints(mapped), scantest::codePoints(c.text)));
}

// Counts swipe `i` of the set `name` into its figures and prints its line.
void count(const char* name, size_t i, const scantest::OcrCase& c, const scantest::OcrOutcome& out,
    bool quiet, SetFigures& figures)
{
    const bool ok = out.event >= 1 && out.event <= 0xFFFF && out.ran;
    const long characters = static_cast<long>(scantest::codePoints(c.text).size());
    const int distance = ok ? out.distance : static_cast<int>(characters);
    const int mapped = ok ? mappedDistance(c, out.read) : distance;
    for (SetResult* r :
        { &figures.all, c.rightToLeft ? &figures.rightToLeft : &figures.leftToRight }) {
        ++r->swipes;
        r->failed += ok ? 0 : 1;
        r->edits += distance;
        r->mappedEdits += mapped;
        r->exact += distance == 0 ? 1 : 0;
        r->characters += characters;
    }
    if (!quiet || distance > 0)
        std::printf("%-5s %2zu %-3s %-24s event %#7x edits %2d  %s\n", name, i,
            c.rightToLeft ? "rtl" : "ltr", std::filesystem::path(c.font).filename().c_str(),
            static_cast<unsigned>(out.event), distance, out.read.c_str());
}

// A set's figures; `direction` ("ltr", "rtl") for those of its swipes of one
// direction, empty for all.
void print(const std::string& name, const char* direction, const SetResult& r)
{
    std::printf("%-5s%s%s swipes %zu, failed %d, exact %d, characters %ld, edits %ld, character "
                "error rate %.2f %%"
                " (look-alikes mapped: %.2f %%)\n",
        name.c_str(), *direction ? " " : "", direction, r.swipes, r.failed, r.exact, r.characters,
        r.edits, 100.0 * static_cast<double>(r.edits) / static_cast<double>(r.characters),
        100.0 * static_cast<double>(r.mappedEdits) / static_cast<double>(r.characters));
}

// The cases of a set, every one turned to the direction asked for, if any.
std::vector<scantest::OcrCase> inDirection(std::vector<scantest::OcrCase> set, int direction)
{
    if (direction != 0)
        for (scantest::OcrCase& c : set)
            c.rightToLeft = direction < 0;
    return set;
}

// An outcome as a worker sends it to the bench: a fixed head, then what
// tesseract read.
struct OutcomeHead {
    uint64_t index = 0;
    int32_t event = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t distance = 0;
    int32_t ran = 0;
    uint32_t readSize = 0;
};

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A worker: in a folder of its own (the library writes ./tmp/loi.bmp and
// keeps module-global state), it reads the next case nobody has taken until
// none is left, and sends each outcome down `fd`.
[[noreturn]] void work(const std::filesystem::path& folder,
    const std::vector<const scantest::OcrCase*>& cases, std::atomic<size_t>& next, int fd)
{
    try {
        std::filesystem::create_directories(folder / "tmp");
        std::filesystem::current_path(folder);
        for (size_t i = next++; i < cases.size(); i = next++) {
            const scantest::OcrOutcome out = scantest::runOcrCase(*cases[i]);
            OutcomeHead head;
            head.index = i;
            head.event = out.event;
            head.width = out.width;
            head.height = out.height;
            head.distance = out.distance;
            head.ran = out.ran ? 1 : 0;
            head.readSize = static_cast<uint32_t>(out.read.size());
            std::string record(reinterpret_cast<const char*>(&head), sizeof head);
            record += out.read;
            if (!writeAll(fd, record.data(), record.size()))
                ::_exit(1);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "worker: %s\n", e.what());
        std::fflush(stderr);
        ::_exit(1);
    }
    ::_exit(0);
}

// Reads every case, in `jobs` worker processes below `folder` when more than
// one, and hands each outcome to `done` in the order of the cases, so that
// what is printed does not depend on `jobs`. A case whose worker died
// unread is handed on as a failed swipe (event 0). Returns false when a
// worker could not be started or did not end well.
bool readCases(const std::vector<const scantest::OcrCase*>& cases, size_t jobs,
    const std::filesystem::path& folder,
    const std::function<void(size_t, const scantest::OcrOutcome&)>& done)
{
    jobs = std::min(jobs, cases.size());
    if (jobs <= 1) {
        for (size_t i = 0; i < cases.size(); ++i)
            done(i, scantest::runOcrCase(*cases[i]));
        return true;
    }

    static_assert(
        std::atomic<size_t>::is_always_lock_free, "the workers share the counter through memory");
    void* shared = ::mmap(nullptr, sizeof(std::atomic<size_t>), PROT_READ | PROT_WRITE,
        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        std::perror("mmap");
        return false;
    }
    auto* next = new (shared) std::atomic<size_t>(0);

    struct Worker {
        pid_t pid = -1;
        int fd = -1;
        std::string pending; // bytes of a record not yet whole
    };
    std::vector<Worker> workers;
    bool ok = true;
    std::fflush(stdout);
    std::fflush(stderr);
    for (size_t w = 0; w < jobs; ++w) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            std::perror("pipe");
            ok = false;
            break;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            for (const Worker& other : workers)
                ::close(other.fd);
            work(folder / ("worker-" + std::to_string(w)), cases, *next, fds[1]);
        }
        ::close(fds[1]);
        if (pid < 0) {
            std::perror("fork");
            ::close(fds[0]);
            ok = false;
            break;
        }
        workers.push_back({ pid, fds[0], {} });
    }

    std::vector<std::optional<scantest::OcrOutcome>> outcomes(cases.size());
    size_t handedOn = 0;
    size_t open = workers.size();
    while (open > 0) {
        std::vector<pollfd> polled;
        for (const Worker& w : workers)
            polled.push_back({ w.fd, POLLIN, 0 });
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("poll");
            ok = false;
            break;
        }
        for (size_t k = 0; k < workers.size(); ++k) {
            Worker& w = workers[k];
            if (w.fd < 0 || polled[k].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t n = ::read(w.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ::close(w.fd);
                w.fd = -1;
                --open;
                continue;
            }
            w.pending.append(buffer, static_cast<size_t>(n));
            while (w.pending.size() >= sizeof(OutcomeHead)) {
                OutcomeHead head;
                std::memcpy(&head, w.pending.data(), sizeof head);
                if (w.pending.size() < sizeof head + head.readSize)
                    break;
                scantest::OcrOutcome out;
                out.event = head.event;
                out.width = head.width;
                out.height = head.height;
                out.distance = head.distance;
                out.ran = head.ran != 0;
                out.read = w.pending.substr(sizeof head, head.readSize);
                w.pending.erase(0, sizeof head + head.readSize);
                if (head.index < outcomes.size())
                    outcomes[head.index] = std::move(out);
            }
        }
        for (; handedOn < cases.size() && outcomes[handedOn]; ++handedOn)
            done(handedOn, *outcomes[handedOn]);
    }
    for (const Worker& w : workers) {
        if (w.fd >= 0)
            ::close(w.fd);
        int status = 0;
        while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) { }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ok = false;
            if (WIFSIGNALED(status))
                std::fprintf(stderr, "a worker was killed by signal %d\n", WTERMSIG(status));
            else
                std::fprintf(stderr, "a worker ended with status %d\n", WEXITSTATUS(status));
        }
    }
    ::munmap(shared, sizeof(std::atomic<size_t>));
    for (; handedOn < cases.size(); ++handedOn) {
        if (!outcomes[handedOn])
            std::fprintf(stderr, "case %zu: no outcome, its worker ended first\n", handedOn);
        done(handedOn, outcomes[handedOn].value_or(scantest::OcrOutcome {}));
    }
    return ok;
}

// A count of 0..maximum written in decimal digits only.
std::optional<unsigned long long> countOf(const std::string& text, unsigned long long maximum)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value > maximum)
        return std::nullopt;
    return value;
}

} // namespace

int main(int argc, char** argv)
{
    const char* const sets[] = { "clean", "hand", "print", "sizes", "scripts", "mono", "noisy" };
    auto usage = [&] {
        std::fprintf(stderr,
            "usage: %s [-q] [--ltr|--rtl] [--reseed N] [-j N] "
            "[clean|hand|print|sizes|scripts|mono|noisy ...]\n"
            "  --reseed N  other random draws for every case, N >= 0 (0: the fixed sets)\n"
            "  -j N        read the cases in N worker processes, 1..1024 (default: one per core)\n",
            argv[0]);
        return 2;
    };
    bool quiet = false;
    std::vector<std::string> chosen;
    int direction = 0; // 1 every swipe left to right, -1 right to left
    uint64_t reseed = 0;
    size_t jobs = std::max(1u, std::thread::hardware_concurrency());
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-q") {
            quiet = true;
        } else if (arg == "--ltr" || arg == "--rtl") {
            direction = arg == "--ltr" ? 1 : -1;
        } else if (arg == "--reseed" || arg == "-j") {
            const std::optional<unsigned long long> value
                = i + 1 < argc ? countOf(argv[++i], arg == "-j" ? 1024 : UINT64_MAX) : std::nullopt;
            if (!value || (arg == "-j" && *value == 0))
                return usage();
            if (arg == "-j")
                jobs = static_cast<size_t>(*value);
            else
                reseed = *value;
        } else if (std::find(std::begin(sets), std::end(sets), arg) != std::end(sets)) {
            chosen.push_back(arg);
        } else {
            return usage();
        }
    }
    if (chosen.empty())
        chosen.assign(std::begin(sets), std::end(sets));
    char folder[] = "/tmp/scanalg-ocr-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    std::filesystem::create_directory(std::filesystem::path(folder) / "tmp");
    std::filesystem::current_path(folder);

    // Every set is made first, so that the workers share one queue of cases.
    std::vector<NamedSet> named;
    bool ok = true;
    for (const std::string& name : chosen) {
        std::vector<scantest::OcrCase> set;
        if (name == "clean") {
            set = scantest::ocrSet(reseed);
        } else if (name == "hand") {
            set = scantest::handSet(reseed);
        } else if (name == "print" || name == "mono") {
            const auto pages = std::filesystem::path(folder) / ("pages-" + name);
            std::filesystem::create_directory(pages);
            set = name == "print" ? scantest::printSet(pages, reseed)
                                  : scantest::monoSet(pages, reseed);
            if (set.empty()) {
                std::fprintf(stderr, "%s: groff, pdftex, pango-view, pdftoppm or pdftotext could not make the pages\n",
                             name.c_str());
                ok = false;
                continue;
            }
        } else if (name == "sizes") {
            set = scantest::sizeSet(reseed);
        } else if (name == "scripts") {
            set = scantest::scriptSet(reseed);
        } else {
            set = scantest::noisySet(reseed);
        }
        named.push_back({ name, inDirection(std::move(set), direction) });
    }

    std::vector<const scantest::OcrCase*> cases;
    std::vector<std::pair<size_t, size_t>> whose; // set and index in it of every case
    for (size_t s = 0; s < named.size(); ++s) {
        for (size_t i = 0; i < named[s].cases.size(); ++i) {
            cases.push_back(&named[s].cases[i]);
            whose.emplace_back(s, i);
        }
    }
    std::vector<SetFigures> figures(named.size());
    ok = readCases(cases, jobs, folder, [&](size_t n, const scantest::OcrOutcome& out) {
        const auto [s, i] = whose[n];
        count(named[s].name.c_str(), i, *cases[n], out, quiet, figures[s]);
    }) && ok;

    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    for (size_t s = 0; s < named.size(); ++s) {
        print(named[s].name, "", figures[s].all);
        ok = ok && figures[s].all.failed == 0;
    }
    for (size_t s = 0; s < named.size(); ++s) {
        if (figures[s].leftToRight.swipes > 0)
            print(named[s].name, "ltr", figures[s].leftToRight);
        if (figures[s].rightToLeft.swipes > 0)
            print(named[s].name, "rtl", figures[s].rightToLeft);
    }
    return ok ? 0 : 1;
}
