// A fixed camera's batch: the sure pages settle the unsure ones.
#include "FixedCamera.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quadrata::detect {
namespace {

// Pages 1000 x 800 (diagonal 1280.6: the drift reaches 38 px).
TQuad at(double dx, double dy) {
    return {{{100 + dx, 80 + dy}, {900 + dx, 90 + dy}, {110 + dx, 720 + dy}, {890 + dx, 710 + dy}}};
}

TRigPage sure(TQuad q) {
    return {TDetectedSubject{q, 0.95, false}, 1000, 800};
}
TRigPage unsure(TQuad q) {
    return {TDetectedSubject{q, 0.4, true}, 1000, 800};
}
TRigPage none() {
    return {std::nullopt, 1000, 800};
}

struct TExpect {
    bool Found;
    double Dx; // the subject's offset from at(0, 0)
    bool Review;
    int From; // -1: none carried
};

TEST(SettleRig, SurePagesSettleTheOthers) {
    struct TCase {
        const char* Name;
        std::vector<TRigPage> Pages;
        std::vector<TExpect> Expect;
    } const cases[] = {
        {"nothing found takes the sure neighbour",
         {sure(at(0, 0)), none(), sure(at(5, 0))},
         {{true, 0, false, -1}, {true, 0, false, 0}, {true, 5, false, -1}}},
        {"the nearest sure page lends, the later one when nearer",
         {sure(at(0, 0)), none(), none(), none(), sure(at(20, 0))},
         {{true, 0, false, -1}, {true, 0, false, 0}, {true, 0, false, 0}, {true, 20, false, 4}, {true, 20, false, -1}}},
        {"an unsure find near the placement is kept, no longer flagged",
         {sure(at(0, 0)), unsure(at(10, 5))},
         {{true, 0, false, -1}, {true, 10, false, -1}}},
        {"an unsure find elsewhere gives way to the placement",
         {unsure(at(300, 0)), sure(at(0, 0))},
         {{true, 0, false, 1}, {true, 0, false, -1}}},
        {"the rig moved between the sure pages: the page between is flagged",
         {sure(at(0, 0)), none(), sure(at(200, 0))},
         {{true, 0, false, -1}, {true, 0, true, 0}, {true, 200, false, -1}}},
        {"a sure page unlike both agreeing sides is flagged, not moved",
         {sure(at(0, 0)), sure(at(150, 0)), sure(at(2, 0))},
         {{true, 0, false, -1}, {true, 150, true, -1}, {true, 2, false, -1}}},
        {"without a sure page nothing changes",
         {none(), unsure(at(0, 0))},
         {{false, 0, true, -1}, {true, 0, true, -1}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<TRigSettled> got = SettleRig(c.Pages);
        ASSERT_EQ(got.size(), c.Expect.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i));
            const TExpect& e = c.Expect[i];
            ASSERT_EQ(got[i].Subject.has_value(), e.Found);
            EXPECT_EQ(got[i].From.has_value() ? int(*got[i].From) : -1, e.From);
            if (!e.Found)
                continue;
            EXPECT_EQ(got[i].Subject->Review, e.Review);
            EXPECT_DOUBLE_EQ(got[i].Subject->Corners[0].X, 100 + e.Dx);
            // A page settled by the rig is not reported less sure than the flag's line.
            if (!e.Review) {
                EXPECT_GE(got[i].Subject->Confidence, kReviewBelow);
            }
        }
    }
}

// A photo of another size (another camera, a turned page) neither lends nor
// borrows a placement; a photo that could not be opened is left alone.
TEST(SettleRig, OnlyPhotosOfTheSameSizeShareAPlacement) {
    TRigPage other = none();
    other.Width = 800;
    other.Height = 1000;
    const TRigPage unopened{};
    const std::vector<TRigSettled> got = SettleRig({sure(at(0, 0)), other, unopened});
    EXPECT_FALSE(got[1].Subject.has_value());
    EXPECT_FALSE(got[1].From.has_value());
    EXPECT_FALSE(got[2].Subject.has_value());
    EXPECT_FALSE(got[2].From.has_value());
}

} // namespace
} // namespace quadrata::detect
