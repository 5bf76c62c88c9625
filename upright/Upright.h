// Straightening a photo from its own straight lines: the segments in the
// picture, grouped by the point they run towards (the vertical direction and
// the main horizontal ones), and the camera turn that makes verticals vertical
// (and, on request, the main horizontals horizontal).
//
// Coordinates are the photo's continuous ones (see PerspectiveWarp.h): (0, 0)
// is the top-left corner of the top-left pixel, a pixel's centre is at +0.5.
// The camera is a pinhole with its principal point in the middle of the photo
// and a focal length in photo pixels; the correction is K R K^-1 for a camera
// rotation R, so proportions stay those a turned camera would have seen.
//
// Nothing here touches a screen; every call is safe on a worker thread, keeps
// no state and gives the same result for the same input (the sampling is
// seeded). Any bitmap is taken: an empty, tiny or featureless one gives a
// result that is not applied, quickly.
#pragma once

#include "EditBitmapUtils.h"
#include "PerspectiveWarp.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quadrata::upright {

// level: the roll only (the horizon level); vertical: verticals vertical and
// parallel, and level; full: verticals and the dominant horizontals, the
// facade as seen square-on; auto: the strongest of these the lines support
// within a cautious turn (roll 10, pitch 30, yaw 25 degrees at most; the
// modes asked by name go to 45, 45 and 50);
// guided: the user's guide lines decide.
enum class TUprightMode { Level, Vertical, Full, Auto, Guided };
std::string_view UprightModeName(TUprightMode mode);
std::optional<TUprightMode> UprightModeFromName(std::string_view name);

// A straight segment found in the photo.
struct TSegment {
    TPlanePoint A, B;
};

// A line the user says should stand vertical (or lie horizontal) in the result.
struct TGuide {
    TPlanePoint A, B;
    bool Vertical = true;
};

// Where the focal length came from.
enum class TFocalSource { Exif, Estimated, Default };
std::string_view FocalSourceName(TFocalSource source);

// The focal length used when neither the Exif block nor the vanishing points
// tell: that of a 28 mm lens on a 35 mm frame, in pixels of the longer side.
inline constexpr double kDefaultFocalPerLongSide = 28.0 / 36.0;

// A correction is only applied when the lines behind it are at least this sure.
inline constexpr double kMinConfidence = 0.35;

struct TUprightResult {
    // The mode asked for and the one applied (auto resolves to one of the
    // others; a guided correction stays guided).
    TUprightMode Asked = TUprightMode::Auto;
    TUprightMode Mode = TUprightMode::Auto;
    bool Applied = false;
    std::string Reason; // why not applied

    // The camera's turn that the correction undoes, in degrees: roll about
    // the lens axis (positive when the camera was turned clockwise, so the
    // scene leans anticlockwise in the photo), pitch (positive when the camera
    // looked up), yaw (positive when the facade's right side runs away from
    // the camera).
    double Roll = 0, Pitch = 0, Yaw = 0;
    int Lines = 0;         // segments that back the applied correction
    double Confidence = 0; // 0..1

    double Focal = 0; // pixels
    TFocalSource FocalFrom = TFocalSource::Default;

    // The photo onto the turned camera's picture plane, in pixels of the same
    // focal length with the principal point where it was (not yet cropped or
    // scaled to an output). The identity when not applied.
    THomography Correction;
};

// Straight segments of the photo, found on a reduced copy (about 1000 pixels
// on the longer side) and given in photo coordinates. None for a photo
// smaller than 32 pixels on a side.
std::vector<TSegment> FindSegments(const TBitmap32& photo);

// The correction for `mode` from segments of a width x height photo;
// `exifFocal` is the focal length in pixels the photo's Exif block gives (0:
// none). Mode Guided is not taken here (see UprightFromGuides).
TUprightResult EstimateUpright(const std::vector<TSegment>& segments, int width, int height, TUprightMode mode,
                               double exifFocal);

// FindSegments and EstimateUpright in one.
TUprightResult EstimateUpright(const TBitmap32& photo, TUprightMode mode, double exifFocal);

// The correction that makes the guides exactly vertical or horizontal: two or
// more vertical guides fix where verticals meet (pitch and roll), one alone
// only its lean (roll); horizontal guides likewise fix the horizontals (yaw),
// made exact by a shear along the vertical when the camera model alone does
// not reach them. Two to four guides; throws std::invalid_argument for other
// counts, degenerate guides, or guides that cannot all hold at once.
TUprightResult UprightFromGuides(const std::vector<TGuide>& guides, int width, int height, double exifFocal);

// An axis-aligned rectangle, left, top, right, bottom.
struct TBox {
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
    double Width() const { return Right - Left; }
    double Height() const { return Bottom - Top; }
};

// The largest axis-aligned rectangle inside a convex quadrilateral (the order
// of TQuad), of width / height `aspect` when given, of any shape otherwise
// (its area largest). nullopt for a quadrilateral without area.
std::optional<TBox> LargestInscribedBox(const TQuad& quad, std::optional<double> aspect = std::nullopt);

// The smallest axis-aligned rectangle around the four points.
TBox BoundingBox(const TQuad& quad);

// The photo's corners carried by `h`; false when one of them lands behind the
// camera (the correction turns too far for this photo).
bool MapCorners(const THomography& h, int width, int height, TQuad& out);

} // namespace quadrata::upright
