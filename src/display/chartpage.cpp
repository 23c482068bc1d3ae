#include "display/chartpage.h"

#include "meter/numbertext.h"
#include "store/store.h"

#include <algorithm>

namespace {

// The last page starts on a hundred boundary and holds 1 to 100 samples.
void placeOnLastPage()
{
    PageLength = SampleCount % PageSize;
    if (PageLength == 0)
        PageLength = PageSize;
    PageFirst = SampleCount - PageLength + 1;
}

} // namespace

bool moveToFirstPage()
{
    if (SampleCount <= PageSize)
        return false;
    PageHeld = true;
    PageFirst = 1;
    PageLength = PageSize;
    return true;
}

bool moveToPreviousPage()
{
    if (PageFirst <= PageSize || SampleCount <= 0)
        return false;
    PageHeld = true;
    PageFirst -= PageSize;
    PageLength = PageSize;
    return true;
}

bool moveToNextPage()
{
    if (SampleCount - PageFirst + 1 <= PageSize)
        return false;
    PageHeld = true;
    PageFirst += PageSize;
    if (SampleCount - PageFirst + 1 <= PageSize) {
        // Reached the newest page: follow new samples again.
        PageLength = SampleCount - PageFirst + 1;
        PageHeld = false;
    } else {
        PageLength = PageSize;
    }
    return true;
}

bool moveToLastPage()
{
    if (SampleCount <= 0)
        return false;
    PageHeld = false;
    placeOnLastPage();
    return true;
}

bool moveWithNewestSample()
{
    // Without a sample there is no last page to follow (it would start at -99).
    if (PageHeld || SampleCount <= 0)
        return false;
    placeOnLastPage();
    return true;
}

std::array<std::string, 3> pageCaptions()
{
    return {numberText(PageFirst), numberText(PageFirst + 49), numberText(PageFirst + 99)};
}

std::string chartDescription(int readoutSlot, const std::array<std::string, 3>& readout)
{
    std::string text = SampleCount < 1 ? std::string("no samples")
                                       : "samples " + std::to_string(PageFirst) + " to "
                                             + std::to_string(PageFirst + PageLength - 1) + " of "
                                             + std::to_string(SampleCount);
    text += ", Y scale " + numberText(YScale);
    const std::string point = chartReadout(readoutSlot, readout);
    if (!point.empty())
        text += "; " + point;
    return text;
}

std::string chartReadout(int readoutSlot, const std::array<std::string, 3>& readout)
{
    if (readoutSlot < 1 || readout[0].empty())
        return {};
    return "sample " + std::to_string(PageFirst + readoutSlot - 1) + ": " + readout[0] + ", " + readout[1] + ", "
           + readout[2];
}

std::int32_t readoutSlotAfter(ReadoutMove move, std::int32_t slot)
{
    const std::int32_t last = std::clamp<std::int32_t>(PageLength, 0, PlotPointCount);
    if (SampleCount < 1 || last < 1)
        return 0;
    const bool off = slot < 1 || slot > last;
    switch (move) {
    case ReadoutMove::Left:
        return off ? last : std::max(1, slot - 1);
    case ReadoutMove::Right:
        return off ? 1 : std::min(last, slot + 1);
    case ReadoutMove::Home:
        return 1;
    case ReadoutMove::End:
        break;
    }
    return last;
}
