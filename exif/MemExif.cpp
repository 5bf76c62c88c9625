#include "MemExif.h"

namespace quadrata {

namespace {

struct BlockHeader {
    bool bigEndian = false;
    std::uint64_t ifd0 = 0; // block offset of IFD0; may lie outside the block
};

// The check every operation starts with; on success the block's byte order
// and the place of IFD0 (which may still lie outside the block).
bool readHeader(std::span<const std::uint8_t> block, BlockHeader& header) {
    // Identifier (5 bytes), byte order, 42, IFD0 offset: 14 bytes.
    if (block.size() < kExifBase + 8)
        return false;
    if (!HasExifLetters(block) || block[4] != 0)
        return false;
    const std::uint8_t* p = block.data() + kExifBase;
    if (p[0] == 'I' && p[1] == 'I')
        header.bigEndian = false;
    else if (p[0] == 'M' && p[1] == 'M')
        header.bigEndian = true;
    else
        return false;
    if (ReadExifWord(p + 2, header.bigEndian) != kTiffMagic)
        return false;
    header.ifd0 = kExifBase + std::uint64_t(ReadExifLong(p + 4, header.bigEndian));
    return true;
}

// Calls visit(entry) for every complete entry of the directory at block
// offset dir, in order; a directory that runs past the end stops at its last
// complete entry. visit returns false to stop early.
template <typename Visit>
void forEachEntry(std::span<std::uint8_t> block, std::uint64_t dir, bool bigEndian, Visit visit) {
    if (!inRange(dir, 2, block.size()))
        return;
    const auto at = static_cast<std::size_t>(dir);
    const auto n =
        static_cast<std::size_t>(CompleteEntries(ReadExifWord(block.data() + at, bigEndian), at, block.size()));
    for (std::size_t i = 0; i < n; ++i)
        if (!visit(block.data() + at + 2 + i * kExifEntrySize))
            return;
}

void writeNumber(std::uint8_t* entry, std::uint32_t value, bool bigEndian) {
    const std::uint16_t type = ReadExifWord(entry + 2, bigEndian);
    if (type == kExifTypeShort)
        WriteExifWord(entry + 8, static_cast<std::uint16_t>(value), bigEndian);
    else if (type == kExifTypeLong || type == kExifTypeSLong)
        WriteExifLong(entry + 8, value, bigEndian);
}

std::span<std::uint8_t> writableBytes(TMemoryStream& block) {
    return {block.Memory(), block.Size()};
}

} // namespace

std::uint16_t TExifInfo::GetOrientation(const TMemoryStream& Block) const {
    BlockHeader h;
    if (!readHeader(Block.Bytes(), h))
        return 0;
    // The walk never writes; the const_cast only lets it share forEachEntry.
    std::span<std::uint8_t> bytes(const_cast<std::uint8_t*>(Block.Memory()), Block.Size());
    std::uint16_t result = 0;
    forEachEntry(bytes, h.ifd0, h.bigEndian, [&](const std::uint8_t* entry) {
        if (ReadExifWord(entry, h.bigEndian) != kTagOrientation)
            return true;
        if (ReadExifWord(entry + 2, h.bigEndian) == kExifTypeShort)
            result = ReadExifWord(entry + 8, h.bigEndian);
        return false;
    });
    return result;
}

bool TExifInfo::SetOrientation(TMemoryStream& Block, std::uint16_t Value) const {
    BlockHeader h;
    if (!readHeader(Block.Bytes(), h))
        return false;
    forEachEntry(writableBytes(Block), h.ifd0, h.bigEndian, [&](std::uint8_t* entry) {
        if (ReadExifWord(entry, h.bigEndian) == kTagOrientation &&
            ReadExifWord(entry + 2, h.bigEndian) == kExifTypeShort)
            WriteExifWord(entry + 8, Value, h.bigEndian);
        return true;
    });
    return true;
}

bool TExifInfo::UpdateImageSize(TMemoryStream& Block, std::int32_t Width, std::int32_t Height) const {
    BlockHeader h;
    if (!readHeader(Block.Bytes(), h))
        return false;
    const auto w = static_cast<std::uint32_t>(Width), ht = static_cast<std::uint32_t>(Height);
    const std::span<std::uint8_t> bytes = writableBytes(Block);
    forEachEntry(bytes, h.ifd0, h.bigEndian, [&](std::uint8_t* entry) {
        switch (ReadExifWord(entry, h.bigEndian)) {
        case kTagImageWidth:
            writeNumber(entry, w, h.bigEndian);
            break;
        case kTagImageLength:
            writeNumber(entry, ht, h.bigEndian);
            break;
        case kTagExifIFDPointer: {
            // One level only: the Exif directory's own pointers are not followed.
            const std::uint64_t exifDir = kExifBase + std::uint64_t(ReadExifLong(entry + 8, h.bigEndian));
            forEachEntry(bytes, exifDir, h.bigEndian, [&](std::uint8_t* sub) {
                const std::uint16_t tag = ReadExifWord(sub, h.bigEndian);
                if (tag == kTagPixelXDimension)
                    writeNumber(sub, w, h.bigEndian);
                else if (tag == kTagPixelYDimension)
                    writeNumber(sub, ht, h.bigEndian);
                return true;
            });
            break;
        }
        default:
            break;
        }
        return true;
    });
    return true;
}

} // namespace quadrata
