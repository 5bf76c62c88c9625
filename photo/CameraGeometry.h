// What a photo's Exif block says about its camera's geometry, and the print
// resolution a saved JPEG carries.
#pragma once

#include "MemoryStream.h"

#include <cstdint>

namespace quadrata {

class TIFDList;

// The camera's focal length in pixels of the upright photo (width x height),
// from FocalLengthIn35mmFormat or from FocalLength with the focal-plane
// resolution, in an APP1 payload as TOpenedPhoto::ExifStream holds it.
// 0 when the block is missing or does not say.
double CameraFocalPixelsFromExif(const TMemoryStream& exifStream, std::int32_t width, std::int32_t height);

// Units of ResolutionUnit.
enum class TResolutionUnit : std::uint16_t { Inch = 2, Centimetre = 3 };

// Sets XResolution, YResolution (pixels per unit) and ResolutionUnit in the
// Exif block of the JPEG in `jpeg`, adding a block when there is none.
// False, with `jpeg` unchanged, when its segments cannot be rewritten.
bool SetJpegPrintResolution(TMemoryStream& jpeg, double xPerUnit, double yPerUnit, TResolutionUnit unit);

// Sets XResolution, YResolution (pixels per unit, in thousandths) and
// ResolutionUnit in a directory, replacing what it had.
void SetPrintResolutionEntries(TIFDList& ifd0, double xPerUnit, double yPerUnit, TResolutionUnit unit);

// The pixels per unit at which a widthPx x heightPx picture prints at
// widthMm x heightMm: per inch when the size was given in inches, else per
// centimetre. False when a size in millimetres is not above 0.
struct TPrintResolution {
    double X = 0, Y = 0;
    TResolutionUnit Unit = TResolutionUnit::Inch;
};
bool PrintResolutionFor(TPrintResolution& out, std::int32_t widthPx, std::int32_t heightPx, double widthMm,
                        double heightMm, bool inches);

// Records the print resolution at which a widthPx x heightPx picture prints
// at widthMm x heightMm: pixels per inch when the size was given in inches,
// else per centimetre. False as SetJpegPrintResolution.
bool SetJpegPrintSize(TMemoryStream& jpeg, std::int32_t widthPx, std::int32_t heightPx, double widthMm,
                      double heightMm, bool inches);

} // namespace quadrata
