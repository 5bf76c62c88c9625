// A look at a HEIF file's coded picture sizes before it is decoded.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quadrata {

// Throws an ImagingError when a coded HEVC picture in the file (the size in
// a sequence parameter set of an item's hvcC property) is beyond the decode
// limits, larger than the size its item declares (ispe, with room for
// padding to whole coding blocks), when a grid's description names a
// picture beyond the limits or larger than its item declares, or when all
// coded pictures together hold
// more than twice the pixel limit. Anything it cannot read is left to the
// decoder.
void CheckHeifCodedSizes(const std::uint8_t* data, std::size_t size);

} // namespace quadrata
