#include "WindowPlacement.h"

#include <gtest/gtest.h>

namespace quadrata {
namespace {

TEST(WindowPlacement, ParamsWindowGoesBesideTheMainWindow) {
    const QRect screen(0, 0, 1600, 1000);
    const QSize params(500, 340);
    struct Case {
        const char* What;
        QRect Owner;
        QPoint Expected;
    };
    const Case cases[] = {
        {"room on the right", QRect(100, 50, 600, 500), QPoint(100 + 600 + kBesideGap, 50)},
        {"room on the left only", QRect(1000, 50, 500, 500), QPoint(1000 - kBesideGap - 500, 50)},
        {"no room: at the screen's right edge", QRect(100, 50, 1400, 900), QPoint(1100, 50)},
        {"low owner: lifted onto the screen", QRect(100, 900, 600, 500), QPoint(708, 660)},
        {"owner above the screen", QRect(100, -200, 600, 500), QPoint(708, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaceBeside(c.Owner, params, screen), c.Expected) << c.What;
    // A screen that does not start at the origin.
    EXPECT_EQ(PlaceBeside(QRect(1700, 40, 400, 300), params, QRect(1600, 0, 1280, 800)), QPoint(2108, 40));
}

TEST(WindowPlacement, FirstStartSizeKeepsTheProportions) {
    const QSize design(478, 451);
    struct Case {
        QRect Screen;
        QSize Expected;
    };
    const Case cases[] = {
        {QRect(0, 0, 1600, 1000), QSize(636, 600)},
        {QRect(0, 0, 3840, 2160), QSize(1374, 1296)},
        // Small screens keep the designed size, as far as it fits.
        {QRect(0, 0, 800, 600), QSize(478, 451)},
        {QRect(0, 0, 400, 300), QSize(400, 300)},
        // A tall narrow screen: as wide as the screen.
        {QRect(0, 0, 600, 2000), QSize(600, 566)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstStartSize(design, c.Screen, 0.6), c.Expected) << c.Screen.width() << "x" << c.Screen.height();
}

TEST(WindowPlacement, RememberedFrameMustBeReachable) {
    const QList<QRect> screens{QRect(0, 0, 1600, 1000), QRect(1600, 0, 1280, 800)};
    EXPECT_TRUE(UsableRememberedFrame(QRect(100, 100, 600, 500), screens));
    EXPECT_TRUE(UsableRememberedFrame(QRect(2000, 100, 600, 500), screens));
    EXPECT_TRUE(UsableRememberedFrame(QRect(-500, 100, 600, 500), screens));  // 100 pixels of title bar showing
    EXPECT_FALSE(UsableRememberedFrame(QRect(3000, 100, 600, 500), screens)); // a screen that was unplugged
    EXPECT_FALSE(UsableRememberedFrame(QRect(100, -300, 600, 250), screens)); // title bar above the screen
    EXPECT_FALSE(UsableRememberedFrame(QRect(100, 100, 50, 500), screens));   // too small to use
}

} // namespace
} // namespace quadrata
