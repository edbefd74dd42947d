// The scan cycle: configuration, hand-over of a swipe, the cooperative
// processing loop and the event.
#include "BitOrder.h"
#include "ScanContext.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace ovscan {

ScanContext::ScanContext() = default;

int32_t ScanContext::initAlg(int32_t algFlags, int32_t options, int32_t reserved, int32_t debugFlags,
                             uint8_t* lineImage)
{
    algFlags_ = algFlags;
    options_ = options;
    reserved_ = reserved;
    debugFlags_ = debugFlags;
    lineImage_ = lineImage;
    // A capacity told for an earlier buffer says nothing about this one.
    capacity_ = 0;
    lineLen_ = (algFlags & 0x01) ? 16 : 26;
    cells_ = (algFlags & 0x01) ? 32 : 26;
    bits_ = lineLen_ * 8;
    pixelsInUse(inUse_);
    if (options & 0x04)
        polarity_ = 2;
    else
        polarity_ = (algFlags & 0x04) ? 1 : 0;
    state_ = -1;
    status_ = 0;
    warnings_ = 0;
    startLine_ = 0;
    return 1;
}

int32_t ScanContext::setCapacity(uint32_t bytes)
{
    capacity_ = bytes;
    return 1;
}

int32_t ScanContext::dataScanned(const uint8_t* data, int32_t length, int32_t forceInverted,
                                 int32_t reverseBits)
{
    if (length == -1) {
        scanning_ = true;
        return 1;
    }
    if (length == -2) {
        pending_ = -2;
        return 1;
    }
    if (length <= 0 || data == nullptr)
        return 0;

    int zeros = 0;
    int ones = 0;
    for (int32_t i = 0; i < length; ++i) {
        zeros += data[i] == 0x00;
        ones += data[i] == 0xFF;
    }
    if (ones > zeros)
        forceInverted |= 1;
    driverMode_ = (forceInverted & 1) ? 3 : 1;

    // A swipe longer than the buffer keeps its leading part; one line of
    // room stays free for the blank line the loop appends at the end.
    int32_t kept = std::min<int32_t>(length, kInputCapacity - lineLen_);
    if (reverseBits) {
        for (int32_t i = 0; i < kept; ++i)
            input_[i] = reversedBits(data[i]);
    } else {
        std::memcpy(input_, data, static_cast<size_t>(kept));
    }
    pending_ = kept;
    writeArchive();
    playbackImageWidth_ = 0;
    fromPlayback_ = false;
    pending_ = kept;
    // A new swipe always starts its cycle afresh, even without a new
    // configuration after the previous one completed.
    if (state_ != -1) {
        state_ = -1;
        startLine_ = 0;
        status_ = 0;
        warnings_ = 0;
    }
    blankAppended_ = false;
    blankLine_ = -1;
    cutLines_ = 0;
    return 1;
}

int32_t ScanContext::doProc()
{
    if (pending_ > 0) {
        for (int step = 0; step < 4; ++step) {
            if (chunkStep()) {
                collectResult();
                lastDriverMode_ = driverMode_;
                driverMode_ = 0;
                eventReady_ = true;
                pending_ = 0;
                break;
            }
        }
    } else if (pending_ == -2) {
        pending_ = 0;
        resetSeen_ = true;
    }
    playbackStep();
    return pending_;
}

bool ScanContext::chunkStep()
{
    totalLines_ = pending_ / lineLen_ - cutLines_ + (blankAppended_ ? 1 : 0);
    if (driverMode_ != 0) {
        if (polarity_ == 2)
            polarity_ = (driverMode_ == 3) ? 1 : 0;
        if (state_ == 0 && totalLines_ <= startLine_ && !blankAppended_) {
            state_ = 1;
            blankLine_ = totalLines_;
            std::memset(input_ + blankLine_ * lineLen_, 0, static_cast<size_t>(lineLen_));
            blankAppended_ = true;
            ++totalLines_;
        }
    } else if (totalLines_ <= startLine_ || (state_ <= 1 && textLinesCleaned())) {
        // Text lines wait for the whole swipe: a line's specks are judged
        // with the line after it, and pauses are cut out before pass 1.
        return false;
    }
    if (state_ == -1 && textLinesCleaned()) {
        cleanTextLines();
        totalLines_ = pending_ / lineLen_ - cutLines_ + (blankAppended_ ? 1 : 0);
    }
    endLine_ = std::min(totalLines_, startLine_ + 10);

    if (algFlags_ & 0x20) {
        if (state_ == 1) {
            status_ = 0;
            return true;
        }
        if (state_ == -1)
            state_ = 0;
        if (options_ & 0x08) {
            for (int l = startLine_; l < endLine_; ++l) {
                uint8_t* line = input_ + l * lineLen_;
                std::reverse(line, line + lineLen_);
                for (int b = 0; b < lineLen_; ++b)
                    line[b] = reversedBits(line[b]);
            }
        }
    } else if (state_ <= 1) {
        if (state_ == -1) {
            beginPass1();
            beginBarcode();
            state_ = 0;
        }
        for (int l = startLine_; l < endLine_; ++l) {
            pass1Line(l);
            if (barcodeMode() && (options_ & 0x01))
                barcodeLine();
        }
        if (state_ == 1) {
            endOfSwipe();
            state_ = 2;
            endLine_ = 0;
        }
    } else if (barcodeMode()) {
        // The barcode reader runs once, on the first pass-2 step, and
        // completes the scan: every line counts as processed.
        if (state_ == 2) {
            readBarcode();
            state_ = 3;
        }
        endLine_ = totalLines_;
    } else {
        if (state_ == 2) {
            pass2Start();
            state_ = 3;
        }
        for (int l = startLine_; l < endLine_; ++l)
            pass2Line(l);
    }
    startLine_ = endLine_;

    if (status_ != 0) {
        speedClass();
        return true;
    }
    return state_ >= 3 && startLine_ >= totalLines_;
}

void ScanContext::collectResult()
{
    imageValid_ = false;
    if (algFlags_ & 0x20) {
        eventCode_ = static_cast<int32_t>(kEventFailed);
        rawLines_ = totalLines_;
    } else {
        eventCode_ = static_cast<int32_t>((status_ == 0 ? 0u : kEventFailed) + warnings_);
        if (status_ == 0 && !(algFlags_ & 0x02)) {
            if (algFlags_ & 0x08)
                rotateImage();
            imageValid_ = true;
            eventWidth_ = width_;
            eventHeight_ = height_;
        }
        if (algFlags_ & 0x02) {
            // The element widths and the two class blocks in the bound
            // buffer; a failed read reports what it wrote, never an earlier
            // swipe's result.
            imageValid_ = status_ == 0;
            eventWidth_ = barcodeWidth_;
            eventHeight_ = barcodeHeight_;
        }
    }
    if (textLinesCleaned())
        restorePauses();
    rawLines_ = totalLines_;
    writeRawBmp();
    if ((debugFlags_ & 0x02) && !(debugFlags_ & 0x01))
        writeEventLog();
    bool loi = imageValid_ && !(debugFlags_ & 0x06) && !(algFlags_ & 0x02);
    if (loi)
        writeLoiBmp();
    else
        removeLoiBmp();
}

int32_t ScanContext::getEvent(int32_t* event, int32_t* width, int32_t* height)
{
    if (event == nullptr)
        return 0;
    if (resetSeen_) {
        *event = -2;
        resetSeen_ = false;
        eventReady_ = false;
        scanning_ = false;
        return 0;
    }
    if (!eventReady_) {
        *event = (pending_ != 0 || scanning_) ? -1 : 0;
        return 0;
    }
    bool consume = *event != 0;
    *event = eventCode_ + 1;
    if (width)
        *width = eventWidth_;
    if (height)
        *height = eventHeight_;
    if (consume) {
        eventReady_ = false;
        scanning_ = false;
    }
    return 1;
}

int32_t ScanContext::getLOI(uint8_t* destination)
{
    if (destination != nullptr && imageValid_ && lineImage_ != nullptr) {
        // The dimensions of the last result: a line image's, or a barcode
        // read's (which copies only part of the read; callers use their
        // bound buffer).
        size_t bytes = static_cast<size_t>(eventWidth_ / 8) * static_cast<size_t>(eventHeight_);
        if (bytes <= capacity_)
            std::memcpy(destination, lineImage_, bytes);
    }
    eventReady_ = false;
    return 1;
}

} // namespace ovscan
