// Fuzz targets for the byte-level Exif and JPEG segment code. Each takes an
// arbitrary input, runs one operation on it and checks properties that must
// hold for any input; it returns false when a property is broken. The
// libFuzzer programs abort on false; the test suite replays the seed corpus
// through the same functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quadrata::fuzz {

// ReadJpegSegments and LoadFromJpegStream on the input as a JPEG.
bool FuzzReadJpegSegments(const std::uint8_t* data, std::size_t size);
// LoadFromStream on the input as an Exif block, then SaveToStream, then a
// second parse that must give back every entry and the thumbnail.
bool FuzzLoadFromStream(const std::uint8_t* data, std::size_t size);
// The three TExifInfo operations on the input as a raw block.
bool FuzzExifInfo(const std::uint8_t* data, std::size_t size);
// ReplaceJpegSegment: two bytes choose the payload's length (the top bit
// stretches it past one segment), then the payload, then the JPEG.
bool FuzzReplaceJpegSegment(const std::uint8_t* data, std::size_t size);
// The Save command's road with the input as the source block: patch it in
// place, put it into a small encoded picture, rebuild the Exif block; the
// result must parse with the new entries.
bool FuzzSaveExif(const std::uint8_t* data, std::size_t size);

} // namespace quadrata::fuzz
