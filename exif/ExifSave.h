// The Exif block a saved JPEG gets: the source's entries carried over, the
// texts and the picture's size set, and a new thumbnail.
#pragma once

#include "EditBitmapUtils.h"
#include "MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quadrata {

// Longest Artist, Copyright or Software text a save writes, in UTF-8 bytes.
// Each text stands in IFD0 and IFD1, so the three of them at this length
// still leave room in the one segment an Exif block gets for the rest of a
// camera's block.
inline constexpr std::size_t kMaxExifTextBytes = 4000;

// Empty when Text can be written as the Exif text Name; otherwise the reason
// to tell the user ("Artist: the text is 5000 bytes long; at most 4000 fit
// into the Exif block").
std::string ExifTextProblem(std::string_view Name, std::string_view Text);

// Rebuilds the Exif block of the freshly encoded JPEG in Stream and puts it
// in place as the first segment after SOI: the entries of the block
// already in Stream (if any), the non-empty texts (UTF-8) as Artist,
// Copyright and Software in IFD0 and IFD1, PixelXDimension and
// PixelYDimension with the picture's size, and a new thumbnail: the picture
// reduced to ThumbSize pixels on its longer side (at least 1 on the shorter),
// encoded at ThumbQuality, with IFD1 reduced to the entries of a JPEG
// thumbnail. The block keeps the source's byte order and its maker note's
// place. Pointers to directories the model does not carry (SubIFDs, and
// Exif, GPS or Interoperability pointers where they do not belong) are left
// out: their targets are not copied, so they would point at unrelated bytes.
// The block never takes more than one segment: when it would, the largest
// of the maker note and the thumbnail is left out first, and each part left
// out adds a line to Warnings (when given). When even that is not enough,
// or the block cannot be laid out, the JPEG is left without an Exif block
// and the result is false.
// False, with Stream unchanged, when Stream is not a JPEG whose segments can
// be rewritten. Errors of the JPEG codec (a picture that cannot be decoded)
// propagate as ImagingError. Stream's position is 0 afterwards.
bool UpdateExifForSave(TMemoryStream& Stream, int ThumbSize, int ThumbQuality, const std::string& Copyright,
                       const std::string& Software, const std::string& Artist,
                       std::vector<std::string>* Warnings = nullptr);
// The same, with Stream's picture already decoded (Decoded: what decoding
// Stream gives), so the thumbnail is made without decoding it again.
bool UpdateExifForSave(TMemoryStream& Stream, const TBitmap32& Decoded, int ThumbSize, int ThumbQuality,
                       const std::string& Copyright, const std::string& Software, const std::string& Artist,
                       std::vector<std::string>* Warnings = nullptr);
// The same with only what the thumbnail needs of the decoded picture of
// Width x Height: Reduced, what DrawTo makes of it in a canvas of
// ExifThumbnailSize (TRowReducer makes it while the picture is decoded).
bool UpdateExifForSave(TMemoryStream& Stream, const TBitmap32& Reduced, std::int32_t Width, std::int32_t Height,
                       int ThumbSize, int ThumbQuality, const std::string& Copyright, const std::string& Software,
                       const std::string& Artist, std::vector<std::string>* Warnings = nullptr);

// The thumbnail's width and height for a picture of Width x Height: ThumbSize
// on the longer side, at least 1 on the other.
std::pair<std::int32_t, std::int32_t> ExifThumbnailSize(std::int32_t Width, std::int32_t Height, int ThumbSize);

// The same rebuild for a picture saved in another format: the entries of
// SourceBlock (an Exif block as read from a JPEG, "Exif\0\0" header first; may
// be empty), the texts, Picture's size and a thumbnail of Picture. Appends the
// block, header included, to Block. False, with nothing appended, when it
// cannot be laid out in one segment's room even without the maker note and
// the thumbnail.
bool BuildExifBlock(TMemoryStream& Block, const TMemoryStream& SourceBlock, const TBitmap32& Picture, int ThumbSize,
                    int ThumbQuality, const std::string& Copyright, const std::string& Software,
                    const std::string& Artist, std::vector<std::string>* Warnings = nullptr);

} // namespace quadrata
