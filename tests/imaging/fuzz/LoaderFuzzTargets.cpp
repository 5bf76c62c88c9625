#include "LoaderFuzzTargets.h"

#include "EditBitmapUtils.h"

#include <functional>
#include <vector>

namespace quadrata::fuzz {
namespace {

using Loader = std::function<void(TBitmap32&, TMemoryStream&)>;

// The colour of every pixel, top row first; the unused fourth byte is left out.
std::vector<std::uint32_t> rows(const TBitmap32& b) {
    std::vector<std::uint32_t> out;
    out.reserve(std::size_t(b.Width()) * std::size_t(b.Height()));
    for (std::int32_t y = 0; y < b.Height(); ++y)
        for (std::int32_t x = 0; x < b.Width(); ++x)
            out.push_back(b.ScanLine(y)[x] & 0xFFFFFFu);
    return out;
}

// Properties for any input: the loader either throws an ImagingError and
// keeps the previous picture, or gives a picture within the decode limits
// whose pixels survive a lossless round trip (which reads every pixel, so a
// short buffer shows up under the sanitizers).
bool check(const std::uint8_t* data, std::size_t size, const Loader& load) {
    TBitmap32 bitmap;
    bitmap.SetSize(3, 2, 0x123456);
    const std::vector<std::uint32_t> before = rows(bitmap);
    TMemoryStream stream(data, size);
    try {
        load(bitmap, stream);
    } catch (const ImagingError&) {
        return bitmap.Width() == 3 && bitmap.Height() == 2 && rows(bitmap) == before;
    }
    if (!bitmap.HasPixels() || bitmap.Width() > kMaxDecodeSide || bitmap.Height() > kMaxDecodeSide ||
        std::int64_t(bitmap.Width()) * bitmap.Height() > kMaxDecodePixels)
        return false;
    if (std::int64_t(bitmap.Width()) * bitmap.Height() > 1 << 16)
        return true; // large pictures: the round trip would only slow the search
    TMemoryStream png;
    bitmap.SaveToPngStream(png);
    png.Seek(0);
    TBitmap32 again;
    again.LoadFromPngStream(png);
    return again.Width() == bitmap.Width() && again.Height() == bitmap.Height() && rows(again) == rows(bitmap);
}

} // namespace

bool FuzzLoadJpeg(const std::uint8_t* data, std::size_t size) {
    return check(data, size, [](TBitmap32& b, TMemoryStream& s) { b.LoadFromJpegStream(s); });
}
bool FuzzLoadPng(const std::uint8_t* data, std::size_t size) {
    return check(data, size, [](TBitmap32& b, TMemoryStream& s) { b.LoadFromPngStream(s); });
}
bool FuzzLoadBmp(const std::uint8_t* data, std::size_t size) {
    return check(data, size, [](TBitmap32& b, TMemoryStream& s) { b.LoadFromBmpStream(s); });
}

namespace {

// Metadata handed out must be bounded by the input it came from.
bool extrasBounded(const TPictureExtras& e, std::size_t size) {
    return e.Exif.size() <= size && e.Xmp.size() <= size && e.Icc.size() <= size && e.PageCount >= 1 &&
           e.TiffDirectory < size;
}

} // namespace

bool FuzzLoadHeif(const std::uint8_t* data, std::size_t size) {
    bool bounded = true;
    const bool ok = check(data, size, [&](TBitmap32& b, TMemoryStream& s) {
        TPictureExtras extras;
        b.LoadFromHeifStream(s, &extras);
        bounded = extrasBounded(extras, size) && extras.Upright;
    });
    return ok && bounded;
}
bool FuzzLoadWebp(const std::uint8_t* data, std::size_t size) {
    bool bounded = true;
    const bool ok = check(data, size, [&](TBitmap32& b, TMemoryStream& s) {
        TPictureExtras extras;
        b.LoadFromWebpStream(s, &extras);
        bounded = extrasBounded(extras, size);
    });
    return ok && bounded;
}
bool FuzzLoadTiff(const std::uint8_t* data, std::size_t size) {
    bool bounded = true;
    const bool ok = check(data, size, [&](TBitmap32& b, TMemoryStream& s) {
        TPictureExtras extras;
        b.LoadFromTiffStream(s, &extras);
        bounded = extrasBounded(extras, size);
        if (bounded && extras.PageCount > 1) {
            // Another page of a file whose first page decoded: it may fail,
            // but only with an ImagingError that keeps the first page.
            TPictureExtras last;
            last.Page = extras.PageCount - 1;
            TMemoryStream again(data, size);
            TBitmap32 other;
            try {
                other.LoadFromTiffStream(again, &last);
                bounded = other.HasPixels() && last.PageCount == extras.PageCount;
            } catch (const ImagingError&) {
                bounded = !other.HasPixels();
            }
        }
    });
    return ok && bounded;
}

} // namespace quadrata::fuzz
