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

void dropTags(TIFDList& list, std::initializer_list<std::uint16_t> tags) {
    for (int i = list.Count() - 1; i >= 0; --i)
        if (std::find(tags.begin(), tags.end(), list.Items(i)->Tag) != tags.end())
            list.Delete(i);
}

// Pointers to directories that the model does not carry: written unchanged,
// they would point at whatever now lies at their old offset, and readers
// would take those bytes for a directory. The Exif directory's
// Interoperability pointer is rebuilt by the writer.
void dropUnfollowedPointers(TExifData& exif) {
    dropTags(exif.IFD0, {kTagSubIFDs, kTagInteropIFDPointer});
    dropTags(exif.IFD1, {kTagSubIFDs, kTagExifIFDPointer, kTagGPSIFDPointer, kTagInteropIFDPointer});
    dropTags(exif.ExifIFD, {kTagExifIFDPointer, kTagGPSIFDPointer});
    dropTags(exif.GPSIFD, {kTagExifIFDPointer, kTagGPSIFDPointer, kTagInteropIFDPointer});
    dropTags(exif.InteropIFD, {kTagExifIFDPointer, kTagGPSIFDPointer, kTagInteropIFDPointer});
}

void addText(TExifData& exif, std::uint16_t tag, const std::string& text) {
    if (text.empty())
        return;
    exif.IFD0.AddOrReplace(std::make_unique<TIFDField_ASCII>(tag, text));
    exif.IFD1.AddOrReplace(std::make_unique<TIFDField_ASCII>(tag, text));
}

// IFD1 describing a JPEG thumbnail of width x height: the entries such a
// thumbnail has (compression, resolution, chroma siting, orientation, the
// texts a save sets); strip layout and pixel format entries of an old
// uncompressed thumbnail go. A width and height, when the source gave them,
// become the new thumbnail's; an orientation becomes 1, since the thumbnail
// is made from the upright picture.
void reduceToJpegThumbnail(TIFDList& ifd1, std::int32_t width, std::int32_t height) {
    static constexpr std::uint16_t kKept[] = {kTagXResolution,
                                              kTagYResolution,
                                              kTagResolutionUnit,
                                              kTagJPEGInterchangeFormat,
                                              kTagJPEGInterchangeFormatLength,
                                              kTagYCbCrPositioning,
                                              kTagArtist,
                                              kTagCopyright,
                                              kTagSoftware};
    const bool hadWidth = ifd1.Find(kTagImageWidth) != nullptr, hadHeight = ifd1.Find(kTagImageLength) != nullptr;
    const bool hadOrientation = ifd1.Find(kTagOrientation) != nullptr;
    for (int i = ifd1.Count() - 1; i >= 0; --i)
        if (std::find(std::begin(kKept), std::end(kKept), ifd1.Items(i)->Tag) == std::end(kKept))
            ifd1.Delete(i);
    ifd1.Add(std::make_unique<TIFDField_SHORT>(kTagCompression,
                                               std::initializer_list<std::uint16_t>{kCompressionJpegThumbnail}));
    if (hadWidth)
        ifd1.Add(std::make_unique<TIFDField_LONG>(kTagImageWidth,
                                                  std::initializer_list<std::uint32_t>{std::uint32_t(width)}));
    if (hadHeight)
        ifd1.Add(std::make_unique<TIFDField_LONG>(kTagImageLength,
                                                  std::initializer_list<std::uint32_t>{std::uint32_t(height)}));
    if (hadOrientation)
        ifd1.Add(std::make_unique<TIFDField_SHORT>(kTagOrientation, std::initializer_list<std::uint16_t>{1}));
}

// Lays the model out into block; true when it fits into one segment. When it
// does not, the largest of the parts that can be given up (the maker note,
// the thumbnail) goes, with a warning, and the layout is tried again.
bool layOutInOneSegment(TExifData& exif, TMemoryStream& block, std::vector<std::string>* warnings) {
    auto warn = [&](std::string text) {
        if (warnings)
            warnings->push_back(std::move(text));
    };
    for (;;) {
        block.Clear();
        if (!exif.SaveToStream(block, exif.BigEndian))
            return false;
        if (block.Size() <= kMaxSegmentPayload)
            return true;
        TCustomIFDField* note = exif.ExifIFD.Find(kTagMakerNote);
        const std::size_t noteSize = note ? note->GetDataSize() : 0;
        const std::size_t thumbSize = exif.Thumbnail.Size();
        if (noteSize == 0 && thumbSize == 0) {
            warn("Exif block of " + std::to_string(block.Size()) + " bytes does not fit into one segment; left out");
            return false;
        }
        if (noteSize >= thumbSize) {
            dropTags(exif.ExifIFD, {kTagMakerNote});
            exif.MakerNoteOffset = 0;
            warn("Exif block too large for one segment: the camera's maker note (" + std::to_string(noteSize) +
                 " bytes) left out");
        } else {
            exif.Thumbnail.Clear();
            exif.IFD1.Clear();
            warn("Exif block too large for one segment: the thumbnail (" + std::to_string(thumbSize) +
                 " bytes) left out");
        }
    }
}

} // namespace

std::pair<std::int32_t, std::int32_t> ExifThumbnailSize(std::int32_t Width, std::int32_t Height, int ThumbSize) {
    if (Width <= 0 || Height <= 0)
        return {1, 1};
    // A very long and narrow picture would compute a side of 0; it keeps 1.
    const std::int64_t side = std::max(ThumbSize, 1);
    std::int64_t tw, th;
    if (Width > Height) {
        tw = side;
        th = tw * Height / Width;
    } else {
        th = side;
        tw = th * Width / Height;
    }
    return {std::int32_t(std::max<std::int64_t>(tw, 1)), std::int32_t(std::max<std::int64_t>(th, 1))};
}

std::string ExifTextProblem(std::string_view Name, std::string_view Text) {
    if (Text.size() <= kMaxExifTextBytes)
        return {};
    return std::string(Name) + ": the text is " + std::to_string(Text.size()) + " bytes long; at most " +
           std::to_string(kMaxExifTextBytes) + " fit into the Exif block";
}

namespace {

// The rebuild shared by JPEG and PNG saves: exif holds the source's entries;
// the texts, the picture's size and a thumbnail of picture are set, and the
// block is laid out into one segment's room.
// `picture` may be, instead of the picture itself (width x height), its
// reduction to the thumbnail's size, which DrawTo then copies as it is.
bool rebuild(TExifData& exif, std::int64_t width, std::int64_t height, const TBitmap32& picture, TMemoryStream& block,
             int ThumbSize, int ThumbQuality, const std::string& Copyright, const std::string& Software,
             const std::string& Artist, std::vector<std::string>* Warnings) {
    dropUnfollowedPointers(exif);
    addText(exif, kTagArtist, Artist);
    addText(exif, kTagCopyright, Copyright);
    addText(exif, kTagSoftware, Software);
    exif.ExifIFD.AddOrReplace(std::make_unique<TIFDField_LONG>(
        kTagPixelXDimension, std::initializer_list<std::uint32_t>{std::uint32_t(width)}));
    exif.ExifIFD.AddOrReplace(std::make_unique<TIFDField_LONG>(
        kTagPixelYDimension, std::initializer_list<std::uint32_t>{std::uint32_t(height)}));

    if (picture.HasPixels()) {
        const auto [tw, th] = ExifThumbnailSize(std::int32_t(width), std::int32_t(height), ThumbSize);
        TBitmap32 thumb;
        thumb.SetSize(tw, th, clBlack);
        picture.DrawTo(thumb, Rect(0, 0, thumb.Width(), thumb.Height()));
        exif.Thumbnail.Clear();
        thumb.SaveToJpegStream(exif.Thumbnail, static_cast<std::uint8_t>(std::clamp(ThumbQuality, 1, 100)));
        exif.Thumbnail.Seek(0);
        reduceToJpegThumbnail(exif.IFD1, thumb.Width(), thumb.Height());
    }
    return layOutInOneSegment(exif, block, Warnings);
}

} // namespace

bool UpdateExifForSave(TMemoryStream& Stream, int ThumbSize, int ThumbQuality, const std::string& Copyright,
                       const std::string& Software, const std::string& Artist, std::vector<std::string>* Warnings) {
    TBitmap32 picture;
    Stream.Seek(0);
    picture.LoadFromJpegStream(Stream);
    return UpdateExifForSave(Stream, picture, ThumbSize, ThumbQuality, Copyright, Software, Artist, Warnings);
}

bool UpdateExifForSave(TMemoryStream& Stream, const TBitmap32& Decoded, int ThumbSize, int ThumbQuality,
                       const std::string& Copyright, const std::string& Software, const std::string& Artist,
                       std::vector<std::string>* Warnings) {
    return UpdateExifForSave(Stream, Decoded, Decoded.Width(), Decoded.Height(), ThumbSize, ThumbQuality, Copyright,
                             Software, Artist, Warnings);
}

bool UpdateExifForSave(TMemoryStream& Stream, const TBitmap32& Reduced, std::int32_t Width, std::int32_t Height,
                       int ThumbSize, int ThumbQuality, const std::string& Copyright, const std::string& Software,
                       const std::string& Artist, std::vector<std::string>* Warnings) {
    TExifData exif;
    Stream.Seek(0);
    exif.LoadFromJpegStream(Stream);
    const TBitmap32& picture = Reduced;
    Stream.Seek(0);

    TMemoryStream block;
    if (!rebuild(exif, Width, Height, picture, block, ThumbSize, ThumbQuality, Copyright, Software, Artist, Warnings)) {
        // Never a block split over several segments: no reader joins them.
        ReplaceJpegSegment(Stream, nullptr, 0, kMarkerAPP1);
        Stream.Seek(0);
        return false;
    }
    const bool ok = ReplaceJpegSegment(Stream, block.Memory(), block.Size(), kMarkerAPP1);
    Stream.Seek(0);
    return ok;
}

bool BuildExifBlock(TMemoryStream& Block, const TMemoryStream& SourceBlock, const TBitmap32& Picture, int ThumbSize,
                    int ThumbQuality, const std::string& Copyright, const std::string& Software,
                    const std::string& Artist, std::vector<std::string>* Warnings) {
    TExifData exif;
    if (SourceBlock.Size() > 0)
        exif.LoadFromStream(SourceBlock);
    TMemoryStream block;
    if (!rebuild(exif, Picture.Width(), Picture.Height(), Picture, block, ThumbSize, ThumbQuality, Copyright, Software,
                 Artist, Warnings))
        return false;
    Block.Append(block.Memory(), block.Size());
    return true;
}

} // namespace quadrata
