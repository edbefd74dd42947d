/*
 * Serves a folder as one pen: the backend owns a single Pen, devices() lists it with vendor "1BCC"
 * only while the folder holds "plugged", and every port open() hands out shares that same Pen, so
 * all handles read one queue of swipes. A port's read goes to Pen::read, which empties the inotify
 * watch, checks "plugged", opens the lowest-named readable *.swipe when none is open, and passes
 * on up to 640 bytes per call. At end of file it closes the swipe and renames it *.swipe.done.
 * Timeouts and line settings are ignored and a read never waits; waitDescriptor lets a caller poll
 * for folder changes instead.
 */
#include "usbxpress/VirtualPenBackend.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace pl::usbxpress {

namespace fs = std::filesystem;

namespace {

// Reported in upper case whatever case the product file uses.
constexpr const char* kVendor = "1BCC";
// Used when the product file cannot be opened, is empty, cannot be read or holds only whitespace.
constexpr const char* kDefaultProduct = "0014";
constexpr std::string_view kSwipeSuffix = ".swipe";

// Strips spaces, tabs, CR and LF from both ends, e.g. " 0012\n" becomes "0012"; text of whitespace
// alone becomes empty.
std::string trimmed(std::string text)
{
    const auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(static_cast<unsigned char>(text.back())))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && space(static_cast<unsigned char>(text[start])))
        ++start;
    // When every character was whitespace, start equals size and substr gives an empty string.
    return text.substr(start);
}

} // namespace

class VirtualPenBackend::Pen {
public:
    explicit Pen(fs::path folder) : folder_(std::move(folder)) {}
    // An open swipe is closed without renaming, so a swipe cut off by destruction stays *.swipe
    // and is delivered again from its first byte by a later Pen.
    ~Pen()
    {
        closeSwipe();
        if (watch_ >= 0)
            ::close(watch_);
    }

    // An inotify descriptor on the folder, made on first use: readable once
    // anything in the folder changed since the last read.
    int waitDescriptor()
    {
        // A failed inotify_init1 or inotify_add_watch leaves watch_ at -1, so each later call
        // tries again and the port reports -1 meanwhile.
        if (watch_ < 0) {
            watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (watch_ >= 0
                && ::inotify_add_watch(watch_, folder_.c_str(),
                                       IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE
                                           | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF)
                    < 0) {
                ::close(watch_);
                watch_ = -1;
            }
        }
        return watch_;
    }

    // The error_code overload makes a folder that cannot be inspected count as unplugged instead
    // of throwing.
    bool plugged() const
    {
        std::error_code ec;
        return fs::exists(folder_ / "plugged", ec);
    }

    // Takes one read of at most 64 bytes, so longer content is cut to its first 64 bytes before
    // trimming.
    std::string product() const
    {
        const int fd = ::open((folder_ / "product").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return kDefaultProduct;
        char text[64];
        const ssize_t n = ::read(fd, text, sizeof text);
        ::close(fd);
        const std::string value = n > 0 ? trimmed(std::string(text, static_cast<std::size_t>(n))) : std::string();
        return value.empty() ? kDefaultProduct : value;
    }

    const fs::path& folder() const { return folder_; }

    SI_STATUS read(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got)
    {
        // Zeroed first so that every failure path reports no bytes.
        got = 0;
        // Emptied before the folder is looked at, so that whatever arrives
        // after this look makes the descriptor readable again.
        drainWatch();
        if (!plugged()) {
            // Pulled out: the rest of a swipe in progress is never sent.
            finishSwipe();
            return SI_DEVICE_IO_FAILED;
        }
        // No swipe waiting is the "nothing arrived" answer of Port::read: success with 0 bytes.
        if (fd_ < 0 && !startNextSwipe())
            return SI_SUCCESS;
        // E.g. a request of 1000 reads at most 640 bytes, a request of 16 reads at most 16.
        const std::size_t wanted = std::min(size, kVirtualPenChunk);
        ssize_t n;
        do
            n = ::read(fd_, buffer, wanted);
        while (n < 0 && errno == EINTR);
        if (n > 0) {
            got = static_cast<std::uint32_t>(n);
            return SI_SUCCESS;
        }
        // The empty read that ends the swipe.
        finishSwipe();
        return n == 0 ? SI_SUCCESS : SI_READ_ERROR;
    }

private:
    void drainWatch()
    {
        if (watch_ < 0)
            return;
        // Events are discarded; the non-blocking descriptor makes the loop end once read returns
        // -1 with nothing left.
        alignas(inotify_event) char events[4096];
        while (::read(watch_, events, sizeof events) > 0) {
        }
    }

    // E.g. "b.swipe", "a.swipe", ".a.swipe", ".swipe" and "a.swipe.done" give "a.swipe" first,
    // then "b.swipe"; the hidden name, the bare suffix and the finished file are never taken.
    bool startNextSwipe()
    {
        std::vector<fs::path> swipes;
        std::error_code ec;
        // The first listing error ends the scan, keeping what was found so far.
        for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() <= kSwipeSuffix.size() || name.front() == '.'
                || !name.ends_with(kSwipeSuffix) || unreadable_.contains(name))
                continue;
            // A separate error code lets one entry whose type cannot be read be skipped without
            // ending the listing.
            std::error_code typeError;
            if (it->is_regular_file(typeError))
                swipes.push_back(it->path());
        }
        std::sort(swipes.begin(), swipes.end());
        for (const fs::path& swipe : swipes) {
            const int fd = ::open(swipe.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                fd_ = fd;
                current_ = swipe;
                return true;
            }
            // A file taken away meanwhile is simply gone; one that cannot be
            // read is passed over so that it never holds up later swipes.
            if (errno != ENOENT)
                unreadable_.insert(swipe.filename().string());
        }
        return false;
    }

    void closeSwipe()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // Does nothing without an open swipe; when the rename fails but the file is still there, its
    // name is recorded so startNextSwipe skips it.
    void finishSwipe()
    {
        if (fd_ < 0)
            return;
        closeSwipe();
        std::error_code ec;
        fs::rename(current_, fs::path(current_.string() + ".done"), ec);
        if (ec && fs::exists(current_))
            unreadable_.insert(current_.filename().string()); // never deliver it twice
        current_.clear();
    }

    fs::path folder_;
    int watch_ = -1;
    int fd_ = -1;
    fs::path current_;
    // File names, not paths, skipped for the life of this Pen; names are only ever added.
    std::set<std::string> unreadable_;
};

namespace {

// Ports share their backend's Pen, so the Pen lives on while any port does, even after the backend
// is gone.
class VirtualPort : public Port {
public:
    explicit VirtualPort(std::shared_ptr<VirtualPenBackend::Pen> pen) : pen_(std::move(pen)) {}

    SI_STATUS setBaudRate(std::uint32_t) override { return SI_SUCCESS; }
    SI_STATUS setLineControl(const LineControl&) override { return SI_SUCCESS; }
    SI_STATUS setFlowControl(const FlowControl&) override { return SI_SUCCESS; }
    // Swipes waiting in the folder have not reached the port yet: a flush
    // keeps them.
    SI_STATUS flush(bool, bool) override { return SI_SUCCESS; }

    // The timeout is ignored; the Pen never blocks.
    SI_STATUS read(std::uint8_t* buffer, std::uint32_t size, std::uint32_t, std::uint32_t& got) override
    {
        return pen_->read(buffer, size, got);
    }

    int waitDescriptor() override { return pen_->waitDescriptor(); }

private:
    std::shared_ptr<VirtualPenBackend::Pen> pen_;
};

} // namespace

VirtualPenBackend::VirtualPenBackend(fs::path folder) : pen_(std::make_shared<Pen>(std::move(folder))) {}

VirtualPenBackend::~VirtualPenBackend() = default;

std::vector<DeviceId> VirtualPenBackend::devices()
{
    if (!pen_->plugged())
        return {};
    return {DeviceId{kVendor, pen_->product(), pen_->folder().string()}};
}

// The DeviceId is not looked at: any id opens the one pen while it is plugged.
SI_STATUS VirtualPenBackend::open(const DeviceId&, std::unique_ptr<Port>& port)
{
    if (!pen_->plugged())
        return SI_DEVICE_IO_FAILED;
    port = std::make_unique<VirtualPort>(pen_);
    return SI_SUCCESS;
}

} // namespace pl::usbxpress
