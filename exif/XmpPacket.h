// Changes inside an XMP packet carried into a saved JPEG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quadrata {

// Sets tiff:Orientation to 1 (upright) in the standard XMP packet held in
// Payload, an APP1 payload that starts with "http://ns.adobe.com/xap/1.0/\0".
// Both forms are handled: the attribute (tiff:Orientation="6") and the element
// (<tiff:Orientation>6</tiff:Orientation>). Only a value of one digit 2 to 8 is
// replaced, by "1", so the packet keeps its length and stays well-formed.
// Other payloads (extended XMP parts, whose checksum covers their bytes) and
// other values are left alone. True when something was changed.
bool SetXmpOrientationUpright(std::vector<std::uint8_t>& Payload);

// Sets the picture's size, exif:PixelXDimension / exif:PixelYDimension and
// tiff:ImageWidth / tiff:ImageLength, to Width and Height in the standard XMP
// packet held in Payload, in either form; only whole-number values are
// replaced. The packet may grow by a few digits: when it would then exceed
// MaxSize bytes it is left as it was. True when something was changed.
bool SetXmpPixelSize(std::vector<std::uint8_t>& Payload, std::uint32_t Width, std::uint32_t Height,
                     std::size_t MaxSize);

} // namespace quadrata
