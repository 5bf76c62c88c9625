// Encoding a picture and decoding the result at once.
#pragma once

#include "EditBitmapUtils.h"

namespace quadrata {

// Writes exactly the bytes SaveToJpegStream writes and, on a second thread,
// decodes them while they are being written: ADecoded gets the picture that
// any reader of the saved file will see, without a decoding pass after the
// encoding. Nothing is written, and ADecoded is left as it was, for an empty
// picture or when either side fails (ImagingError).
void SaveToJpegStreamDecoding(const TBitmap32& APicture, TMemoryStream& AStream, std::uint8_t AQuality,
                              TBitmap32& ADecoded);

} // namespace quadrata
