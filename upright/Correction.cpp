// From vanishing points to the camera turn and its homography, for the
// modes and for the user's guides.
#include "UprightInternal.h"

#include <algorithm>
#include <stdexcept>

namespace quadrata::upright {

using namespace internal;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;
// Segments within this of vertical (or horizontal) may run to the vertical
// (or a horizontal) vanishing point.
constexpr double kCandidateLeanDeg = 40;
// Larger turns are not made: the photo would be stretched beyond use.
struct TLimits {
    double Roll, Pitch, Yaw; // degrees
};
// These limits apply to modes the caller asks for and to guided corrections.
constexpr TLimits kAsked{45, 45, 50};
// The auto mode goes no further than this: beyond it the lines are more
// often a pattern on a floor, a ceiling or a landscape's few strokes than a
// building's verticals and horizontals, and a weaker mode is tried.
constexpr TLimits kAuto{10, 30, 25};
// Focal lengths estimated from vanishing points are believed only within
// these multiples of the longer side.
constexpr double kMinFocalShare = 0.3, kMaxFocalShare = 4;

// How the correction is built: the directions in the camera of the verticals
// and of the horizontals to straighten (either may be missing).
struct TTurn {
    std::optional<TVec3> Down;  // where verticals run (image y grows)
    std::optional<TVec3> Right; // where the horizontals to straighten run
    bool Pitch = true;          // with Down: straighten the verticals' convergence, not only their lean
};

// The rotation acts on camera rays: roll about Z first, then pitch about X, then yaw about Y.
struct TBuilt {
    TMat3 Rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
    double Shear = 0;                    // y' = y - Shear * x after the turn, about the middle
    double Roll = 0, Pitch = 0, Yaw = 0; // radians
};

// The roll angle sends the down direction to (0, r, 0). The pitch then removes its depth, which
// puts the verticals' vanishing point at infinity so they come out parallel. Without Pitch (Level)
// only the lean is removed and the verticals keep converging. The yaw removes the depth of the
// horizontal direction. Its remaining slope q1 / across is taken out by a shear rather than by
// another roll, because another roll would tilt the verticals again.
TBuilt build(const TTurn& t) {
    TBuilt b;
    TMat3 r{1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (t.Down) {
        TVec3 d = *t.Down;
        // The sign of a vanishing direction is arbitrary. Flipping it to point down (positive y)
        // keeps the roll within plus or minus 90 degrees and stops the photo being turned upside
        // down.
        if (d[1] < 0)
            d = Scaled(d, -1);
        b.Roll = std::atan2(d[0], d[1]);
        r = RotZ(b.Roll);
        if (t.Pitch) {
            const TVec3 q = Apply(r, d);
            b.Pitch = std::atan2(-q[2], q[1]);
            r = Multiply(RotX(b.Pitch), r);
        }
    }
    if (t.Right) {
        TVec3 q = Apply(r, *t.Right);
        // For the same reason the horizontal is flipped to point right, so the yaw stays small and
        // the photo is not mirrored.
        if (q[0] < 0)
            q = Scaled(q, -1);
        if (!t.Down) {
            // Horizontals only: the roll that lays them level, then the yaw.
            b.Roll = std::atan2(-q[1], q[0]);
            r = Multiply(RotZ(b.Roll), r);
            q = Apply(RotZ(b.Roll), q);
        }
        b.Yaw = std::atan2(q[2], q[0]);
        r = Multiply(RotY(b.Yaw), r);
        const double across = std::hypot(q[0], q[2]);
        // If across is 0 the direction has no x or z left, and the shear falls back to 0 instead
        // of dividing by zero.
        b.Shear = across > 0 ? q[1] / across : 0;
    }
    b.Rotation = r;
    return b;
}

// K^-1 turns pixels into rays about the centre (Cx, Cy), the turn and the shear act on the rays,
// and K turns them back into pixels with the same focal length and centre. For that reason the
// shear acts about the middle of the photo.
THomography homographyFor(const TBuilt& b, const TFrame& frame, double f) {
    const TMat3 kInv{1 / f, 0, -frame.Cx / f, 0, 1 / f, -frame.Cy / f, 0, 0, 1};
    const TMat3 k{f, 0, frame.Cx, 0, f, frame.Cy, 0, 0, 1};
    const TMat3 shear{1, 0, 0, -b.Shear, 1, 0, 0, 0, 1};
    THomography h;
    h.M = Multiply(k, Multiply(shear, Multiply(b.Rotation, kInv)));
    return h;
}

// A homogeneous point with a near-zero third coordinate is at infinity, meaning its lines are
// parallel in the image.
bool finite(const TVec3& vp) {
    return std::abs(vp[2]) > 1e-9;
}

// f from two vanishing points of perpendicular directions: their offsets
// from the principal point have the dot product -f^2.
std::optional<double> focalFrom(const TFrame& frame, const TVec3& a, const TVec3& b) {
    if (!finite(a) || !finite(b))
        return std::nullopt;
    // The ratios times Scale are the offsets in pixels from the principal point.
    const double ax = a[0] / a[2] * frame.Scale, ay = a[1] / a[2] * frame.Scale;
    const double bx = b[0] / b[2] * frame.Scale, by = b[1] / b[2] * frame.Scale;
    const double f2 = -(ax * bx + ay * by);
    // A non-negative product means the two points cannot come from perpendicular directions under
    // any focal length. The negated test also rejects NaN.
    if (!(f2 > 0))
        return std::nullopt;
    const double f = std::sqrt(f2);
    if (f < kMinFocalShare * frame.Scale || f > kMaxFocalShare * frame.Scale)
        return std::nullopt;
    return f;
}

TFrame frameOf(int width, int height) {
    TFrame frame;
    frame.Width = width;
    frame.Height = height;
    // Scale is at least 1 even for a 0 x 0 frame, so later divisions and shares of Scale stay
    // finite.
    frame.Scale = std::max(1, std::max(width, height));
    frame.Cx = width / 2.0;
    frame.Cy = height / 2.0;
    return frame;
}

// Fills the result's angles and homography; false (with a reason) when the
// turn is too large or would put a corner of the photo behind the camera.
bool finish(TUprightResult& r, const TBuilt& b, const TFrame& frame, const TLimits& limits = kAsked) {
    // The angles are stored before the limits are checked, so a refused turn still reports what it
    // would have been, and the reason quotes those values.
    r.Roll = b.Roll / kDeg;
    r.Pitch = b.Pitch / kDeg;
    r.Yaw = b.Yaw / kDeg;
    char text[160];
    if (std::abs(r.Roll) > limits.Roll || std::abs(r.Pitch) > limits.Pitch || std::abs(r.Yaw) > limits.Yaw) {
        std::snprintf(text, sizeof text, "the lines ask for a turn too large to make (roll %.1f, pitch %.1f, yaw %.1f)",
                      r.Roll, r.Pitch, r.Yaw);
        r.Reason = text;
        return false;
    }
    const THomography h = homographyFor(b, frame, r.Focal);
    TQuad corners;
    // A turn within the limits can still send a corner behind the camera when the focal length is
    // short. Only a homography that maps all four corners is kept.
    if (!MapCorners(h, frame.Width, frame.Height, corners)) {
        r.Reason = "the turn would carry a corner of the photo behind the camera";
        return false;
    }
    r.Correction = h;
    r.Applied = true;
    return true;
}

// Resetting the angles and the matrix to the identity lets a caller apply Correction whether or
// not the correction was applied.
void notApplied(TUprightResult& r, std::string reason) {
    r.Applied = false;
    r.Reason = std::move(reason);
    r.Roll = r.Pitch = r.Yaw = 0;
    r.Correction = THomography{};
}

// The smallest eigenvector of the sum of n n^T: the point closest to all the
// planes (Jacobi sweeps on the 3 x 3 matrix).
TVec3 leastSquaresPoint(const std::vector<TVec3>& normals) {
    double a[3][3] = {};
    for (const TVec3& n : normals)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                a[i][j] += n[std::size_t(i)] * n[std::size_t(j)];
    double v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int sweep = 0; sweep < 50; ++sweep) {
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                // An entry that is already zero is skipped, because theta divides by it.
                if (std::abs(a[p][q]) < 1e-300)
                    continue;
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                // t is the tangent of the rotation angle. Taking the root with the smaller
                // magnitude keeps the rotation at 45 degrees or less, which keeps the sweeps
                // stable.
                const double t = (theta >= 0 ? 1 : -1) / (std::abs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < 3; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 3; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
    }
    // Once the off-diagonal entries are gone, the diagonal holds the eigenvalues and the smallest
    // of them selects the column of v.
    int smallest = 0;
    for (int i = 1; i < 3; ++i)
        if (a[i][i] < a[smallest][smallest])
            smallest = i;
    return Normalised({v[0][smallest], v[1][smallest], v[2][smallest]});
}

} // namespace

namespace internal {

// All matrices are 3 x 3 and row-major, so element (i, j) is at index 3i + j.
TMat3 Multiply(const TMat3& a, const TMat3& b) {
    TMat3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[std::size_t(3 * i + j)] = a[std::size_t(3 * i)] * b[std::size_t(j)] +
                                        a[std::size_t(3 * i + 1)] * b[std::size_t(3 + j)] +
                                        a[std::size_t(3 * i + 2)] * b[std::size_t(6 + j)];
    return m;
}

TVec3 Apply(const TMat3& m, const TVec3& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// Right-handed rotations by a in radians about the X, Y and Z axes.
TMat3 RotX(double a) {
    const double c = std::cos(a), s = std::sin(a);
    return {1, 0, 0, 0, c, -s, 0, s, c};
}
TMat3 RotY(double a) {
    const double c = std::cos(a), s = std::sin(a);
    return {c, 0, s, 0, 1, 0, -s, 0, c};
}
TMat3 RotZ(double a) {
    const double c = std::cos(a), s = std::sin(a);
    return {c, -s, 0, s, c, 0, 0, 0, 1};
}

} // namespace internal

std::string_view UprightModeName(TUprightMode mode) {
    switch (mode) {
    case TUprightMode::Level:
        return "level";
    case TUprightMode::Vertical:
        return "vertical";
    case TUprightMode::Full:
        return "full";
    case TUprightMode::Guided:
        return "guided";
    default:
        // Auto and any value without a case of its own are both named "auto".
        return "auto";
    }
}

// Unknown names give nullopt. This is an exact, case-sensitive match against UprightModeName.
std::optional<TUprightMode> UprightModeFromName(std::string_view name) {
    for (const TUprightMode m :
         {TUprightMode::Level, TUprightMode::Vertical, TUprightMode::Full, TUprightMode::Auto, TUprightMode::Guided})
        if (UprightModeName(m) == name)
            return m;
    return std::nullopt;
}

std::string_view FocalSourceName(TFocalSource source) {
    switch (source) {
    case TFocalSource::Exif:
        return "exif";
    case TFocalSource::Estimated:
        return "estimated";
    default:
        return "default";
    }
}

TUprightResult EstimateUpright(const std::vector<TSegment>& segments, int width, int height, TUprightMode mode,
                               double exifFocal) {
    TUprightResult r;
    r.Asked = r.Mode = mode;
    const TFrame frame = frameOf(width, height);
    // The default focal length is set before any refusal, so every result reports one.
    r.Focal = kDefaultFocalPerLongSide * frame.Scale;
    if (mode == TUprightMode::Guided) {
        notApplied(r, "a guided correction needs guides");
        return r;
    }
    std::vector<TLine> lines;
    std::vector<int> verticals, horizontals;
    lines.reserve(segments.size());
    for (const TSegment& s : segments) {
        // Segments with zero length or a non-finite length cannot define a line and are dropped
        // before indices are assigned.
        const TLine l = MakeLine(frame, s.A, s.B);
        if (!(l.Length > 0) || !std::isfinite(l.Length))
            continue;
        const int index = int(lines.size());
        lines.push_back(l);
        // Angle is measured so that pi/2 is vertical. A segment 30 degrees from horizontal is 60
        // degrees from vertical, which is 30 degrees short of 90, so it goes to the horizontals.
        const double fromVertical = std::abs(l.Angle - kPi / 2);
        if (fromVertical < kCandidateLeanDeg * kDeg)
            verticals.push_back(index);
        else if (kPi / 2 - fromVertical < kCandidateLeanDeg * kDeg)
            horizontals.push_back(index);
    }
    if (lines.empty()) {
        notApplied(r, "no straight lines found");
        return r;
    }

    TVanishingPoint vertical, h1, h2;
    const bool hasV = FindVanishingPoint(lines, verticals, TVpKind::Vertical, 1, vertical);
    const bool hasH1 = FindVanishingPoint(lines, horizontals, TVpKind::Horizontal, 2, h1);
    bool hasH2 = false;
    if (hasH1) {
        // binary_search requires h1.Inliers to be sorted. The second horizontal point is searched
        // for only among the lines the first one did not take.
        std::vector<int> rest;
        for (const int i : horizontals)
            if (!std::binary_search(h1.Inliers.begin(), h1.Inliers.end(), i))
                rest.push_back(i);
        hasH2 = FindVanishingPoint(lines, rest, TVpKind::Horizontal, 3, h2);
    }
    const TVanishingPoint* horizontal = hasH1 ? &h1 : nullptr;
    // Of the two horizontal points, the one with more support becomes the main one.
    if (hasH2 && h2.Support > h1.Support)
        horizontal = &h2;
    const bool vOk = hasV && vertical.Confidence >= kMinConfidence;
    const bool hOk = horizontal && horizontal->Confidence >= kMinConfidence;

    // The focal length: the camera's record, else the vertical and the main
    // horizontal (or two horizontals) meeting at a right angle, else a
    // usual lens.
    if (exifFocal > 0 && std::isfinite(exifFocal)) {
        r.Focal = exifFocal;
        r.FocalFrom = TFocalSource::Exif;
    } else {
        std::optional<double> f;
        if (vOk && hOk)
            f = focalFrom(frame, vertical.V, horizontal->V);
        if (!f && hasH1 && hasH2 && h1.Confidence >= kMinConfidence && h2.Confidence >= kMinConfidence)
            f = focalFrom(frame, h1.V, h2.V);
        if (f) {
            r.Focal = *f;
            r.FocalFrom = TFocalSource::Estimated;
        }
    }

    // Level without verticals: nearly parallel horizontals (a horizon, a
    // shelf) tell the roll.
    std::optional<TVec3> levelDown;
    // With trusted verticals, the down direction comes from their vanishing point. Otherwise it
    // can come from horizontals whose point is at infinity or more than 5 longer sides from the
    // centre: the image direction perpendicular to them gives a roll-only turn.
    if (vOk)
        levelDown = CameraDirection(frame, vertical.V, r.Focal);
    else if (hOk && (!finite(horizontal->V) ||
                     std::hypot(horizontal->V[0], horizontal->V[1]) / std::abs(horizontal->V[2]) > 5)) {
        const TVec3 d = horizontal->V;
        levelDown = Normalised({-d[1], d[0], 0});
    }

    struct TOption {
        TUprightMode Mode;
        TTurn Turn;
        double Confidence;
        int Lines;
    };
    std::vector<TOption> options;
    const int vLines = hasV ? int(vertical.Inliers.size()) : 0;
    const int hLines = horizontal ? int(horizontal->Inliers.size()) : 0;
    // The options are pushed strongest first and tried in that order. An asked mode matches at
    // most one of them, while Auto can fall back from Full to Vertical to Level.
    if (vOk && hOk && (mode == TUprightMode::Full || mode == TUprightMode::Auto))
        options.push_back(
            {TUprightMode::Full,
             {CameraDirection(frame, vertical.V, r.Focal), CameraDirection(frame, horizontal->V, r.Focal), true},
             std::min(vertical.Confidence, horizontal->Confidence),
             vLines + hLines});
    if (vOk && (mode == TUprightMode::Vertical || mode == TUprightMode::Auto))
        options.push_back({TUprightMode::Vertical,
                           {CameraDirection(frame, vertical.V, r.Focal), std::nullopt, true},
                           vertical.Confidence,
                           vLines});
    if (levelDown && (mode == TUprightMode::Level || mode == TUprightMode::Auto))
        options.push_back({TUprightMode::Level,
                           {levelDown, std::nullopt, false},
                           vOk ? vertical.Confidence : horizontal->Confidence,
                           vOk ? vLines : hLines});

    if (options.empty()) {
        // With no option left, the line count and confidence reported are those of the group that
        // fell short: the horizontals in Full with good verticals, otherwise the verticals.
        r.Lines = mode == TUprightMode::Full && vOk ? hLines : vLines;
        r.Confidence = mode == TUprightMode::Full && vOk ? (horizontal ? horizontal->Confidence : 0)
                                                         : (hasV ? vertical.Confidence : 0);
        if (mode == TUprightMode::Full && vOk)
            notApplied(r, "too few lines agree on a horizontal direction");
        else if (mode == TUprightMode::Level && !hasV && !horizontal)
            notApplied(r, "too few lines agree on the vertical or the horizon");
        else
            notApplied(r, "too few lines agree on the vertical direction");
        return r;
    }
    for (const TOption& o : options) {
        r.Mode = o.Mode;
        r.Confidence = o.Confidence;
        r.Lines = o.Lines;
        // Auto uses the tighter kAuto limits. A 35-degree pitch fails both Full and Vertical
        // there, and Level, which only rolls, can still succeed when the roll is within 10
        // degrees.
        if (finish(r, build(o.Turn), frame, mode == TUprightMode::Auto ? kAuto : kAsked))
            return r;
    }
    // The reason kept is the refusal of the last option tried. Mode goes back to the asked mode,
    // since the loop changed it.
    const std::string reason = r.Reason;
    notApplied(r, reason);
    r.Mode = mode;
    return r;
}

// A photo without pixels is refused before segments are searched for.
TUprightResult EstimateUpright(const TBitmap32& photo, TUprightMode mode, double exifFocal) {
    if (!photo.HasPixels()) {
        TUprightResult r;
        r.Asked = r.Mode = mode;
        notApplied(r, "the photo is empty");
        return r;
    }
    return EstimateUpright(FindSegments(photo), photo.Width(), photo.Height(), mode, exifFocal);
}

// Unlike EstimateUpright, any input that cannot be followed raises std::invalid_argument instead
// of returning a result that was not applied.
TUprightResult UprightFromGuides(const std::vector<TGuide>& guides, int width, int height, double exifFocal) {
    if (guides.size() < 2 || guides.size() > 4)
        throw std::invalid_argument("two to four guide lines are needed, not " + std::to_string(guides.size()));
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("the photo is empty");
    const TFrame frame = frameOf(width, height);
    std::vector<TVec3> vNormals, hNormals;
    std::vector<TLine> vLines, hLines;
    for (std::size_t i = 0; i < guides.size(); ++i) {
        const TGuide& g = guides[i];
        const TLine l = MakeLine(frame, g.A, g.B);
        const std::string name = "guide " + std::to_string(i + 1);
        // Length times Scale is the length in pixels, so a guide from (300, 300) to (300.5,
        // 300.5), about 0.7 pixels long, is refused.
        if (!std::isfinite(l.Length) || l.Length * frame.Scale < 2)
            throw std::invalid_argument(name + " is shorter than two pixels");
        const double fromVertical = std::abs(l.Angle - kPi / 2);
        if (g.Vertical && fromVertical > 45 * kDeg)
            throw std::invalid_argument(name + " is marked vertical but lies nearer horizontal");
        if (!g.Vertical && fromVertical < 45 * kDeg)
            throw std::invalid_argument(name + " is marked horizontal but stands nearer vertical");
        (g.Vertical ? vNormals : hNormals).push_back(l.N);
        (g.Vertical ? vLines : hLines).push_back(l);
    }
    // Where each group meets: one line alone stands for parallels along it.
    auto meeting = [](const std::vector<TVec3>& normals, const std::vector<TLine>& lines) -> std::optional<TVec3> {
        if (lines.empty())
            return std::nullopt;
        if (lines.size() == 1)
            return TVec3{lines[0].B[0] - lines[0].A[0], lines[0].B[1] - lines[0].A[1], 0};
        return leastSquaresPoint(normals);
    };
    const std::optional<TVec3> vp = meeting(vNormals, vLines), hp = meeting(hNormals, hLines);

    TUprightResult r;
    r.Asked = r.Mode = TUprightMode::Guided;
    r.Lines = int(guides.size());
    r.Confidence = 1;
    r.Focal = kDefaultFocalPerLongSide * frame.Scale;
    if (exifFocal > 0 && std::isfinite(exifFocal)) {
        r.Focal = exifFocal;
        r.FocalFrom = TFocalSource::Exif;
    } else if (vp && hp && vLines.size() >= 2 && hLines.size() >= 2) {
        if (const auto f = focalFrom(frame, *vp, *hp)) {
            r.Focal = *f;
            r.FocalFrom = TFocalSource::Estimated;
        }
    }
    TTurn turn;
    if (vp)
        turn.Down = CameraDirection(frame, *vp, r.Focal);
    if (hp)
        turn.Right = CameraDirection(frame, *hp, r.Focal);
    // cos(20 degrees) is about 0.94. Directions within 20 degrees of each other, in either sign,
    // cannot be a vertical and a horizontal.
    if (turn.Down && turn.Right && std::abs(Dot(*turn.Down, *turn.Right)) > std::cos(20 * kDeg))
        throw std::invalid_argument("the vertical and horizontal guides meet in nearly the same direction");
    // Guides are checked against the kAsked limits. A turn that is too large or that puts a corner
    // behind the camera becomes an exception carrying finish's reason.
    if (!finish(r, build(turn), frame))
        throw std::invalid_argument("the guides cannot be followed: " + r.Reason);
    return r;
}

} // namespace quadrata::upright
