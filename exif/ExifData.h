// TExifData, the model of one Exif block: its directories and thumbnail,
// read from a block or a JPEG and written back as a block.
//
// Reading treats the bytes as hostile: directories, entries, values and the
// thumbnail are checked against the block with overflow-safe arithmetic, and
// malformed input is reported through the results (false, an empty model).
#pragma once

#include "ExifFields.h"
#include "MemoryStream.h"

#include <cstdint>
#include <span>

namespace quadrata {

// The model of one Exif block: four directories and the thumbnail.
class TExifData {
public:
    TIFDList IFD0;           // main image
    TIFDList IFD1;           // thumbnail directory
    TIFDList ExifIFD;        // Exif sub-directory
    TIFDList GPSIFD;         // GPS sub-directory
    TMemoryStream Thumbnail; // JPEG bytes of the thumbnail; empty when there is none

    // Empties the four directories and the thumbnail.
    void Clear();

    // Replaces the content with the parsed block (the whole of Block, from its
    // first byte; the position is not used). IFD0, its next directory (IFD1),
    // and the Exif and GPS directories named by LONG pointers in IFD0 are read;
    // entries of unsupported types are dropped, an entry whose value lies
    // outside the block is skipped, a directory that runs outside the block
    // ends at its last complete entry, and a thumbnail whose range lies outside
    // is not copied. True when IFD0 holds at least one entry afterwards.
    bool LoadFromStream(const TMemoryStream& Block);
    bool LoadFromStream(std::span<const std::uint8_t> Block);

    // Collects the APP1 payloads of the JPEG in Source (from its position)
    // with ReadJpegSegments and parses them. False, with the model unchanged,
    // when the segments cannot be read up to the start of scan.
    bool LoadFromJpegStream(TMemoryStream& Source);

    // Appends the block to Stream: header, IFD0, IFD1, Exif and GPS
    // directories each followed by its out-of-line values, then the
    // thumbnail. Offsets are computed on the way; IFD0 always gets Exif and GPS
    // pointers, IFD1 gets the thumbnail entries when there is a thumbnail, and
    // the Exif directory gets ExifVersion "0230". Those entries stay in the
    // model, which is left sorted by tag.
    // False, with nothing written, when the model cannot be laid out as one
    // block (a directory over 65535 entries or a block over 4 GiB).
    bool SaveToStream(TMemoryStream& Stream, bool BigEndian);
};

} // namespace quadrata
