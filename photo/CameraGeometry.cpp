/*
 * Reads a camera's focal data out of an Exif block and writes print-resolution entries into a
 * directory or a JPEG's Exif block. firstNumber pulls single numbers out of entries, and
 * CameraFocalPixels combines them. For writing, SetJpegPrintSize turns a print size into pixels
 * per unit through PrintResolutionFor. SetJpegPrintResolution then loads the JPEG's Exif, sets the
 * entries through SetPrintResolutionEntries, and swaps the APP1 segment.
 */
#include "CameraGeometry.h"

#include "ExifUtils.h"
#include "MemExif.h"
#include "TrueProportions.h"

#include <algorithm>
#include <cmath>

namespace quadrata {

namespace {

// The first value of a numeric entry, 0 when absent or not numeric.
double firstNumber(const TIFDList& list, std::uint16_t tag) {
    // Each entry type is tried in turn; any type other than SHORT, LONG or RATIONAL gives 0, as
    // does an empty value list.
    const TCustomIFDField* f = list.Find(tag);
    if (!f)
        return 0;
    if (const auto* s = dynamic_cast<const TIFDField_SHORT*>(f))
        return s->Values.empty() ? 0 : s->Values[0];
    if (const auto* l = dynamic_cast<const TIFDField_LONG*>(f))
        return l->Values.empty() ? 0 : l->Values[0];
    // A rational with a zero denominator gives 0 instead of dividing by zero.
    if (const auto* r = dynamic_cast<const TIFDField_Rational*>(f))
        return r->Values.empty() || r->Values[0].Denominator == 0
                   ? 0
                   : double(r->Values[0].Numerator) / double(r->Values[0].Denominator);
    return 0;
}

// A positive value as a RATIONAL with three decimals.
TExifFraction<std::uint32_t> fraction(double v) {
    // Negative values become 0, and values are capped at 4e6 so the thousandths (at most 4e9)
    // still fit a uint32; 300.0 becomes 300000/1000.
    const double scaled = std::round(std::clamp(v, 0.0, 4e6) * 1000);
    return {std::uint32_t(scaled), 1000};
}

} // namespace

double CameraFocalPixelsFromExif(const TMemoryStream& exifStream, std::int32_t width, std::int32_t height) {
    if (exifStream.Size() == 0)
        return 0;
    TExifData exif;
    if (!exif.LoadFromStream(exifStream))
        return 0;
    // The larger of the two recorded pixel dimensions is passed as the long side the Exif values
    // were written for.
    const double exifLong =
        std::max(firstNumber(exif.ExifIFD, kTagPixelXDimension), firstNumber(exif.ExifIFD, kTagPixelYDimension));
    return CameraFocalPixels(
        firstNumber(exif.ExifIFD, kTagFocalLengthIn35mmFormat), firstNumber(exif.ExifIFD, kTagFocalLength),
        firstNumber(exif.ExifIFD, kTagFocalPlaneXResolution),
        int(firstNumber(exif.ExifIFD, kTagFocalPlaneResolutionUnit)), std::int32_t(exifLong), width, height);
}

// AddOrReplace lets a second call overwrite the entries rather than duplicate them.
void SetPrintResolutionEntries(TIFDList& ifd0, double xPerUnit, double yPerUnit, TResolutionUnit unit) {
    ifd0.AddOrReplace(std::make_unique<TIFDField_Rational>(
        kTagXResolution, std::initializer_list<TExifFraction<std::uint32_t>>{fraction(xPerUnit)}));
    ifd0.AddOrReplace(std::make_unique<TIFDField_Rational>(
        kTagYResolution, std::initializer_list<TExifFraction<std::uint32_t>>{fraction(yPerUnit)}));
    ifd0.AddOrReplace(std::make_unique<TIFDField_SHORT>(kTagResolutionUnit,
                                                        std::initializer_list<std::uint16_t>{std::uint16_t(unit)}));
}

bool PrintResolutionFor(TPrintResolution& out, std::int32_t widthPx, std::int32_t heightPx, double widthMm,
                        double heightMm, bool inches) {
    // The negated comparisons also reject NaN sizes.
    if (!(widthMm > 0) || !(heightMm > 0))
        return false;
    // Example: 3000 px across 254 mm in inches is 254 / 25.4 = 10 in, so X is 300 per inch; in
    // centimetres it is 3000 / 25.4 = 118.1 per cm.
    const double unitMm = inches ? 25.4 : 10;
    out = {widthPx / (widthMm / unitMm), heightPx / (heightMm / unitMm),
           inches ? TResolutionUnit::Inch : TResolutionUnit::Centimetre};
    return true;
}

bool SetJpegPrintResolution(TMemoryStream& jpeg, double xPerUnit, double yPerUnit, TResolutionUnit unit) {
    TExifData exif;
    // The load result is not checked, so a JPEG without Exif proceeds with an empty block; the
    // seek back lets the segment rewrite start at the stream's head.
    jpeg.Seek(0);
    exif.LoadFromJpegStream(jpeg);
    jpeg.Seek(0);
    SetPrintResolutionEntries(exif.IFD0, xPerUnit, yPerUnit, unit);
    TMemoryStream block;
    // A block too large for one segment fails here, before `jpeg` is touched.
    if (!exif.SaveToStream(block, exif.BigEndian) || block.Size() > kMaxSegmentPayload)
        return false;
    const bool ok = ReplaceJpegSegment(jpeg, block.Memory(), block.Size(), kMarkerAPP1);
    jpeg.Seek(0);
    return ok;
}

bool SetJpegPrintSize(TMemoryStream& jpeg, std::int32_t widthPx, std::int32_t heightPx, double widthMm,
                      double heightMm, bool inches) {
    TPrintResolution r;
    // Short-circuit: an invalid size returns false without rewriting the JPEG.
    return PrintResolutionFor(r, widthPx, heightPx, widthMm, heightMm, inches) &&
           SetJpegPrintResolution(jpeg, r.X, r.Y, r.Unit);
}

} // namespace quadrata
