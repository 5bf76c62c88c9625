// The road of one photograph without a window: open, make, filter, save.
// The window's commands and the command-line program call these same steps,
// so both produce the same pictures and files.
#pragma once

#include "EditBitmapUtils.h"
#include "FileNames.h"
#include "FilterChain.h"
#include "JpegPipe.h"
#include "JpegSegments.h"
#include "MemoryStream.h"
#include "PerspectiveWarp.h"
#include "RowProgress.h"
#include "WarpBitmapUtils.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quadrata {

// Thumbnail written into saved files: longer side and JPEG quality.
inline constexpr int kThumbnailLongSide = 120;
inline constexpr int kThumbnailQuality = 50;
// Output sizes accepted by the Make rules and the command line.
inline constexpr std::int32_t kMaxOutputSide = 10000;

// A decoded picture file with what the window keeps of it.
struct TOpenedPhoto {
    TBitmap32 Bitmap;
    // APP1 payloads of a JPEG file (its Exif block); for a HEIF, WebP or
    // TIFF file the same block ("Exif\0\0" and the TIFF structure) made
    // from its Exif data; empty for other files.
    TMemoryStream ExifStream;
    // The colour profile, XMP and IPTC segments of a JPEG file, which saved
    // files carry over; a HEIF's, WebP's or TIFF's profile and XMP packet in
    // the same form; empty for other files.
    TCarriedSegments Carried;
    // Exif Orientation still to apply (0 when there is none or it is
    // unusable, and for a HEIF, whose pixels come upright).
    std::uint16_t Orientation = 0;
    // Whether the file was decoded as a JPEG.
    bool IsJpeg = false;
    // The decoder that read it.
    TPictureFormat Format = TPictureFormat::Unknown;
    // The page decoded (from 0) and how many the file has (a multi-page TIFF).
    std::int32_t Page = 0;
    std::int32_t PageCount = 1;
    // The decoder's reason when a JPEG's picture data was cut short or
    // damaged (the photo still opens); empty otherwise.
    std::string DataWarning;
};

// The line that tells the user a photo's picture data is incomplete:
// "picture data incomplete (premature end of JPEG file)".
std::string DataWarningText(const std::string& reason);

// The colour profile carried in APP2 segments, joined again from its
// chunks in the order of their numbers; empty when there is none.
std::vector<std::uint8_t> CarriedIccProfile(const TCarriedSegments& carried);

// Decodes a picture file. For a JPEG, whatever its name, the Exif block, its
// Orientation and the carried segments are read; a HEIF, WebP or TIFF gives
// the same from its own containers (ReadContainerMetadata); PNG and BMP
// pictures are enlarged when small (EnlargeSmallPicture). The orientation is
// not applied here: the caller asks first. `page` chooses the page of a
// multi-page TIFF (from 0). Throws ImagingError when the file cannot be read
// or decoded, or has no such page.
TOpenedPhoto OpenPhotoFile(const std::string& fileName, std::int32_t page = 0);

// OpenPhotoFile for a JPEG whose pixels are decoded on a thread of its own:
// returns once the header and the segments are read, with photo.Bitmap at
// its full size and its rows filled from the top while the caller goes on
// (photo must then stay in place; the rows are there once the returned
// decoding's WaitFor says so). The decoding's Finish gives photo.DataWarning
// or throws the error OpenPhotoFile would have thrown. nullptr, with photo
// untouched, for a file that is not a JPEG or whose header cannot be read:
// OpenPhotoFile opens it (or says why not).
std::unique_ptr<TJpegRowDecoding> OpenPhotoDecoding(const std::string& fileName, TOpenedPhoto& photo);

// The same for a look at the photo (a thumbnail, a first view): a JPEG is
// decoded by its decoder at 1/2, 1/4 or 1/8 of its size, the smallest that
// keeps the longer side at least `minLongSide`, with its Exif block and
// Orientation (no carried segments); other pictures as OpenPhotoFile.
// `fullWidth` and `fullHeight` get the picture's own size.
TOpenedPhoto OpenPhotoPreview(const std::string& fileName, std::int32_t minLongSide, std::int32_t* fullWidth = nullptr,
                              std::int32_t* fullHeight = nullptr);

// Fills the photo's Exif block, Orientation and carried profile and XMP
// from what its HEIF, WebP or TIFF container held (`extras`; a TIFF's Exif
// data is read from the file at its page's directory): the Exif data behind
// "Exif\0\0", for a TIFF only its descriptive entries (texts, dates,
// resolution, orientation) with the Exif and GPS directories; a HEIF's
// orientation set to 1 in the block, since its pixels come upright.
void ReadContainerMetadata(TOpenedPhoto& photo, const TPictureExtras& extras, const std::string& fileName);

// Enlarges a picture whose longer side L is under 100 by the factor
// 100 div L + 1 (Magnify refuses factors above 100 and sides above 10000).
void EnlargeSmallPicture(TBitmap32& bitmap);

// Output size for a longer side N and an aspect ratio (ax, ay); (0, 0) means
// the source's own ratio. A side may compute to 0 (a very long source).
struct TOutputSize {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};
TOutputSize OutputSizeFor(std::int32_t N, std::int32_t ax, std::int32_t ay, std::int32_t srcWidth,
                          std::int32_t srcHeight);

// Renders the photo into a Width x Height output filled with the background,
// its corners on `corners` (output pixels), then sharpens it with the pixel
// enhancer (radius 4, level 0 to 5). Returns the warp's sampling factor (Mlt);
// an empty size leaves `dst` empty and returns 0. Both steps run on `threads`
// workers (0: one per core); the bytes do not depend on how many.
std::int32_t MakeOutput(TBitmap32& dst, const TBitmap32& src, const TWarpCorners& corners, TOutputSize size,
                        TColor background, int enhancerLevel, int threads = 0);

// MakeOutput with the projective model: the photo carried through
// `photoToOutput` (RenderPerspective, `threads` at once), then the same
// pixel enhancer.
void MakePerspectiveOutput(TBitmap32& dst, const TBitmap32& src, const THomography& photoToOutput, TOutputSize size,
                           TColor background, int enhancerLevel, int threads = 1);

// The pixel enhancer (PixEnhance) run on `threads` bands of rows at once;
// the result is exactly that of one PixEnhance over the whole picture
// (threads 0: one per core).
void EnhanceInBands(TBitmap32& picture, std::uint8_t radius, int level, int threads);

// The pixel enhancer and the filters run on a picture while it is being
// rendered: band by band from the top, each as soon as `rendered` has the
// rows it reads, each finished range of rows reported to `finished`. The
// bytes are those of EnhanceInBands and then ApplyFilterChain. With
// `filtered`, the filters write into that picture (given the picture's size
// when the filters are active) and `picture` keeps the enhanced rows; without,
// they run in place. On one thread; when `stop` is set or the rendering
// fails, `finished` fails.
void FinishRowsInOrder(TBitmap32& picture, TRowProgress& rendered, TRowProgress& finished, std::uint8_t radius,
                       int level, const TFilterParams& filters, const std::atomic<bool>& stop,
                       TBitmap32* filtered = nullptr);

// The output with the display filters applied: a filtered clone when any
// filter is active, else nullptr (use the output itself). The filters run on
// `threads` workers (0: one per core).
std::unique_ptr<TBitmap32> FilteredCopy(const TBitmap32& output, const TFilterParams& params, int threads = 0);

// The Software text of saved files until the user changes it.
inline constexpr const char* kDefaultSoftwareText = "Quadrata, made with Qt";

// The three texts written into a saved file's Exif block.
struct TExifTexts {
    std::string Copyright;
    std::string Software = kDefaultSoftwareText;
    std::string Artist;
};

// Result of building a JPEG file in memory.
struct TSavedJpeg {
    TMemoryStream Stream;
    // False when the Exif block with its thumbnail could not be rebuilt; the
    // picture is still valid and is saved.
    bool ExifUpdated = false;
    // What the Exif block had to give up to fit, one line each.
    std::vector<std::string> Warnings;
    // True when a real size's print resolution could not be recorded.
    bool PrintSizeFailed = false;
};

// Builds the saved JPEG: the output through the filters when any is active,
// encoded at `quality`; the opened photo's Exif block (if any) with its size
// and orientation brought up to date put in place; then the rebuilt Exif
// block with the texts, the pixel size and a new thumbnail; then the
// source's carried segments (colour profile, XMP, IPTC) after it, with an
// XMP orientation set upright like the Exif one. The filters run on
// `threads` workers (0: one per core); with two or more, the thumbnail's
// decoding of the encoded picture runs beside the encoder. The bytes are the
// same either way.
// With `rowsReady` (and two or more threads), the output may still be being
// made: the encoder follows its rows as they become final, and `params`
// must then be inactive (the rows come filtered).
TSavedJpeg BuildJpegForSave(const TBitmap32& output, const TFilterParams& params, int quality,
                            const TMemoryStream& exifStream, const TExifTexts& texts,
                            const TCarriedSegments& carried = {}, int threads = 0, const TRowsReady& rowsReady = {});

// Builds the saved TIFF: the output through the filters when any is
// active, 8-bit RGB compressed losslessly (Deflate with horizontal
// differencing), its one directory holding the entries of the Exif block
// the PNG would get (without the thumbnail), the colour profile, the XMP
// packet set upright, and the print resolution `print` when given (else the
// source's, else 72 pixels per inch). The pixels are those of the PNG.
TSavedJpeg BuildTiffForSave(const TBitmap32& output, const TFilterParams& params, const TMemoryStream& exifStream,
                            const TExifTexts& texts, const TCarriedSegments& carried = {},
                            const struct TPrintResolution* print = nullptr);

// Builds the saved PNG: the output through the filters when any is active,
// losslessly encoded, with the source's colour profile (an iCCP chunk) and
// the Exif block the JPEG would get (an eXIf chunk: size, orientation, texts,
// thumbnail) when the source had an Exif block. ExifUpdated is false when
// there is no such block or it could not be built; the picture is still valid.
TSavedJpeg BuildPngForSave(const TBitmap32& output, const TFilterParams& params, const TMemoryStream& exifStream,
                           const TExifTexts& texts, const TCarriedSegments& carried = {});

} // namespace quadrata
