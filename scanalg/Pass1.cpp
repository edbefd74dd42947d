// Stand-ins for the analysis steps not built yet.
#include "ScanContext.h"

#include <algorithm>
#include <cstring>

namespace ovscan {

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
