// The header segments of a JPEG file: collecting the payloads of one marker
// before the scan, writing a segment, and rebuilding a JPEG with a new first
// segment. Segment lengths are checked against the data; malformed input
// gives false, never an exception, except where a file is read.
#pragma once

#include "JpegTrailers.h"
#include "MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quadrata {

inline constexpr std::uint8_t kMarkerAPP0 = 0xE0;
inline constexpr std::uint8_t kMarkerAPP1 = 0xE1;
inline constexpr std::uint8_t kMarkerAPP2 = 0xE2;
inline constexpr std::uint8_t kMarkerAPP7 = 0xE7;
inline constexpr std::uint8_t kMarkerAPP13 = 0xED;
inline constexpr std::uint8_t kMarkerSOS = 0xDA;
// Largest payload of one JPEG segment: the 16-bit length counts itself.
inline constexpr std::size_t kMaxSegmentPayload = 65533;

// Copies the payload of every segment with marker code Marker that stands
// before the start of scan, from Source's position, to the end of Dest.
// For APP1, XMP payloads are left out, and so is a segment that starts with
// its own "Exif\0\0" header once a payload has been collected: it is a
// second, complete block, not the continuation of the first.
// True when the start of scan was reached. False when Source does not start
// with SOI (nothing copied), when a marker is malformed, or when a segment's
// length is below 2 or runs past the end (that segment is not copied).
bool ReadJpegSegments(TMemoryStream& Dest, TMemoryStream& Source, std::uint8_t Marker);

// ReadJpegSegments from the start of a file. Throws ImagingError when the file
// cannot be opened or read.
bool ReadJpegSegmentsFromFile(TMemoryStream& Dest, const std::string& FileName, std::uint8_t Marker);

// The segments a saved JPEG takes over unchanged from its source, each list
// in file order: APP1 XMP (the standard packet and the extended parts), APP2
// ICC_PROFILE chunks (the colour profile), APP13 "Photoshop 3.0" (IPTC), and
// the camera records some cameras write beside the Exif block: an APP0 CIFF
// heap and an APP1 "QVCI" record. Payloads are kept whole, identifier
// included. Trailers holds the kept records of the known trailers after the
// end of the picture (JpegTrailers.h).
struct TCarriedSegments {
    std::vector<std::vector<std::uint8_t>> Xmp;
    std::vector<std::vector<std::uint8_t>> Icc;
    std::vector<std::vector<std::uint8_t>> Iptc;
    std::vector<std::vector<std::uint8_t>> CameraApp0;
    std::vector<std::vector<std::uint8_t>> CameraApp1;
    // A phone camera's capture settings (exposure, white balance, focus) in
    // APP7: they describe how the photo was taken, not its pixels.
    std::vector<std::vector<std::uint8_t>> CameraApp7;
    std::vector<TJpegTrailer> Trailers;

    bool Empty() const {
        return Xmp.empty() && Icc.empty() && Iptc.empty() && CameraApp0.empty() && CameraApp1.empty() &&
               CameraApp7.empty() && Trailers.empty();
    }
    void Clear() { *this = {}; }
};

// Appends the carried segments that stand before the start of scan, from
// Source's position, to Dest's lists, and, once the start of scan is reached,
// the known trailers at the end of Source. True when the start of scan was
// reached; false when Source does not start with SOI or a marker or length
// is malformed (segments read before the fault are kept, trailers are not
// looked for).
bool ReadCarriedSegments(TCarriedSegments& Dest, TMemoryStream& Source);

// ReadCarriedSegments from the start of a file. Throws ImagingError when the
// file cannot be opened or read.
bool ReadCarriedSegmentsFromFile(TCarriedSegments& Dest, const std::string& FileName);

// Removes the thumbnail resources (1033 and 1036) from an APP13
// "Photoshop 3.0" payload: they show the picture before it was straightened.
// The other resources stay byte for byte. A payload whose resources cannot be
// walked to its end (not Photoshop, or continued in a further segment) is
// left alone. True when something was removed.
bool DropPhotoshopThumbnails(std::vector<std::uint8_t>& Payload);

// Writes one segment: 0xFF, Marker, the big-endian length Count + 2 and Count
// bytes from Data, then advances Data past them. False, with nothing written,
// when Count exceeds kMaxSegmentPayload.
bool WriteJpegSegment(TMemoryStream& Dest, std::uint8_t Marker, const std::uint8_t*& Data, std::size_t Count);

// Rebuilds the JPEG in Stream with the Size bytes at Data as its first
// segment(s) after SOI, split into segments of at most kMaxSegmentPayload
// bytes, dropping every old segment with marker code Marker and every APP0
// segment, except APP1 XMP segments (standard or extended), which are not
// part of an Exif block; other header segments, the scan and everything
// after it are kept byte for byte. False, with Stream unchanged, when Stream is not a JPEG whose
// markers can be read up to the start of scan. The position is left at 0.
bool ReplaceJpegSegment(TMemoryStream& Stream, const void* Data, std::size_t Size, std::uint8_t Marker);

// Puts the carried segments into the JPEG in Stream after SOI and its leading
// APP0 and APP1 segments (the Exif block), before everything else: XMP, then
// the ICC chunks, then IPTC, then the camera records; the trailers are
// appended at the end of Stream (AppendJpegTrailers). False, with Stream
// unchanged, when Stream is not a JPEG whose leading markers can be read. The
// position is left at 0.
bool InsertCarriedSegments(TMemoryStream& Stream, const TCarriedSegments& Carried);

} // namespace quadrata
