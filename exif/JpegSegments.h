// The header segments of a JPEG file: collecting the payloads of one marker
// before the scan, writing a segment, and rebuilding a JPEG with a new first
// segment. Segment lengths are checked against the data; malformed input
// gives false, never an exception, except where a file is read.
#pragma once

#include "MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace quadrata {

inline constexpr std::uint8_t kMarkerAPP0 = 0xE0;
inline constexpr std::uint8_t kMarkerAPP1 = 0xE1;
inline constexpr std::uint8_t kMarkerSOS = 0xDA;
// Largest payload of one JPEG segment: the 16-bit length counts itself.
inline constexpr std::size_t kMaxSegmentPayload = 65533;

// Copies the payload of every segment with marker code Marker that stands
// before the start of scan, from Source's position, to the end of Dest.
// True when the start of scan was reached. False when Source does not start
// with SOI (nothing copied), when a marker is malformed, or when a segment's
// length is below 2 or runs past the end (that segment is not copied).
bool ReadJpegSegments(TMemoryStream& Dest, TMemoryStream& Source, std::uint8_t Marker);

// ReadJpegSegments from the start of a file. Throws ImagingError when the file
// cannot be opened or read.
bool ReadJpegSegmentsFromFile(TMemoryStream& Dest, const std::string& FileName, std::uint8_t Marker);

// Writes one segment: 0xFF, Marker, the big-endian length Count + 2 and Count
// bytes from Data, then advances Data past them. False, with nothing written,
// when Count exceeds kMaxSegmentPayload.
bool WriteJpegSegment(TMemoryStream& Dest, std::uint8_t Marker, const std::uint8_t*& Data, std::size_t Count);

// Rebuilds the JPEG in Stream with the Size bytes at Data as its first
// segment(s) after SOI, split into segments of at most kMaxSegmentPayload
// bytes, dropping every old segment with marker code Marker and every APP0
// segment; other header segments, the scan and everything after it are kept
// byte for byte. False, with Stream unchanged, when Stream is not a JPEG whose
// markers can be read up to the start of scan. The position is left at 0.
bool ReplaceJpegSegment(TMemoryStream& Stream, const void* Data, std::size_t Size, std::uint8_t Marker);

} // namespace quadrata
