// The save step: the source's Exif entries carried into a freshly encoded
// JPEG, with the texts, the picture's size and a new thumbnail.
#include "ExifSave.h"

#include "EditBitmapUtils.h"
#include "ExifData.h"
#include "JpegSegments.h"

#include <algorithm>
#include <initializer_list>

namespace quadrata {

namespace {

// Pointers to directories that the model does not carry: written unchanged,
// they would point at whatever now lies at their old offset, and readers
// would take those bytes for a directory.
void dropUnfollowedPointers(TExifData& exif) {
    auto drop = [](TIFDList& list, std::initializer_list<std::uint16_t> tags) {
        for (int i = list.Count() - 1; i >= 0; --i)
            if (std::find(tags.begin(), tags.end(), list.Items(i)->Tag) != tags.end())
                list.Delete(i);
    };
    drop(exif.IFD0, {kTagSubIFDs, kTagInteropIFDPointer});
    drop(exif.IFD1, {kTagSubIFDs, kTagExifIFDPointer, kTagGPSIFDPointer, kTagInteropIFDPointer});
    drop(exif.ExifIFD, {kTagExifIFDPointer, kTagGPSIFDPointer, kTagInteropIFDPointer});
    drop(exif.GPSIFD, {kTagExifIFDPointer, kTagGPSIFDPointer, kTagInteropIFDPointer});
}

void addText(TExifData& exif, std::uint16_t tag, const std::string& text) {
    if (text.empty())
        return;
    exif.IFD0.AddOrReplace(std::make_unique<TIFDField_ASCII>(tag, text));
    exif.IFD1.AddOrReplace(std::make_unique<TIFDField_ASCII>(tag, text));
}

} // namespace

bool UpdateExifForSave(TMemoryStream& Stream, int ThumbSize, int ThumbQuality, const std::string& Copyright,
                       const std::string& Software, const std::string& Artist) {
    TExifData exif;
    Stream.Seek(0);
    exif.LoadFromJpegStream(Stream);

    TBitmap32 picture;
    Stream.Seek(0);
    picture.LoadFromJpegStream(Stream);
    Stream.Seek(0);
    const std::int64_t width = picture.Width(), height = picture.Height();

    dropUnfollowedPointers(exif);
    addText(exif, kTagArtist, Artist);
    addText(exif, kTagCopyright, Copyright);
    addText(exif, kTagSoftware, Software);
    exif.ExifIFD.AddOrReplace(std::make_unique<TIFDField_LONG>(
        kTagPixelXDimension, std::initializer_list<std::uint32_t>{std::uint32_t(width)}));
    exif.ExifIFD.AddOrReplace(std::make_unique<TIFDField_LONG>(
        kTagPixelYDimension, std::initializer_list<std::uint32_t>{std::uint32_t(height)}));

    if (picture.HasPixels()) {
        // A very long and narrow picture would compute a side of 0; it keeps 1.
        const std::int64_t side = std::max(ThumbSize, 1);
        std::int64_t tw, th;
        if (width > height) {
            tw = side;
            th = tw * height / width;
        } else {
            th = side;
            tw = th * width / height;
        }
        TBitmap32 thumb;
        thumb.SetSize(static_cast<std::int32_t>(std::max<std::int64_t>(tw, 1)),
                      static_cast<std::int32_t>(std::max<std::int64_t>(th, 1)), clBlack);
        picture.DrawTo(thumb, Rect(0, 0, thumb.Width(), thumb.Height()));
        exif.Thumbnail.Clear();
        thumb.SaveToJpegStream(exif.Thumbnail, static_cast<std::uint8_t>(std::clamp(ThumbQuality, 1, 100)));
        exif.Thumbnail.Seek(0);
    }

    TMemoryStream block;
    if (!exif.SaveToStream(block, false))
        return false;
    const bool ok = ReplaceJpegSegment(Stream, block.Memory(), block.Size(), kMarkerAPP1);
    Stream.Seek(0);
    return ok;
}

} // namespace quadrata
