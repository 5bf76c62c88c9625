// Byte-order helpers for Exif blocks and TExifInfo, the in-place operations
// on a raw Exif block (read the orientation, patch the orientation and the
// image size) that work without building the model of ExifUtils.h.
//
// An Exif block is the payload of a JPEG APP1 segment: "Exif", two zero
// bytes, a byte-order mark ("II" little-endian, "MM" big-endian), the number
// 42 and the offset of IFD0. Every offset inside the block counts from the
// byte-order mark (block offset 6, the "base").
//
// Nothing in a block is trusted: every read and write is checked against the
// block's length, and bad data is reported through the results (0 or false),
// never by an exception.
#pragma once

#include "MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace quadrata {

// Reverse the bytes of a 16-bit and of a 32-bit number.
constexpr std::uint16_t SwapWord(std::uint16_t value) {
    return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}
constexpr std::uint32_t SwapLong(std::uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}

// Numbers stored in a block's byte order, assembled byte by byte so that the
// result is right on a host of either byte order. The caller guarantees that
// 2 (or 4) bytes are readable or writable at p.
constexpr std::uint16_t ReadExifWord(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? static_cast<std::uint16_t>((p[0] << 8) | p[1]) : static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
constexpr std::uint32_t ReadExifLong(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3]
                     : std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                           (std::uint32_t(p[3]) << 24);
}
constexpr void WriteExifWord(std::uint8_t* p, std::uint16_t value, bool bigEndian) {
    const auto hi = static_cast<std::uint8_t>(value >> 8), lo = static_cast<std::uint8_t>(value);
    p[0] = bigEndian ? hi : lo;
    p[1] = bigEndian ? lo : hi;
}
constexpr void WriteExifLong(std::uint8_t* p, std::uint32_t value, bool bigEndian) {
    for (int i = 0; i < 4; ++i) {
        const int shift = bigEndian ? 24 - 8 * i : 8 * i;
        p[i] = static_cast<std::uint8_t>(value >> shift);
    }
}

// Exif type codes.
inline constexpr std::uint16_t kExifTypeByte = 1;
inline constexpr std::uint16_t kExifTypeAscii = 2;
inline constexpr std::uint16_t kExifTypeShort = 3;
inline constexpr std::uint16_t kExifTypeLong = 4;
inline constexpr std::uint16_t kExifTypeRational = 5;
inline constexpr std::uint16_t kExifTypeUndefined = 7;
inline constexpr std::uint16_t kExifTypeSLong = 9;
inline constexpr std::uint16_t kExifTypeSRational = 10;

// Tags with a meaning to the program.
inline constexpr std::uint16_t kTagImageWidth = 0x0100;
inline constexpr std::uint16_t kTagImageLength = 0x0101;
inline constexpr std::uint16_t kTagOrientation = 0x0112;
inline constexpr std::uint16_t kTagSoftware = 0x0131;
inline constexpr std::uint16_t kTagArtist = 0x013B;
inline constexpr std::uint16_t kTagCopyright = 0x8298;
inline constexpr std::uint16_t kTagExifIFDPointer = 0x8769;
inline constexpr std::uint16_t kTagGPSIFDPointer = 0x8825;
inline constexpr std::uint16_t kTagJPEGInterchangeFormat = 0x0201;
inline constexpr std::uint16_t kTagJPEGInterchangeFormatLength = 0x0202;
inline constexpr std::uint16_t kTagExifVersion = 0x9000;
inline constexpr std::uint16_t kTagPixelXDimension = 0xA002;
inline constexpr std::uint16_t kTagPixelYDimension = 0xA003;

// Block layout constants.
inline constexpr std::size_t kExifBase = 6;       // offsets count from the byte-order mark
inline constexpr std::size_t kExifEntrySize = 12; // tag, type, count, value cell
inline constexpr std::uint16_t kTiffMagic = 42;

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
// the first two bytes of the value cell, LONG entries the 32-bit number in
// the cell, in the block's byte order; entries of other types and the
// entry's count are left alone.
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
