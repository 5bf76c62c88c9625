// One page of a PDF document: the made picture in the form it goes into the
// file (a JPEG's own bytes, or lossless samples compressed with zlib), the
// page's size in points and the words of its text layer.
#pragma once

#include "EditBitmapUtils.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quadrata::pdf {

// A document that cannot be made or written, or a page that cannot go into
// one; the message says which and why, in one line.
class PdfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The print resolution of a page that records none.
inline constexpr double kDefaultPageDpi = 300;
inline constexpr double kPointsPerInch = 72;

// One recognised word, in pixels of the page's picture: its left and right
// edges, and the top and bottom of the text line it belongs to (every word of
// a line shares them, so that readers see one line). Lines are numbered in
// reading order; a word is followed by a space when the next word has the
// same line number.
struct TPageWord {
    std::string Text; // UTF-8
    double Left = 0, Right = 0;
    double LineTop = 0, LineBottom = 0;
    std::int32_t Line = 0;
};

enum class TImageCoding {
    Jpeg,  // Data is a whole JPEG file, embedded unchanged (DCTDecode)
    Flate, // Data is the samples, row by row, compressed with zlib (FlateDecode)
};

struct TPdfPage {
    TImageCoding Coding = TImageCoding::Jpeg;
    std::vector<std::uint8_t> Data;
    // Or the picture's bytes are this whole file, read only while the PDF is
    // written (a page of an output that exists already): no copy is held.
    std::string DataFile;
    std::uint64_t DataFileSize = 0;
    std::int32_t Width = 0, Height = 0; // pixels
    std::int32_t Components = 3;        // 1 grey, 3 RGB
    double WidthPt = 0, HeightPt = 0;   // the page, in points (1/72 inch)
    std::vector<TPageWord> Words;
};

// A page from a JPEG file's bytes: its size and components read from the
// frame header. Throws PdfError for data that is not a JPEG a reader can
// show (no frame header, CMYK, arithmetic coding, 12-bit samples).
TPdfPage JpegPage(std::vector<std::uint8_t> jpeg);

// The same for a JPEG file, which stays where it is (DataFile); `head`
// gets the file's first bytes, where its Exif block and frame header are.
TPdfPage JpegFilePage(const std::string& path, std::vector<std::uint8_t>& head);

// A page from a picture, losslessly: grey samples when every pixel is grey,
// else RGB, compressed with zlib.
TPdfPage LosslessPage(const TBitmap32& picture);

// Sizes the page at a print resolution (pixels per inch across and down).
void SetPageDpi(TPdfPage& page, double dpiX, double dpiY);
// Sizes the page at a real size in millimetres.
void SetPageSizeMm(TPdfPage& page, double widthMm, double heightMm);

// The print resolution a saved JPEG records (its Exif XResolution and
// YResolution with ResolutionUnit, else its JFIF density), in pixels per
// inch. nullopt when it records none, or 72 dpi across and down: the value
// cameras and editors write when they know none.
std::optional<std::pair<double, double>> RecordedDpi(const std::vector<std::uint8_t>& jpeg);

} // namespace quadrata::pdf
