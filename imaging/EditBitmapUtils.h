// TBitmap32: the one image container of the program. 32-bit pixels stored
// B, G, R, x, rows without padding, bottom-up in memory, addressed through
// ScanLine with y counted from the top.
#pragma once

#include "FileNames.h"
#include "ImagingTypes.h"
#include "MemoryStream.h"
#include "PictureFormat.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quadrata {

// Largest picture a decoder accepts, checked before any pixel memory is taken:
// a file may declare any size in a few bytes.
inline constexpr std::int32_t kMaxDecodeSide = 20000;
inline constexpr std::int64_t kMaxDecodePixels = 200'000'000;

// What a photo container carries beside its pixels, for the loaders that
// read it (HEIF, WebP, TIFF), and the page of a multi-page file to decode.
struct TPictureExtras {
    // In: the page to decode, counted from 0 (TIFF; other formats have one).
    std::int32_t Page = 0;
    // Out: how many pages the file holds.
    std::int32_t PageCount = 1;
    // Out: the Exif data from its byte-order mark on ("II*\0" or "MM\0*"),
    // the XMP packet and the colour profile, each empty when absent.
    std::vector<std::uint8_t> Exif;
    std::vector<std::uint8_t> Xmp;
    std::vector<std::uint8_t> Icc;
    // Out, TIFF: where the decoded page's directory starts in the file; its
    // descriptive tags and Exif directory are read from there.
    std::uint64_t TiffDirectory = 0;
    // Out: the pixels are already turned and mirrored as the file says
    // (HEIF), so an Exif orientation in it must not be applied again.
    bool Upright = false;
};

class TBitmap32 {
public:
    TBitmap32() = default;
    ~TBitmap32() = default;
    TBitmap32(const TBitmap32&) = delete;
    TBitmap32& operator=(const TBitmap32&) = delete;
    TBitmap32(TBitmap32&&) noexcept = default;
    TBitmap32& operator=(TBitmap32&&) noexcept = default;

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    std::uint8_t* Bits() { return reinterpret_cast<std::uint8_t*>(pixels_.get()); }
    const std::uint8_t* Bits() const { return reinterpret_cast<const std::uint8_t*>(pixels_.get()); }

    bool HasPixels() const { return pixels_ && width_ > 0 && height_ > 0; }

    // Row Y counted from the top; nullptr when the buffer is empty. Y is not
    // range-checked: callers pass 0 <= Y < Height.
    std::uint32_t* ScanLine(std::int32_t Y) {
        return HasPixels() ? pixels_.get() + std::size_t(height_ - Y - 1) * std::size_t(width_) : nullptr;
    }
    const std::uint32_t* ScanLine(std::int32_t Y) const {
        return HasPixels() ? pixels_.get() + std::size_t(height_ - Y - 1) * std::size_t(width_) : nullptr;
    }

    // Releases the pixels; the buffer becomes empty.
    void Clear();
    // Discards the old pixels and allocates AWidth x AHeight, all set to
    // AFillColor ($00BBGGRR). Non-positive sizes leave the buffer empty.
    // Throws ImagingError when the memory cannot be had (the buffer is then empty).
    void SetSize(std::int32_t AWidth, std::int32_t AHeight, TColor AFillColor);
    // As SetSize, but leaves the pixels undefined: for code that writes every
    // pixel next (decoders, turns), sparing a pass over fresh memory.
    void SetSizeUninitialized(std::int32_t AWidth, std::int32_t AHeight);
    // Exact copy of size and pixels, owned by the caller.
    std::unique_ptr<TBitmap32> Clone() const;

    // Fills ARect (clipped to the buffer) with a colour.
    void FillRect(const TRect& ARect, TColor AColor);
    // Copies the whole buffer, scaled, into ARect of ACanvas (clipped to it).
    // Equal size copies exactly, enlargement replicates pixels, reduction
    // averages the covered area.
    void DrawTo(TBitmap32& ACanvas, const TRect& ARect) const;

    // Reads a file, choosing the decoder by the file's signature
    // (PictureFormatOf), whatever its name. When the signature is not one of
    // those, the name chooses: ".bmp" BMP, ".png" PNG, anything else JPEG.
    // Returns the format decoded. On failure an ImagingError naming the file
    // is thrown and the old pixels stay. ADataWarning: see LoadFromJpegStream
    // (other formats clear it). AExtras, when given, chooses the page and
    // receives what a HEIF, WebP or TIFF carries (see TPictureExtras).
    TPictureFormat LoadFromFile(const std::string& AFileName, std::string* ADataWarning = nullptr,
                                TPictureExtras* AExtras = nullptr);
    // Each decodes one picture from the stream's position to its end.
    void LoadFromBmpStream(TMemoryStream& AStream);
    void LoadFromPngStream(TMemoryStream& AStream);
    // HEIF/HEIC: the primary picture with its rotation, mirror and crop
    // applied; more than 8 bits per channel are rounded to 8. Translucent
    // pixels are drawn over white, as for every format.
    void LoadFromHeifStream(TMemoryStream& AStream, TPictureExtras* AExtras = nullptr);
    // WebP, lossy or lossless, with or without alpha (an animation is refused).
    void LoadFromWebpStream(TMemoryStream& AStream, TPictureExtras* AExtras = nullptr);
    // TIFF: the page AExtras->Page (the first without AExtras), in the order
    // its rows are stored (its Orientation tag is left to the caller, like a
    // JPEG's Exif orientation); 16 bits per channel are rounded to 8.
    void LoadFromTiffStream(TMemoryStream& AStream, TPictureExtras* AExtras = nullptr);
    // A JPEG whose data is cut short or damaged still loads (what the decoder
    // could not read is filled in); ADataWarning, when given, then gets the
    // decoder's reason ("Premature end of JPEG file"), else it is emptied.
    void LoadFromJpegStream(TMemoryStream& AStream, std::string* ADataWarning);
    void LoadFromJpegStream(TMemoryStream& AStream) { LoadFromJpegStream(AStream, nullptr); }
    // A JPEG decoded at 1/2, 1/4 or 1/8 of its size by the decoder itself (a
    // fraction of a full decode's work), the smallest whose longer side is
    // still at least AMinLongSide; the full size when none is. For previews
    // and thumbnails. AFullWidth and AFullHeight get the picture's own size.
    void LoadReducedJpegStream(TMemoryStream& AStream, std::int32_t AMinLongSide, std::int32_t* AFullWidth = nullptr,
                               std::int32_t* AFullHeight = nullptr);
    // Encodes the pixels as a baseline JPEG at the stream's position; writes
    // nothing for an empty buffer.
    void SaveToJpegStream(TMemoryStream& AStream, std::uint8_t AQuality) const;
    // Lossless 24-bit encodings for export; nothing is written for an empty buffer.
    void SaveToPngStream(TMemoryStream& AStream) const;
    void SaveToBmpStream(TMemoryStream& AStream) const;

    // Enlarges by an integer factor with pixel replication; does nothing unless
    // 2 <= AFactor <= 100 and the result is at most 10000 on each side.
    void Magnify(std::uint32_t AFactor);

    // Takes over decoded pixels given top-down as $xxRRGGBB words.
    void AssignTopDown(std::int32_t AWidth, std::int32_t AHeight, std::span<const std::uint32_t> APixels);

private:
    struct FreeMemory {
        void operator()(std::uint32_t* p) const;
    };
    std::unique_ptr<std::uint32_t[], FreeMemory> pixels_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
};

// DrawTo(ACanvas, Rect(0, 0, AWidth, AHeight)) into a canvas of that size,
// with the picture fed row by row from the top instead of held whole: the
// canvas gets the same bytes while only one row of column sums is kept.
class TRowReducer {
public:
    TRowReducer(std::int32_t ASourceWidth, std::int32_t ASourceHeight, std::int32_t AWidth, std::int32_t AHeight);
    ~TRowReducer();
    TRowReducer(const TRowReducer&) = delete;
    TRowReducer& operator=(const TRowReducer&) = delete;

    // The next source row (ASourceWidth pixels); rows past the last are ignored.
    void Add(const std::uint32_t* ARow);
    // The canvas; complete once every source row has been added.
    TBitmap32& Result();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Puts the colour profile (an iCCP chunk, compressed, when IccProfile is not
// empty) and the Exif data (an eXIf chunk: the TIFF header and what follows,
// when ExifTiff is not empty) into the PNG in Png, right after its header
// chunk. False, with Png unchanged, when Png does not start with a PNG
// signature and header chunk or the profile cannot be compressed.
bool AddPngMetadata(TMemoryStream& Png, std::span<const std::uint8_t> ExifTiff,
                    std::span<const std::uint8_t> IccProfile);

// A picture's rows as the strips of a TIFF: 8-bit RGB, chunky, each strip
// RowsPerStrip rows (the last may have fewer) after horizontal differencing
// (TIFF predictor 2), compressed with Deflate (TIFF compression 8).
struct TTiffStrips {
    std::int32_t RowsPerStrip = 0;
    std::vector<std::vector<std::uint8_t>> Strips;
};
// Empty for an empty picture; throws ImagingError when compression fails.
TTiffStrips EncodeTiffStrips(const TBitmap32& APicture);

// How many pages a picture file holds: a TIFF's directories, read without
// decoding a picture; 1 for every other file, and for a file that cannot be
// read (its decoding then reports why).
std::int32_t PageCountOfFile(const std::string& AFileName);

// Throws an ImagingError unless a picture of this size may be decoded.
void CheckDecodeSize(std::int64_t width, std::int64_t height, const char* format);

// A JPEG's picture size from its header alone (nothing is decoded); false
// when the bytes are not a JPEG whose header can be read.
bool JpegPictureSize(const TMemoryStream& AStream, std::int32_t& AWidth, std::int32_t& AHeight);

} // namespace quadrata
