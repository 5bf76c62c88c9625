#include "FacadeScene.h"
#include "Upright.h"

#include <gtest/gtest.h>

using namespace quadrata;
using namespace quadrata::upright;

TEST(LargestInscribedBox, FillsARectangle) {
    const auto box = LargestInscribedBox(RectQuad(400, 300));
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->Left, 0, 1e-6);
    EXPECT_NEAR(box->Right, 400, 1e-3);
    EXPECT_NEAR(box->Bottom, 300, 1e-3);
}
