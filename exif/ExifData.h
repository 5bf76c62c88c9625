// TExifData, the model of one Exif block: its directories and thumbnail,
// read from a block or a JPEG and written back as a block.
//
// Reading treats the bytes as hostile: directories, entries, values and the
// thumbnail are checked against the block with overflow-safe arithmetic, and
// malformed input is reported through the results (false, an empty model).
#pragma once

#include "ExifFields.h"
#include "MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quadrata {

// The model of one Exif block: five directories, the thumbnail, and what a
// rewrite needs to keep of the source's layout.
class TExifData {
public:
    TIFDList IFD0;           // main image
    TIFDList IFD1;           // thumbnail directory
    TIFDList ExifIFD;        // Exif sub-directory
    TIFDList GPSIFD;         // GPS sub-directory
    TIFDList InteropIFD;     // Interoperability directory, named by the Exif directory
    TMemoryStream Thumbnail; // JPEG bytes of the thumbnail; empty when there is none

    // The byte order of the block read ("MM"); a rewrite keeps it, since a
    // maker note is read in the order of the block that holds it.
    bool BigEndian = false;
    // Where the maker note's value began in the block read, counted like
    // every offset from the byte-order mark; 0 when there was none. Many
    // cameras count the offsets inside their note from that mark, so the
    // writer puts the note back at the same place.
    std::uint32_t MakerNoteOffset = 0;
    // The bytes that followed the maker note in the block read (at most
    // kMakerNoteTailSize). Some notes' last entries run a few bytes past the
    // length the note states; the writer puts these bytes back after the note
    // it keeps in place, so those entries read as before.
    std::vector<std::uint8_t> MakerNoteTail;
    static constexpr std::size_t kMakerNoteTailSize = 16;
    // Whether SaveToStream writes the GPS directory (and IFD0's pointer to
    // it) when it has no entries. A TIFF file may not hold an empty
    // directory; an Exif block in a JPEG has always had one.
    bool EmptyGpsDirectory = true;

    // Empties the directories and the thumbnail and forgets the layout.
    void Clear();

    // Replaces the content with the parsed block (the whole of Block, from its
    // first byte; the position is not used). IFD0, its next directory (IFD1),
    // the Exif and GPS directories named by pointers in IFD0 and the
    // Interoperability directory named by the Exif directory are read
    // (pointers stored as LONG, SLONG or IFD);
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

    // Appends the block to Stream: header, IFD0, IFD1 (when it has entries), Exif,
    // Interoperability (when it has entries) and GPS directories each
    // followed by its out-of-line values, then the thumbnail. Offsets are
    // computed on the way; IFD0 always gets an Exif pointer and a GPS
    // pointer unless the GPS directory is empty and EmptyGpsDirectory false, the Exif
    // directory an Interoperability pointer when that directory has entries,
    // IFD1 the thumbnail entries when there is a thumbnail, and the Exif
    // directory ExifVersion "0230" unless it holds a newer version. Those
    // entries stay in the model, which is left sorted by tag.
    // With KeepMakerNotePlace and a MakerNoteOffset, the maker note's value
    // goes to that offset; whatever does not fit before it follows it, and
    // the bytes left between are zero.
    // False, with nothing written, when the model cannot be laid out as one
    // block (a directory over 65535 entries or a block over 4 GiB).
    bool SaveToStream(TMemoryStream& Stream, bool BigEndian, bool KeepMakerNotePlace = true);
};

} // namespace quadrata
