// Perspective warp: draws a whole source picture into a destination buffer so
// that the source's four corners land on four given points, the interior
// following by bilinear interpolation between the corners (a forward map, not
// a projective transform).
//
// Geometry is computed in 80-bit extended precision and rounded to pixels to
// nearest with halves to even. The fast paths inside the renderers work in
// double and fall back to the extended computation for every sub-sample that
// lands close to a rounding boundary, so their output is exactly that of the
// plain extended-precision algorithm.
#pragma once

#include "EditBitmapUtils.h"
#include "ImagingTypes.h"
#include "RowProgress.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace quadrata {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the warp needs the 80-bit extended type (64-bit mantissa) for long double");

// A point in destination pixels; pixel (i, j) is the one whose centre lies at
// the integers (i, j).
struct TWarpPoint {
    long double X = 0;
    long double Y = 0;
};

// Where the source's corners go. The order is fixed and not clockwise:
// 0 = LeftTop, 1 = RightTop, 2 = LeftBottom, 3 = RightBottom. In source terms
// these are the outer corners of the picture area, so RightBottom is the
// source position (Width, Height).
struct TWarpCorners {
    TWarpPoint LeftTop;
    TWarpPoint RightTop;
    TWarpPoint LeftBottom;
    TWarpPoint RightBottom;

    TWarpPoint& operator[](int AIndex);
    const TWarpPoint& operator[](int AIndex) const;
};

// The point I/N of the way from P to Q: ((N - I) * P + I * Q) / N, with N - I
// formed as an integer. I may lie outside 0..N.
TWarpPoint LerpPoint(const TWarpPoint& P, const TWarpPoint& Q, std::int32_t N, std::int32_t I);

// Euclidean distance.
long double PointDistance(const TWarpPoint& P, const TWarpPoint& Q);

// The pixel word ($00RRGGBB, bytes B, G, R, 0) of a colour $00BBGGRR.
std::uint32_t ColorToPixel(TColor AColor);

// Sub-samples per source pixel side per unit of stretch, and the largest
// factor (also used when the stretch gives no usable factor).
inline constexpr long double kSampleFactorPerStretch = 1.2L;
inline constexpr std::int32_t kMaxSampleFactor = 100;

// The sub-sampling factor for a stretch: round(stretch * 1.2 + 0.5), the
// rounding taken to 64 bits of which the low 32 are kept; a negative result
// becomes 1, then anything below 1 or above 100 becomes 100.
std::int32_t SampleFactorForStretch(long double AStretch);

// The factor DrawWarped uses: the longest edge of the corner quad against the
// shorter side of the source.
std::int32_t DrawWarpedFactor(const TBitmap32& ASrc, const TWarpCorners& ACorners);
// The factor DrawWarpedNearest uses: each edge against the source side it comes from.
std::int32_t DrawWarpedNearestFactor(const TBitmap32& ASrc, const TWarpCorners& ACorners);

// Quality warp of all of ASrc into ADst. Every source pixel becomes Mlt x Mlt
// sub-samples, each spread with weight 6 over at most four destination pixels
// on a half-pixel grid; a destination pixel becomes the truncated weighted mean
// of what landed on it (only its three colour bytes are written). Unless
// ABackColor is clNone, four rows and columns of sub-samples in the background
// colour are added outside the source's edges so that the borders blend into
// the background. Destination pixels that receive nothing keep their value.
// The output is accumulated in bands of rows by AThreads workers at once (0:
// one per core); the result does not depend on how many. The bands are taken
// from the top down, and ARowsDone (when set) hears of each band as it is
// written, from the worker that wrote it. Returns Mlt. With ASourceRows the
// source may still be being decoded from the top: each band first waits for
// the source rows whose samples can reach it (from any worker); when they
// never come, the warp stops and throws ImagingError.
std::int32_t DrawWarped(TBitmap32& ADst, const TBitmap32& ASrc, TWarpCorners ACorners, TColor ABackColor = clNone,
                        int AThreads = 0, const TRowsDone& ARowsDone = {}, const TRowsReady& ASourceRows = {});

// Fast warp: the same sub-samples, each overwriting the destination pixel it
// lands on with the whole source pixel word; the last one wins. Bands of rows
// are drawn by AThreads workers (0: one per core) with the same result.
void DrawWarpedNearest(TBitmap32& ADst, const TBitmap32& ASrc, const TWarpCorners& ACorners, int AThreads = 0);

// DrawWarpedNearest with a source first shrunk (box filter) to about the size
// of the corners' bounding box when it is more than 1.1 times larger.
void DrawWarpedPreview(TBitmap32& ADst, const TBitmap32& ASrc, const TWarpCorners& ACorners, int AThreads = 0);

// The bytes of ASrc.DrawTo(ADst, Rect(0, 0, ADst.Width(), ADst.Height())),
// the area average, when ADst is nowhere larger than ASrc: computed as the
// preview reduces, in bands of rows on AThreads workers (0: one per core).
// An ADst of the same size or larger on a side is drawn by DrawTo.
void ShrinkInto(const TBitmap32& ASrc, TBitmap32& ADst, int AThreads = 0);

// The reduced source size DrawWarpedPreview would use, or {0, 0} when it draws
// the source unreduced. Corners that all round to one column or one row span
// one pixel on that axis, so such a placement is reduced like any other.
struct TPreviewReduction {
    std::int32_t Ratio = 0; // in tenths; 0 when no reduction
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};
TPreviewReduction PreviewReduction(const TBitmap32& ASrc, const TWarpCorners& ACorners);

// The reduced copy of one source that DrawWarpedPreview draws from, kept
// between calls. While a marker is dragged the corners' bounding box, and so
// the reduction, mostly stay the same from one frame to the next; the copy
// is then reused instead of reading the whole photo again. Its owner calls
// Clear() whenever the source's pixels change (a new photo, a turn, an
// edit): the copy is recognised only by the source's address and size.
class TPreviewSource {
public:
    void Clear();
    // How many reduced copies have been made (for tests and benchmarks).
    std::int64_t Reductions() const { return reductions_; }

private:
    friend void DrawWarpedPreview(TBitmap32& ADst, const TBitmap32& ASrc, const TWarpCorners& ACorners,
                                  TPreviewSource& ASource, int AThreads);
    const TBitmap32* source_ = nullptr;
    std::int32_t sourceWidth_ = 0, sourceHeight_ = 0;
    TPreviewReduction reduction_;
    TBitmap32 reduced_;
    std::int64_t reductions_ = 0;
};

// DrawWarpedPreview drawing from ASource's reduced copy of ASrc, made first
// when it is missing or was made for another reduction. Same pixels as the
// call without it.
void DrawWarpedPreview(TBitmap32& ADst, const TBitmap32& ASrc, const TWarpCorners& ACorners, TPreviewSource& ASource,
                       int AThreads = 0);

// The source view's frames in the window, kept between calls for one photo:
// the photo's smaller copies (halved again and again, each the area average
// of the one before, made once per photo) and the copy reduced for the
// frames' placement, made from the smallest of them that is still large
// enough instead of from the whole photo. The photo is recognised by its
// address, size and a sparse sample of its pixels; its owner still calls
// Clear() whenever the pixels change, as a sample can miss a small edit.
class TPreviewFrames {
public:
    TPreviewFrames() = default;
    // What a frame draws from may be one of the object's own members.
    TPreviewFrames(const TPreviewFrames&) = delete;
    TPreviewFrames& operator=(const TPreviewFrames&) = delete;

    // Forgets everything kept for the photo.
    void Clear();
    // Forgets the copy reduced for the last placement, keeping the photo's
    // smaller copies (a frame for a new placement).
    void ClearPlacement();
    // How often a reduced copy for a placement, and the photo's smaller
    // copies, were made (for tests and benchmarks).
    std::int64_t Reductions() const { return reductions_; }
    std::int64_t Pyramids() const { return pyramids_; }

private:
    friend void DrawPreviewFrame(TBitmap32& ADst, const TBitmap32& ASrc, const TWarpCorners& ACorners,
                                 TPreviewFrames& AFrames, int AThreads);
    const TBitmap32* source_ = nullptr;
    std::int32_t sourceWidth_ = 0, sourceHeight_ = 0;
    std::uint64_t fingerprint_ = 0;
    std::vector<TBitmap32> levels_; // 1/2, 1/4, ... of the photo
    TPreviewReduction reduction_;
    TBitmap32 reduced_;
    const TBitmap32* frameSource_ = nullptr; // reduced_ or one of levels_
    std::int64_t reductions_ = 0, pyramids_ = 0;
};

// The window's preview frame: the photo with its corners on ACorners, as
// DrawWarpedPreview draws it, but each destination pixel looked up in the
// reduced copy (nearest source pixel, the destination pixel's centre mapped
// back through the corners' bilinear map; where the picture folds over
// itself, the part DrawWarpedNearest draws last), so a frame costs one pass
// over the pixels the photo covers. The reduced copy is that of
// PreviewReduction, made from AFrames' smaller copies of the photo. Corners
// that enclose no area are drawn by DrawWarpedNearest from the same copy.
// Pixels the photo does not cover keep their value. Rows are drawn by
// AThreads workers (0: one per core) with the same result.
void DrawPreviewFrame(TBitmap32& ADst, const TBitmap32& ASrc, const TWarpCorners& ACorners, TPreviewFrames& AFrames,
                      int AThreads = 0);

// DrawWarped keeps its accumulator memory for the next call, which spares a
// fresh zero fill; this gives it back. The window calls it after each Make.
void ReleaseWarpMemory();

} // namespace quadrata
