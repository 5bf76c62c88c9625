/*
 * Checks the ordered stack of pages that holds one photo recipe per input. The tests track the
 * current page through moves and removals, navigation, finding the next page to review, and the
 * order of background work. They also cover turning a page, copying one page's choices to others,
 * the manifest round trip and naming outputs from a pattern. Each test builds its own stack from
 * input names, so no state is shared.
 */
#include "PageStack.h"

#include "RecipeJson.h"

#include <functional>

#include <gtest/gtest.h>

using namespace quadrata;

namespace {

// Lists the pages' input paths in stack order, so an order can be compared as plain strings.
std::vector<std::string> names(const TPageStack& s) {
    std::vector<std::string> out;
    for (const TStackPage& p : s.Pages())
        out.push_back(p.Recipe.Input);
    return out;
}

// The pages hold a.jpg to e.jpg in order, so a page's index maps to a letter, and the current page
// starts at index 0.
TPageStack fivePages() {
    TPageStack s;
    s.Add({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}, {});
    return s;
}

} // namespace

TEST(PageStack, TheCurrentPageStaysThePageItWasThroughMovesAndRemovals) {
    const struct {
        const char* name;
        std::size_t current;
        std::function<void(TPageStack&)> change;
        std::vector<std::string> order;
        std::string currentAfter;
    } cases[] = {
        {"move the current page down",
         1,
         [](TPageStack& s) { s.Move(1, 3); },
         {"a.jpg", "c.jpg", "d.jpg", "b.jpg", "e.jpg"},
         "b.jpg"},
        {"move a page from before to after it",
         2,
         [](TPageStack& s) { s.Move(0, 4); },
         {"b.jpg", "c.jpg", "d.jpg", "e.jpg", "a.jpg"},
         "c.jpg"},
        {"move a page from after to before it",
         2,
         [](TPageStack& s) { s.Move(4, 0); },
         {"e.jpg", "a.jpg", "b.jpg", "c.jpg", "d.jpg"},
         "c.jpg"},
        {"remove a page before it",
         3,
         [](TPageStack& s) { s.Remove(0); },
         {"b.jpg", "c.jpg", "d.jpg", "e.jpg"},
         "d.jpg"},
        {"remove the current page",
         2,
         [](TPageStack& s) { s.Remove(2); },
         {"a.jpg", "b.jpg", "d.jpg", "e.jpg"},
         "d.jpg"},
        {"remove the current last page",
         4,
         [](TPageStack& s) { s.Remove(4); },
         {"a.jpg", "b.jpg", "c.jpg", "d.jpg"},
         "d.jpg"},
        {"moves out of range do nothing",
         0,
         [](TPageStack& s) {
             // Index 9 and index 7 are both past the five pages, so neither call changes the order
             // or the current page.
             s.Move(0, 9);
             s.Remove(7);
         },
         {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"},
         "a.jpg"},
    };
    // Each case starts from a fresh stack, so changes never carry over between cases. The current
    // page must still exist afterward: after removing the current page, the one that took its
    // index becomes current, or the new last page if it was last.
    for (const auto& c : cases) {
        TPageStack s = fivePages();
        s.SetCurrent(c.current);
        c.change(s);
        EXPECT_EQ(names(s), c.order) << c.name;
        ASSERT_TRUE(s.Current()) << c.name;
        EXPECT_EQ(s.Page(*s.Current()).Recipe.Input, c.currentAfter) << c.name;
    }
    // Removing the only page leaves no current page at all.
    TPageStack one;
    one.Add({"only.jpg"}, {});
    one.Remove(0);
    EXPECT_FALSE(one.Current());
}

TEST(PageStack, NavigationReviewAndTheOrderOfBackgroundWork) {
    TPageStack s = fivePages();
    EXPECT_EQ(*s.Current(), 0u);
    // The first page has no previous page, so the current page stays at 0.
    EXPECT_FALSE(s.Previous());
    EXPECT_TRUE(s.Next());
    EXPECT_EQ(*s.Current(), 1u);
    // No page is in review yet, so there is nothing to go to.
    EXPECT_FALSE(s.NextToReview());
    s.Page(0).State = TPageState::Review;
    s.Page(3).State = TPageState::Review;
    EXPECT_EQ(s.NextToReview(), 3u);
    s.SetCurrent(3);
    // The search starts after the current page and wraps to the front, skipping the current page
    // itself.
    EXPECT_EQ(s.NextToReview(), 0u); // round the end
    s.SetCurrent(4);
    EXPECT_FALSE(s.Next());
    s.SetCurrent(1);
    // Background work starts at the current page, then alternates outward by distance, taking the
    // later page first on a tie: 2 before 0, then 3, then 4.
    EXPECT_EQ(s.NearestFirst(), (std::vector<std::size_t>{1, 2, 0, 3, 4}));
}

TEST(PageStack, ATurnForgetsThePlacementAndCountsQuarters) {
    TPageStack s = fivePages();
    s.Page(0).Recipe.Subject = TFourPoints{};
    s.Page(0).State = TPageState::Adjusted;
    const TTurn expected[] = {TTurn::Right, TTurn::Half, TTurn::Left, TTurn::None};
    // Turning clockwise steps a quarter at a time, and four quarters return to None.
    for (const TTurn t : expected) {
        s.Turn(0, true);
        EXPECT_EQ(s.Page(0).Recipe.TurnBy, t);
    }
    s.Turn(0, false);
    EXPECT_EQ(s.Page(0).Recipe.TurnBy, TTurn::Left);
    // Any turn discards the placed corners and sets the page back to waiting, because the old
    // corners no longer fit the turned picture.
    EXPECT_FALSE(s.Page(0).Recipe.Subject);
    EXPECT_EQ(s.Page(0).State, TPageState::Waiting);
}

TEST(PageStack, ApplyingOnePagesChoicesCarriesOnlyThePartAsked) {
    // Every part is tried both for all other pages and for only the pages after page 2.
    for (const TApplyPart part : {TApplyPart::Everything, TApplyPart::Placement, TApplyPart::Output}) {
        for (const bool following : {false, true}) {
            TPageStack s = fivePages();
            TPhotoRecipe& r = s.Page(2).Recipe;
            r.Subject = TFourPoints{{{1, 2}, {30, 2}, {1, 40}, {30, 40}}};
            r.Model = TWarpModel::Curved;
            r.SpreadPage = TSpreadPage::Right;
            r.Upright = upright::TUprightMode::Vertical;
            r.UprightCrop = false;
            r.AspectEstimated = true;
            r.LongSide = 2400;
            r.Enhance = 4;
            r.Texts.Artist = "me";
            s.ApplyTo(2, part, following);
            for (std::size_t i = 0; i < s.Size(); ++i) {
                if (i == 2)
                    continue;
                const TPhotoRecipe& o = s.Page(i).Recipe;
                // With following set, only pages 3 and 4 receive anything.
                const bool reached = !following || i > 2;
                const bool placement = reached && part != TApplyPart::Output;
                const bool output = reached && part != TApplyPart::Placement;
                EXPECT_EQ(o.Subject.has_value(), placement) << int(part) << following << i;
                EXPECT_EQ(o.Model == TWarpModel::Curved, placement) << int(part) << following << i;
                // Which page of a spread is part of the placement.
                EXPECT_EQ(o.SpreadPage == TSpreadPage::Right, placement) << int(part) << following << i;
                // So is the straightening from lines.
                EXPECT_EQ(o.Upright == upright::TUprightMode::Vertical, placement) << int(part) << following << i;
                // The source sets UprightCrop to false, so pages that did not receive the
                // placement keep true.
                EXPECT_EQ(o.UprightCrop, !placement) << int(part) << following << i;
                EXPECT_EQ(o.LongSide == 2400, output) << int(part) << following << i;
                EXPECT_EQ(o.Texts.Artist == "me", output) << int(part) << following << i;
                // The input path is never copied, whatever the part.
                EXPECT_EQ(o.Input, std::string(1, char('a' + i)) + ".jpg");
                EXPECT_EQ(s.Page(i).State == TPageState::Adjusted, placement) << int(part) << following << i;
            }
        }
    }
}

TEST(PageStack, ASavedStackReadsBackAndNamesItsOutputs) {
    TPageStack s = fivePages();
    s.Page(1).Recipe.Subject = TFourPoints{{{1.125L, 2}, {30, 2.5L}, {1, 40}, {30, 40}}};
    s.Page(1).Recipe.AspectEstimated = true;
    s.Page(2).Recipe.Model = TWarpModel::Curved;
    s.Page(2).Recipe.SpreadPage = TSpreadPage::Left;
    s.Page(3).Recipe.Format = TOutputFormat::Png;
    s.Page(4).Recipe.Output = "kept/name.jpg";
    // The pattern numbers pages from 1, padded to three digits, so page index 0 becomes 001.
    const std::string manifest = s.ToManifest("out", "page-{n:3}-{name}");
    std::vector<std::string> problems;
    const TPageStack back = TPageStack::FromManifest(manifest + "\nnot json\n", {}, &problems);
    ASSERT_EQ(back.Size(), 5u);
    // The unreadable extra line is reported with its line number and skipped, and the five pages
    // still load.
    EXPECT_EQ(problems, std::vector<std::string>{"line 7: not valid JSON"});
    EXPECT_EQ(back.Page(0).Recipe.Output, "out/page-001-a.jpg");
    EXPECT_EQ(back.Page(3).Recipe.Output, "out/page-004-d.png");
    EXPECT_EQ(back.Page(4).Recipe.Output, "kept/name.jpg");
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(SameRecipe(back.Page(i).Recipe, s.OutputRecipe(i, "out", "page-{n:3}-{name}"))) << i;
    // A page without a placement has its subject searched for and is made
    // whole when none is found; a placed page keeps its corners.
    EXPECT_TRUE(back.Page(0).Recipe.SubjectAuto);
    // Page 0 had no placed corners, so it gets an automatic subject search that falls back to the
    // full picture.
    EXPECT_EQ(back.Page(0).Recipe.IfNoSubject, TIfNone::Full);
    EXPECT_FALSE(back.Page(1).Recipe.SubjectAuto);
    EXPECT_TRUE(back.Page(1).Recipe.Subject.has_value());
    EXPECT_EQ(back.Page(2).Recipe.Model, TWarpModel::Curved);
    EXPECT_EQ(back.Page(2).Recipe.SpreadPage, TSpreadPage::Left);
}

TEST(PageStack, OutputNamesFromAPattern) {
    // {name} is the source file name without its folder and last extension. {n:4} pads the number
    // to four digits, and an unknown or malformed placeholder is kept as written. The extension
    // comes from the format, so Tiff gives .tif and Jpeg gives .jpg.
    const struct {
        const char* pattern;
        std::size_t n;
        const char* source;
        TOutputFormat format;
        const char* name;
    } cases[] = {
        {"{name}-straight", 3, "/photos/IMG_0001.jpeg", TOutputFormat::Jpeg, "IMG_0001-straight.jpg"},
        {"page-{n:4}", 12, "x.jpg", TOutputFormat::Png, "page-0012.png"},
        {"{n}_{name}", 7, "dir/p.q.jpg", TOutputFormat::Bmp, "7_p.q.bmp"},
        {"{n:x}{nope}", 1, "a.jpg", TOutputFormat::Jpeg, "{n:x}{nope}.jpg"},
        {"{name}", 2, "scan.tiff", TOutputFormat::Tiff, "scan.tif"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OutputNameFor(c.pattern, c.n, c.source, c.format), c.name) << c.pattern;
}
