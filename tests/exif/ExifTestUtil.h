// Helpers shared by the Exif tests and fuzz targets: entries compared by what
// they would write, and small builders for blocks and JPEG skeletons.
#pragma once

#include "ExifUtils.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quadrata::test {

// The value bytes an entry writes, little-endian: its cell when it fits,
// otherwise its out-of-line data.
inline std::vector<std::uint8_t> ValueBytes(const TCustomIFDField& f, bool big = false) {
    if (f.GetDataSize() <= 4) {
        std::uint32_t cell = 0;
        f.GetValueCell(cell, big);
        std::vector<std::uint8_t> out(4);
        std::memcpy(out.data(), &cell, 4);
        return out;
    }
    TMemoryStream s;
    f.WriteData(s, big);
    return s.Data();
}

// Two entries are the same when tag, type, count and value bytes agree.
inline bool SameField(const TCustomIFDField& a, const TCustomIFDField& b) {
    return a.Tag == b.Tag && a.GetFieldType() == b.GetFieldType() && a.GetCount() == b.GetCount() &&
           ValueBytes(a) == ValueBytes(b);
}

// Every entry of a, in order, matches b's, except entries whose tag is in skip
// (those must only be present at the same place).
inline bool SameList(const TIFDList& a, const TIFDList& b, std::initializer_list<std::uint16_t> skip = {}) {
    if (a.Count() != b.Count())
        return false;
    for (int i = 0; i < a.Count(); ++i) {
        const bool skipped = std::find(skip.begin(), skip.end(), a.Items(i)->Tag) != skip.end();
        if (skipped ? a.Items(i)->Tag != b.Items(i)->Tag : !SameField(*a.Items(i), *b.Items(i)))
            return false;
    }
    return true;
}

inline void PutWord(std::vector<std::uint8_t>& v, std::uint16_t x, bool big) {
    std::uint8_t b[2];
    WriteExifWord(b, x, big);
    v.insert(v.end(), b, b + 2);
}
inline void PutLong(std::vector<std::uint8_t>& v, std::uint32_t x, bool big) {
    std::uint8_t b[4];
    WriteExifLong(b, x, big);
    v.insert(v.end(), b, b + 4);
}

// A raw 12-byte entry; the cell is given as the number it reads as.
struct RawEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t cell;
};

// A hand-made block: header, IFD0 at base offset 8 with the given entries and
// next-directory offset, then extra bytes (which follow IFD0 directly, at base
// offset 8 + 2 + 12 n + 4).
inline std::vector<std::uint8_t> MakeBlock(bool big, const std::vector<RawEntry>& ifd0, std::uint32_t next = 0,
                                           const std::vector<std::uint8_t>& extra = {},
                                           const char* identifier = "Exif\0\0") {
    std::vector<std::uint8_t> v(identifier, identifier + 6);
    v.push_back(big ? 'M' : 'I');
    v.push_back(big ? 'M' : 'I');
    PutWord(v, 42, big);
    PutLong(v, 8, big);
    PutWord(v, static_cast<std::uint16_t>(ifd0.size()), big);
    for (const RawEntry& e : ifd0) {
        PutWord(v, e.tag, big);
        PutWord(v, e.type, big);
        PutLong(v, e.count, big);
        PutLong(v, e.cell, big);
    }
    PutLong(v, next, big);
    v.insert(v.end(), extra.begin(), extra.end());
    while (v.size() < 32)
        v.push_back(0);
    return v;
}

// Base offset of the first extra byte of MakeBlock.
inline std::uint32_t ExtraOffset(std::size_t entries) {
    return static_cast<std::uint32_t>(8 + 2 + 12 * entries + 4);
}

// A cell holding 2 (SHORT) bytes in the block's order, as MakeBlock writes cells.
inline std::uint32_t ShortCell(std::uint16_t x, bool big) {
    return big ? std::uint32_t(x) << 16 : x;
}

// A JPEG skeleton: SOI, the given segments (marker, payload), SOS with a short
// scan header and some entropy-coded bytes, EOI.
struct Segment {
    std::uint8_t marker;
    std::vector<std::uint8_t> payload;
};
inline std::vector<std::uint8_t> MakeJpeg(const std::vector<Segment>& segments,
                                          const std::vector<std::uint8_t>& scan = {0x12, 0x34, 0xFF, 0x00, 0x56}) {
    std::vector<std::uint8_t> v = {0xFF, 0xD8};
    for (const Segment& s : segments) {
        v.push_back(0xFF);
        v.push_back(s.marker);
        const std::size_t len = s.payload.size() + 2;
        v.push_back(static_cast<std::uint8_t>(len >> 8));
        v.push_back(static_cast<std::uint8_t>(len));
        v.insert(v.end(), s.payload.begin(), s.payload.end());
    }
    const std::uint8_t sos[] = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
    v.insert(v.end(), sos, sos + sizeof sos);
    v.insert(v.end(), scan.begin(), scan.end());
    v.push_back(0xFF);
    v.push_back(0xD9);
    return v;
}

inline std::vector<std::uint8_t> Bytes(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

} // namespace quadrata::test

namespace quadrata::test {

// The segments of a JPEG up to and including SOS: marker and payload. Stops
// at the first malformed marker.
inline std::vector<Segment> ListSegments(const std::vector<std::uint8_t>& jpeg) {
    std::vector<Segment> out;
    std::size_t i = 2;
    while (i + 2 <= jpeg.size() && jpeg[i] == 0xFF) {
        const std::uint8_t m = jpeg[i + 1];
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            out.push_back({m, {}});
            i += 2;
            continue;
        }
        if (i + 4 > jpeg.size())
            break;
        const std::size_t len = std::size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        if (len < 2 || i + 2 + len > jpeg.size())
            break;
        out.push_back({m, std::vector<std::uint8_t>(jpeg.begin() + std::ptrdiff_t(i + 4),
                                                    jpeg.begin() + std::ptrdiff_t(i + 2 + len))});
        if (m == 0xDA)
            break;
        i += 2 + len;
    }
    return out;
}

} // namespace quadrata::test
