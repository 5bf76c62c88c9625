/*
 * Tests how a photo recipe is written to and read from a one-line JSON manifest entry, and how
 * PlanOutput and the make functions turn a recipe into a picture or a file. Each recipe must read
 * back the same and write again to the identical line. Keys on a line override a base recipe. Bad
 * values fail with a RecipeError whose exact text names the option. The planning tests check
 * sizes, verdicts and that markers match the corners they stand for. The last tests compare
 * results made with one worker against those made with more, pixel for pixel and byte for byte.
 */
#include "PhotoRecipe.h"
#include "PhotoPlan.h"
#include "RecipeJson.h"

#include "BitmapTestUtil.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

using namespace quadrata;

namespace {

// Takes eight numbers as x, y pairs and fills the points in TFourPoints order, one pair each.
TFourPoints points(std::initializer_list<long double> xy) {
    TFourPoints p;
    auto it = xy.begin();
    for (TPoint2& q : p) {
        q.X = *it++;
        q.Y = *it++;
    }
    return p;
}

// Starts from a default recipe and applies one change, so each case states only what differs from
// the defaults.
TPhotoRecipe with(const std::function<void(TPhotoRecipe&)>& change) {
    TPhotoRecipe r;
    change(r);
    return r;
}

} // namespace

TEST(RecipeJson, EveryKindOfRecipeReadsBackAsWritten) {
    const struct {
        const char* name;
        TPhotoRecipe recipe;
    } cases[] = {
        {"defaults", {}},
        {"files and format", with([](TPhotoRecipe& r) {
             // Spaces and double quotes in the path check that JSON strings are escaped and read
             // back.
             r.Input = "pages/p 1 \"quoted\".jpg";
             r.Output = "flat/p1.png";
             r.Format = TOutputFormat::Png;
         })},
        {"TIFF output", with([](TPhotoRecipe& r) {
             r.Output = "flat/p1.tif";
             r.Format = TOutputFormat::Tiff;
         })},
        {"orientation", with([](TPhotoRecipe& r) {
             r.ApplyOrientation = false;
             r.TurnBy = TTurn::Half;
             r.MirrorBy = TMirror::Vertical;
         })},
        {"given subject, estimated aspect, full size", with([](TPhotoRecipe& r) {
             // Long double fractions such as 1400.333… check that numbers are written with enough
             // digits to read back equal.
             r.Subject = points({12.25L, 30, 980.1L, 22, 8, 1400.3333333333333333L, 990, 1390});
             r.AspectEstimated = true;
             r.FullSize = true;
             r.Model = TWarpModel::Perspective;
         })},
        {"automatic subject", with([](TPhotoRecipe& r) {
             // IfNoneGiven is set along with IfNoSubject, as IfReviewGiven is with IfReview below.
             // Both the value and the flag must survive the round trip.
             r.SubjectAuto = true;
             r.IfNoSubject = TIfNone::Skip;
             r.IfNoneGiven = true;
         })},
        {"automatic subject, unsure ones skipped", with([](TPhotoRecipe& r) {
             r.SubjectAuto = true;
             r.IfReview = TIfReview::Skip;
             r.IfReviewGiven = true;
         })},
        {"curved page, the right page of a spread", with([](TPhotoRecipe& r) {
             r.Model = TWarpModel::Curved;
             // The right page of a spread is tried with the curved model, one of the two settings
             // that allow a spread page.
             r.SpreadPage = TSpreadPage::Right;
             r.AspectEstimated = true;
         })},
        {"curved page searched, none skipped", with([](TPhotoRecipe& r) {
             r.Model = TWarpModel::Curved;
             r.IfNoSubject = TIfNone::Skip;
             r.IfNoneGiven = true;
         })},
        {"curved page on a given subject", with([](TPhotoRecipe& r) {
             r.Model = TWarpModel::Curved;
             r.Subject = points({0, 0, 10, 0, 0, 10, 10, 10});
             r.SpreadPage = TSpreadPage::Left;
         })},
        {"corners and size", with([](TPhotoRecipe& r) {
             r.Corners = points({-40, -25.5L, 1640, -10, -30, 1230, 1650.0625L, 1215});
             // Corners may lie outside the photo, so negative and beyond-the-edge values must
             // round-trip too.
             r.Size = TOutputSize{1600, 1200};
         })},
        {"fixed ratio and long side", with([](TPhotoRecipe& r) {
             r.AspectX = 210;
             r.AspectY = 297;
             r.LongSide = 2400;
             r.PlainCopy = true;
         })},
        {"real size in inches", with([](TPhotoRecipe& r) {
             r.Subject = points({0, 0, 10, 0, 0, 10, 10, 10});
             // The real size is kept in millimetres, 8.5 × 25.4 by 11 × 25.4, with inches as the
             // unit shown.
             r.RealSize = TRealSize{8.5 * 25.4, 11 * 25.4, TRealSize::Unit::Inch};
         })},
        {"real size in centimetres that no decimal gives exactly", with([](TPhotoRecipe& r) {
             r.Subject = points({0, 0, 10, 0, 0, 10, 10, 10});
             // 0.1 + 0.2 and 1/3 have no short decimal form, so the writer must print enough
             // digits for an exact round trip in centimetres.
             r.RealSize = TRealSize{0.1 + 0.2, 1.0 / 3, TRealSize::Unit::Centimetre};
         })},
        {"look and file", with([](TPhotoRecipe& r) {
             r.Background = RGBToColor(0, 0x10, 0x20);
             r.Enhance = 3;
             // Filter settings are part of the recipe and must round-trip with it.
             r.Filters.EffectCode = 30005;
             r.Filters.SelectColor = RGBToColor(1, 2, 3);
             r.Filters.ContrastPos = 30;
             r.Filters.CenterPos = -7;
             r.Filters.FringeMode = TFringeMode::Color;
             r.Filters.FringeWidthPos = 0;
             r.Filters.FringeWeightPos = 40;
             r.Filters.FringeColor = RGBToColor(0, 0, 0x80);
             r.Quality = 60;
             // Non-ASCII text, quotes, an empty string and a newline check escaping. The newline
             // must not split the JSON over two lines.
             r.Texts = {"© 2026 Ämter \"A\"", "", "写真 / line\nbreak"};
         })},
        {"straightened from lines, uncropped", with([](TPhotoRecipe& r) {
             r.Upright = upright::TUprightMode::Full;
             // Upright mode and its crop flag are kept separately, so turning the crop off must
             // also survive.
             r.UprightCrop = false;
         })},
        {"straightened along guides", with([](TPhotoRecipe& r) {
             // Each guide has two end points and a flag. The 0.1 + 0.2 coordinate again checks
             // that doubles round-trip exactly.
             r.Guides = {{{10.25, 0.1 + 0.2}, {12, 900}, true}, {{0, 5}, {800, 7.5}, false}};
         })},
    };
    for (const auto& c : cases) {
        const std::string line = RecipeToJson(c.recipe);
        // A manifest holds one recipe per line, so the JSON must have no raw newline.
        EXPECT_EQ(line.find('\n'), std::string::npos) << c.name;
        const TPhotoRecipe back = RecipeFromJson({}, line);
        // SameRecipe compares what was written with what was read.
        EXPECT_TRUE(SameRecipe(c.recipe, back)) << c.name << ": " << line;
        // Writing the read-back recipe must give the identical line, so a recipe has only one
        // written form.
        EXPECT_EQ(RecipeToJson(back), line) << c.name;
    }
    // Default values are left out, so a default recipe writes as an empty object.
    EXPECT_EQ(RecipeToJson({}), "{}");
}

TEST(RecipeJson, AManifestLineOfTheCommandLineReadsAsItsOptions) {
    // Keys use the command-line option names. Values may come as strings, as "enhance": "2" does,
    // or as numbers.
    const std::string line = R"({"input": "p1.jpg", "subject": "12,30 980,22 8,1400 990,1390", "aspect": "estimated",)"
                             R"( "long-side": 2400, "enhance": "2", "full-size": false, "contrast": 10})";
    const TRecipeLine head = ParseRecipeLine(line, 7);
    // ParseRecipeLine reports problems in Error rather than throwing. Here it finds no problem,
    // takes the input and notes that other keys are present.
    EXPECT_EQ(head.Error, "");
    EXPECT_EQ(head.Input, "p1.jpg");
    EXPECT_TRUE(head.HasOverrides);
    const TPhotoRecipe r = RecipeFromJson({}, line);
    ASSERT_TRUE(r.Subject);
    EXPECT_EQ((*r.Subject)[3].X, 990);
    EXPECT_TRUE(r.AspectEstimated);
    EXPECT_EQ(r.LongSide, 2400);
    EXPECT_EQ(r.Enhance, 2);
    // A contrast of 10 is stored as ContrastMax − 10, so the JSON value and ContrastPos run in
    // opposite directions.
    EXPECT_EQ(r.Filters.ContrastPos, r.Filters.ContrastMax - 10);
    // Writing and reading again must give back the same recipe, after the string forms have been
    // read as numbers.
    EXPECT_TRUE(SameRecipe(RecipeFromJson({}, RecipeToJson(r)), r));
}

TEST(RecipeJson, ALinesGeometryReplacesTheBases) {
    TPhotoRecipe base;
    base.SubjectAuto = true;
    base.AspectEstimated = true;
    // Corners replace an automatic subject instead of clashing with it.
    const TPhotoRecipe cornered = RecipeFromJson(base, R"({"corners": "0,0 10,0 0,10 10,10", "aspect": "4:3"})");
    EXPECT_FALSE(cornered.SubjectAuto);
    EXPECT_TRUE(cornered.Corners);
    EXPECT_EQ(cornered.AspectX, 4);
    // A size replaces the estimated ratio.
    const TPhotoRecipe sized = RecipeFromJson(base, R"({"size": "300x200"})");
    // A size on the line replaces the base's estimated aspect.
    EXPECT_FALSE(sized.AspectEstimated);
    ASSERT_TRUE(sized.Size);
    EXPECT_EQ(sized.Size->Width, 300);
}

TEST(RecipeJson, BadValuesAreRefusedNamingTheKey) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {R"({"long-side": 1})", "--long-side: 1 is outside 2..10000"},
        {R"({"aspect": "wide"})", "--aspect: 'wide' is not W:H, original or estimated"},
        {R"({"full-size": "yes"})", "\"full-size\" must be true or false"},
        {R"({"subject": [1, 2]})", "\"subject\" must be a string or a number"},
        {R"({"colour": "red"})", "unknown key \"colour\""},
        {R"({"corners": "0,0 1,0 0,1 1,1", "subject": "0,0 1,0 0,1 1,1"})",
         "--corners and --subject cannot be combined"},
        {R"([1])", "not a JSON object"},
        {R"({"subject": "auto", "if-review": "maybe"})", "--if-review: 'maybe' is not make, skip or fail"},
        {R"({"if-review": "skip"})", "--if-review needs --subject auto"},
        {R"({"upright": "square"})", "--upright: 'square' is not level, vertical, full, auto or none"},
        {R"({"upright-crop": "smallest"})", "--upright-crop: 'smallest' is not largest or none"},
        {R"({"guides": "v:1,2,3,400"})", "--guides: two to four guides are needed, not 1"},
        {R"({"guides": "v:1,2,3,400 x:1,2,3,4"})", "--guides: 'x:1,2,3,4' is not v:x1,y1,x2,y2 or h:x1,y1,x2,y2"},
        {R"({"guides": "v:1,2,3 h:1,2,3,4"})", "--guides: 'v:1,2,3' is not v:x1,y1,x2,y2 or h:x1,y1,x2,y2"},
        {R"({"guides": "v:1,2,1,2 h:1,2,3,4"})", "--guides: 'v:1,2,1,2' has both ends in one place"},
        {R"({"upright": "vertical", "guides": "v:1,2,3,400 v:500,2,503,400"})",
         "--guides decide the straightening themselves: leave out --upright"},
        {R"({"upright": "auto", "subject": "auto"})",
         "--upright turns the whole photo: leave out --corners and --subject"},
        {R"({"upright": "level", "plain-copy": true})", "--upright and --plain-copy cannot be combined"},
        {R"({"model": "bent"})", "--model: 'bent' is not bilinear, perspective or curved"},
        {R"({"spread-page": "middle"})", "--spread-page: 'middle' is not left, right or none"},
        {R"({"spread-page": "left"})", "--spread-page needs --subject or --model curved"},
    };
    for (const auto& c : cases) {
        try {
            RecipeFromJson({}, c.line);
            ADD_FAILURE() << c.line << " was taken";
        } catch (const RecipeError& e) {
            // Messages are compared whole, so any change in wording must be made in these cases
            // too.
            EXPECT_EQ(std::string(e.what()), c.message) << c.line;
        }
    }
    // A key that belongs to the whole batch is not thrown as an error. ParseRecipeLine reports it
    // in Error.
    EXPECT_EQ(ParseRecipeLine(R"({"input": "a.jpg", "jobs": 2})", 1).Error,
              "\"jobs\" applies to the whole batch: give it on the command line");
}

TEST(PhotoPlan, SizesFollowTheRecipesAspect) {
    // The photo is 400×300, a ratio of 4:3, and the square subject inside it is 200×200.
    const TBitmap32 photo = test::RandomBitmap(400, 300, 1);
    const TFourPoints square = points({100, 50, 300, 50, 100, 250, 300, 250});
    const struct {
        const char* name;
        TPhotoRecipe recipe;
        std::int32_t width, height;
    } cases[] = {
        {"the photo's ratio", with([](TPhotoRecipe& r) { r.LongSide = 800; }), 800, 600},
        {"a fixed ratio", with([](TPhotoRecipe& r) {
             // The ratio 3:4 is upright, so the long side of 900 is the height and the width is
             // 900 × 3 / 4 = 675.
             r.LongSide = 900;
             r.AspectX = 3;
             r.AspectY = 4;
         }),
         675, 900},
        {"a real size", with([&](TPhotoRecipe& r) {
             r.Subject = square;
             r.LongSide = 1000;
             // A real size of 100 by 50 gives a ratio of 2:1, so the long side of 1000 makes
             // 1000×500.
             r.RealSize = TRealSize{100, 50};
         }),
         1000, 500},
        {"the subject's estimate", with([&](TPhotoRecipe& r) {
             r.Subject = square;
             // The square subject gives an estimated ratio of 1:1, so the long side of 500 makes
             // 500×500.
             r.AspectEstimated = true;
             r.LongSide = 500;
         }),
         500, 500},
        {"full size: the subject's longest edge", with([&](TPhotoRecipe& r) {
             r.Subject = square;
             // The subject's longest edge, 200, becomes the long side. With no aspect set, the
             // ratio stays the photo's 4:3, giving 200×150.
             r.FullSize = true;
         }),
         200, 150},
        {"with markers the estimate is the frame's ratio", with([](TPhotoRecipe& r) {
             // The frame runs from (2,2) to (6,10), which is 4 by 8, so the estimate is 1:2 and
             // the long side of 600 makes 300×600.
             r.Markers = TMarkerPlacement{{{{0, 0}, {10, 0}, {0, 10}, {10, 10}}}, {2, 2}, {6, 10}};
             r.AspectEstimated = true;
             r.LongSide = 600;
         }),
         300, 600},
        {"a given size", with([](TPhotoRecipe& r) {
             // A given size is used as it is, whatever the ratio.
             r.Size = TOutputSize{123, 45};
         }),
         123, 45},
    };
    for (const auto& c : cases) {
        // Every case here must be planned for making. Only the size differs.
        const TOutputPlan plan = PlanOutput(photo, {}, c.recipe);
        EXPECT_EQ(plan.Verdict, TOutputPlan::TVerdict::Make) << c.name;
        EXPECT_EQ(plan.Size.Width, c.width) << c.name;
        EXPECT_EQ(plan.Size.Height, c.height) << c.name;
    }
}

TEST(PhotoPlan, AnOutputWithoutPixelsAndAMissingSubjectAreVerdicts) {
    // For a 2000×1 strip with a long side of 100, the height is 100 / 2000 = 0.05, which comes to
    // 0 rows. The plan fails with a reason instead of making an empty picture.
    const TBitmap32 strip = test::RandomBitmap(2000, 1, 2);
    const TOutputPlan empty = PlanOutput(strip, {}, with([](TPhotoRecipe& r) { r.LongSide = 100; }));
    EXPECT_EQ(empty.Verdict, TOutputPlan::TVerdict::Fail);
    EXPECT_EQ(empty.Reason, "the output would have no pixels (100x0); choose --aspect or --size");

    TBitmap32 blank;
    // A plain white photo gives automatic detection nothing to find.
    blank.SetSize(320, 240, clWhite);
    const struct {
        TIfNone ifNone;
        TOutputPlan::TVerdict verdict;
        bool subject;
    } cases[] = {
        {TIfNone::Fail, TOutputPlan::TVerdict::Fail, false},
        {TIfNone::Skip, TOutputPlan::TVerdict::Skip, false},
        {TIfNone::Full, TOutputPlan::TVerdict::Make, true},
    };
    for (const auto& c : cases) {
        TPhotoRecipe r;
        r.SubjectAuto = true;
        r.IfNoSubject = c.ifNone;
        // Fail and Skip give no subject. Full takes the whole photo as the subject and makes the
        // output.
        const TOutputPlan plan = PlanOutput(blank, {}, r);
        EXPECT_EQ(plan.Verdict, c.verdict) << int(c.ifNone);
        EXPECT_EQ(plan.Subject.has_value(), c.subject) << int(c.ifNone);
        // No confidence is reported when nothing was found.
        EXPECT_FALSE(plan.Confidence) << int(c.ifNone);
        // Nothing found, or the whole photo taken instead: one to review.
        EXPECT_TRUE(plan.Review) << int(c.ifNone);
    }
}

// The window places the photo with markers and a frame; the same photo
// corners given in output pixels must make the same picture, for both models.
TEST(PhotoPlan, MarkersAndTheCornersTheyStandForMakeTheSameOutput) {
    const TBitmap32 photo = test::RandomBitmap(160, 120, 3);
    // The four photo markers come first, then the frame's top-left (20,30) and bottom-right
    // (140,130), a frame of 120 by 100.
    const TMarkerPlacement markers{{{{10, 20}, {170, 5}, {0, 140}, {150, 150}}}, {20, 30}, {140, 130}};
    for (const TWarpModel model : {TWarpModel::Bilinear, TWarpModel::Perspective}) {
        TPhotoRecipe byMarkers;
        byMarkers.Markers = markers;
        byMarkers.Model = model;
        byMarkers.Size = TOutputSize{240, 200};
        byMarkers.Enhance = 2;
        TPhotoRecipe byCorners = byMarkers;
        byCorners.Markers.reset();
        // (marker - frame's top-left) * output size / frame size
        byCorners.Corners = points({-20, -20, 300, -50, -40, 220, 260, 240});
        const TOutputPlan a = PlanOutput(photo, {}, byMarkers), b = PlanOutput(photo, {}, byCorners);
        for (std::size_t i = 0; i < 4; ++i) {
            // Both recipes must give the same landing points in the plan, before any pixels are
            // made.
            EXPECT_DOUBLE_EQ(double(a.Landing[i].X), double(b.Landing[i].X)) << int(model) << " " << i;
            EXPECT_DOUBLE_EQ(double(a.Landing[i].Y), double(b.Landing[i].Y)) << int(model) << " " << i;
        }
        TBitmap32 made, expected;
        MakePlannedOutput(made, photo, a, byMarkers, 1);
        // The two calls differ in their last argument, 1 and 2, and the pixels must still match.
        MakePlannedOutput(expected, photo, b, byCorners, 2);
        EXPECT_EQ(made.Width(), 240);
        EXPECT_TRUE(test::Pixels(made) == test::Pixels(expected)) << int(model);

        // Written as a manifest line, markers become the corners and size
        // they stand for, and the line makes the same picture.
        TPhotoRecipe aspectFromMarkers = byMarkers;
        aspectFromMarkers.Size.reset();
        aspectFromMarkers.AspectEstimated = true;
        aspectFromMarkers.LongSide = 300;
        // ResolveMarkers, given the photo's 160×120, turns the markers into corners and a size.
        // The line written from it holds no markers.
        const TPhotoRecipe line = RecipeFromJson({}, RecipeToJson(ResolveMarkers(aspectFromMarkers, 160, 120)));
        EXPECT_FALSE(line.Markers);
        TBitmap32 fromLine, fromMarkers;
        MakePlannedOutput(fromLine, photo, PlanOutput(photo, {}, line), line, 1);
        MakePlannedOutput(fromMarkers, photo, PlanOutput(photo, {}, aspectFromMarkers), aspectFromMarkers, 1);
        EXPECT_EQ(fromLine.Width(), 300); // the frame's ratio 120:100
        EXPECT_EQ(fromLine.Height(), 250);
        // The picture from the manifest line must match the one made from the markers themselves.
        EXPECT_TRUE(test::Pixels(fromLine) == test::Pixels(fromMarkers)) << int(model);
    }
}

// The window's Make: the warp with the enhancer and the filters beside it,
// the filters writing into a copy. The output is MakePlannedOutput's, the
// copy that output through ApplyFilterChain, on any number of workers; with
// no filter active the copy stays empty.
TEST(MakeFinishedOutput, KeepsTheEnhancedOutputAndFiltersACopy) {
    // The photo is larger than the 600×410 output, so the warp scales it down.
    const TBitmap32 photo = test::RandomBitmap(700, 520, 31);
    TFilterParams sepia;
    // This sepia setting also moves contrast and adds a fringe, so more than one filter stage is
    // active.
    sepia.EffectCode = 50005;
    sepia.ContrastPos = 12;
    sepia.FringeMode = TFringeMode::Monochrome;
    const struct {
        TWarpModel model;
        int enhance;
        TFilterParams filters;
    } cases[] = {{TWarpModel::Bilinear, 3, sepia},
                 {TWarpModel::Perspective, 5, sepia},
                 {TWarpModel::Bilinear, 0, sepia},
                 {TWarpModel::Perspective, 3, TFilterParams{}}};
    for (const auto& c : cases) {
        const TPhotoRecipe recipe = with([&](TPhotoRecipe& r) {
            r.Model = c.model;
            r.Subject = points({30, 20, 660, 50, 15, 510, 690, 480});
            r.Size = TOutputSize{600, 410};
            r.Enhance = c.enhance;
            r.Background = 0x336699;
        });
        SCOPED_TRACE(std::to_string(int(c.model)) + " enhance " + std::to_string(c.enhance));
        const TOutputPlan plan = PlanOutput(photo, {}, recipe);
        ASSERT_EQ(plan.Verdict, TOutputPlan::TVerdict::Make);
        TBitmap32 expected;
        // The single-worker MakePlannedOutput gives the reference output and the value that
        // MakeFinishedOutput must return.
        const std::optional<std::int32_t> mlt = MakePlannedOutput(expected, photo, plan, recipe, 1);
        std::unique_ptr<TBitmap32> expectedFiltered = expected.Clone();
        // The filter chain is applied to the clone, and the filtered bitmap from
        // MakeFinishedOutput must match that clone.
        ApplyFilterChain(*expectedFiltered, c.filters, 1);
        const bool active = FilterChainActive(c.filters);
        for (const int workers : {1, 2, 3}) {
            TBitmap32 output, filtered;
            // A stale 5×5 bitmap checks that the filtered copy is emptied when no filter is active
            // and is not left with old pixels.
            filtered.SetSize(5, 5, clBlack); // left from an earlier Make
            // The return value and both pictures must be the same for one, two and three workers.
            EXPECT_EQ(MakeFinishedOutput(output, photo, plan, recipe, c.filters, &filtered, workers), mlt);
            EXPECT_TRUE(test::Pixels(output) == test::Pixels(expected)) << workers << " workers";
            EXPECT_EQ(filtered.HasPixels(), active);
            if (active) {
                EXPECT_TRUE(test::Pixels(filtered) == test::Pixels(*expectedFiltered)) << workers << " workers";
            }
        }
    }
}

// On several workers MakeFile runs the warp, the enhancer with the filters
// and the encoder at once, each on the rows the one before has finished; on
// one it runs them in turn. The file, the output and Mlt must not differ,
// for both models, with and without the enhancer, and with a fringe (which
// depends on each row's place in the picture).
TEST(MakeFile, StagesRunAtOnceGiveTheFileOfTheStagesInTurn) {
    // Output rows come out of several photo rows, so running the stages at once tests how they
    // hand rows on to each other.
    const TBitmap32 photo = test::RandomBitmap(900, 700, 29);
    TFilterParams fringe;
    fringe.EffectCode = 50005;
    fringe.FringeMode = TFringeMode::Color;
    // The fringe depends on each row's place in the picture, so rows handed on with the wrong
    // position would change the file.
    fringe.FringeColor = 0x204080;
    const struct {
        TWarpModel model;
        int enhance;
        TFilterParams filters;
    } cases[] = {{TWarpModel::Bilinear, 3, fringe},
                 {TWarpModel::Perspective, 3, TFilterParams{}},
                 {TWarpModel::Perspective, 0, fringe},
                 {TWarpModel::Bilinear, 0, TFilterParams{}}};
    for (const auto& c : cases) {
        const TPhotoRecipe recipe = with([&](TPhotoRecipe& r) {
            r.Model = c.model;
            r.Subject = points({40, 30, 860, 60, 20, 690, 880, 650});
            r.Size = TOutputSize{700, 530};
            r.Enhance = c.enhance;
            r.Filters = c.filters;
            r.Background = 0x336699;
        });
        SCOPED_TRACE(std::to_string(int(c.model)) + " enhance " + std::to_string(c.enhance));
        const TOutputPlan plan = PlanOutput(photo, {}, recipe);
        ASSERT_EQ(plan.Verdict, TOutputPlan::TVerdict::Make);
        TOpenedPhoto inTurn;
        // Each call gets its own clone moved into a TOpenedPhoto, because MakeFile releases the
        // photo once it has served.
        inTurn.Bitmap = std::move(*photo.Clone());
        // One worker runs the stages one after another and gives the reference file, output and
        // Mlt.
        const TMadeFile expected = MakeFile(inTurn, plan, recipe, TOutputFormat::Jpeg, 1);
        for (const int workers : {2, 3}) {
            TOpenedPhoto atOnce;
            atOnce.Bitmap = std::move(*photo.Clone());
            const TMadeFile made = MakeFile(atOnce, plan, recipe, TOutputFormat::Jpeg, workers);
            EXPECT_FALSE(atOnce.Bitmap.HasPixels()) << "the photo is released once it has served";
            // The encoded JPEG bytes must be identical, not merely close to the reference.
            EXPECT_TRUE(made.Saved.Stream.Data() == expected.Saved.Stream.Data()) << workers << " workers";
            EXPECT_TRUE(test::Pixels(made.Output) == test::Pixels(expected.Output)) << workers << " workers";
            EXPECT_EQ(made.Mlt, expected.Mlt);
        }
    }
}
