// Where the program's windows go on the screen: the parameters window beside
// the main window, and the main window's size on a first start. Plain
// geometry, testable without a screen.
#pragma once

#include <QList>
#include <QRect>
#include <QSize>

namespace quadrata {

// The gap between the main window and the parameters window.
inline constexpr int kBesideGap = 8;

// The top-left corner for a window of AFrameSize beside AOwnerFrame on a
// screen whose free area is AScreen: to the right when it fits, else to the
// left, else overlapping as little as the screen allows; level with the
// owner's top, kept on the screen.
QPoint PlaceBeside(const QRect& AOwnerFrame, const QSize& AFrameSize, const QRect& AScreen);

// The size a window designed at ADesignSize is given on a first start: the
// same proportions, AHeightShare of the screen's free height, never smaller
// than designed and never wider than the screen.
QSize FirstStartSize(const QSize& ADesignSize, const QRect& AScreen, double AHeightShare);

// Whether a remembered frame can be used: big enough and at least partly
// (a corner of its title bar) on one of the screens.
bool UsableRememberedFrame(const QRect& AFrame, const QList<QRect>& AScreens);

} // namespace quadrata
