// TExifInfo, the in-place operations on a raw Exif block (read the
// orientation, patch the orientation and the image size) that work without
// building the model of ExifData.h. The block's layout is described in
// ExifBytes.h.
//
// Nothing in a block is trusted: every read and write is checked against the
// block's length, and bad data is reported through the results (0 or false),
// never by an exception.
#pragma once

#include "ExifBytes.h"
#include "ExifTags.h"
#include "MemoryStream.h"

#include <cstdint>

namespace quadrata {

// In-place reads and patches of a raw Exif block held in a memory stream.
//
// Each operation first checks the block: its first five bytes spell "Exif"
// and a zero byte (letters in any case; byte 5 is not looked at), then "II"
// with 42 little-endian or "MM" with 42 big-endian, then the IFD0 offset.
// A block that fails the check is left alone and the result is 0 or false.
//
// The operations never change the block's length and never touch a byte
// outside it; the stream's position is left where it was. A directory that
// runs past the end of the block ends at its last complete entry.
//
// Writing a number into an entry means: SHORT entries get its low 16 bits in
// the first two bytes of the value cell, LONG and SLONG entries the 32-bit
// number in the cell, in the block's byte order; entries of other types and
// the entry's count are left alone.
class TExifInfo {
public:
    // The Orientation (tag 0x0112) of the first IFD0 entry with that tag when
    // it is a SHORT; 0 when that entry has another type, when there is no such
    // entry, or when the block fails the check.
    std::uint16_t GetOrientation(const TMemoryStream& Block) const;

    // Writes Value into every IFD0 Orientation entry of type SHORT. True once
    // the block passed the check, also when no such entry exists.
    bool SetOrientation(TMemoryStream& Block, std::uint16_t Value) const;

    // Writes Width into IFD0's ImageWidth (0x0100) and Height into its
    // ImageLength (0x0101); an IFD0 Exif pointer (0x8769) leads into the Exif
    // directory, whose PixelXDimension (0xA002) and PixelYDimension (0xA003)
    // get Width and Height. True once the block passed the check.
    bool UpdateImageSize(TMemoryStream& Block, std::int32_t Width, std::int32_t Height) const;
};

} // namespace quadrata
