// The Exif block a saved JPEG gets: the source's entries carried over, the
// texts and the picture's size set, and a new thumbnail.
#pragma once

#include "MemoryStream.h"

#include <string>

namespace quadrata {

// Rebuilds the Exif block of the freshly encoded JPEG in Stream and puts it
// in place as the first segment(s) after SOI: the entries of the block
// already in Stream (if any), the non-empty texts (UTF-8) as Artist,
// Copyright and Software in IFD0 and IFD1, PixelXDimension and
// PixelYDimension with the picture's size, ExifVersion "0230", and a new
// thumbnail: the picture reduced to ThumbSize pixels on its longer side (at
// least 1 on the shorter), encoded at ThumbQuality. Pointers to directories
// the model does not carry (Interoperability, SubIFDs, and Exif or GPS
// pointers outside IFD0) are left out: their targets are not copied, so they
// would point at unrelated bytes.
// False when Stream is not a JPEG whose segments can be rewritten, or the
// block cannot be laid out; Stream is then unchanged. Errors of the JPEG
// codec (a picture that cannot be decoded) propagate as ImagingError.
// Stream's position is 0 afterwards.
bool UpdateExifForSave(TMemoryStream& Stream, int ThumbSize, int ThumbQuality, const std::string& Copyright,
                       const std::string& Software, const std::string& Artist);

} // namespace quadrata
