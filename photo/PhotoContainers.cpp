// The metadata of the photo containers that are not JPEG (HEIF, WebP, TIFF)
// brought into the JPEG forms the save steps carry, and the TIFF a save
// writes.
#include "CameraGeometry.h"
#include "ExifUtils.h"
#include "MemExif.h"
#include "PhotoSteps.h"
#include "XmpPacket.h"

#include <algorithm>
#include <cstring>

namespace quadrata {

namespace {

constexpr std::uint8_t kExifId[kExifBase] = {'E', 'x', 'i', 'f', 0, 0};
constexpr char kIccId[] = "ICC_PROFILE";                  // and its zero
constexpr std::size_t kIccHeader = sizeof kIccId + 2;     // identifier, number, count
constexpr char kXmpId[] = "http://ns.adobe.com/xap/1.0/"; // and its zero

// The descriptive entries of a TIFF's directory that an Exif block keeps;
// the rest describe how that file stores its picture.
constexpr std::uint16_t kKeptTiffTags[] = {
    0x010E, // ImageDescription
    0x010F, // Make
    0x0110, // Model
    kTagOrientation, kTagXResolution,    kTagYResolution,   kTagResolutionUnit, kTagSoftware,
    0x0132, // DateTime
    kTagArtist,
    0x013C, // HostComputer
    kTagCopyright,   kTagExifIFDPointer, kTagGPSIFDPointer,
};

void keepOnly(TIFDList& list, std::span<const std::uint16_t> tags) {
    for (int i = list.Count(); i-- > 0;)
        if (std::find(tags.begin(), tags.end(), list.Items(i)->Tag) == tags.end())
            list.Delete(i);
}

// An Exif block from a TIFF file's own structure: the directory at
// `directory` stands in for IFD0 (the header is pointed at it), its
// descriptive entries are kept with its Exif and GPS directories. The next
// directory is the next page, not a thumbnail, and is left out. Empty when
// nothing is left.
TMemoryStream exifFromTiffFile(const std::string& fileName, std::uint64_t directory) {
    TMemoryStream file;
    file.LoadFromFile(fileName);
    std::vector<std::uint8_t>& bytes = file.Data();
    if (bytes.size() < 8 || directory < 8 || directory > 0xFFFFFFFFu || directory >= bytes.size())
        return {};
    const bool big = bytes[0] == 'M';
    for (int i = 0; i < 4; ++i)
        bytes[4 + std::size_t(i)] = std::uint8_t(directory >> (big ? 24 - 8 * i : 8 * i));
    bytes.insert(bytes.begin(), std::begin(kExifId), std::end(kExifId));
    TExifData exif;
    if (!exif.LoadFromStream(std::span<const std::uint8_t>(bytes)))
        return {};
    keepOnly(exif.IFD0, kKeptTiffTags);
    exif.IFD1.Clear();
    exif.Thumbnail.Clear();
    // A maker note far into a large file cannot keep its place in a block of
    // one segment; it is laid out with the rest instead.
    if (exif.MakerNoteOffset > kMaxSegmentPayload / 2)
        exif.MakerNoteOffset = 0;
    if (exif.IFD0.Count() == 0 && exif.ExifIFD.Count() == 0 && exif.GPSIFD.Count() == 0)
        return {};
    TMemoryStream block;
    if (!exif.SaveToStream(block, exif.BigEndian))
        return {};
    return block;
}

// A colour profile as the APP2 payloads a JPEG carries it in.
std::vector<std::vector<std::uint8_t>> iccPayloads(const std::vector<std::uint8_t>& profile) {
    constexpr std::size_t room = kMaxSegmentPayload - kIccHeader;
    const std::size_t count = (profile.size() + room - 1) / room;
    if (profile.empty() || count > 255)
        return {};
    std::vector<std::vector<std::uint8_t>> payloads;
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<std::uint8_t> p(std::begin(kIccId), std::end(kIccId));
        p.push_back(std::uint8_t(i + 1));
        p.push_back(std::uint8_t(count));
        const std::size_t from = i * room, to = std::min(profile.size(), from + room);
        p.insert(p.end(), profile.begin() + std::ptrdiff_t(from), profile.begin() + std::ptrdiff_t(to));
        payloads.push_back(std::move(p));
    }
    return payloads;
}

} // namespace

void ReadContainerMetadata(TOpenedPhoto& photo, const TPictureExtras& extras, const std::string& fileName) {
    photo.Page = extras.Page;
    photo.PageCount = extras.PageCount;
    photo.ExifStream.Clear();
    photo.Carried.Clear();
    if (photo.Format == TPictureFormat::Tiff && extras.TiffDirectory != 0) {
        photo.ExifStream = exifFromTiffFile(fileName, extras.TiffDirectory);
    } else if (!extras.Exif.empty()) {
        photo.ExifStream.WriteBuffer(kExifId, sizeof kExifId);
        photo.ExifStream.WriteBuffer(extras.Exif.data(), extras.Exif.size());
    }
    photo.ExifStream.Seek(0);
    const TExifInfo info;
    if (extras.Upright) {
        // The container turned the pixels already; its Exif orientation
        // describes that same turn and must not be applied again.
        info.SetOrientation(photo.ExifStream, 1);
        photo.Orientation = 0;
    } else {
        photo.Orientation = info.GetOrientation(photo.ExifStream);
    }
    photo.Carried.Icc = iccPayloads(extras.Icc);
    if (!extras.Xmp.empty() && sizeof kXmpId + extras.Xmp.size() <= kMaxSegmentPayload) {
        std::vector<std::uint8_t> payload(std::begin(kXmpId), std::end(kXmpId));
        payload.insert(payload.end(), extras.Xmp.begin(), extras.Xmp.end());
        photo.Carried.Xmp.push_back(std::move(payload));
    }
}

TSavedJpeg BuildTiffForSave(const TBitmap32& output, const TFilterParams& params, const TMemoryStream& exifStream,
                            const TExifTexts& texts, const TCarriedSegments& carried, const TPrintResolution* print) {
    TSavedJpeg saved;
    const std::unique_ptr<TBitmap32> filtered = FilteredCopy(output, params);
    const TBitmap32& picture = filtered ? *filtered : output;
    if (!picture.HasPixels())
        return saved;
    const TTiffStrips strips = EncodeTiffStrips(picture);

    // The Exif block a PNG would get, its entries now the TIFF's own.
    TMemoryStream source(exifStream.Data());
    if (source.Size() > 0) {
        const TExifInfo info;
        info.UpdateImageSize(source, output.Width(), output.Height());
        info.SetOrientation(source, 1);
    }
    TMemoryStream block;
    TExifData exif;
    saved.ExifUpdated = BuildExifBlock(block, source, picture, kThumbnailLongSide, kThumbnailQuality, texts.Copyright,
                                       texts.Software, texts.Artist, &saved.Warnings) &&
                        exif.LoadFromStream(block);
    if (!saved.ExifUpdated)
        exif.Clear();
    exif.IFD1.Clear();
    exif.Thumbnail.Clear();
    exif.EmptyGpsDirectory = false;
    // The pixel size of a compressed picture: in a TIFF the directory's own
    // ImageWidth and ImageLength say it.
    for (int i = exif.ExifIFD.Count(); i-- > 0;)
        if (const std::uint16_t tag = exif.ExifIFD.Items(i)->Tag;
            tag == kTagPixelXDimension || tag == kTagPixelYDimension)
            exif.ExifIFD.Delete(i);

    using Shorts = std::initializer_list<std::uint16_t>;
    using Longs = std::initializer_list<std::uint32_t>;
    TIFDList& d = exif.IFD0;
    d.AddOrReplace(std::make_unique<TIFDField_LONG>(kTagImageWidth, Longs{std::uint32_t(picture.Width())}));
    d.AddOrReplace(std::make_unique<TIFDField_LONG>(kTagImageLength, Longs{std::uint32_t(picture.Height())}));
    d.AddOrReplace(std::make_unique<TIFDField_SHORT>(0x0102, Shorts{8, 8, 8}));    // BitsPerSample
    d.AddOrReplace(std::make_unique<TIFDField_SHORT>(kTagCompression, Shorts{8})); // Deflate
    d.AddOrReplace(std::make_unique<TIFDField_SHORT>(0x0106, Shorts{2}));          // PhotometricInterpretation: RGB
    d.AddOrReplace(std::make_unique<TIFDField_SHORT>(kTagOrientation, Shorts{1}));
    d.AddOrReplace(std::make_unique<TIFDField_SHORT>(0x0115, Shorts{3})); // SamplesPerPixel
    d.AddOrReplace(std::make_unique<TIFDField_LONG>(0x0116, Longs{std::uint32_t(strips.RowsPerStrip)}));
    d.AddOrReplace(std::make_unique<TIFDField_SHORT>(0x011C, Shorts{1})); // PlanarConfiguration: chunky
    d.AddOrReplace(std::make_unique<TIFDField_SHORT>(0x013D, Shorts{2})); // Predictor: horizontal differencing
    // YCbCrPositioning describes a JPEG's colour; this picture is RGB.
    for (int i = d.Count(); i-- > 0;)
        if (d.Items(i)->Tag == kTagYCbCrPositioning)
            d.Delete(i);
    if (print)
        SetPrintResolutionEntries(d, print->X, print->Y, print->Unit);
    else if (!d.Find(kTagXResolution) || !d.Find(kTagYResolution))
        SetPrintResolutionEntries(d, 72, 72, TResolutionUnit::Inch);
    if (const std::vector<std::uint8_t> profile = CarriedIccProfile(carried); !profile.empty())
        d.AddOrReplace(std::make_unique<TIFDField_UNDEFINED>(0x8773, profile.data(), profile.size())); // ICC profile
    for (std::vector<std::uint8_t> payload : carried.Xmp)
        if (payload.size() > sizeof kXmpId && std::memcmp(payload.data(), kXmpId, sizeof kXmpId) == 0) {
            SetXmpOrientationUpright(payload);
            SetXmpPixelSize(payload, std::uint32_t(output.Width()), std::uint32_t(output.Height()), kMaxSegmentPayload);
            d.AddOrReplace(std::make_unique<TIFDField_BYTE>(0x02BC, payload.data() + sizeof kXmpId, // XMP
                                                            payload.size() - sizeof kXmpId));
            break;
        }

    // The strips follow the directories; their offsets are known once the
    // directories' size is, and writing the offsets does not change it.
    std::vector<std::uint32_t> counts, offsets(strips.Strips.size(), 0);
    for (const auto& strip : strips.Strips)
        counts.push_back(std::uint32_t(strip.size()));
    const auto putStrips = [&] {
        auto offsetField = std::make_unique<TIFDField_LONG>(0x0111, Longs{});
        offsetField->Values = offsets;
        auto countField = std::make_unique<TIFDField_LONG>(0x0117, Longs{});
        countField->Values = counts;
        d.AddOrReplace(std::move(offsetField));
        d.AddOrReplace(std::move(countField));
    };
    putStrips();
    TMemoryStream head;
    if (!exif.SaveToStream(head, exif.BigEndian))
        throw ImagingError("Cannot encode TIFF: its directory cannot be laid out");
    std::uint64_t at = head.Size() - kExifBase;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (at + counts[i] > 0xFFFFFFFFu)
            throw ImagingError("Cannot encode TIFF: the picture is larger than 4 GB");
        offsets[i] = std::uint32_t(at);
        at += counts[i];
    }
    putStrips();
    head.Clear();
    if (!exif.SaveToStream(head, exif.BigEndian) || head.Size() - kExifBase != offsets.front())
        throw ImagingError("Cannot encode TIFF: its directory cannot be laid out");
    saved.Stream.WriteBuffer(head.Memory() + kExifBase, head.Size() - kExifBase);
    for (const auto& strip : strips.Strips)
        saved.Stream.WriteBuffer(strip.data(), strip.size());
    saved.Stream.Seek(0);
    return saved;
}

} // namespace quadrata
