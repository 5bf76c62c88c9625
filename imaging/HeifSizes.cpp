// The sizes a HEIF file's HEVC pictures are coded at, read from their
// decoder configuration (the sequence parameter set in each hvcC property)
// before anything is decoded. A file may declare a small picture in its
// ispe property and carry a coded picture of many megapixels, which the
// decoder would spend seconds on; such a file is refused here.
#include "HeifSizes.h"

#include "EditBitmapUtils.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace quadrata {

namespace {

std::uint64_t be(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// One box: its type and where its contents lie in the file.
struct TBox {
    char Type[4];
    std::size_t Body = 0, End = 0;
};

// The boxes laid end to end in [from, to); a box that runs past `to` ends the list.
std::vector<TBox> boxes(const std::uint8_t* d, std::size_t from, std::size_t to) {
    std::vector<TBox> out;
    std::size_t at = from;
    while (to - at >= 8 && out.size() < 10000) {
        std::uint64_t size = be(d + at, 4);
        std::size_t header = 8;
        if (size == 1) {
            if (to - at < 16)
                break;
            size = be(d + at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = to - at;
        }
        if (size < header || size > to - at)
            break;
        TBox b;
        std::memcpy(b.Type, d + at + 4, 4);
        b.Body = at + header;
        b.End = at + std::size_t(size);
        out.push_back(b);
        at = b.End;
    }
    return out;
}

const TBox* find(const std::vector<TBox>& list, const char* type) {
    for (const TBox& b : list)
        if (std::memcmp(b.Type, type, 4) == 0)
            return &b;
    return nullptr;
}

// Reads the bits of a NAL unit's payload, its emulation prevention bytes
// (00 00 03) taken out. Reads past the end give zero bits and set Bad.
class TBits {
public:
    TBits(const std::uint8_t* p, std::size_t n) {
        int zeros = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (zeros >= 2 && p[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = p[i] == 0 ? zeros + 1 : 0;
            bytes_.push_back(p[i]);
        }
    }
    std::uint32_t Bits(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            const std::size_t byte = pos_ / 8;
            std::uint32_t bit = 0;
            if (byte < bytes_.size())
                bit = (bytes_[byte] >> (7 - pos_ % 8)) & 1;
            else
                Bad = true;
            v = (v << 1) | bit;
            ++pos_;
        }
        return v;
    }
    void Skip(int n) {
        while (n > 0) {
            const int step = n > 32 ? 32 : n;
            Bits(step);
            n -= step;
        }
    }
    // Exp-Golomb code; Bad when longer than 32 bits.
    std::uint32_t Ue() {
        int zeros = 0;
        while (Bits(1) == 0) {
            if (++zeros > 31 || Bad) {
                Bad = true;
                return 0;
            }
        }
        return zeros == 0 ? 0 : (std::uint32_t(1) << zeros) - 1 + Bits(zeros);
    }
    bool Bad = false;

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// The luma picture size in a sequence parameter set's payload (after its
// two-byte NAL header); false when it cannot be read.
bool spsSize(const std::uint8_t* p, std::size_t n, std::uint32_t& w, std::uint32_t& h) {
    TBits b(p, n);
    b.Skip(4); // video parameter set id
    const int subLayers = int(b.Bits(3));
    b.Skip(1);
    b.Skip(88 + 8);                      // general profile, tier and level
    bool profile[8] = {}, level[8] = {}; // at most 7 sub-layers
    for (int i = 0; i < subLayers; ++i) {
        profile[i] = b.Bits(1) != 0;
        level[i] = b.Bits(1) != 0;
    }
    if (subLayers > 0)
        b.Skip(2 * (8 - subLayers));
    for (int i = 0; i < subLayers; ++i) {
        if (profile[i])
            b.Skip(88);
        if (level[i])
            b.Skip(8);
    }
    b.Ue(); // sequence parameter set id
    if (b.Ue() == 3)
        b.Skip(1); // separate colour planes
    w = b.Ue();
    h = b.Ue();
    return !b.Bad;
}

// The coded sizes of the sequence parameter sets in an hvcC property.
std::vector<std::pair<std::uint32_t, std::uint32_t>> hvccSizes(const std::uint8_t* d, std::size_t from,
                                                               std::size_t to) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    if (to - from < 23)
        return sizes;
    std::size_t at = from + 23;
    const int arrays = d[from + 22];
    for (int a = 0; a < arrays && to - at >= 3; ++a) {
        const int type = d[at] & 0x3F;
        const std::size_t count = std::size_t(be(d + at + 1, 2));
        at += 3;
        for (std::size_t i = 0; i < count && to - at >= 2; ++i) {
            const std::size_t len = std::size_t(be(d + at, 2));
            at += 2;
            if (len > to - at)
                return sizes;
            std::uint32_t w = 0, h = 0;
            if (type == 33 && len > 2 && spsSize(d + at + 2, len - 2, w, h))
                sizes.emplace_back(w, h);
            at += len;
        }
    }
    return sizes;
}

// Where an item's data starts: the first extent of its iloc entry, in the
// file or in the idat box. Items without an entry are not in the map.
std::map<std::uint32_t, std::pair<std::size_t, std::size_t>> itemData(const std::uint8_t* d, const TBox& iloc,
                                                                      const TBox* idat) {
    std::map<std::uint32_t, std::pair<std::size_t, std::size_t>> out; // start, end
    std::size_t at = iloc.Body;
    const std::size_t end = iloc.End;
    auto take = [&](std::size_t n, std::uint64_t& v) {
        if (n > 8 || end - at < n)
            return false;
        v = n == 0 ? 0 : be(d + at, int(n));
        at += n;
        return true;
    };
    std::uint64_t version = 0, flags = 0, sizes = 0, sizes2 = 0, count = 0;
    if (!take(1, version) || !take(3, flags) || !take(1, sizes) || !take(1, sizes2) || version > 2)
        return out;
    const std::size_t offsetSize = std::size_t(sizes >> 4), lengthSize = std::size_t(sizes & 15);
    const std::size_t baseSize = std::size_t(sizes2 >> 4);
    const std::size_t indexSize = version >= 1 ? std::size_t(sizes2 & 15) : 0;
    if (!take(version < 2 ? 2 : 4, count))
        return out;
    for (std::uint64_t i = 0; i < count && out.size() < 100000; ++i) {
        std::uint64_t id = 0, method = 0, reference = 0, base = 0, extents = 0;
        if (!take(version < 2 ? 2 : 4, id) || (version >= 1 && !take(2, method)) || !take(2, reference) ||
            !take(baseSize, base) || !take(2, extents))
            return out;
        for (std::uint64_t e = 0; e < extents; ++e) {
            std::uint64_t index = 0, offset = 0, length = 0;
            if (!take(indexSize, index) || !take(offsetSize, offset) || !take(lengthSize, length))
                return out;
            if (e > 0 || reference != 0)
                continue;
            std::size_t from = 0, to = 0;
            if ((method & 15) == 0) {
                to = std::size_t(-1);
            } else if ((method & 15) == 1 && idat) {
                from = idat->Body;
                to = idat->End;
            } else {
                continue;
            }
            const std::uint64_t start = std::uint64_t(from) + base + offset;
            if (base > (std::uint64_t(1) << 48) || offset > (std::uint64_t(1) << 48) || start >= to)
                continue;
            const std::uint64_t stop = length == 0 || length > to - start ? to : start + length;
            out[std::uint32_t(id)] = {std::size_t(start), std::size_t(stop)};
        }
    }
    return out;
}

// The item types named in iinf.
std::map<std::uint32_t, std::string> itemTypes(const std::uint8_t* d, const TBox& iinf) {
    std::map<std::uint32_t, std::string> out;
    if (iinf.End - iinf.Body < 6)
        return out;
    const std::size_t first = iinf.Body + 4 + (d[iinf.Body] == 0 ? 2 : 4);
    if (first > iinf.End)
        return out;
    for (const TBox& infe : boxes(d, first, iinf.End)) {
        if (std::memcmp(infe.Type, "infe", 4) != 0 || infe.End - infe.Body < 4)
            continue;
        const int version = d[infe.Body];
        const std::size_t idBytes = version == 2 ? 2 : 4;
        if (version < 2 || infe.End - infe.Body < 4 + idBytes + 2 + 4)
            continue;
        const std::uint32_t id = std::uint32_t(be(d + infe.Body + 4, int(idBytes)));
        out[id] = std::string(reinterpret_cast<const char*>(d + infe.Body + 4 + idBytes + 2), 4);
    }
    return out;
}

// Whether a w x h picture fits a declared one, either way round: writers
// differ on whether the declared size is taken before or after the turn.
bool fits(std::uint64_t w, std::uint64_t h, std::uint64_t declaredW, std::uint64_t declaredH, std::uint64_t pad) {
    return (w <= declaredW + pad && h <= declaredH + pad) || (w <= declaredH + pad && h <= declaredW + pad);
}

} // namespace

void CheckHeifCodedSizes(const std::uint8_t* d, std::size_t size) {
    const std::vector<TBox> top = boxes(d, 0, size);
    const TBox* meta = find(top, "meta");
    if (!meta || meta->End - meta->Body < 4)
        return; // libheif reports what is missing
    const std::vector<TBox> inMeta = boxes(d, meta->Body + 4, meta->End);
    const TBox* iprp = find(inMeta, "iprp");
    if (!iprp)
        return;
    const std::vector<TBox> inIprp = boxes(d, iprp->Body, iprp->End);
    const TBox* ipco = find(inIprp, "ipco");
    if (!ipco)
        return;
    const std::vector<TBox> props = boxes(d, ipco->Body, ipco->End);

    // Which properties each item has (indices from 1 into ipco), from every ipma.
    std::map<std::uint32_t, std::vector<std::size_t>> items;
    for (const TBox& b : inIprp) {
        if (std::memcmp(b.Type, "ipma", 4) != 0 || b.End - b.Body < 8)
            continue;
        const int version = d[b.Body];
        const bool wide = (d[b.Body + 3] & 1) != 0;
        std::size_t at = b.Body + 4;
        const std::uint64_t entries = be(d + at, 4);
        at += 4;
        for (std::uint64_t e = 0; e < entries; ++e) {
            const std::size_t idBytes = version < 1 ? 2 : 4;
            if (b.End - at < idBytes + 1)
                break;
            const std::uint32_t id = std::uint32_t(be(d + at, int(idBytes)));
            at += idBytes;
            const int count = d[at++];
            const std::size_t each = wide ? 2 : 1;
            if (std::size_t(count) * each > b.End - at)
                break;
            for (int i = 0; i < count; ++i, at += each) {
                const std::size_t index = wide ? std::size_t(be(d + at, 2) & 0x7FFF) : std::size_t(d[at] & 0x7F);
                items[id].push_back(index);
            }
        }
    }

    // A grid's description names the size of the picture its tiles make up.
    std::map<std::uint32_t, std::pair<std::uint64_t, std::uint64_t>> grids;
    const TBox* iloc = find(inMeta, "iloc");
    const TBox* iinf = find(inMeta, "iinf");
    if (iloc && iinf) {
        const auto types = itemTypes(d, *iinf);
        const auto data = itemData(d, *iloc, find(inMeta, "idat"));
        for (const auto& [id, type] : types) {
            const auto found = data.find(id);
            if (type != "grid" || found == data.end())
                continue;
            const std::size_t from = found->second.first, to = std::min(found->second.second, size);
            if (from >= to || to - from < 8)
                continue;
            const bool wide = (d[from + 1] & 1) != 0;
            if (wide && to - from < 12)
                continue;
            grids[id] = wide ? std::make_pair(be(d + from + 4, 4), be(d + from + 8, 4))
                             : std::make_pair(be(d + from + 4, 2), be(d + from + 6, 2));
        }
    }

    // Every coded picture must fit the size its item declares (a coded
    // picture is padded to whole coding blocks, at most 64 pixels), and all
    // of them together stay within twice the decode limit.
    constexpr std::uint32_t kPadding = 64;
    std::uint64_t total = 0;
    for (const auto& [id, indices] : items) {
        std::uint64_t declaredW = 0, declaredH = 0;
        bool declared = false;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> coded;
        for (const std::size_t index : indices) {
            if (index == 0 || index > props.size())
                continue;
            const TBox& p = props[index - 1];
            if (std::memcmp(p.Type, "ispe", 4) == 0 && p.End - p.Body >= 12) {
                declaredW = be(d + p.Body + 4, 4);
                declaredH = be(d + p.Body + 8, 4);
                declared = true;
            } else if (std::memcmp(p.Type, "hvcC", 4) == 0) {
                const auto sizes = hvccSizes(d, p.Body, p.End);
                coded.insert(coded.end(), sizes.begin(), sizes.end());
            }
        }
        if (const auto grid = grids.find(id); grid != grids.end()) {
            const auto [w, h] = grid->second;
            CheckDecodeSize(std::int64_t(w), std::int64_t(h), "HEIF grid");
            if (declared && !fits(w, h, declaredW, declaredH, 0))
                throw ImagingError("Not a valid HEIF file: a grid of " + std::to_string(w) + " x " + std::to_string(h) +
                                   " pixels stands for a picture of " + std::to_string(declaredW) + " x " +
                                   std::to_string(declaredH));
        }
        for (const auto& [w, h] : coded) {
            CheckDecodeSize(w, h, "HEIF coded");
            if (declared && !fits(w, h, declaredW, declaredH, kPadding))
                throw ImagingError("Not a valid HEIF file: a coded picture of " + std::to_string(w) + " x " +
                                   std::to_string(h) + " pixels stands for one of " + std::to_string(declaredW) +
                                   " x " + std::to_string(declaredH));
            total += std::uint64_t(w) * h;
            if (total > 2 * std::uint64_t(kMaxDecodePixels))
                throw ImagingError("HEIF file is too large: its coded pictures hold more than " +
                                   std::to_string(2 * kMaxDecodePixels / 1'000'000) + " megapixels");
        }
    }
}

} // namespace quadrata
