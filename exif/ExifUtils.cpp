/*
 * Reads and writes Exif blocks and the JPEG segments that carry them. Each field class holds one
 * entry's values as native numbers and gives them back in a chosen byte order, either as the
 * entry's four-byte cell or as out-of-line data, and TIFDList keeps a directory's entries in
 * order. Loading runs scanSegments to gather APP1 payloads, then LoadFromStream walks IFD0, IFD1
 * and the Exif and GPS directories through BlockParser, whose reads are all bounds-checked. Saving
 * goes the other way: SaveToStream works out every directory's offset before writing, and
 * ReplaceJpegSegment puts the block first after SOI. UpdateExifForSave runs the whole chain: it
 * loads the model, decodes the picture, edits entries, makes the thumbnail, writes the block and
 * replaces the segment.
 */
#include "ExifUtils.h"

#include "EditBitmapUtils.h"
#include "ImagingTypes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include <sys/types.h>

namespace quadrata {

// ---------------------------------------------------------------------------
// Entries

namespace {

// Getters leave a zero cell when the value does not fit, so a caller that copies the cell anyway
// writes four zero bytes.
void zeroCell(std::uint32_t& cell) {
    cell = 0;
}

// Puts bytes into the cell as they will lie in the file.
void setCellBytes(std::uint32_t& cell, const std::uint8_t (&bytes)[4]) {
    // memcpy, not shifts: the four bytes keep the given order on any host, and writeDirectory
    // copies the cell back into the entry the same way.
    std::memcpy(&cell, bytes, 4);
}

// Always appends, whatever the stream's position was, and leaves the position at the new end.
void appendBytes(TMemoryStream& stream, const void* data, std::size_t size) {
    stream.Seek(stream.Size());
    stream.WriteBuffer(data, size);
}

// A value of up to 4 bytes stands in the cell, left-aligned and padded with zeros (two bytes A B
// give A B 0 0). A longer value leaves a zero cell and returns false.
bool byteCell(std::uint32_t& cell, const std::uint8_t* data, std::size_t size) {
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    if (size > 4) {
        zeroCell(cell);
        return false;
    }
    if (size > 0)
        std::memcpy(bytes, data, size);
    setCellBytes(cell, bytes);
    return true;
}

// Only values longer than 4 bytes go to the data area. For any size, exactly one of byteCell and
// writeBytes returns true: size 0 goes to byteCell, size 5 to writeBytes.
bool writeBytes(TMemoryStream& stream, const void* data, std::size_t size) {
    if (size <= 4)
        return false;
    appendBytes(stream, data, size);
    return true;
}

// Numbers of 16 or 32 bits, one after the other, in the requested order.
template <typename T> std::vector<std::uint8_t> encodeNumbers(const T* values, std::size_t count, bool bigEndian) {
    // Values are cast to the unsigned type of their width, so an SLONG of -1 is written as four
    // 0xFF bytes.
    static_assert(sizeof(T) == 2 || sizeof(T) == 4);
    std::vector<std::uint8_t> out(count * sizeof(T));
    for (std::size_t i = 0; i < count; ++i) {
        if constexpr (sizeof(T) == 2)
            WriteExifWord(out.data() + 2 * i, static_cast<std::uint16_t>(values[i]), bigEndian);
        else
            WriteExifLong(out.data() + 4 * i, static_cast<std::uint32_t>(values[i]), bigEndian);
    }
    return out;
}

// count elements of sizeof(T) bytes, read in the source's order. The caller makes sure they lie
// there; a null source comes with count 0 and gives an empty vector.
template <typename T> void decodeNumbers(std::vector<T>& out, const void* source, std::size_t count, bool bigEndian) {
    const auto* p = static_cast<const std::uint8_t*>(source);
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        if constexpr (sizeof(T) == 2)
            out[i] = static_cast<T>(ReadExifWord(p + 2 * i, bigEndian));
        else
            out[i] = static_cast<T>(ReadExifLong(p + 4 * i, bigEndian));
    }
}

// Each fraction takes 8 bytes: the numerator LONG, then the denominator LONG, both in the source's
// order. Signed types get their values by cast.
template <typename T>
void decodePairs(std::vector<TExifFraction<T>>& out, const void* source, std::size_t count, bool bigEndian) {
    const auto* p = static_cast<const std::uint8_t*>(source);
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i].Numerator = static_cast<T>(ReadExifLong(p + 8 * i, bigEndian));
        out[i].Denominator = static_cast<T>(ReadExifLong(p + 8 * i + 4, bigEndian));
    }
}

// The same split as byteCell, for numbers. One or two SHORTs or one LONG fit the cell (two SHORTs
// make 4 bytes). Three SHORTs make 6 bytes, so the cell is zeroed and false returned.
template <typename T> bool numberCell(std::uint32_t& cell, const std::vector<T>& values, bool bigEndian) {
    if (values.size() * sizeof(T) > 4) {
        zeroCell(cell);
        return false;
    }
    const std::vector<std::uint8_t> bytes = encodeNumbers(values.data(), values.size(), bigEndian);
    return byteCell(cell, bytes.data(), bytes.size());
}

// Writes only what numberCell refused, so each value lands either in the cell or in the data area,
// never both.
template <typename T> bool writeNumbers(TMemoryStream& stream, const std::vector<T>& values, bool bigEndian) {
    if (values.size() * sizeof(T) <= 4)
        return false;
    const std::vector<std::uint8_t> bytes = encodeNumbers(values.data(), values.size(), bigEndian);
    appendBytes(stream, bytes.data(), bytes.size());
    return true;
}

// Fractions never stand in the cell, so any non-empty list goes to the data area and an empty one
// writes nothing.
template <typename T>
bool writePairs(TMemoryStream& stream, const std::vector<TExifFraction<T>>& values, bool bigEndian) {
    if (values.empty())
        return false;
    std::vector<std::uint8_t> bytes(values.size() * 8);
    for (std::size_t i = 0; i < values.size(); ++i) {
        WriteExifLong(bytes.data() + 8 * i, static_cast<std::uint32_t>(values[i].Numerator), bigEndian);
        WriteExifLong(bytes.data() + 8 * i + 4, static_cast<std::uint32_t>(values[i].Denominator), bigEndian);
    }
    appendBytes(stream, bytes.data(), bytes.size());
    return true;
}

const std::uint8_t* asBytes(const void* p) {
    return static_cast<const std::uint8_t*>(p);
}

} // namespace

// A null source gives an empty value, whatever ACount says.
TIFDField_BYTE::TIFDField_BYTE(std::uint16_t ATag, const void* ASource, std::size_t ACount)
    : TCustomIFDField(ATag), Values(asBytes(ASource), asBytes(ASource) + (ASource ? ACount : 0)) {}

bool TIFDField_BYTE::GetValueCell(std::uint32_t& Cell, bool) const {
    return byteCell(Cell, Values.data(), Values.size());
}
bool TIFDField_BYTE::WriteData(TMemoryStream& Stream, bool) const {
    return writeBytes(Stream, Values.data(), Values.size());
}

// ASCII always keeps at least one byte: with no source or a count of 0 it holds a lone NUL, so its
// count is 1. Bytes read from a block are kept as they are, terminator or not.
TIFDField_ASCII::TIFDField_ASCII(std::uint16_t ATag, const void* ASource, std::size_t ACount) : TCustomIFDField(ATag) {
    if (ASource && ACount > 0)
        Bytes.assign(reinterpret_cast<const char*>(ASource), ACount);
    else
        Bytes.assign(1, '\0');
}

// The text plus a terminating NUL. A 3-byte text (4 bytes with NUL) fits the cell; a 4-byte text
// (5 bytes) goes to the data area.
TIFDField_ASCII::TIFDField_ASCII(std::uint16_t ATag, std::string_view AText) : TCustomIFDField(ATag), Bytes(AText) {
    Bytes.push_back('\0');
}

bool TIFDField_ASCII::GetValueCell(std::uint32_t& Cell, bool) const {
    return byteCell(Cell, reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size());
}
bool TIFDField_ASCII::WriteData(TMemoryStream& Stream, bool) const {
    return writeBytes(Stream, Bytes.data(), Bytes.size());
}

// ACount counts SHORTs, not bytes. Values become native numbers here so the writer can encode them
// in either byte order; LONG and SLONG below do the same.
TIFDField_SHORT::TIFDField_SHORT(std::uint16_t ATag, const void* ASource, std::size_t ACount, bool ASourceBigEndian)
    : TCustomIFDField(ATag) {
    decodeNumbers(Values, ASource, ASource ? ACount : 0, ASourceBigEndian);
}
bool TIFDField_SHORT::GetValueCell(std::uint32_t& Cell, bool BigEndian) const {
    return numberCell(Cell, Values, BigEndian);
}
bool TIFDField_SHORT::WriteData(TMemoryStream& Stream, bool BigEndian) const {
    return writeNumbers(Stream, Values, BigEndian);
}

TIFDField_LONG::TIFDField_LONG(std::uint16_t ATag, const void* ASource, std::size_t ACount, bool ASourceBigEndian)
    : TCustomIFDField(ATag) {
    decodeNumbers(Values, ASource, ASource ? ACount : 0, ASourceBigEndian);
}
bool TIFDField_LONG::GetValueCell(std::uint32_t& Cell, bool BigEndian) const {
    return numberCell(Cell, Values, BigEndian);
}
bool TIFDField_LONG::WriteData(TMemoryStream& Stream, bool BigEndian) const {
    return writeNumbers(Stream, Values, BigEndian);
}

TIFDField_SLONG::TIFDField_SLONG(std::uint16_t ATag, const void* ASource, std::size_t ACount, bool ASourceBigEndian)
    : TCustomIFDField(ATag) {
    decodeNumbers(Values, ASource, ASource ? ACount : 0, ASourceBigEndian);
}
bool TIFDField_SLONG::GetValueCell(std::uint32_t& Cell, bool BigEndian) const {
    return numberCell(Cell, Values, BigEndian);
}
bool TIFDField_SLONG::WriteData(TMemoryStream& Stream, bool BigEndian) const {
    return writeNumbers(Stream, Values, BigEndian);
}

TIFDField_Rational::TIFDField_Rational(std::uint16_t ATag, const void* ASource, std::size_t ACount,
                                       bool ASourceBigEndian)
    : TCustomIFDField(ATag) {
    decodePairs(Values, ASource, ASource ? ACount : 0, ASourceBigEndian);
}
// A fraction takes 8 bytes, more than a cell holds, so the cell is zeroed and WriteData carries
// the value.
bool TIFDField_Rational::GetValueCell(std::uint32_t& Cell, bool) const {
    zeroCell(Cell);
    return false;
}
bool TIFDField_Rational::WriteData(TMemoryStream& Stream, bool BigEndian) const {
    return writePairs(Stream, Values, BigEndian);
}

TIFDField_SRational::TIFDField_SRational(std::uint16_t ATag, const void* ASource, std::size_t ACount,
                                         bool ASourceBigEndian)
    : TCustomIFDField(ATag) {
    decodePairs(Values, ASource, ASource ? ACount : 0, ASourceBigEndian);
}
bool TIFDField_SRational::GetValueCell(std::uint32_t& Cell, bool) const {
    zeroCell(Cell);
    return false;
}
bool TIFDField_SRational::WriteData(TMemoryStream& Stream, bool BigEndian) const {
    return writePairs(Stream, Values, BigEndian);
}

// ---------------------------------------------------------------------------
// TIFDList

TCustomIFDField* TIFDList::Find(std::uint16_t ATag) const {
    // Linear search; with duplicate tags, the first one in list order is returned.
    for (const auto& item : items_)
        if (item->Tag == ATag)
            return item.get();
    return nullptr;
}

// Appends without looking for duplicates and returns the new last index. A null field is not
// stored and gives -1.
int TIFDList::Add(std::unique_ptr<TCustomIFDField> AField) {
    if (!AField)
        return -1;
    items_.push_back(std::move(AField));
    return Count() - 1;
}

// Walks backwards so that erasing does not shift items still to be checked. Every earlier item
// with the tag goes, and the new one is appended at the end, out of tag order until Sort runs.
int TIFDList::AddOrReplace(std::unique_ptr<TCustomIFDField> AField) {
    if (!AField)
        return -1;
    const std::uint16_t tag = AField->Tag;
    for (std::size_t i = items_.size(); i-- > 0;)
        if (items_[i]->Tag == tag)
            items_.erase(items_.begin() + std::ptrdiff_t(i));
    return Add(std::move(AField));
}

// An index outside the list is ignored.
void TIFDList::Delete(int AIndex) {
    if (AIndex >= 0 && std::size_t(AIndex) < items_.size())
        items_.erase(items_.begin() + AIndex);
}

// Stable, so entries with the same tag keep their relative order. SaveToStream sorts each
// directory before laying it out.
void TIFDList::Sort() {
    std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) { return a->Tag < b->Tag; });
}

// Only values over 4 bytes take room after the directory: a pair of SHORTs (4 bytes) adds nothing,
// and each RATIONAL adds 8.
std::uint64_t TIFDList::ExtraDataSize() const {
    std::uint64_t total = 0;
    for (const auto& item : items_)
        if (item->GetDataSize() > 4)
            total += item->GetDataSize();
    return total;
}

// ---------------------------------------------------------------------------
// Parser

namespace {

// The element size decides whether an entry's value lies in its cell or at the offset the cell
// holds.
struct TypeInfo {
    std::uint16_t code;
    std::uint32_t elementSize;
    bool canBeInline; // the value stands in the cell when it takes at most 4 bytes
};

// Types missing here (SBYTE, SSHORT, IFD and unknown codes) are skipped by decode, so those
// entries never reach the model. RATIONAL and SRATIONAL are marked not inline, so they are always
// read through the offset.
constexpr TypeInfo kTypes[] = {
    {kExifTypeByte, 1, true},  {kExifTypeAscii, 1, true},      {kExifTypeShort, 2, true},
    {kExifTypeLong, 4, true},  {kExifTypeRational, 8, false},  {kExifTypeUndefined, 1, true},
    {kExifTypeSLong, 4, true}, {kExifTypeSRational, 8, false},
};

// Null for a type the parser does not carry.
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

// An entry as read, before its value is looked up.
struct RawEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t cell; // the cell read as a number in the block's order
};

// Reads the directories of one block with a bounds check on each value it copies. budget_ is
// shared by every directory decoded through one parser, so the limit holds for the whole block.
class BlockParser {
public:
    BlockParser(std::span<const std::uint8_t> block, bool bigEndian)
        : block_(block), big_(bigEndian), budget_(block.size() + kValueBudgetSlack) {}

    // True when [offset, offset + size) lies inside the block.
    bool inside(std::uint64_t offset, std::uint64_t size) const {
        // Compares size with the room left instead of computing offset + size, so a huge offset
        // fails the first test instead of wrapping around.
        return offset <= block_.size() && size <= block_.size() - offset;
    }

    // No bounds check here. Callers use it for offsets the minimum block size covers, or for a
    // next-directory offset that entryCount reported inside.
    std::uint32_t long32(std::uint64_t offset) const { return ReadExifLong(block_.data() + offset, big_); }

    // Number of complete entries of the directory at block offset dir (0 when
    // not even its count lies inside), and whether its next-directory offset
    // lies inside too.
    std::size_t entryCount(std::uint64_t dir, bool* nextInside = nullptr) const {
        // A directory declaring 20 entries with room for only 7 yields 7. Its next offset then
        // counts as outside, since it would follow the 20th entry.
        if (nextInside)
            *nextInside = false;
        if (!inside(dir, 2))
            return 0;
        const std::uint64_t declared = ReadExifWord(block_.data() + dir, big_);
        const std::uint64_t room = (block_.size() - dir - 2) / kExifEntrySize;
        if (nextInside)
            *nextInside = declared <= room && inside(dir + 2 + declared * kExifEntrySize, 4);
        return static_cast<std::size_t>(std::min(declared, room));
    }

    // index must be below entryCount(dir), which ensures the whole entry lies in the block.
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
        // Values of up to 4 bytes are taken from the entry's last four bytes, where they sit in
        // file order. Longer ones are read at kExifBase plus the cell, since offsets count from
        // the TIFF header.
        if (type->canBeInline && size <= 4) {
            source = block_.data() + dir + 2 + index * kExifEntrySize + 8;
        } else {
            const std::uint64_t offset = kExifBase + std::uint64_t(e.cell);
            // A value out of range, or larger than the budget left, drops only this entry; the
            // rest of the directory still decodes. Example: a 70,000-byte block gets a budget of
            // 70,000 + 1,048,576 bytes, and once that is spent, further large values are skipped.
            if (!inside(offset, size) || size > budget_)
                return;
            budget_ -= size;
            source = block_.data() + offset;
        }
        list.Add(makeField(e.tag, e.type, source, e.count));
    }

    // decode calls this only after findType has accepted the code, and the eight cases match
    // kTypes, so decode never reaches default.
    std::unique_ptr<TCustomIFDField> makeField(std::uint16_t tag, std::uint16_t type, const std::uint8_t* source,
                                               std::size_t count) const {
        switch (type) {
        case kExifTypeByte:
            return std::make_unique<TIFDField_BYTE>(tag, source, count);
        case kExifTypeAscii:
            return std::make_unique<TIFDField_ASCII>(tag, source, count);
        case kExifTypeShort:
            return std::make_unique<TIFDField_SHORT>(tag, source, count, big_);
        case kExifTypeLong:
            return std::make_unique<TIFDField_LONG>(tag, source, count, big_);
        case kExifTypeRational:
            return std::make_unique<TIFDField_Rational>(tag, source, count, big_);
        case kExifTypeUndefined:
            return std::make_unique<TIFDField_UNDEFINED>(tag, source, count);
        case kExifTypeSLong:
            return std::make_unique<TIFDField_SLONG>(tag, source, count, big_);
        case kExifTypeSRational:
            return std::make_unique<TIFDField_SRational>(tag, source, count, big_);
        default:
            return nullptr;
        }
    }

    // Used for the Exif and GPS directories, whose next-directory offsets are not followed.
    void decodeAll(std::uint64_t dir, TIFDList& list) {
        const std::size_t n = entryCount(dir);
        for (std::size_t i = 0; i < n; ++i)
            decode(dir, i, list);
    }

private:
    std::span<const std::uint8_t> block_;
    bool big_;
    std::uint64_t budget_;
};

// Compares the first four bytes with "exif" ignoring case, then requires two zero bytes. The
// caller guarantees at least six bytes.
bool isExifIdentifier(std::span<const std::uint8_t> block) {
    static constexpr char kExif[] = "exif";
    for (std::size_t i = 0; i < 4; ++i) {
        std::uint8_t c = block[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<std::uint8_t>(c + ('a' - 'A'));
        if (c != static_cast<std::uint8_t>(kExif[i]))
            return false;
    }
    return block[4] == 0 && block[5] == 0;
}

// Smallest block the parser looks at: header and one minimal directory.
constexpr std::size_t kMinBlockSize = 32;

} // namespace

// Empties all four directories and the thumbnail, so a failed load leaves an empty model.
void TExifData::Clear() {
    IFD0.Clear();
    IFD1.Clear();
    ExifIFD.Clear();
    GPSIFD.Clear();
    Thumbnail.Clear();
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
    // Every number in the block is read in the order the byte-order mark chose.
    BlockParser parser(Block, big);

    // IFD0's offset is stored four bytes into the TIFF header and, like every offset, counts from
    // kExifBase.
    const std::uint64_t ifd0 = kExifBase + std::uint64_t(parser.long32(kExifBase + 4));
    bool nextInside = false;
    const std::size_t n0 = parser.entryCount(ifd0, &nextInside);
    std::uint64_t ifd1 = 0;
    bool hasIfd1 = false;
    // IFD1 is followed only when IFD0's next offset lies in the block and is not 0.
    if (nextInside) {
        const std::uint32_t next = parser.long32(ifd0 + 2 + n0 * kExifEntrySize);
        if (next != 0) {
            ifd1 = kExifBase + std::uint64_t(next);
            hasIfd1 = true;
        }
    }

    std::uint64_t exifDir = 0, gpsDir = 0;
    bool hasExif = false, hasGps = false;
    // Each IFD0 entry goes into the model, pointer entries included. Only pointers of type LONG
    // are followed, so an Exif pointer stored as IFD or SLONG leaves the Exif directory unread.
    for (std::size_t i = 0; i < n0; ++i) {
        parser.decode(ifd0, i, IFD0);
        const RawEntry e = parser.raw(ifd0, i);
        if (e.type != kExifTypeLong)
            continue;
        if (e.tag == kTagExifIFDPointer) {
            exifDir = kExifBase + std::uint64_t(e.cell);
            hasExif = true;
        } else if (e.tag == kTagGPSIFDPointer) {
            gpsDir = kExifBase + std::uint64_t(e.cell);
            hasGps = true;
        }
    }

    std::uint32_t thumbOffset = 0, thumbLength = 0;
    bool hasThumbOffset = false, hasThumbLength = false;
    // The thumbnail's offset and length are likewise taken only from LONG entries.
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

    // The Exif and GPS directories are read after IFD0 and IFD1 and draw on the same budget.
    if (hasExif)
        parser.decodeAll(exifDir, ExifIFD);
    if (hasGps)
        parser.decodeAll(gpsDir, GPSIFD);

    // The thumbnail is copied only when both entries exist, the length is above 0 and the whole
    // range lies in the block; otherwise Thumbnail stays empty.
    if (hasThumbOffset && hasThumbLength && thumbLength > 0) {
        const std::uint64_t start = kExifBase + std::uint64_t(thumbOffset);
        if (parser.inside(start, thumbLength))
            Thumbnail.WriteBuffer(Block.data() + start, thumbLength);
        Thumbnail.Seek(0);
    }
    // Success means IFD0 gave at least one entry; Exif or GPS data alone do not count.
    return IFD0.Count() > 0;
}

// Moves Source's position past the segments read. Every APP1 payload except XMP is joined, and
// parsing starts at the front of that, so the Exif block must be the first of them.
bool TExifData::LoadFromJpegStream(TMemoryStream& Source) {
    TMemoryStream block;
    if (!ReadJpegSegments(block, Source, kMarkerAPP1))
        return false;
    return LoadFromStream(block);
}

// ---------------------------------------------------------------------------
// Writer

namespace {

// Overrides an entry's value while writing. It serves the pointers and the thumbnail's place,
// which are known only once the layout is done.
struct SpecialValue {
    std::uint16_t tag;
    std::uint32_t value;
};

// Appends one directory and its data area to out. dirOffset is the base
// offset of the directory; entries whose tag is in specials are written as
// LONG, count 1, with the given value.
void writeDirectory(std::vector<std::uint8_t>& out, const TIFDList& list, std::uint64_t dirOffset,
                    std::uint32_t nextOffset, std::span<const SpecialValue> specials, bool big) {
    // Values over 4 bytes are collected in data and appended after the directory, in entry order.
    // dataOffset starts just past the directory and moves by each value's GetDataSize, so it must
    // match what WriteData writes.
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
            // GetDataSize picks the place, and only the matching one of GetValueCell and WriteData
            // is called. The cell is copied as raw bytes because it already holds them in file
            // order.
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
    // A directory is laid out as its count, its entries, the next-directory offset, then its data
    // area.
    WriteExifLong(buf, nextOffset, big);
    out.insert(out.end(), buf, buf + 4);
    out.insert(out.end(), data.Data().begin(), data.Data().end());
}

// Entry counts must fit a directory's 16-bit count, and offsets the 32-bit cell.
constexpr std::uint64_t kMaxDirectoryEntries = 0xFFFF;
constexpr std::uint64_t kMaxOffset = 0xFFFFFFFF;

} // namespace

// Changes the model: pointer and thumbnail entries become LONG placeholders and the version entry
// is set before any size is measured, so BlockSize already sees the final entries.
bool TExifData::SaveToStream(TMemoryStream& Stream, bool BigEndian) {
    // The Exif and GPS pointers are always written, even when their directories are empty, and
    // point where those directories are laid out.
    IFD0.AddOrReplace(std::make_unique<TIFDField_LONG>(kTagExifIFDPointer, std::initializer_list<std::uint32_t>{0}));
    IFD0.AddOrReplace(std::make_unique<TIFDField_LONG>(kTagGPSIFDPointer, std::initializer_list<std::uint32_t>{0}));
    // Without a thumbnail, source thumbnail entries are still written with
    // computed values (offset to the end, length 0); turning them into LONG
    // placeholders keeps the directory's size what the writer places.
    for (const std::uint16_t tag : {kTagJPEGInterchangeFormat, kTagJPEGInterchangeFormatLength})
        if (Thumbnail.Size() > 0 || IFD1.Find(tag))
            IFD1.AddOrReplace(std::make_unique<TIFDField_LONG>(tag, std::initializer_list<std::uint32_t>{0}));
    // The version entry is replaced whatever the source had.
    static constexpr std::uint8_t kVersion[4] = {'0', '2', '3', '0'};
    ExifIFD.AddOrReplace(std::make_unique<TIFDField_UNDEFINED>(kTagExifVersion, kVersion, 4));
    // Sorting comes after every AddOrReplace, since that appends.
    IFD0.Sort();
    IFD1.Sort();
    ExifIFD.Sort();
    GPSIFD.Sort();

    for (const TIFDList* list : {&IFD0, &IFD1, &ExifIFD, &GPSIFD})
        if (std::uint64_t(list->Count()) > kMaxDirectoryEntries)
            return false;
    // Offsets count from the TIFF header: 8 header bytes, IFD0 at 8, then IFD1, Exif, GPS and the
    // thumbnail, each right after the one before. Example: BlockSizes of 150 for IFD0 and 100 for
    // IFD1 put IFD1 at 158 and the Exif directory at 258.
    const std::uint64_t t0 = IFD0.BlockSize(), t1 = IFD1.BlockSize(), te = ExifIFD.BlockSize(), tg = GPSIFD.BlockSize();
    const std::uint64_t ifd1At = 8 + t0, exifAt = ifd1At + t1, gpsAt = exifAt + te, thumbAt = gpsAt + tg;
    // Offsets and the thumbnail's length must fit a LONG. Returning false here leaves Stream
    // unchanged, since nothing is appended before the end.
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
    // The identifier comes first, then the TIFF header: byte-order mark, magic number and IFD0's
    // offset of 8.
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
    // IFD0's next offset always points at IFD1, so an IFD1 is written even when it has no entries.
    writeDirectory(out, IFD0, 8, std::uint32_t(ifd1At), ifd0Specials, BigEndian);
    writeDirectory(out, IFD1, ifd1At, 0, ifd1Specials, BigEndian);
    writeDirectory(out, ExifIFD, exifAt, 0, {}, BigEndian);
    writeDirectory(out, GPSIFD, gpsAt, 0, {}, BigEndian);
    out.insert(out.end(), Thumbnail.Data().begin(), Thumbnail.Data().end());

    // Appended at Stream's end; a caller that wants the block alone passes an empty stream.
    appendBytes(Stream, out.data(), out.size());
    return true;
}

// ---------------------------------------------------------------------------
// JPEG segments

namespace {

// Reads markers and segments from a memory stream, advancing its position.
class MemorySource {
public:
    // Each call works at the stream's current position and moves it forward.
    explicit MemorySource(TMemoryStream& s) : s_(s) {}
    bool readByte(std::uint8_t& b) { return s_.ReadExact(&b, 1); }
    bool readExact(void* dest, std::size_t n) { return s_.ReadExact(dest, n); }
    // Fails without moving when fewer than n bytes remain.
    bool copyTo(TMemoryStream& dest, std::size_t n) {
        if (s_.Remaining() < n)
            return false;
        appendBytes(dest, s_.Memory() + s_.Position(), n);
        s_.Seek(s_.Position() + n);
        return true;
    }
    bool skip(std::size_t n) {
        if (s_.Remaining() < n)
            return false;
        s_.Seek(s_.Position() + n);
        return true;
    }

private:
    TMemoryStream& s_;
};

// Reads markers and segments from a file without loading the picture data.
class FileSource {
public:
    // size is the file's length measured at open, and every read is checked against it. Reading
    // past the end returns false, while a read that comes up short inside the length is an I/O
    // error and throws.
    FileSource(std::FILE* f, std::uint64_t size) : f_(f), size_(size) {}
    bool readByte(std::uint8_t& b) { return readExact(&b, 1); }
    bool readExact(void* dest, std::size_t n) {
        if (size_ - pos_ < n)
            return false;
        if (n > 0 && std::fread(dest, 1, n, f_) != n)
            throw ImagingError(std::strerror(errno ? errno : EIO));
        pos_ += n;
        return true;
    }
    bool copyTo(TMemoryStream& dest, std::size_t n) {
        if (size_ - pos_ < n)
            return false;
        // Buffers the n bytes once, then appends them to dest.
        std::vector<std::uint8_t> buf(n);
        readExact(buf.data(), n);
        appendBytes(dest, buf.data(), n);
        return true;
    }
    bool skip(std::size_t n) {
        if (size_ - pos_ < n)
            return false;
        // Seeks to an absolute position computed from pos_, so the file's position and pos_ stay
        // together.
        if (fseeko(f_, static_cast<off_t>(pos_ + n), SEEK_SET) != 0)
            throw ImagingError(std::strerror(errno ? errno : EIO));
        pos_ += n;
        return true;
    }

private:
    std::FILE* f_;
    std::uint64_t size_;
    std::uint64_t pos_ = 0;
};

// These codes carry no length field, so the scans step over them without reading one.
bool isStandalone(std::uint8_t code) {
    return code == 0x01 || (code >= 0xD0 && code <= 0xD7);
}

// One 0xFF, any number of 0xFF fill bytes, then the marker code.
template <typename Source> bool readMarker(Source& src, std::uint8_t& code) {
    std::uint8_t b;
    if (!src.readByte(b) || b != 0xFF)
        return false;
    do {
        if (!src.readByte(b))
            return false;
    } while (b == 0xFF);
    code = b;
    return true;
}

// The segment length; false when it cannot be read or is below 2.
template <typename Source> bool readLength(Source& src, std::uint16_t& length) {
    std::uint8_t b[2];
    if (!src.readExact(b, 2))
        return false;
    // Big-endian, and counting its own two bytes, so the payload is length - 2. Below 2, that
    // would be negative.
    length = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    return length >= 2;
}

// APP1 payloads of XMP ("http://ns.adobe.com/xap/1.0/" and the extended form).
bool isXmpPayload(const TMemoryStream& stream, std::size_t start) {
    static constexpr char kXmpPrefix[] = "http://ns.adobe.com/";
    constexpr std::size_t n = sizeof kXmpPrefix - 1;
    return stream.Size() >= start + n && std::memcmp(stream.Memory() + start, kXmpPrefix, n) == 0;
}

// Returns true on reaching SOS, with every payload of marker appended to dest in file order;
// entropy-coded data is never read. A missing SOI, a broken marker or a segment running past the
// data gives false, and whatever was copied stays in dest.
template <typename Source> bool scanSegments(TMemoryStream& dest, Source& src, std::uint8_t marker) {
    std::uint8_t soi[2];
    if (!src.readExact(soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8)
        return false;
    // Every turn consumes at least one byte, so the loop ends with the data.
    for (;;) {
        std::uint8_t code;
        if (!readMarker(src, code))
            return false;
        if (code == kMarkerSOS)
            return true;
        if (isStandalone(code))
            continue;
        std::uint16_t length;
        if (!readLength(src, length))
            return false;
        // Remembers where this payload starts, so an XMP payload can be cut off again.
        const std::size_t before = dest.Position();
        const bool ok = code == marker ? src.copyTo(dest, length - 2u) : src.skip(length - 2u);
        if (!ok)
            return false;
        // XMP packets also travel in APP1 segments, often before the Exif
        // block; joined in front of it they would hide the Exif data, so
        // they are left out.
        if (code == marker && marker == kMarkerAPP1 && isXmpPayload(dest, before)) {
            dest.SetSize(before);
            dest.Seek(before);
        }
    }
}

} // namespace

// Source is read from its current position, which must be at SOI.
bool ReadJpegSegments(TMemoryStream& Dest, TMemoryStream& Source, std::uint8_t Marker) {
    MemorySource src(Source);
    return scanSegments(Dest, src, Marker);
}

bool ReadJpegSegmentsFromFile(TMemoryStream& Dest, const std::string& FileName, std::uint8_t Marker) {
    std::FILE* f = std::fopen(FileName.c_str(), "rb");
    if (!f)
        throw ImagingError("Cannot open '" + FileName + "': " + std::strerror(errno));
    // Closes the file on every way out, thrown errors included.
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    // The file's length, found by seeking to the end, bounds every read FileSource makes.
    if (fseeko(f, 0, SEEK_END) != 0)
        throw ImagingError("Cannot read '" + FileName + "': " + std::strerror(errno));
    const off_t end = ftello(f);
    if (end < 0 || fseeko(f, 0, SEEK_SET) != 0)
        throw ImagingError("Cannot read '" + FileName + "': " + std::strerror(errno));
    FileSource src(f, static_cast<std::uint64_t>(end));
    try {
        return scanSegments(Dest, src, Marker);
    } catch (const ImagingError& e) {
        // Adds the file's name to read errors that FileSource throws.
        throw ImagingError("Cannot read '" + FileName + "': " + e.what());
    }
}

// Data is moved past the bytes written, so a caller can write a long payload as consecutive
// segments with one pointer. A payload over kMaxSegmentPayload writes nothing and returns false; 0
// bytes gives a segment of length 2.
bool WriteJpegSegment(TMemoryStream& Dest, std::uint8_t Marker, const std::uint8_t*& Data, std::size_t Count) {
    if (Count > kMaxSegmentPayload)
        return false;
    const std::size_t length = Count + 2;
    const std::uint8_t head[4] = {0xFF, Marker, static_cast<std::uint8_t>(length >> 8),
                                  static_cast<std::uint8_t>(length)};
    appendBytes(Dest, head, 4);
    if (Count > 0) {
        appendBytes(Dest, Data, Count);
        Data += Count;
    }
    return true;
}

// The new file is built in a separate stream and swapped in only at the end, so on any failure
// Stream keeps its bytes, at position 0.
bool ReplaceJpegSegment(TMemoryStream& Stream, const void* Data, std::size_t Size, std::uint8_t Marker) {
    Stream.Seek(0);
    TMemoryStream result;
    MemorySource src(Stream);
    auto fail = [&] {
        Stream.Seek(0);
        return false;
    };
    std::uint8_t soi[2];
    if (!src.readExact(soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8)
        return fail();
    // Each chunk adds 4 bytes of marker and length, so the reserve covers them and the buffer does
    // not grow again.
    result.Data().reserve(Stream.Size() + Size + 4 * (Size / kMaxSegmentPayload + 1));
    appendBytes(result, soi, 2);
    bool payloadWritten = false;
    for (;;) {
        std::uint8_t code;
        if (!readMarker(src, code))
            return fail();
        // The new payload is written once, before anything read after SOI is copied, so it becomes
        // the first segment. Example: a payload of 2.5 times kMaxSegmentPayload gives three
        // segments, two full and one half.
        if (!payloadWritten) {
            const auto* p = static_cast<const std::uint8_t*>(Data);
            // A null Data or a Size of 0 writes no segment, yet old segments of Marker are still
            // removed.
            for (std::size_t left = Data ? Size : 0; left > 0;) {
                const std::size_t n = std::min(left, kMaxSegmentPayload);
                WriteJpegSegment(result, Marker, p, n);
                left -= n;
            }
            payloadWritten = true;
        }
        // Old segments of Marker are dropped, and so are APP0 segments.
        if (code == Marker || code == kMarkerAPP0) {
            std::uint16_t length;
            if (!readLength(src, length) || !src.skip(length - 2u))
                return fail();
        } else if (isStandalone(code)) {
            const std::uint8_t m[2] = {0xFF, code};
            appendBytes(result, m, 2);
        } else if (code == kMarkerSOS) {
            const std::uint8_t m[2] = {0xFF, code};
            appendBytes(result, m, 2);
            // Everything from SOS to the end of the stream is copied unchanged.
            src.copyTo(result, Stream.Remaining());
            break;
        } else {
            std::uint16_t length;
            if (!readLength(src, length))
                return fail();
            const std::uint8_t m[4] = {0xFF, code, static_cast<std::uint8_t>(length >> 8),
                                       static_cast<std::uint8_t>(length)};
            appendBytes(result, m, 4);
            if (!src.copyTo(result, length - 2u))
                return fail();
        }
    }
    // Swapping the buffers puts the result in place without copying it.
    Stream.Data().swap(result.Data());
    Stream.Seek(0);
    return true;
}

// ---------------------------------------------------------------------------
// Saving

namespace {

// Pointers to directories that the model does not carry: written unchanged,
// they would point at whatever now lies at their old offset, and readers
// would take those bytes for a directory.
void dropUnfollowedPointers(TExifData& exif) {
    constexpr std::uint16_t kTagSubIFDs = 0x014A, kTagInteropIFDPointer = 0xA005;
    auto drop = [](TIFDList& list, std::initializer_list<std::uint16_t> tags) {
        // Goes backwards so Delete does not shift items still to be checked.
        for (int i = list.Count() - 1; i >= 0; --i)
            if (std::find(tags.begin(), tags.end(), list.Items(i)->Tag) != tags.end())
                list.Delete(i);
    };
    // IFD0 keeps its Exif and GPS pointers, because SaveToStream points them at the directories it
    // lays out.
    drop(exif.IFD0, {kTagSubIFDs, kTagInteropIFDPointer});
    drop(exif.IFD1, {kTagSubIFDs, kTagExifIFDPointer, kTagGPSIFDPointer, kTagInteropIFDPointer});
    drop(exif.ExifIFD, {kTagExifIFDPointer, kTagGPSIFDPointer, kTagInteropIFDPointer});
    drop(exif.GPSIFD, {kTagExifIFDPointer, kTagGPSIFDPointer, kTagInteropIFDPointer});
}

// An empty text leaves whatever the source block had for the tag; a non-empty one replaces it in
// both IFD0 and IFD1.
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
    // A missing or unreadable Exif block leaves the model empty, and the block is then built from
    // the texts, the size and the thumbnail alone.
    exif.LoadFromJpegStream(Stream);

    TBitmap32 picture;
    Stream.Seek(0);
    // The picture is decoded from the same bytes. The position is rewound before and after because
    // both reads move it.
    picture.LoadFromJpegStream(Stream);
    Stream.Seek(0);
    const std::int64_t width = picture.Width(), height = picture.Height();

    dropUnfollowedPointers(exif);
    addText(exif, kTagArtist, Artist);
    addText(exif, kTagCopyright, Copyright);
    addText(exif, kTagSoftware, Software);
    // The sizes are stored as LONG, replacing any entry the source had for these tags.
    exif.ExifIFD.AddOrReplace(std::make_unique<TIFDField_LONG>(
        kTagPixelXDimension, std::initializer_list<std::uint32_t>{std::uint32_t(width)}));
    exif.ExifIFD.AddOrReplace(std::make_unique<TIFDField_LONG>(
        kTagPixelYDimension, std::initializer_list<std::uint32_t>{std::uint32_t(height)}));

    // When picture.HasPixels() is false, the source's thumbnail, if any, stays in the model.
    if (picture.HasPixels()) {
        // A very long and narrow picture would compute a side of 0; it keeps 1.
        const std::int64_t side = std::max(ThumbSize, 1);
        std::int64_t tw, th;
        // The longer side gets side, and the other is scaled with integer division. Example: 4000
        // x 3000 with ThumbSize 160 gives 160 x 120. A square picture takes the else branch, and
        // 10000 x 1 gives a height of 0, raised to 1 below.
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
        // Quality is clamped to 1..100 before narrowing to a byte, so 0 becomes 1 and 150 becomes
        // 100.
        thumb.SaveToJpegStream(exif.Thumbnail, static_cast<std::uint8_t>(std::clamp(ThumbQuality, 1, 100)));
        exif.Thumbnail.Seek(0);
    }

    TMemoryStream block;
    // The block is always written little-endian. When layout fails, Stream has not been touched
    // and its position is 0.
    if (!exif.SaveToStream(block, false))
        return false;
    // When the replacement fails, Stream keeps its original bytes.
    const bool ok = ReplaceJpegSegment(Stream, block.Memory(), block.Size(), kMarkerAPP1);
    Stream.Seek(0);
    return ok;
}

} // namespace quadrata
