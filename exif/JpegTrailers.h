// Records that photo-management programs append to a JPEG file after the end
// of its picture: finding the known kinds at the end of a file, keeping what
// describes the photograph rather than its pixels, and writing them after a
// new picture.
//
// The kinds, as they lie in the file (all numbers big-endian):
// - AFCP: a header "AXS!", version (2 bytes), entry count (2 bytes), 4 bytes
//   reserved; 12-byte entries (4-character tag, size, absolute file offset of
//   the data); the data; an end record "AXS!", the header's absolute file
//   offset, 4 bytes reserved.
// - FotoStation: records read from the end backwards, each its data followed
//   by the record type (2 bytes), the record's whole size including these 10
//   bytes (4 bytes) and the mark A1 B2 C3 D4.
// - PhotoMechanic: IPTC-style data sets (1C, record, data set, 2-byte size,
//   data), their total size (4 bytes) and "cbipcbbl".
//
// Kept: the IPTC data of AFCP and FotoStation trailers, and the PhotoMechanic
// data sets other than its rotation and crop, which count in the old
// picture's pixels. Everything else in them (thumbnails, previews, the
// programs' crop and rotation settings, unknown entries) describes the old
// picture and is left out. Every size and offset is checked against the file;
// a trailer that does not hold together ends the search, and what was found
// after it in the file is kept.
#pragma once

#include "MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace quadrata {

enum class TTrailerKind { Afcp, FotoStation, PhotoMechanic };

// One kept entry: its AFCP tag (4 characters, big-endian) or FotoStation
// record type, and its data; a PhotoMechanic trailer has one record, tag 0,
// holding its kept data sets.
struct TTrailerRecord {
    std::uint32_t Tag = 0;
    std::vector<std::uint8_t> Data;
    bool operator==(const TTrailerRecord&) const = default;
};

struct TJpegTrailer {
    TTrailerKind Kind = TTrailerKind::Afcp;
    std::uint16_t Version = 1; // AFCP header version
    std::vector<TTrailerRecord> Records;
    bool operator==(const TJpegTrailer&) const = default;
};

// Bounds against hostile files: trailers walked, FotoStation records walked,
// AFCP entries, and the bytes kept over all trailers.
inline constexpr int kMaxTrailers = 16;
inline constexpr int kMaxTrailerRecords = 256;
inline constexpr std::size_t kMaxTrailerBytes = 16u << 20;

// Reads Count bytes at Pos of the file into Dest; false when they are not
// there. May throw on a read error.
using TTrailerReadAt = std::function<bool(std::uint64_t Pos, void* Dest, std::size_t Count)>;

// The known trailers at the end of a file of FileSize bytes, in file order,
// none starting before PictureEnd (a position inside the picture data, such as
// the start of scan). Only kept records are read; trailers left with no record
// are left out.
std::vector<TJpegTrailer> ReadJpegTrailers(const TTrailerReadAt& ReadAt, std::uint64_t FileSize,
                                           std::uint64_t PictureEnd);

// The same over bytes in memory.
std::vector<TJpegTrailer> ReadJpegTrailers(const std::uint8_t* Data, std::size_t Size, std::size_t PictureEnd);

// Appends the trailers to the end of Stream, in order; AFCP offsets count from
// the start of Stream. A trailer whose offsets would not fit in 32 bits is
// left out. The position is left at 0.
void AppendJpegTrailers(TMemoryStream& Stream, const std::vector<TJpegTrailer>& Trailers);

} // namespace quadrata
