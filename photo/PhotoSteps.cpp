#include "PhotoSteps.h"

#include "ExifData.h"
#include "ExifUtils.h"
#include "JpegPipe.h"
#include "MemExif.h"
#include "PictureFormat.h"
#include "PixEnhancer.h"
#include "RowBands.h"
#include "XmpPacket.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace quadrata {

void EnlargeSmallPicture(TBitmap32& bitmap) {
    if (!bitmap.HasPixels())
        return;
    const std::int32_t longer = bitmap.Width() > bitmap.Height() ? bitmap.Width() : bitmap.Height();
    const std::int32_t f = 100 / longer;
    if (f > 0)
        bitmap.Magnify(std::uint32_t(f + 1));
}

TOpenedPhoto OpenPhotoFile(const std::string& fileName, std::int32_t page) {
    TOpenedPhoto photo;
    TPictureExtras extras;
    extras.Page = page;
    photo.Format = photo.Bitmap.LoadFromFile(fileName, &photo.DataWarning, &extras);
    photo.IsJpeg = photo.Format == TPictureFormat::Jpeg;
    if (photo.IsJpeg) {
        ReadJpegSegmentsFromFile(photo.ExifStream, fileName, kMarkerAPP1);
        ReadCarriedSegmentsFromFile(photo.Carried, fileName);
        photo.Orientation = TExifInfo().GetOrientation(photo.ExifStream);
    } else if (photo.Format == TPictureFormat::Heif || photo.Format == TPictureFormat::Webp ||
               photo.Format == TPictureFormat::Tiff) {
        ReadContainerMetadata(photo, extras, fileName);
    } else {
        EnlargeSmallPicture(photo.Bitmap);
    }
    return photo;
}

std::unique_ptr<TJpegRowDecoding> OpenPhotoDecoding(const std::string& fileName, TOpenedPhoto& photo) {
    if (PictureFormatOfFile(fileName) != TPictureFormat::Jpeg)
        return nullptr;
    TMemoryStream bytes;
    std::int32_t w = 0, h = 0;
    try {
        bytes.LoadFromFile(fileName);
        if (!JpegPictureSize(bytes, w, h))
            return nullptr;
        CheckDecodeSize(w, h, "JPEG");
    } catch (const std::exception&) {
        return nullptr; // OpenPhotoFile tells why
    }
    TOpenedPhoto opened;
    opened.Format = TPictureFormat::Jpeg;
    opened.IsJpeg = true;
    ReadJpegSegmentsFromFile(opened.ExifStream, fileName, kMarkerAPP1);
    ReadCarriedSegmentsFromFile(opened.Carried, fileName);
    opened.Orientation = TExifInfo().GetOrientation(opened.ExifStream);
    photo = std::move(opened);
    return std::make_unique<TJpegRowDecoding>(std::move(bytes), photo.Bitmap, fileName);
}

TOpenedPhoto OpenPhotoPreview(const std::string& fileName, std::int32_t minLongSide, std::int32_t* fullWidth,
                              std::int32_t* fullHeight) {
    if (PictureFormatOfFile(fileName) != TPictureFormat::Jpeg) {
        TOpenedPhoto photo = OpenPhotoFile(fileName);
        if (fullWidth)
            *fullWidth = photo.Bitmap.Width();
        if (fullHeight)
            *fullHeight = photo.Bitmap.Height();
        return photo;
    }
    TOpenedPhoto photo;
    photo.Format = TPictureFormat::Jpeg;
    photo.IsJpeg = true;
    TMemoryStream bytes;
    bytes.LoadFromFile(fileName);
    ReadJpegSegmentsFromFile(photo.ExifStream, fileName, kMarkerAPP1);
    photo.Orientation = TExifInfo().GetOrientation(photo.ExifStream);
    // A camera's own thumbnail of the photo's shape, large enough, costs
    // no decoding of the photo at all.
    std::int32_t w = 0, h = 0;
    TExifData exif;
    if (JpegPictureSize(bytes, w, h) && photo.ExifStream.Size() > 0 && exif.LoadFromStream(photo.ExifStream) &&
        exif.Thumbnail.Size() > 0) {
        TBitmap32 thumbnail;
        try {
            exif.Thumbnail.Seek(0);
            thumbnail.LoadFromJpegStream(exif.Thumbnail);
        } catch (const ImagingError&) {
            thumbnail = TBitmap32();
        }
        const std::int32_t longSide = std::max(thumbnail.Width(), thumbnail.Height());
        const bool sameShape = thumbnail.HasPixels() &&
                               std::abs(double(thumbnail.Width()) / thumbnail.Height() - double(w) / h) < 0.02 * w / h;
        if (sameShape && longSide >= minLongSide && longSide < std::max(w, h)) {
            photo.Bitmap = std::move(thumbnail);
            if (fullWidth)
                *fullWidth = w;
            if (fullHeight)
                *fullHeight = h;
            return photo;
        }
    }
    try {
        bytes.Seek(0);
        photo.Bitmap.LoadReducedJpegStream(bytes, minLongSide, fullWidth, fullHeight);
    } catch (const ImagingError& e) {
        throw ImagingError("Cannot decode '" + fileName + "': " + e.what());
    }
    return photo;
}

std::vector<std::uint8_t> CarriedIccProfile(const TCarriedSegments& carried) {
    // The profile's chunks in the order of their sequence numbers.
    std::vector<const std::vector<std::uint8_t>*> chunks;
    constexpr std::size_t kIccHeader = 14; // "ICC_PROFILE\0", number, count
    for (const auto& payload : carried.Icc)
        if (payload.size() >= kIccHeader)
            chunks.push_back(&payload);
    std::stable_sort(chunks.begin(), chunks.end(), [](const auto* a, const auto* b) { return (*a)[12] < (*b)[12]; });
    std::vector<std::uint8_t> profile;
    for (const auto* payload : chunks)
        profile.insert(profile.end(), payload->begin() + kIccHeader, payload->end());
    return profile;
}

std::string DataWarningText(const std::string& reason) {
    std::string shortReason = reason;
    if (!shortReason.empty() && shortReason[0] >= 'A' && shortReason[0] <= 'Z')
        shortReason[0] = char(shortReason[0] - 'A' + 'a');
    return "picture data incomplete (" + shortReason + ")";
}

TOutputSize OutputSizeFor(std::int32_t N, std::int32_t ax, std::int32_t ay, std::int32_t srcWidth,
                          std::int32_t srcHeight) {
    if (ax <= 0 || ay <= 0) {
        ax = srcWidth;
        ay = srcHeight;
    }
    if (N <= 1 || ax <= 0 || ay <= 0)
        return {};
    // 64-bit products: N times a source side can pass 2^31.
    if (ax > ay)
        return {N, std::int32_t(std::int64_t(N) * ay / ax)};
    return {std::int32_t(std::int64_t(N) * ax / ay), N};
}

std::int32_t MakeOutput(TBitmap32& dst, const TBitmap32& src, const TWarpCorners& corners, TOutputSize size,
                        TColor background, int enhancerLevel, int threads) {
    dst.SetSize(size.Width, size.Height, background);
    if (!dst.HasPixels())
        return 0;
    const std::int32_t mlt = DrawWarped(dst, src, corners, background, WorkerCount(threads));
    EnhanceInBands(dst, 4, enhancerLevel, WorkerCount(threads));
    return mlt;
}

void MakePerspectiveOutput(TBitmap32& dst, const TBitmap32& src, const THomography& photoToOutput, TOutputSize size,
                           TColor background, int enhancerLevel, int threads) {
    // The renderer writes every pixel, the background included.
    dst.SetSizeUninitialized(size.Width, size.Height);
    if (!dst.HasPixels())
        return;
    RenderPerspective(dst, src, photoToOutput, background, threads);
    EnhanceInBands(dst, 4, enhancerLevel, threads);
}

void EnhanceInBands(TBitmap32& picture, std::uint8_t radius, int level, int threads) {
    const std::int32_t w = picture.Width(), h = picture.Height();
    threads = std::clamp(WorkerCount(threads), 1, 16);
    if (level <= 0 || threads == 1 || h < 8 * kPixEnhanceMaxRadius) {
        PixEnhance(picture, radius, std::uint8_t(level));
        return;
    }
    // Each band is enhanced from a copy that reaches the largest radius
    // beyond it, so every window sees exactly the pixels it would see in the
    // whole picture and stops only at the picture's real edges. The bands
    // are put back once all are done, as they read each other's rows.
    std::vector<TBitmap32> bands(static_cast<std::size_t>(threads));
    std::vector<std::int32_t> from(static_cast<std::size_t>(threads) + 1);
    for (int t = 0; t <= threads; ++t)
        from[std::size_t(t)] = std::int32_t(std::int64_t(h) * t / threads);
    {
        std::vector<std::jthread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                const std::int32_t top = std::max(0, from[std::size_t(t)] - kPixEnhanceMaxRadius);
                const std::int32_t bottom = std::min(h, from[std::size_t(t) + 1] + kPixEnhanceMaxRadius);
                TBitmap32& band = bands[std::size_t(t)];
                band.SetSizeUninitialized(w, bottom - top);
                for (std::int32_t y = top; y < bottom; ++y)
                    std::memcpy(band.ScanLine(y - top), picture.ScanLine(y), std::size_t(w) * 4);
                PixEnhance(band, radius, std::uint8_t(level));
            });
    }
    for (int t = 0; t < threads; ++t) {
        const std::int32_t top = std::max(0, from[std::size_t(t)] - kPixEnhanceMaxRadius);
        for (std::int32_t y = from[std::size_t(t)]; y < from[std::size_t(t) + 1]; ++y)
            std::memcpy(picture.ScanLine(y), bands[std::size_t(t)].ScanLine(y - top), std::size_t(w) * 4);
    }
}

void FinishRowsInOrder(TBitmap32& picture, TRowProgress& rendered, TRowProgress& finished, std::uint8_t radius,
                       int level, const TFilterParams& filters, const std::atomic<bool>& stop, TBitmap32* filtered) {
    const std::int32_t w = picture.Width(), h = picture.Height();
    const bool enhance = PixEnhanceStrength(std::uint8_t(level)) > 0;
    const std::optional<TFilterRows> filterRows =
        FilterChainActive(filters) ? std::optional<TFilterRows>(std::in_place, filters, w, h) : std::nullopt;
    if (filtered && filterRows && (filtered->Width() != w || filtered->Height() != h))
        filtered->SetSizeUninitialized(w, h);
    // The filters on finished rows: in place, or into the filtered copy
    // while the picture keeps the enhanced rows.
    const auto filter = [&](std::int32_t first, std::int32_t last) {
        if (!filterRows)
            return;
        if (!filtered) {
            filterRows->Apply(picture, first, last);
            return;
        }
        for (std::int32_t y = first; y < last; ++y)
            std::memcpy(filtered->ScanLine(y), picture.ScanLine(y), std::size_t(w) * 4);
        filterRows->Apply(*filtered, first, last);
    };
    // An output row of the enhancer reads the rows up to its radius away;
    // the enhancer keeps its own copy of the unchanged rows it still needs,
    // so it works on the picture in place and a finished row is at once the
    // filters' and the encoder's.
    const std::int32_t margin = enhance ? std::clamp<std::int32_t>(radius, 1, kPixEnhanceMaxRadius) : 0;
    TPixEnhancerRows enhancer(w, h, radius, std::uint8_t(enhance ? level : 0));
    constexpr std::int32_t kBand = 64;
    std::int32_t done = 0;
    for (std::int32_t first = 0; first < h; first += kBand) {
        const std::int32_t bottom = std::min(h, first + kBand + margin);
        if (stop || rendered.WaitFor(bottom) < bottom) {
            finished.Fail(rendered.Failure());
            return;
        }
        const std::int32_t upTo = enhancer.Advance(picture, bottom);
        if (upTo > done) {
            filter(done, upTo);
            finished.Done(done, upTo);
            done = upTo;
        }
    }
}

std::unique_ptr<TBitmap32> FilteredCopy(const TBitmap32& output, const TFilterParams& params, int threads) {
    if (!FilterChainActive(params))
        return nullptr;
    std::unique_ptr<TBitmap32> copy = output.Clone();
    ApplyFilterChain(*copy, params, threads);
    return copy;
}

TSavedJpeg BuildJpegForSave(const TBitmap32& output, const TFilterParams& params, int quality,
                            const TMemoryStream& exifStream, const TExifTexts& texts, const TCarriedSegments& carried,
                            int threads, const TRowsReady& rowsReady) {
    TSavedJpeg saved;
    // The thumbnail is made from the saved picture as a reader decodes it.
    // With a second core that picture is decoded while it is being encoded,
    // each row going straight into the thumbnail's reduction.
    TBitmap32 reduced;
    {
        const std::unique_ptr<TBitmap32> filtered = FilteredCopy(output, params, threads);
        const TBitmap32& picture = filtered ? *filtered : output;
        if (WorkerCount(threads) >= 2 || rowsReady) {
            const auto [tw, th] = ExifThumbnailSize(picture.Width(), picture.Height(), kThumbnailLongSide);
            SaveToJpegStreamDecoding(picture, saved.Stream, std::uint8_t(quality), reduced, rowsReady, tw, th);
        } else {
            picture.SaveToJpegStream(saved.Stream, std::uint8_t(quality));
        }
    }

    if (exifStream.Size() > 0) {
        // The opened photo's block, describing the new picture, goes in first;
        // the rebuild below starts from it.
        TMemoryStream block(exifStream.Data());
        const TExifInfo info;
        info.UpdateImageSize(block, output.Width(), output.Height());
        info.SetOrientation(block, 1);
        ReplaceJpegSegment(saved.Stream, block.Memory(), block.Size(), kMarkerAPP1);
    }
    saved.ExifUpdated =
        reduced.HasPixels()
            ? UpdateExifForSave(saved.Stream, reduced, output.Width(), output.Height(), kThumbnailLongSide,
                                kThumbnailQuality, texts.Copyright, texts.Software, texts.Artist, &saved.Warnings)
            : UpdateExifForSave(saved.Stream, kThumbnailLongSide, kThumbnailQuality, texts.Copyright, texts.Software,
                                texts.Artist, &saved.Warnings);
    if (!carried.Empty()) {
        // The pixels are upright now, as the Exif block says; an XMP packet
        // that still gave the camera's orientation would have viewers turn
        // the picture again. Its pixel size becomes the output's, and a
        // Photoshop thumbnail of the old picture goes.
        TCarriedSegments upright = carried;
        for (auto& payload : upright.Xmp) {
            SetXmpOrientationUpright(payload);
            SetXmpPixelSize(payload, std::uint32_t(output.Width()), std::uint32_t(output.Height()), kMaxSegmentPayload);
        }
        for (auto& payload : upright.Iptc)
            DropPhotoshopThumbnails(payload);
        InsertCarriedSegments(saved.Stream, upright);
    }
    return saved;
}

TSavedJpeg BuildPngForSave(const TBitmap32& output, const TFilterParams& params, const TMemoryStream& exifStream,
                           const TExifTexts& texts, const TCarriedSegments& carried) {
    TSavedJpeg saved;
    const std::unique_ptr<TBitmap32> filtered = FilteredCopy(output, params);
    const TBitmap32& picture = filtered ? *filtered : output;
    picture.SaveToPngStream(saved.Stream);

    TMemoryStream source(exifStream.Data());
    if (source.Size() > 0) {
        // As in a JPEG: the block describes the new picture before the rebuild.
        const TExifInfo info;
        info.UpdateImageSize(source, output.Width(), output.Height());
        info.SetOrientation(source, 1);
    }
    TMemoryStream block;
    // A picture without Exif of its own (a PNG or BMP source) gets none.
    saved.ExifUpdated =
        source.Size() > 0 && BuildExifBlock(block, source, picture, kThumbnailLongSide, kThumbnailQuality,
                                            texts.Copyright, texts.Software, texts.Artist, &saved.Warnings);
    // The chunk holds the block from its byte-order mark on.
    std::span<const std::uint8_t> tiff;
    if (saved.ExifUpdated && block.Size() > kExifBase)
        tiff = std::span<const std::uint8_t>(block.Memory() + kExifBase, block.Size() - kExifBase);
    AddPngMetadata(saved.Stream, tiff, CarriedIccProfile(carried));
    saved.Stream.Seek(0);
    return saved;
}

} // namespace quadrata
