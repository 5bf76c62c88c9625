// Writing the model as one Exif block: header, the four directories with
// their out-of-line values, then the thumbnail, offsets computed on the way.
#include "ExifData.h"

#include "ExifBytes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quadrata {

namespace {

struct SpecialValue {
    std::uint16_t tag;
    std::uint32_t value;
};

// Appends one directory and its data area to out. dirOffset is the base
// offset of the directory; entries whose tag is in specials are written as
// LONG, count 1, with the given value.
void writeDirectory(std::vector<std::uint8_t>& out, const TIFDList& list, std::uint64_t dirOffset,
                    std::uint32_t nextOffset, std::span<const SpecialValue> specials, bool big) {
    TMemoryStream data;
    std::uint64_t dataOffset = dirOffset + list.DirectorySize();
    std::uint8_t buf[12];
    WriteExifWord(buf, static_cast<std::uint16_t>(list.Count()), big);
    out.insert(out.end(), buf, buf + 2);
    for (int i = 0; i < list.Count(); ++i) {
        const TCustomIFDField& f = *list.Items(i);
        WriteExifWord(buf, f.Tag, big);
        const auto special =
            std::find_if(specials.begin(), specials.end(), [&](const SpecialValue& s) { return s.tag == f.Tag; });
        if (special != specials.end()) {
            WriteExifWord(buf + 2, kExifTypeLong, big);
            WriteExifLong(buf + 4, 1, big);
            WriteExifLong(buf + 8, special->value, big);
        } else {
            WriteExifWord(buf + 2, f.GetFieldType(), big);
            WriteExifLong(buf + 4, f.GetCount(), big);
            if (f.GetDataSize() <= 4) {
                std::uint32_t cell = 0;
                f.GetValueCell(cell, big);
                std::memcpy(buf + 8, &cell, 4);
            } else {
                WriteExifLong(buf + 8, static_cast<std::uint32_t>(dataOffset), big);
                f.WriteData(data, big);
                dataOffset += f.GetDataSize();
            }
        }
        out.insert(out.end(), buf, buf + 12);
    }
    WriteExifLong(buf, nextOffset, big);
    out.insert(out.end(), buf, buf + 4);
    out.insert(out.end(), data.Data().begin(), data.Data().end());
}

constexpr std::uint64_t kMaxDirectoryEntries = 0xFFFF;
constexpr std::uint64_t kMaxOffset = 0xFFFFFFFF;

} // namespace

bool TExifData::SaveToStream(TMemoryStream& Stream, bool BigEndian) {
    IFD0.AddOrReplace(std::make_unique<TIFDField_LONG>(kTagExifIFDPointer, std::initializer_list<std::uint32_t>{0}));
    IFD0.AddOrReplace(std::make_unique<TIFDField_LONG>(kTagGPSIFDPointer, std::initializer_list<std::uint32_t>{0}));
    // Without a thumbnail, source thumbnail entries are still written with
    // computed values (offset to the end, length 0); turning them into LONG
    // placeholders keeps the directory's size what the writer places.
    for (const std::uint16_t tag : {kTagJPEGInterchangeFormat, kTagJPEGInterchangeFormatLength})
        if (Thumbnail.Size() > 0 || IFD1.Find(tag))
            IFD1.AddOrReplace(std::make_unique<TIFDField_LONG>(tag, std::initializer_list<std::uint32_t>{0}));
    static constexpr std::uint8_t kVersion[4] = {'0', '2', '3', '0'};
    ExifIFD.AddOrReplace(std::make_unique<TIFDField_UNDEFINED>(kTagExifVersion, kVersion, 4));
    IFD0.Sort();
    IFD1.Sort();
    ExifIFD.Sort();
    GPSIFD.Sort();

    for (const TIFDList* list : {&IFD0, &IFD1, &ExifIFD, &GPSIFD})
        if (std::uint64_t(list->Count()) > kMaxDirectoryEntries)
            return false;
    const std::uint64_t t0 = IFD0.BlockSize(), t1 = IFD1.BlockSize(), te = ExifIFD.BlockSize(), tg = GPSIFD.BlockSize();
    const std::uint64_t ifd1At = 8 + t0, exifAt = ifd1At + t1, gpsAt = exifAt + te, thumbAt = gpsAt + tg;
    if (thumbAt > kMaxOffset || Thumbnail.Size() > kMaxOffset)
        return false;

    std::vector<std::uint8_t> out;
    out.reserve(kExifBase + thumbAt + Thumbnail.Size());
    const std::uint8_t header[8] = {'E',
                                    'x',
                                    'i',
                                    'f',
                                    0,
                                    0,
                                    BigEndian ? std::uint8_t('M') : std::uint8_t('I'),
                                    BigEndian ? std::uint8_t('M') : std::uint8_t('I')};
    out.insert(out.end(), header, header + 8);
    std::uint8_t buf[4];
    WriteExifWord(buf, kTiffMagic, BigEndian);
    out.insert(out.end(), buf, buf + 2);
    WriteExifLong(buf, 8, BigEndian);
    out.insert(out.end(), buf, buf + 4);

    const SpecialValue ifd0Specials[] = {{kTagExifIFDPointer, std::uint32_t(exifAt)},
                                         {kTagGPSIFDPointer, std::uint32_t(gpsAt)}};
    const SpecialValue ifd1Specials[] = {{kTagJPEGInterchangeFormat, std::uint32_t(thumbAt)},
                                         {kTagJPEGInterchangeFormatLength, std::uint32_t(Thumbnail.Size())}};
    writeDirectory(out, IFD0, 8, std::uint32_t(ifd1At), ifd0Specials, BigEndian);
    writeDirectory(out, IFD1, ifd1At, 0, ifd1Specials, BigEndian);
    writeDirectory(out, ExifIFD, exifAt, 0, {}, BigEndian);
    writeDirectory(out, GPSIFD, gpsAt, 0, {}, BigEndian);
    out.insert(out.end(), Thumbnail.Data().begin(), Thumbnail.Data().end());

    Stream.Append(out.data(), out.size());
    return true;
}

} // namespace quadrata
