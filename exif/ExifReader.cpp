// Reading an Exif block into the model: IFD0, IFD1, the Exif and GPS
// directories and the thumbnail, every offset checked against the block.
#include "ExifData.h"

#include "ExifBytes.h"
#include "JpegSegments.h"

#include <algorithm>

namespace quadrata {

namespace {

// An entry class built from its value's bytes in the block's byte order.
using MakeField = std::unique_ptr<TCustomIFDField> (*)(std::uint16_t tag, const std::uint8_t* source, std::size_t count,
                                                       bool bigEndian);

template <typename F>
std::unique_ptr<TCustomIFDField> makeBytes(std::uint16_t tag, const std::uint8_t* source, std::size_t count, bool) {
    return std::make_unique<F>(tag, source, count);
}
template <typename F>
std::unique_ptr<TCustomIFDField> makeNumbers(std::uint16_t tag, const std::uint8_t* source, std::size_t count,
                                             bool bigEndian) {
    return std::make_unique<F>(tag, source, count, bigEndian);
}

// The entry types the model carries; entries of any other type are dropped.
struct TypeInfo {
    std::uint16_t code;
    std::uint32_t elementSize;
    bool canBeInline; // the value stands in the cell when it takes at most 4 bytes
    MakeField make;
};

constexpr TypeInfo kTypes[] = {
    {kExifTypeByte, 1, true, makeBytes<TIFDField_BYTE>},
    {kExifTypeAscii, 1, true, makeBytes<TIFDField_ASCII>},
    {kExifTypeShort, 2, true, makeNumbers<TIFDField_SHORT>},
    {kExifTypeLong, 4, true, makeNumbers<TIFDField_LONG>},
    {kExifTypeRational, 8, false, makeNumbers<TIFDField_Rational>},
    {kExifTypeSByte, 1, true, makeBytes<TIFDField_SBYTE>},
    {kExifTypeUndefined, 1, true, makeBytes<TIFDField_UNDEFINED>},
    {kExifTypeSShort, 2, true, makeNumbers<TIFDField_SSHORT>},
    {kExifTypeSLong, 4, true, makeNumbers<TIFDField_SLONG>},
    {kExifTypeSRational, 8, false, makeNumbers<TIFDField_SRational>},
};

const TypeInfo* findType(std::uint16_t code) {
    for (const TypeInfo& t : kTypes)
        if (t.code == code)
            return &t;
    return nullptr;
}

// Out-of-line bytes one block may put into the model beyond its own size.
// Values of honest blocks do not overlap, so their sum stays below the block's
// size; without a budget, thousands of entries pointing at the same large
// value would turn a small file into gigabytes of model.
constexpr std::uint64_t kValueBudgetSlack = 1u << 20;

struct RawEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t cell; // the cell read as a number in the block's order
};

class BlockParser {
public:
    BlockParser(std::span<const std::uint8_t> block, bool bigEndian)
        : block_(block), big_(bigEndian), budget_(block.size() + kValueBudgetSlack) {}

    // True when [offset, offset + size) lies inside the block.
    bool inside(std::uint64_t offset, std::uint64_t size) const { return inRange(offset, size, block_.size()); }

    std::uint32_t long32(std::uint64_t offset) const { return ReadExifLong(block_.data() + offset, big_); }

    // Number of complete entries of the directory at block offset dir (0 when
    // not even its count lies inside), and whether its next-directory offset
    // lies inside too.
    std::size_t entryCount(std::uint64_t dir, bool* nextInside = nullptr) const {
        if (nextInside)
            *nextInside = false;
        if (!inside(dir, 2))
            return 0;
        const std::uint64_t declared = ReadExifWord(block_.data() + dir, big_);
        const std::uint64_t complete = CompleteEntries(declared, dir, block_.size());
        if (nextInside)
            *nextInside = declared == complete && inside(dir + 2 + declared * kExifEntrySize, 4);
        return static_cast<std::size_t>(complete);
    }

    RawEntry raw(std::uint64_t dir, std::size_t index) const {
        const std::uint8_t* p = block_.data() + dir + 2 + index * kExifEntrySize;
        return {ReadExifWord(p, big_), ReadExifWord(p + 2, big_), ReadExifLong(p + 4, big_), ReadExifLong(p + 8, big_)};
    }

    // Decodes entry index of the directory at dir into list; unsupported types
    // and values outside the block are skipped.
    void decode(std::uint64_t dir, std::size_t index, TIFDList& list) {
        const RawEntry e = raw(dir, index);
        const TypeInfo* type = findType(e.type);
        if (!type)
            return;
        const std::uint64_t size = std::uint64_t(e.count) * type->elementSize;
        const std::uint8_t* source;
        if (type->canBeInline && size <= 4) {
            source = block_.data() + dir + 2 + index * kExifEntrySize + 8;
        } else {
            const std::uint64_t offset = kExifBase + std::uint64_t(e.cell);
            if (!inside(offset, size) || size > budget_)
                return;
            budget_ -= size;
            source = block_.data() + offset;
        }
        list.Add(type->make(e.tag, source, e.count, big_));
    }

    void decodeAll(std::uint64_t dir, TIFDList& list) {
        const std::size_t n = entryCount(dir);
        for (std::size_t i = 0; i < n; ++i)
            decode(dir, i, list);
    }

    // The block offset a pointer entry names, when the entry is one: stored
    // as LONG, SLONG or IFD with at least one element.
    static bool pointer(const RawEntry& e, std::uint64_t& dir) {
        if ((e.type != kExifTypeLong && e.type != kExifTypeSLong && e.type != kExifTypeIfd) || e.count == 0)
            return false;
        dir = kExifBase + std::uint64_t(e.cell);
        return true;
    }

private:
    std::span<const std::uint8_t> block_;
    bool big_;
    std::uint64_t budget_;
};

// "Exif" in any case and two zero bytes.
bool isExifIdentifier(std::span<const std::uint8_t> block) {
    return HasExifLetters(block) && block[4] == 0 && block[5] == 0;
}

// Smallest block the parser looks at: header and one minimal directory.
constexpr std::size_t kMinBlockSize = 32;

} // namespace

void TExifData::Clear() {
    IFD0.Clear();
    IFD1.Clear();
    ExifIFD.Clear();
    GPSIFD.Clear();
    InteropIFD.Clear();
    Thumbnail.Clear();
    BigEndian = false;
    MakerNoteOffset = 0;
    MakerNoteTail.clear();
}

bool TExifData::LoadFromStream(const TMemoryStream& Block) {
    return LoadFromStream(Block.Bytes());
}

bool TExifData::LoadFromStream(std::span<const std::uint8_t> Block) {
    Clear();
    if (Block.size() < kMinBlockSize || !isExifIdentifier(Block))
        return false;
    // The number 42 is not looked at: any mark other than "MM" reads as "II".
    const bool big = Block[kExifBase] == 'M' && Block[kExifBase + 1] == 'M';
    BigEndian = big;
    BlockParser parser(Block, big);

    const std::uint64_t ifd0 = kExifBase + std::uint64_t(parser.long32(kExifBase + 4));
    bool nextInside = false;
    const std::size_t n0 = parser.entryCount(ifd0, &nextInside);
    std::uint64_t ifd1 = 0;
    bool hasIfd1 = false;
    if (nextInside) {
        const std::uint32_t next = parser.long32(ifd0 + 2 + n0 * kExifEntrySize);
        if (next != 0) {
            ifd1 = kExifBase + std::uint64_t(next);
            hasIfd1 = true;
        }
    }

    std::uint64_t exifDir = 0, gpsDir = 0;
    bool hasExif = false, hasGps = false;
    for (std::size_t i = 0; i < n0; ++i) {
        parser.decode(ifd0, i, IFD0);
        const RawEntry e = parser.raw(ifd0, i);
        if (e.tag == kTagExifIFDPointer && !hasExif)
            hasExif = BlockParser::pointer(e, exifDir);
        else if (e.tag == kTagGPSIFDPointer && !hasGps)
            hasGps = BlockParser::pointer(e, gpsDir);
    }

    std::uint32_t thumbOffset = 0, thumbLength = 0;
    bool hasThumbOffset = false, hasThumbLength = false;
    if (hasIfd1) {
        const std::size_t n1 = parser.entryCount(ifd1);
        for (std::size_t i = 0; i < n1; ++i) {
            parser.decode(ifd1, i, IFD1);
            const RawEntry e = parser.raw(ifd1, i);
            if (e.type != kExifTypeLong)
                continue;
            if (e.tag == kTagJPEGInterchangeFormat) {
                thumbOffset = e.cell;
                hasThumbOffset = true;
            } else if (e.tag == kTagJPEGInterchangeFormatLength) {
                thumbLength = e.cell;
                hasThumbLength = true;
            }
        }
    }

    if (hasExif) {
        std::uint64_t interopDir = 0;
        bool hasInterop = false;
        const std::size_t n = parser.entryCount(exifDir);
        for (std::size_t i = 0; i < n; ++i) {
            const int before = ExifIFD.Count();
            parser.decode(exifDir, i, ExifIFD);
            const RawEntry e = parser.raw(exifDir, i);
            if (e.tag == kTagInteropIFDPointer && !hasInterop)
                hasInterop = BlockParser::pointer(e, interopDir);
            else if (e.tag == kTagMakerNote && ExifIFD.Count() > before && MakerNoteOffset == 0 &&
                     ExifIFD.Items(before)->GetDataSize() > 4) {
                MakerNoteOffset = e.cell;
                const std::uint64_t end = kExifBase + std::uint64_t(e.cell) + ExifIFD.Items(before)->GetDataSize();
                const std::uint64_t tail = std::min<std::uint64_t>(kMakerNoteTailSize, Block.size() - end);
                MakerNoteTail.assign(Block.begin() + std::ptrdiff_t(end), Block.begin() + std::ptrdiff_t(end + tail));
            }
        }
        if (hasInterop)
            parser.decodeAll(interopDir, InteropIFD);
    }
    if (hasGps)
        parser.decodeAll(gpsDir, GPSIFD);

    if (hasThumbOffset && hasThumbLength && thumbLength > 0) {
        const std::uint64_t start = kExifBase + std::uint64_t(thumbOffset);
        if (parser.inside(start, thumbLength))
            Thumbnail.WriteBuffer(Block.data() + start, thumbLength);
        Thumbnail.Seek(0);
    }
    return IFD0.Count() > 0;
}

bool TExifData::LoadFromJpegStream(TMemoryStream& Source) {
    TMemoryStream block;
    if (!ReadJpegSegments(block, Source, kMarkerAPP1))
        return false;
    return LoadFromStream(block);
}

} // namespace quadrata
