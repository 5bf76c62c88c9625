#include "ExifFuzzTargets.h"

#include "EditBitmapUtils.h"
#include "ExifTestUtil.h"
#include "ExifUtils.h"
#include "MemExif.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quadrata::fuzz {

using test::SameList;

bool FuzzReadJpegSegments(const std::uint8_t* data, std::size_t size) {
    TMemoryStream source(data, size);
    TMemoryStream dest;
    dest.WriteBuffer("ab", 2); // segments are appended after what is there
    const bool ok = ReadJpegSegments(dest, source, kMarkerAPP1);
    if (dest.Size() < 2 || dest.Memory()[0] != 'a' || dest.Size() - 2 > size)
        return false;
    if (!ok && size >= 2 && !(data[0] == 0xFF && data[1] == 0xD8) && dest.Size() != 2)
        return false;

    // The kept trailers, written after another picture, read back the same.
    TMemoryStream carriedSource(data, size);
    TCarriedSegments carried;
    ReadCarriedSegments(carried, carriedSource);
    if (!carried.Trailers.empty()) {
        const std::vector<std::uint8_t> picture = test::MakeJpeg({});
        TMemoryStream written(picture.data(), picture.size());
        AppendJpegTrailers(written, carried.Trailers);
        if (ReadJpegTrailers(written.Memory(), written.Size(), picture.size()) != carried.Trailers)
            return false;
    }

    TMemoryStream again(data, size);
    TExifData exif;
    const bool loaded = exif.LoadFromJpegStream(again);
    // Loading succeeds only when the scan reached SOS and IFD0 has entries.
    return !loaded || (ok && exif.IFD0.Count() > 0);
}

bool FuzzLoadFromStream(const std::uint8_t* data, std::size_t size) {
    TMemoryStream block(data, size);
    TExifData exif;
    const bool loaded = exif.LoadFromStream(block);
    if (loaded != (exif.IFD0.Count() > 0))
        return false;
    if (exif.Thumbnail.Size() > size)
        return false;

    TMemoryStream saved;
    if (!exif.SaveToStream(saved, size % 2 == 1))
        return true; // a model too large for one block is refused, not written
    TExifData again;
    if (!again.LoadFromStream(saved))
        return false;
    // The writer computes the pointers and thumbnail entries; all else comes back.
    return SameList(exif.IFD0, again.IFD0, {kTagExifIFDPointer, kTagGPSIFDPointer}) &&
           SameList(exif.IFD1, again.IFD1, {kTagJPEGInterchangeFormat, kTagJPEGInterchangeFormatLength}) &&
           SameList(exif.ExifIFD, again.ExifIFD) && SameList(exif.GPSIFD, again.GPSIFD) &&
           exif.Thumbnail == again.Thumbnail;
}

bool FuzzExifInfo(const std::uint8_t* data, std::size_t size) {
    const TExifInfo info;
    const std::uint16_t value = size > 0 ? static_cast<std::uint16_t>(data[size - 1] * 257) : 7;

    TMemoryStream block(data, size);
    const std::uint16_t before = info.GetOrientation(block);
    const bool set = info.SetOrientation(block, value);
    if (block.Size() != size)
        return false;
    const std::uint16_t after = info.GetOrientation(block);
    if (!set && (after != 0 || before != 0 || !std::equal(data, data + size, block.Memory())))
        return false;
    // The first Orientation entry is a SHORT (and now holds value), or there is none usable.
    if (set && after != value && after != 0)
        return false;

    const bool sized = info.UpdateImageSize(block, static_cast<std::int32_t>(size * 977), -5);
    if (sized != set || block.Size() != size)
        return false;
    return true;
}

bool FuzzReplaceJpegSegment(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return true;
    const std::uint16_t selector = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    data += 2;
    size -= 2;
    const std::size_t given = std::min<std::size_t>(selector & 0x7FFF, size);
    std::vector<std::uint8_t> payload(data, data + given);
    if (selector & 0x8000) {
        // Long enough for at least two segments.
        const std::size_t target = kMaxSegmentPayload + given;
        for (std::size_t i = payload.size(); i < target; ++i)
            payload.push_back(given > 0 ? payload[i % given] : static_cast<std::uint8_t>(i));
    }
    const std::vector<std::uint8_t> jpeg(data + given, data + size);

    TMemoryStream stream(jpeg);
    const bool ok = ReplaceJpegSegment(stream, payload.data(), payload.size(), kMarkerAPP1);
    if (!ok)
        return stream.Data() == jpeg;
    // A segment whose part of the payload begins with the XMP namespace is
    // XMP to any reader, and a later segment whose part begins with an Exif
    // header is a second block of its own, so such a payload is not read
    // back as one block.
    static constexpr char kXmpPrefix[] = "http://ns.adobe.com/";
    static constexpr char kExifHeader[] = "Exif\0\0";
    auto startsWith = [&](std::size_t at, const char* prefix, std::size_t n) {
        return payload.size() - at >= n && std::memcmp(payload.data() + at, prefix, n) == 0;
    };
    for (std::size_t at = 0; at < payload.size(); at += kMaxSegmentPayload)
        if (startsWith(at, kXmpPrefix, sizeof kXmpPrefix - 1) ||
            (at > 0 && startsWith(at, kExifHeader, sizeof kExifHeader - 1)))
            return true;
    // The rewritten stream carries exactly the payload in its APP1 segments,
    // and no APP0.
    TMemoryStream collected, app0;
    stream.Seek(0);
    if (!ReadJpegSegments(collected, stream, kMarkerAPP1) || collected.Data() != payload)
        return false;
    stream.Seek(0);
    if (!ReadJpegSegments(app0, stream, kMarkerAPP0) || app0.Size() != 0)
        return false;
    return true;
}

bool FuzzSaveExif(const std::uint8_t* data, std::size_t size) {
    static const TMemoryStream picture = [] {
        TBitmap32 bmp;
        bmp.SetSize(24, 16, clWhite);
        TMemoryStream out;
        bmp.SaveToJpegStream(out, 80);
        return out;
    }();
    TMemoryStream block(data, size);
    const TExifInfo info;
    info.UpdateImageSize(block, 24, 16);
    info.SetOrientation(block, 1);
    TMemoryStream jpeg = picture;
    if (!ReplaceJpegSegment(jpeg, block.Memory(), block.Size(), kMarkerAPP1))
        return false;
    if (!UpdateExifForSave(jpeg, 120, 50, "", "Quadrata", "Fuzz"))
        return false;
    TExifData saved;
    if (!saved.LoadFromJpegStream(jpeg))
        return false;
    const auto* artist = dynamic_cast<const TIFDField_ASCII*>(saved.IFD0.Find(kTagArtist));
    const auto* width = dynamic_cast<const TIFDField_LONG*>(saved.ExifIFD.Find(kTagPixelXDimension));
    return artist && artist->Text() == "Fuzz" && width && width->Values == std::vector<std::uint32_t>{24} &&
           saved.Thumbnail.Size() > 0 && !saved.ExifIFD.Find(0xA005);
}

} // namespace quadrata::fuzz
