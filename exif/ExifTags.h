// The numbers an Exif block is made of: the type codes of its entries and the
// tags that have a meaning to the program. Every tag the code looks at or
// writes is named here, so a carried or patched tag has one home.
#pragma once

#include <cstdint>

namespace quadrata {

// Entry type codes.
inline constexpr std::uint16_t kExifTypeByte = 1;
inline constexpr std::uint16_t kExifTypeAscii = 2;
inline constexpr std::uint16_t kExifTypeShort = 3;
inline constexpr std::uint16_t kExifTypeLong = 4;
inline constexpr std::uint16_t kExifTypeRational = 5;
inline constexpr std::uint16_t kExifTypeSByte = 6;
inline constexpr std::uint16_t kExifTypeUndefined = 7;
inline constexpr std::uint16_t kExifTypeSShort = 8;
inline constexpr std::uint16_t kExifTypeSLong = 9;
inline constexpr std::uint16_t kExifTypeSRational = 10;
// A LONG that names a directory; pointers come as LONG, SLONG or IFD.
inline constexpr std::uint16_t kExifTypeIfd = 13;

// IFD0 (and IFD1): the picture's size and orientation, the texts a save sets.
inline constexpr std::uint16_t kTagImageWidth = 0x0100;
inline constexpr std::uint16_t kTagImageLength = 0x0101;
inline constexpr std::uint16_t kTagCompression = 0x0103;
inline constexpr std::uint16_t kTagOrientation = 0x0112;
inline constexpr std::uint16_t kTagXResolution = 0x011A;
inline constexpr std::uint16_t kTagYResolution = 0x011B;
inline constexpr std::uint16_t kTagResolutionUnit = 0x0128;
inline constexpr std::uint16_t kTagSoftware = 0x0131;
inline constexpr std::uint16_t kTagArtist = 0x013B;
inline constexpr std::uint16_t kTagCopyright = 0x8298;

// Pointers to other directories. The model follows the Exif and GPS pointers
// of IFD0 and the Interoperability pointer of the Exif directory; SubIFDs are
// not followed, so a save drops them.
inline constexpr std::uint16_t kTagExifIFDPointer = 0x8769;
inline constexpr std::uint16_t kTagGPSIFDPointer = 0x8825;
inline constexpr std::uint16_t kTagSubIFDs = 0x014A;
inline constexpr std::uint16_t kTagInteropIFDPointer = 0xA005;

// IFD1: where the thumbnail's JPEG bytes lie in the block.
inline constexpr std::uint16_t kTagJPEGInterchangeFormat = 0x0201;
inline constexpr std::uint16_t kTagJPEGInterchangeFormatLength = 0x0202;
// IFD0 and IFD1: how chroma samples sit, which a JPEG thumbnail may state.
inline constexpr std::uint16_t kTagYCbCrPositioning = 0x0213;
// IFD1 value of Compression for a JPEG thumbnail.
inline constexpr std::uint16_t kCompressionJpegThumbnail = 6;

// Exif directory.
inline constexpr std::uint16_t kTagExifVersion = 0x9000;
inline constexpr std::uint16_t kTagFocalLength = 0x920A;
inline constexpr std::uint16_t kTagMakerNote = 0x927C;
inline constexpr std::uint16_t kTagFocalPlaneXResolution = 0xA20E;
inline constexpr std::uint16_t kTagFocalPlaneResolutionUnit = 0xA210;
inline constexpr std::uint16_t kTagFocalLengthIn35mmFormat = 0xA405;
inline constexpr std::uint16_t kTagPixelXDimension = 0xA002;
inline constexpr std::uint16_t kTagPixelYDimension = 0xA003;

} // namespace quadrata
