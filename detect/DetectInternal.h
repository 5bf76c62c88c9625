// The detector's working parts, shared by its source files only.
//
// Geometry on the reduced copy uses OpenCV's pixel-index convention (pixel i
// at the integer i); ToPhoto/FromPhoto convert to the photo's continuous
// coordinates. Quadrilaterals inside the detector run clockwise on screen:
// top-left, top-right, bottom-right, bottom-left.
#pragma once

#include "EditBitmapUtils.h"
#include "PerspectiveWarp.h"

#include <opencv2/core.hpp>

#include <array>
#include <vector>

namespace quadrata::detect::internal {

using TCyclicQuad = std::array<cv::Point2d, 4>;

// The photo reduced by an integer factor (area average) with its gradient.
struct TReduced {
    cv::Mat Bgr;  // CV_8UC3
    cv::Mat Gray; // CV_8UC1
    // CV_32FC2: the gradient (x, y) of the colour channel that changes most;
    // both parts of a pixel side by side, as the scores read them together.
    cv::Mat G;
    // CV_16SC1: G's parts as the integer Sobel derivatives they come from
    // (four times their scale); what the edge maps are drawn from.
    cv::Mat Dx;
    cv::Mat Dy;
    double Factor = 1;   // photo pixels per reduced pixel
    float EdgeLevel = 0; // gradient strength that counts as an edge here

    TPlanePoint ToPhoto(cv::Point2d p) const { return {(p.x + 0.5) * Factor, (p.y + 0.5) * Factor}; }
    cv::Point2d FromPhoto(TPlanePoint p) const { return {p.X / Factor - 0.5, p.Y / Factor - 0.5}; }
};

// Photos smaller than this on either side are not searched.
inline constexpr int kMinPhotoSide = 32;
// How far beyond the frame a subject's corner may lie, as a share of the
// picture's longer side (one corner at most).
inline constexpr double kCornerOutShare = 0.15;
// The least share of the picture a subject's outline covers, and the share
// below which it is taken only where nothing larger is as good, and always
// flagged.
inline constexpr double kLeastAreaShare = 0.015;
inline constexpr double kSmallAreaShare = 0.03;

// False (and nothing filled) for an empty or too small photo.
bool ReducePhoto(const TBitmap32& photo, TReduced& out);

// Candidate quadrilaterals from contours of several edge maps and segmentations,
// and from crossings of long straight lines.
void AddContourCandidates(const TReduced& r, std::vector<TCyclicQuad>& out);
void AddLineCandidates(const TReduced& r, std::vector<TCyclicQuad>& out);

struct TQuadScore {
    double Score = 0;   // what candidates are ranked by
    double Support = 0; // 0..1: share of the sides backed by edges
    bool Valid = false; // plausible shape at all
    // Sides lying along the frame's border (one, or two opposite ones): the
    // frame cuts the subject there, as when a page fills the picture. Such a
    // side shows no edge; it is given the backing of the subject's own sides.
    int CutSides = 0;
    // One corner lies beyond the frame (up to kCornerOutShare of the
    // picture's longer side out): the frame cuts that corner off, as when a
    // page fills the picture at a slant. The sides are judged by their parts
    // inside the picture.
    bool CornerOut = false;
    bool Cut() const { return CutSides > 0 || CornerOut; }
};
// Sides are sampled every `spacing` reduced pixels; `bow` lets the sides
// named in `bowed` (bit i: the side from corner i to corner i + 1) curve (see
// SideSupport in QuadScore.cpp).
TQuadScore ScoreQuad(const TReduced& r, const TCyclicQuad& q, double spacing = 2, double bow = 0, unsigned bowed = 0xF);

// How far, on average, the edges along the sides run on past the corners
// (0..1): a page's outline turns at its corners, crossing lines of a
// building or a piece of furniture run through them.
double RunOnPastCorners(const TReduced& r, const TCyclicQuad& q);

// How much the colour changes across each side (the median over the side of
// the difference between points a little inside and a little outside, 0..255):
// a page's outline is a step from paper to background, a box or a ruled line
// printed on the page is paper on both sides. -1 for a side whose outside
// lies beyond the frame. `stepShare`, when given, receives for each side
// the step divided by the largest change from either side onto the side's
// line: about 1 for a step, near 0 for a drawn line with paper on both sides.
std::array<double, 4> SideSteps(const TReduced& r, const TCyclicQuad& q, std::array<double, 4>* stepShare = nullptr);

// Moves each side onto the strongest nearby edge of the reduced copy.
TCyclicQuad RefineOnReduced(const TReduced& r, const TCyclicQuad& q);

// Moves each side onto the edge found in the full photo; corners in photo
// coordinates. Sides with too little evidence keep the reduced position.
std::array<TPlanePoint, 4> RefineOnPhoto(const TBitmap32& photo, const TReduced& r, const TCyclicQuad& q);

// Geometry helpers.
double QuadArea(const TCyclicQuad& q); // signed: positive when clockwise on screen
bool IsConvex(const TCyclicQuad& q);
// Clockwise on screen, starting with the corner whose following side points
// most nearly to the right.
TCyclicQuad Normalised(const TCyclicQuad& q);
// The crossing of the lines through a1-a2 and b1-b2; false when parallel.
bool Intersect(cv::Point2d a1, cv::Point2d a2, cv::Point2d b1, cv::Point2d b2, cv::Point2d& out);

// The best quadrilateral and its score, shared by DetectSubject and the snap targets.
struct TBestQuad {
    TCyclicQuad Quad;
    TQuadScore Score;
};
bool FindBestQuad(const TReduced& r, TBestQuad& out);
// Lowest support at which a quadrilateral is reported as the subject. Below
// kFirmSupport, it also has to turn at its corners: an outline whose sides
// run on past its corners (RunOnPastCorners above kMaxRunOn) is most often
// made of lines crossing a building, a lamp or a car seat, not a page.
inline constexpr double kMinSupport = 0.65;
inline constexpr double kFirmSupport = 0.85;
inline constexpr double kMaxRunOn = 0.45;
bool IsSubject(const TReduced& r, const TBestQuad& best);
// How sure the detector is of `best` (0..1): its support, lowered for sides
// that are drawn lines rather than steps or lie along the frame's border,
// for edges running on past the corners, for a small outline (below
// kSmallAreaShare and for an outline the frame cuts, always under
// kReviewBelow) and for a corner on the frame's border. Calibrated on the labelled real photos and
// camera photos without a document (detect_eval_real): below kReviewBelow
// (SubjectDetector.h), a result is flagged for review.
double Confidence(const TReduced& r, const TBestQuad& best);

} // namespace quadrata::detect::internal

namespace quadrata::detect::internal {

// A straight line through Centre along the unit vector Dir, fitted to weighted
// points by least squares across the line, with distant points weighed down
// step by step (a finger on the edge, a bit of text). False with fewer than
// minPoints points. Rms: spread of the kept points around the line.
struct TFittedLine {
    cv::Point2d Centre;
    cv::Point2d Dir;
    double Rms = 0;
    int Kept = 0;
};
bool FitLineRobust(const std::vector<cv::Point2d>& pts, const std::vector<double>& weights, int minPoints,
                   TFittedLine& out);

} // namespace quadrata::detect::internal
