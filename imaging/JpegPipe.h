// Encoding a picture and decoding the result at once.
#pragma once

#include "EditBitmapUtils.h"

#include <cstdint>
#include <functional>

namespace quadrata {

// Waits until at least `rows` rows of a picture from the top are final and
// returns how many are; fewer than `rows` means they never will be.
using TRowsReady = std::function<std::int32_t(std::int32_t rows)>;

// Writes exactly the bytes SaveToJpegStream writes and, on a second thread,
// decodes them while they are being written: ADecoded gets the picture that
// any reader of the saved file will see, without a decoding pass after the
// encoding. Nothing is written, and ADecoded is left as it was, for an empty
// picture or when either side fails (ImagingError).
// With ARowsReady the picture may still be being made: each row is asked
// for before it is read, so the encoder follows the rows as they come; rows
// that never come fail the encoding (ImagingError).
// With AReducedWidth and AReducedHeight above 0, ADecoded gets instead what
// DrawTo makes of the decoded picture in a canvas of that size, without the
// whole decoded picture ever being held.
void SaveToJpegStreamDecoding(const TBitmap32& APicture, TMemoryStream& AStream, std::uint8_t AQuality,
                              TBitmap32& ADecoded, const TRowsReady& ARowsReady = {}, std::int32_t AReducedWidth = 0,
                              std::int32_t AReducedHeight = 0);

} // namespace quadrata
