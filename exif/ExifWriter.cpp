// Writing the model as one Exif block: header, the directories with their
// out-of-line values, then the thumbnail, offsets computed on the way.
#include "ExifData.h"

#include "ExifBytes.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace quadrata {

namespace {

struct SpecialValue {
    std::uint16_t tag;
    std::uint32_t value;
};

// A value placed apart from its directory's data area: the entry with tag
// gets offset as its cell, and the directory's data area leaves it out.
struct PlacedApart {
    std::uint16_t tag = 0;
    std::uint64_t offset = 0;
    bool active = false;
};

// One directory and its data area, as they lie at block offset dirOffset.
// Entries whose tag is in specials are written as LONG, count 1, with the
// given value.
std::vector<std::uint8_t> directoryBytes(const TIFDList& list, std::uint64_t dirOffset, std::uint32_t nextOffset,
                                         std::span<const SpecialValue> specials, const PlacedApart& apart, bool big) {
    std::vector<std::uint8_t> out;
    TMemoryStream data;
    std::uint64_t dataOffset = dirOffset + list.DirectorySize();
    std::uint8_t buf[12];
    WriteExifWord(buf, static_cast<std::uint16_t>(list.Count()), big);
    out.insert(out.end(), buf, buf + 2);
    bool apartDone = false;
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
            } else if (apart.active && !apartDone && f.Tag == apart.tag) {
                WriteExifLong(buf + 8, static_cast<std::uint32_t>(apart.offset), big);
                apartDone = true;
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
    return out;
}

// Hands out block offsets one after the other, stepping over one reserved
// range: a part that would overlap it goes after it instead.
class Placer {
public:
    Placer(std::uint64_t start, std::uint64_t reservedAt, std::uint64_t reservedSize)
        : cursor_(start), reservedAt_(reservedAt), reservedEnd_(reservedAt + reservedSize) {}

    std::uint64_t place(std::uint64_t size) {
        if (size > 0 && cursor_ < reservedEnd_ && cursor_ + size > reservedAt_)
            cursor_ = reservedEnd_;
        const std::uint64_t at = cursor_;
        cursor_ += size;
        return at;
    }
    std::uint64_t end() const { return std::max(cursor_, reservedEnd_); }

private:
    std::uint64_t cursor_;
    std::uint64_t reservedAt_;
    std::uint64_t reservedEnd_;
};

void removeTag(TIFDList& list, std::uint16_t tag) {
    for (int i = list.Count() - 1; i >= 0; --i)
        if (list.Items(i)->Tag == tag)
            list.Delete(i);
}

constexpr std::uint64_t kMaxDirectoryEntries = 0xFFFF;
constexpr std::uint64_t kMaxOffset = 0xFFFFFFFF;
constexpr std::uint64_t kFirstDirectory = 8; // after byte order, 42 and the IFD0 offset

// The ExifVersion a rewrite writes: the model's own when it is four digits
// newer than 0230 (its entries may be of that version), else 0230.
std::string versionToWrite(const TIFDList& exifIFD) {
    std::string version = "0230";
    if (const TCustomIFDField* f = exifIFD.Find(kTagExifVersion);
        f && f->GetDataSize() == 4 && f->GetDataPointer() &&
        (f->GetFieldType() == kExifTypeUndefined || f->GetFieldType() == kExifTypeAscii)) {
        const std::string own(static_cast<const char*>(f->GetDataPointer()), 4);
        if (std::all_of(own.begin(), own.end(), [](char c) { return c >= '0' && c <= '9'; }) && own > version)
            version = own;
    }
    return version;
}

} // namespace

bool TExifData::SaveToStream(TMemoryStream& Stream, bool BigEndian, bool KeepMakerNotePlace) {
    IFD0.AddOrReplace(std::make_unique<TIFDField_LONG>(kTagExifIFDPointer, std::initializer_list<std::uint32_t>{0}));
    const bool hasGps = GPSIFD.Count() > 0 || EmptyGpsDirectory;
    if (hasGps)
        IFD0.AddOrReplace(std::make_unique<TIFDField_LONG>(kTagGPSIFDPointer, std::initializer_list<std::uint32_t>{0}));
    else
        removeTag(IFD0, kTagGPSIFDPointer);
    const bool hasInterop = InteropIFD.Count() > 0;
    if (hasInterop)
        ExifIFD.AddOrReplace(
            std::make_unique<TIFDField_LONG>(kTagInteropIFDPointer, std::initializer_list<std::uint32_t>{0}));
    else
        removeTag(ExifIFD, kTagInteropIFDPointer);
    // Without a thumbnail, source thumbnail entries are still written with
    // computed values (offset to the end, length 0); turning them into LONG
    // placeholders keeps the directory's size what the writer places.
    for (const std::uint16_t tag : {kTagJPEGInterchangeFormat, kTagJPEGInterchangeFormatLength})
        if (Thumbnail.Size() > 0 || IFD1.Find(tag))
            IFD1.AddOrReplace(std::make_unique<TIFDField_LONG>(tag, std::initializer_list<std::uint32_t>{0}));
    const std::string version = versionToWrite(ExifIFD);
    ExifIFD.AddOrReplace(std::make_unique<TIFDField_UNDEFINED>(kTagExifVersion, version.data(), 4));
    IFD0.Sort();
    IFD1.Sort();
    ExifIFD.Sort();
    GPSIFD.Sort();
    InteropIFD.Sort();

    for (const TIFDList* list : {&IFD0, &IFD1, &ExifIFD, &GPSIFD, &InteropIFD})
        if (std::uint64_t(list->Count()) > kMaxDirectoryEntries)
            return false;

    // The maker note keeps its place when asked and possible: its value lies
    // out of line, and its old place is past the header.
    PlacedApart note;
    std::uint64_t noteSize = 0;
    if (const TCustomIFDField* f = ExifIFD.Find(kTagMakerNote);
        KeepMakerNotePlace && f && f->GetDataSize() > 4 && MakerNoteOffset >= kFirstDirectory) {
        note = {kTagMakerNote, MakerNoteOffset, true};
        noteSize = f->GetDataSize();
    }
    const std::size_t tailSize = note.active ? MakerNoteTail.size() : 0;
    Placer placer(kFirstDirectory, note.active ? note.offset : 0, noteSize + tailSize);
    const std::uint64_t ifd0At = placer.place(IFD0.BlockSize());
    // An empty IFD1 is left out: IFD0 then names no next directory.
    const bool hasIfd1 = IFD1.Count() > 0;
    const std::uint64_t ifd1At = hasIfd1 ? placer.place(IFD1.BlockSize()) : 0;
    const std::uint64_t exifAt = placer.place(ExifIFD.BlockSize() - noteSize);
    const std::uint64_t interopAt = hasInterop ? placer.place(InteropIFD.BlockSize()) : 0;
    const std::uint64_t gpsAt = hasGps ? placer.place(GPSIFD.BlockSize()) : 0;
    const std::uint64_t thumbAt = placer.place(Thumbnail.Size());
    const std::uint64_t total = placer.end();
    if (total > kMaxOffset || Thumbnail.Size() > kMaxOffset)
        return false;

    std::vector<std::uint8_t> out(kExifBase + total, 0);
    const std::uint8_t header[6] = {'E', 'x', 'i', 'f', 0, 0};
    std::memcpy(out.data(), header, 6);
    std::uint8_t* tiff = out.data() + kExifBase;
    tiff[0] = tiff[1] = BigEndian ? std::uint8_t('M') : std::uint8_t('I');
    WriteExifWord(tiff + 2, kTiffMagic, BigEndian);
    WriteExifLong(tiff + 4, std::uint32_t(ifd0At), BigEndian);

    auto put = [&](std::uint64_t at, const std::vector<std::uint8_t>& bytes) {
        std::copy(bytes.begin(), bytes.end(), tiff + at);
    };
    const SpecialValue ifd0Specials[] = {{kTagExifIFDPointer, std::uint32_t(exifAt)},
                                         {kTagGPSIFDPointer, std::uint32_t(gpsAt)}};
    const SpecialValue ifd1Specials[] = {{kTagJPEGInterchangeFormat, std::uint32_t(thumbAt)},
                                         {kTagJPEGInterchangeFormatLength, std::uint32_t(Thumbnail.Size())}};
    const SpecialValue exifSpecials[] = {{kTagInteropIFDPointer, std::uint32_t(interopAt)}};
    put(ifd0At, directoryBytes(IFD0, ifd0At, std::uint32_t(ifd1At), ifd0Specials, {}, BigEndian));
    if (hasIfd1)
        put(ifd1At, directoryBytes(IFD1, ifd1At, 0, ifd1Specials, {}, BigEndian));
    put(exifAt, directoryBytes(ExifIFD, exifAt, 0, exifSpecials, note, BigEndian));
    if (hasInterop)
        put(interopAt, directoryBytes(InteropIFD, interopAt, 0, {}, {}, BigEndian));
    if (hasGps)
        put(gpsAt, directoryBytes(GPSIFD, gpsAt, 0, {}, {}, BigEndian));
    if (note.active) {
        TMemoryStream noteBytes;
        ExifIFD.Find(kTagMakerNote)->WriteData(noteBytes, BigEndian);
        std::copy(noteBytes.Data().begin(), noteBytes.Data().end(), tiff + note.offset);
        std::copy(MakerNoteTail.begin(), MakerNoteTail.begin() + std::ptrdiff_t(tailSize), tiff + note.offset + noteSize);
    }
    std::copy(Thumbnail.Data().begin(), Thumbnail.Data().end(), tiff + thumbAt);

    Stream.Append(out.data(), out.size());
    return true;
}

} // namespace quadrata
