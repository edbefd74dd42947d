// Pass 1 over the swipe, line by line.
#include "ScanContext.h"

#include <algorithm>
#include <cstring>

namespace ovscan {

void ScanContext::beginPass1()
{
    std::memset(prev_, 0, sizeof prev_);
    std::memset(cur_, 0, sizeof cur_);
    lastDataLine_ = 0;
    regionCount_ = 0;
    strokeCount_ = 0;
    trackCount_ = 0;
    H_ = 0;
    bandFound_ = false;
    bandT_ = 1000;
    bandB_ = -1000;
}

void ScanContext::pass1Line(int line)
{
    decodeLine(line);
    lineMark_[line] = 10;
    colValue_[line] = 0;
    std::memcpy(prev_, cur_, sizeof prev_);
}

void ScanContext::endOfSwipe()
{
    trackCount_ = 0;
}

void ScanContext::speedClass()
{
}

void ScanContext::pass2Start()
{
    if (trackCount_ == 0)
        status_ = 2;
}

void ScanContext::pass2Line(int)
{
}

void ScanContext::rotateImage()
{
}

} // namespace ovscan
