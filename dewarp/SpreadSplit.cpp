#include "DewarpInternal.h"

#include <algorithm>
#include <cmath>

namespace quadrata::dewarp {

std::optional<TSpreadPages> SplitSpread(const TBitmap32& photo, const TQuad& spread) {
    if (!photo.HasPixels())
        return std::nullopt;
    TWorkingPage working;
    constexpr int kWidth = 800, kHeight = 560;
    try {
        working = MakeWorkingPage(photo, spread, kWidth, kHeight);
    } catch (const PerspectiveError&) {
        return std::nullopt;
    }
    // The fold is the darkest narrow valley across the whole height near the
    // middle: each column's mean over the middle four fifths of the rows,
    // less the mean of the columns a tenth of the width to each side.
    std::vector<double> column(kWidth, 0.0);
    for (int y = kHeight / 10; y < kHeight - kHeight / 10; ++y) {
        const std::uint8_t* row = working.Gray.ptr<std::uint8_t>(y);
        for (int x = 0; x < kWidth; ++x)
            column[std::size_t(x)] += row[x];
    }
    std::vector<double> smooth(kWidth, 0.0);
    for (int x = 0; x < kWidth; ++x) {
        double s = 0;
        int n = 0;
        for (int k = std::max(0, x - 3); k <= std::min(kWidth - 1, x + 3); ++k, ++n)
            s += column[std::size_t(k)];
        smooth[std::size_t(x)] = s / n;
    }
    const int reach = kWidth / 10;
    double best = 0;
    int bestX = kWidth / 2;
    for (int x = kWidth * 3 / 10; x <= kWidth * 7 / 10; ++x) {
        const double sides = 0.5 * (smooth[std::size_t(x - reach)] + smooth[std::size_t(x + reach)]);
        // A slight pull to the middle settles an even page.
        const double depth =
            sides - smooth[std::size_t(x)] - 0.02 * std::fabs(x - kWidth / 2.0) * (kHeight * 0.8) / kWidth;
        if (depth > best) {
            best = depth;
            bestX = x;
        }
    }
    TSpreadPages pages;
    pages.SpineShare = (bestX + 0.5) / kWidth;
    const TPlanePoint top = working.ToPhoto.Map({(bestX + 0.5), 0.0});
    const TPlanePoint bottom = working.ToPhoto.Map({(bestX + 0.5), double(kHeight)});
    pages.Left = {spread[0], top, spread[2], bottom};
    pages.Right = {top, spread[1], bottom, spread[3]};
    try {
        CheckQuad(pages.Left, "the left page");
        CheckQuad(pages.Right, "the right page");
    } catch (const PerspectiveError&) {
        return std::nullopt;
    }
    return pages;
}

} // namespace quadrata::dewarp
