// Changes inside an XMP packet carried into a saved JPEG.
#pragma once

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

} // namespace quadrata
