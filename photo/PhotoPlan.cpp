/*
 * Turns a recipe and a prepared photo into an output plan. PrepareSource first applies Exif
 * orientation, turn and mirror to the pixels. ResolveMarkers may replace markers with fixed
 * corners and size. PlanOutput finds or takes the subject, optionally splits a spread, and
 * estimates true proportions. It then sizes the output and builds either a homography
 * (non-bilinear models) or four bilinear corners, plus where the photo's corners land. A Skip or
 * Fail verdict returns the plan early, with its reason.
 */
#include "PhotoPlan.h"

#include "BitmapTransforms.h"
#include "CameraGeometry.h"
#include "CurvedPlan.h"
#include "SubjectDetector.h"
#include "SubjectSolver.h"
#include "TrueProportions.h"
#include "UprightRecipe.h"

#include <algorithm>
#include <cmath>

namespace quadrata {

namespace {

TQuad toQuad(const TFourPoints& p) {
    TQuad q;
    for (std::size_t i = 0; i < 4; ++i)
        q[i] = {double(p[i].X), double(p[i].Y)};
    return q;
}

TFourPoints toPoints(const TQuad& q) {
    TFourPoints p;
    for (std::size_t i = 0; i < 4; ++i)
        p[i] = {q[i].X, q[i].Y};
    return p;
}

// The photo's corners in an output of `size` that the frame maps onto.
TWarpCorners markerCorners(const TMarkerPlacement& m, TOutputSize size) {
    // Each marker is mapped linearly from the frame rectangle onto the output; with frame
    // (0,0)-(200,100) and output 1000x500, marker (50,20) lands at (250,100).
    TWarpCorners c;
    const long double fw = (long double)m.FrameBottomRight.X - m.FrameTopLeft.X;
    const long double fh = (long double)m.FrameBottomRight.Y - m.FrameTopLeft.Y;
    for (int i = 0; i < 4; ++i) {
        const TPlanePoint p = m.Markers[std::size_t(i)];
        c[i] = {((long double)p.X - m.FrameTopLeft.X) * size.Width / fw,
                ((long double)p.Y - m.FrameTopLeft.Y) * size.Height / fh};
    }
    return c;
}

TQuad cornersQuad(const TWarpCorners& c) {
    TQuad q;
    for (int i = 0; i < 4; ++i)
        q[std::size_t(i)] = {double(c[i].X), double(c[i].Y)};
    return q;
}

} // namespace

void PrepareSource(TOpenedPhoto& photo, const TPhotoRecipe& r) {
    TBitmap32& bitmap = photo.Bitmap;
    // Orientation 0 means none; it is applied before the turn and mirror, which act on the already
    // upright pixels.
    if (photo.Orientation != 0 && r.ApplyOrientation)
        ApplyExifOrientation(bitmap, photo.Orientation);
    switch (r.TurnBy) {
    case TTurn::Left:
        RotateLeft(bitmap);
        break;
    case TTurn::Right:
        RotateRight(bitmap);
        break;
    case TTurn::Half:
        Rotate180(bitmap);
        break;
    case TTurn::None:
        break;
    }
    if (r.MirrorBy == TMirror::Horizontal)
        FlipHorizontal(bitmap);
    else if (r.MirrorBy == TMirror::Vertical)
        FlipVertical(bitmap);
}

bool PlanNeedsOnlyPhotoSize(const TPhotoRecipe& r) {
    // True only with no upright step, no search still pending (a recorded Found result counts as
    // done), no spread page, a non-curved model, and no turn or mirror.
    return !WantsUpright(r) && !(RecipeSearchesSubject(r) && !r.Found) && r.SpreadPage == TSpreadPage::None &&
           r.Model != TWarpModel::Curved && r.TurnBy == TTurn::None && r.MirrorBy == TMirror::None;
}

// Aspect is width over height: long side 2000 at 1.5 gives 2000x1333, at 0.75 gives 1500x2000.
// Only the short side is clamped; a non-positive or NaN aspect gives a square.
TOutputSize OutputSizeForAspect(std::int32_t longSide, double aspect) {
    const double n = longSide;
    if (!(aspect > 0))
        return {longSide, longSide};
    if (aspect >= 1)
        return {longSide, std::int32_t(std::clamp<double>(std::round(n / aspect), 1, kMaxOutputSide))};
    return {std::int32_t(std::clamp<double>(std::round(n * aspect), 1, kMaxOutputSide)), longSide};
}

std::optional<double> RecipeRatio(const TPhotoRecipe& r, std::optional<double> estimate) {
    // A real size in millimetres beats any estimate; 210 x 297 mm gives about 0.707.
    if (r.RealSize)
        return r.RealSize->WidthMm / r.RealSize->HeightMm;
    if (!r.AspectEstimated)
        return std::nullopt;
    // Markers carry their own frame, so its ratio replaces the photo estimate; a degenerate frame
    // gives no ratio.
    if (r.Markers) {
        // With markers the estimate is the one the frame was given.
        const double fw = r.Markers->FrameBottomRight.X - r.Markers->FrameTopLeft.X;
        const double fh = r.Markers->FrameBottomRight.Y - r.Markers->FrameTopLeft.Y;
        if (fw > 0 && fh > 0)
            return fw / fh;
        return std::nullopt;
    }
    return estimate;
}

TOutputSize RecipeOutputSize(const TPhotoRecipe& r, const TQuad* subject, std::int32_t photoWidth,
                             std::int32_t photoHeight, std::optional<double> estimate) {
    // An explicit size wins over long side, full size and every ratio.
    if (r.Size)
        return *r.Size;
    std::int32_t n = r.LongSide;
    // Full size takes the subject's longest edge, or the photo's longer side, rounded and clamped
    // to at least 2.
    if (r.FullSize) {
        const double longest = subject ? LongestEdge(*subject) : std::max(photoWidth, photoHeight);
        n = std::int32_t(std::clamp<double>(std::round(longest), 2, kMaxOutputSide));
    }
    if (const std::optional<double> ratio = RecipeRatio(r, estimate))
        return OutputSizeForAspect(n, *ratio);
    // Without a real size or an estimated ratio, the given aspect parts or the photo's own shape
    // decide.
    return OutputSizeFor(n, r.AspectX, r.AspectY, photoWidth, photoHeight);
}

// Markers become fixed corners and a fixed size computed once without any estimate. All other
// sizing fields are cleared so a later RecipeOutputSize returns that size unchanged.
TPhotoRecipe ResolveMarkers(const TPhotoRecipe& recipe, std::int32_t photoWidth, std::int32_t photoHeight) {
    if (!recipe.Markers)
        return recipe;
    TPhotoRecipe r = recipe;
    const TOutputSize size = RecipeOutputSize(recipe, nullptr, photoWidth, photoHeight, std::nullopt);
    const TWarpCorners c = markerCorners(*recipe.Markers, size);
    TFourPoints corners;
    for (int i = 0; i < 4; ++i)
        corners[std::size_t(i)] = {c[i].X, c[i].Y};
    r.Corners = corners;
    r.Size = size;
    r.Markers.reset();
    r.AspectEstimated = false;
    r.AspectX = r.AspectY = 0;
    r.RealSize.reset();
    r.FullSize = false;
    return r;
}

TOutputPlan PlanOutput(const TBitmap32& src, const TMemoryStream& exifStream, const TPhotoRecipe& r,
                       const TPlacementNames& names) {
    if (WantsUpright(r))
        return PlanUpright(src, exifStream, r);
    TOutputPlan plan;
    const std::int32_t w = src.Width(), h = src.Height();

    // An automatic search's corners stand in for given ones; without any,
    // if-none says whether to fail, skip or take the whole photo.
    plan.Subject = r.Subject;
    // A search result either comes from detection now (no Found yet) or from a recorded result; a
    // recorded result without corners counts as nothing found.
    if (RecipeSearchesSubject(r)) {
        std::optional<detect::TDetectedSubject> searched;
        if (!r.Found) {
            searched = detect::DetectSubject(src);
        } else if (r.Found->Corners) {
            searched = detect::TDetectedSubject{toQuad(*r.Found->Corners), r.Found->Confidence, r.Found->Review};
        }
        if (const auto& found = searched) {
            plan.Confidence = found->Confidence;
            plan.Subject = toPoints(found->Corners);
            plan.Review = found->Review;
            // An unsure find stops the plan unless the recipe says to make it anyway.
            if (plan.Review && r.IfReview != TIfReview::Make) {
                plan.Verdict =
                    r.IfReview == TIfReview::Skip ? TOutputPlan::TVerdict::Skip : TOutputPlan::TVerdict::Fail;
                plan.Reason = r.IfReview == TIfReview::Skip
                                  ? "subject found but unsure (flagged for review)"
                                  : "subject found but unsure (--if-review make or skip goes on)";
                return plan;
            }
        } else if (r.IfNoSubject == TIfNone::Full) {
            // The whole photo stands in for the subject but stays flagged for review.
            plan.Subject = toPoints(RectQuad(w, h));
            plan.Review = true;
        } else {
            plan.Review = true;
            plan.Verdict = r.IfNoSubject == TIfNone::Skip ? TOutputPlan::TVerdict::Skip : TOutputPlan::TVerdict::Fail;
            plan.Reason = r.IfNoSubject == TIfNone::Skip
                              ? "no subject found"
                              : "no subject found (--if-none skip or full goes on without one)";
            return plan;
        }
    }
    std::optional<TQuad> subject;
    if (plan.Subject)
        subject = toQuad(*plan.Subject);
    // The spread's page replaces the subject, both for the warp and in the plan.
    if (subject && r.SpreadPage != TSpreadPage::None) {
        subject = SpreadPageOf(src, *subject, r.SpreadPage);
        if (!subject) {
            plan.Verdict = TOutputPlan::TVerdict::Fail;
            plan.Reason = "the spread cannot be split into its pages";
            return plan;
        }
        plan.Subject = toPoints(*subject);
    }

    // The subject's true proportions: always estimated when there is a
    // subject; a failure only matters when the output's ratio needs it.
    if (subject) {
        // The quad is checked unless the model is bilinear and no estimated ratio depends on it.
        if (r.Model != TWarpModel::Bilinear || r.AspectEstimated)
            CheckQuad(*subject, names.Subject);
        // An estimation failure is rethrown only when the estimate matters: an estimated ratio or
        // a non-bilinear model. Otherwise plan.Aspect stays unset.
        try {
            const TProportionEstimate e =
                EstimateProportions(*subject, w, h, CameraFocalPixelsFromExif(exifStream, w, h));
            plan.Aspect = e.Aspect;
            plan.AspectMethod = ProportionMethodName(e.Method);
        } catch (const PerspectiveError&) {
            if (r.AspectEstimated || r.Model != TWarpModel::Bilinear)
                throw;
        }
        // The curved fit runs before sizing so the unrolled ratio feeds RecipeOutputSize.
        if (r.Model == TWarpModel::Curved && !r.PlainCopy)
            PlanCurvedPage(plan, src, exifStream, r, *subject);
    }

    // A plain copy keeps the photo's size and plans no homography or corners.
    if (r.PlainCopy) {
        plan.Size = {w, h};
        return plan;
    }
    plan.Size = RecipeOutputSize(r, subject ? &*subject : nullptr, w, h, plan.Aspect);
    // A zero or negative side fails with the size in the reason rather than rendering nothing.
    if (plan.Size.Width <= 0 || plan.Size.Height <= 0) {
        plan.Verdict = TOutputPlan::TVerdict::Fail;
        plan.Reason = "the output would have no pixels (" + std::to_string(plan.Size.Width) + "x" +
                      std::to_string(plan.Size.Height) + "); choose --aspect or --size";
        return plan;
    }
    const TOutputSize size = plan.Size;

    if (r.Model != TWarpModel::Bilinear) {
        // Corners and markers map the photo's rectangle onto them, while a subject maps onto the
        // output's rectangle, the opposite direction.
        if (r.Corners)
            plan.Homography =
                HomographyFromQuads(RectQuad(w, h), toQuad(*r.Corners), "the photo's corners", names.Corners);
        else if (r.Markers)
            plan.Homography = HomographyFromQuads(RectQuad(w, h), cornersQuad(markerCorners(*r.Markers, size)),
                                                  "the photo", "the markers");
        else if (subject)
            plan.Homography =
                HomographyFromQuads(*subject, RectQuad(size.Width, size.Height), names.Subject, "the output's corners");
        else
            plan.Homography = HomographyFromQuads(RectQuad(w, h), RectQuad(size.Width, size.Height));
        // Landing records where each photo corner ends up under the homography, in output
        // coordinates.
        const TQuad photo = RectQuad(w, h);
        for (std::size_t i = 0; i < 4; ++i) {
            const TPlanePoint p = plan.Homography.Map(photo[i]);
            plan.Landing[i] = {p.X, p.Y};
        }
        return plan;
    }
    // For the bilinear model the corners are the photo's corners placed in output space.
    if (r.Corners) {
        for (int i = 0; i < 4; ++i)
            plan.Corners[i] = {(*r.Corners)[std::size_t(i)].X, (*r.Corners)[std::size_t(i)].Y};
    } else if (r.Markers) {
        plan.Corners = markerCorners(*r.Markers, size);
    } else if (subject) {
        plan.Corners = SolveCornersForSubject(*subject, w, h, size.Width, size.Height, names.Subject);
    } else {
        // With no subject, corners or markers, the whole photo is stretched onto the output.
        plan.Corners.LeftTop = {0, 0};
        plan.Corners.RightTop = {(long double)size.Width, 0};
        plan.Corners.LeftBottom = {0, (long double)size.Height};
        plan.Corners.RightBottom = {(long double)size.Width, (long double)size.Height};
    }
    // Bilinear landing points are the corners themselves.
    for (int i = 0; i < 4; ++i)
        plan.Landing[std::size_t(i)] = {plan.Corners[i].X, plan.Corners[i].Y};
    return plan;
}

} // namespace quadrata
