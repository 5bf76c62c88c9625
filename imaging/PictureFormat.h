// Telling a picture file's format from its first bytes, so that a photo is
// decoded by what it holds rather than by what it is called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quadrata {

enum class TPictureFormat { Unknown, Jpeg, Png, Bmp, Heif, Webp, Tiff };

// The format whose signature the bytes start with: JPEG FF D8 FF (start of
// image and the next marker), PNG's eight-byte signature, BMP "BM", TIFF
// "II*\0" or "MM\0*" (and the BigTIFF forms with 43), WebP "RIFF", a size,
// "WEBP", and HEIF an "ftyp" box whose major or a compatible brand names a
// HEIF still picture (heic, heix, heim, heis, mif1, avif among them; only
// the brands within the first 64 bytes are looked at). Unknown for anything
// else, a signature cut short included.
TPictureFormat PictureFormatOf(const std::uint8_t* data, std::size_t size);

// PictureFormatOf the first bytes of a file. Unknown when the file cannot be
// opened or read, or is not a regular file (nothing is read from a pipe or
// a device, so the call cannot block).
TPictureFormat PictureFormatOfFile(const std::string& fileName);

} // namespace quadrata
