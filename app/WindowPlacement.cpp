/*
 * Plain geometry for placing windows: where a window goes beside its owner, the main window's
 * first-start size, and whether a remembered frame is still reachable on some screen.
 */
#include "WindowPlacement.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace quadrata {

QPoint PlaceBeside(const QRect& AOwnerFrame, const QSize& AFrameSize, const QRect& AScreen) {
    // right() is left+width-1, so right()+1 is the first column past the owner; when the right
    // side overflows, the left is tried, then the window is pinned to the screen's right edge.
    int x = AOwnerFrame.right() + 1 + kBesideGap;
    if (x + AFrameSize.width() > AScreen.right() + 1) {
        const int left = AOwnerFrame.left() - kBesideGap - AFrameSize.width();
        x = left >= AScreen.left() ? left : AScreen.right() + 1 - AFrameSize.width();
    }
    int y = AOwnerFrame.top();
    y = std::min(y, AScreen.bottom() + 1 - AFrameSize.height());
    x = std::max(x, AScreen.left());
    y = std::max(y, AScreen.top());
    return {x, y};
}

QSize FirstStartSize(const QSize& ADesignSize, const QRect& AScreen, double AHeightShare) {
    if (ADesignSize.isEmpty() || AScreen.isEmpty())
        return ADesignSize;
    // Example: design 800x600, free height 1000, share 0.8 gives scale 1.333 and 1067x800; a
    // result wider than the screen is cut to its width, keeping the design proportions.
    const double scale = AScreen.height() * AHeightShare / ADesignSize.height();
    QSize size(int(std::lround(ADesignSize.width() * scale)), int(std::lround(ADesignSize.height() * scale)));
    if (size.width() > AScreen.width())
        size = QSize(AScreen.width(),
                     int(std::lround(double(AScreen.width()) * ADesignSize.height() / ADesignSize.width())));
    return size.expandedTo(ADesignSize).boundedTo(AScreen.size());
}

bool UsableRememberedFrame(const QRect& AFrame, const QList<QRect>& AScreens) {
    if (AFrame.width() < 100 || AFrame.height() < 100)
        return false;
    // The title bar must be reachable to move the window back.
    const QRect titleBar(AFrame.topLeft(), QSize(AFrame.width(), 24));
    return std::any_of(AScreens.begin(), AScreens.end(),
                       [&](const QRect& s) { return s.intersected(titleBar).width() >= 40; });
}

} // namespace quadrata
