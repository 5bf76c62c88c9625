// Finding the known trailers from the end of a file backwards, and writing the
// kept records after a new picture.
#include "JpegTrailers.h"

#include "ExifBytes.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

namespace quadrata {

namespace {

// AFCP layout as read and written here: a 12-byte header (mark, version at 4, entry count at 6),
// 12-byte entries of tag, size and absolute file offset, the record data, then a 12-byte end block
// holding the mark and, at 4, the header's file offset.
constexpr char kAfcpMark[4] = {'A', 'X', 'S', '!'};
constexpr std::uint32_t kAfcpIptc = 0x49505443; // "IPTC"
constexpr std::size_t kAfcpHeader = 12, kAfcpEntry = 12, kAfcpEnd = 12;

// FotoStation records are chained backwards: each is data followed by a 10-byte footer of a 16-bit
// type, a 32-bit size that counts the footer too, and this mark.
constexpr std::uint8_t kFotoStationMark[4] = {0xA1, 0xB2, 0xC3, 0xD4};
constexpr std::uint16_t kFotoStationIptc = 1;
constexpr std::size_t kFotoStationFooter = 10;

// PhotoMechanic holds IPTC data sets followed by a 12-byte footer: a 32-bit size of the data
// alone, then this 8-byte mark.
constexpr char kPhotoMechanicMark[8] = {'c', 'b', 'i', 'p', 'c', 'b', 'b', 'l'};
constexpr std::size_t kPhotoMechanicFooter = 12;
// PhotoMechanic's rotation and crop data sets (record 2): they count in the
// old picture's pixels.
constexpr std::uint8_t kPhotoMechanicRotation = 0xD8, kPhotoMechanicCropLast = 0xDC;

std::uint32_t be32(const std::uint8_t* p) {
    return ReadExifLong(p, true);
}

// Walks the trailers from the end of the file towards PictureEnd.
class TrailerWalk {
public:
    // begin_ is the end of the picture, and no trailer may reach before it. kept_ counts the
    // record bytes read across the whole walk, so the kMaxTrailerBytes budget covers all trailers
    // together.
    TrailerWalk(const TTrailerReadAt& readAt, std::uint64_t pictureEnd) : readAt_(readAt), begin_(pictureEnd) {}

    // The trailer that ends at end and its start; nullopt when the bytes
    // before end are no known trailer or do not hold together.
    std::optional<TJpegTrailer> next(std::uint64_t end, std::uint64_t& start) {
        if (end <= begin_)
            return std::nullopt;
        const std::uint64_t room = end - begin_;
        // The last 12 bytes before end are enough to recognise every format: PhotoMechanic's mark
        // fills bytes 4 to 11, FotoStation's fills bytes 8 to 11, and AFCP's end block starts with
        // its mark.
        std::uint8_t tail[12];
        if (room < sizeof tail || !readAt_(end - sizeof tail, tail, sizeof tail))
            return std::nullopt;
        if (std::memcmp(tail + 4, kPhotoMechanicMark, 8) == 0)
            return photoMechanic(end, tail, start);
        if (std::memcmp(tail + 8, kFotoStationMark, 4) == 0)
            return fotoStation(end, start);
        if (std::memcmp(tail, kAfcpMark, 4) == 0)
            return afcp(end, tail, start);
        return std::nullopt;
    }

private:
    // Reads Count bytes at Pos into a new block, within the byte budget.
    bool readKept(std::uint64_t pos, std::uint64_t count, std::vector<std::uint8_t>& dest) {
        // Testing count against the remaining budget, rather than kept_ + count against the
        // budget, cannot overflow on a huge 64-bit count.
        if (count > kMaxTrailerBytes - kept_)
            return false;
        dest.resize(std::size_t(count));
        if (count > 0 && !readAt_(pos, dest.data(), dest.size()))
            return false;
        kept_ += std::size_t(count);
        return true;
    }

    // IPTC data begins with a data-set tag marker.
    static bool looksLikeIptc(const std::vector<std::uint8_t>& data) { return !data.empty() && data[0] == 0x1C; }

    std::optional<TJpegTrailer> photoMechanic(std::uint64_t end, const std::uint8_t* tail, std::uint64_t& start) {
        const std::uint64_t size = be32(tail);
        // The data plus its footer must fit between the picture end and end, so start never falls
        // before begin_. Example: end 1000 and size 100 give start = 1000 - 12 - 100 = 888.
        if (!inRange(begin_, size + kPhotoMechanicFooter, end))
            return std::nullopt;
        start = end - kPhotoMechanicFooter - size;
        std::vector<std::uint8_t> data;
        if (!readKept(start, size, data))
            return std::nullopt;
        // Keep every data set but the rotation and crop; the sets must fill
        // the data exactly.
        std::vector<std::uint8_t> keptSets;
        // Each data set is 0x1C, a record number, a data-set number, a 16-bit big-endian length
        // and that many bytes. Example: a set at 0 with length 7 puts the next one at 12. Because
        // at least 5 bytes are checked to remain, the subtraction on the length test cannot wrap.
        for (std::size_t at = 0; at < data.size();) {
            if (data.size() - at < 5 || data[at] != 0x1C)
                return std::nullopt;
            const std::size_t length = ReadExifWord(&data[at + 3], true);
            if (length & 0x8000 || data.size() - at - 5 < length) // the extended size form is not used here
                return std::nullopt;
            // Geometry sets are record 2, data sets 0xD8 through 0xDC.
            const bool geometry =
                data[at + 1] == 2 && data[at + 2] >= kPhotoMechanicRotation && data[at + 2] <= kPhotoMechanicCropLast;
            if (!geometry)
                keptSets.insert(keptSets.end(), data.begin() + std::ptrdiff_t(at),
                                data.begin() + std::ptrdiff_t(at + 5 + length));
            at += 5 + length;
        }
        // If every set was geometry, the trailer has no records. ReadJpegTrailers then does not
        // keep it, but its start still moves the walk past it.
        TJpegTrailer trailer{TTrailerKind::PhotoMechanic, 1, {}};
        if (!keptSets.empty())
            trailer.Records.push_back({0, std::move(keptSets)});
        return trailer;
    }

    std::optional<TJpegTrailer> fotoStation(std::uint64_t end, std::uint64_t& start) {
        TJpegTrailer trailer{TTrailerKind::FotoStation, 1, {}};
        std::uint64_t pos = end;
        // The walk stops at the first footer without the mark, after kMaxTrailerRecords records,
        // or when fewer than 10 bytes remain; that point becomes start. A marked footer with an
        // impossible size fails the whole trailer.
        for (int n = 0; n < kMaxTrailerRecords && pos - begin_ >= kFotoStationFooter; ++n) {
            std::uint8_t footer[kFotoStationFooter];
            if (!readAt_(pos - kFotoStationFooter, footer, sizeof footer) ||
                std::memcmp(footer + 6, kFotoStationMark, 4) != 0)
                break;
            const std::uint16_t type = ReadExifWord(footer, true);
            const std::uint64_t size = be32(footer + 2);
            // Since the size counts the footer, a value below 10 is impossible, and a size larger
            // than pos - begin_ would reach into the picture.
            if (size < kFotoStationFooter || size > pos - begin_)
                return std::nullopt;
            const std::uint64_t dataStart = pos - size;
            if (type == kFotoStationIptc) {
                TTrailerRecord record{type, {}};
                // Only the data is read, without the footer. Records of other types are stepped
                // over without reading, so they use no budget.
                if (!readKept(dataStart, size - kFotoStationFooter, record.Data))
                    return std::nullopt;
                if (looksLikeIptc(record.Data))
                    trailer.Records.push_back(std::move(record));
            }
            pos = dataStart;
        }
        // Records were met last first.
        std::reverse(trailer.Records.begin(), trailer.Records.end());
        // If the very first footer cannot be read, start stays equal to end, and ReadJpegTrailers
        // stops there.
        start = pos;
        return trailer;
    }

    std::optional<TJpegTrailer> afcp(std::uint64_t end, const std::uint8_t* tail, std::uint64_t& start) {
        const std::uint64_t head = be32(tail + 4);
        // head is the header's absolute file offset, taken from the end block. It must lie in
        // [begin_, end) with room for both the header and the end block.
        if (head < begin_ || head >= end || end - head < kAfcpHeader + kAfcpEnd)
            return std::nullopt;
        std::uint8_t header[kAfcpHeader];
        if (!readAt_(head, header, sizeof header) || std::memcmp(header, kAfcpMark, 4) != 0)
            return std::nullopt;
        const std::size_t count = ReadExifWord(header + 6, true);
        const std::uint64_t dataBegin = head + kAfcpHeader + kAfcpEntry * count;
        // The count is limited before the entry table is allocated, and the data must begin before
        // the end block.
        if (count > std::size_t(kMaxTrailerRecords) || dataBegin > end - kAfcpEnd)
            return std::nullopt;
        std::vector<std::uint8_t> entries(kAfcpEntry * count);
        if (count > 0 && !readAt_(head + kAfcpHeader, entries.data(), entries.size()))
            return std::nullopt;
        // The header's version is kept so that trailerBytes writes it back unchanged.
        TJpegTrailer trailer{TTrailerKind::Afcp, ReadExifWord(header + 4, true), {}};
        const std::uint64_t dataEnd = end - kAfcpEnd;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* e = entries.data() + kAfcpEntry * i;
            const std::uint32_t tag = be32(e), size = be32(e + 4), offset = be32(e + 8);
            // Offsets are absolute. Each entry's data must lie between dataBegin and the end
            // block, and entries of other tags are checked too, so one bad entry drops the whole
            // trailer.
            if (offset < dataBegin || !inRange(offset - dataBegin, size, dataEnd - dataBegin))
                return std::nullopt;
            if (tag != kAfcpIptc)
                continue;
            TTrailerRecord record{tag, {}};
            if (!readKept(offset, size, record.Data))
                return std::nullopt;
            if (looksLikeIptc(record.Data))
                trailer.Records.push_back(std::move(record));
        }
        start = head;
        return trailer;
    }

    const TTrailerReadAt& readAt_;
    std::uint64_t begin_;
    std::size_t kept_ = 0;
};

void appendBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t b[4];
    WriteExifLong(b, v, true);
    out.insert(out.end(), b, b + 4);
}

void appendBe16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    std::uint8_t b[2];
    WriteExifWord(b, v, true);
    out.insert(out.end(), b, b + 2);
}

// The bytes of one trailer that starts at file offset start; empty when it
// cannot be written (sizes or offsets beyond 32 bits).
std::vector<std::uint8_t> trailerBytes(const TJpegTrailer& trailer, std::uint64_t start) {
    std::vector<std::uint8_t> out;
    constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
    switch (trailer.Kind) {
    case TTrailerKind::Afcp: {
        // The total is computed first so that every absolute offset written below is known to fit
        // in 32 bits. Example: start 5000 with one 100-byte record gives data at 5000 + 12 + 12 =
        // 5024, a total of 136, and 5000 in the end block.
        std::uint64_t total = kAfcpHeader + kAfcpEntry * trailer.Records.size() + kAfcpEnd;
        for (const auto& r : trailer.Records)
            total += r.Data.size();
        if (trailer.Records.size() > 0xFFFF || start + total > kMax32)
            return {};
        out.insert(out.end(), kAfcpMark, kAfcpMark + 4);
        appendBe16(out, trailer.Version);
        appendBe16(out, std::uint16_t(trailer.Records.size()));
        // Four zero bytes fill the header out to 12 bytes; the end block is filled the same way.
        appendBe32(out, 0);
        std::uint64_t offset = start + kAfcpHeader + kAfcpEntry * trailer.Records.size();
        for (const auto& r : trailer.Records) {
            appendBe32(out, r.Tag);
            appendBe32(out, std::uint32_t(r.Data.size()));
            appendBe32(out, std::uint32_t(offset));
            offset += r.Data.size();
        }
        for (const auto& r : trailer.Records)
            out.insert(out.end(), r.Data.begin(), r.Data.end());
        out.insert(out.end(), kAfcpMark, kAfcpMark + 4);
        appendBe32(out, std::uint32_t(start));
        appendBe32(out, 0);
        break;
    }
    case TTrailerKind::FotoStation:
        // Each footer follows its record's data, so on reading the records are met last first,
        // which is the order the walk reverses. The tag must fit the 16-bit type field.
        for (const auto& r : trailer.Records) {
            if (r.Data.size() > kMax32 - kFotoStationFooter || r.Tag > 0xFFFF)
                return {};
            out.insert(out.end(), r.Data.begin(), r.Data.end());
            appendBe16(out, std::uint16_t(r.Tag));
            appendBe32(out, std::uint32_t(r.Data.size() + kFotoStationFooter));
            out.insert(out.end(), kFotoStationMark, kFotoStationMark + 4);
        }
        break;
    case TTrailerKind::PhotoMechanic: {
        // All records go under one footer, whose size excludes the footer, unlike FotoStation's.
        std::uint64_t size = 0;
        for (const auto& r : trailer.Records)
            size += r.Data.size();
        if (size > kMax32)
            return {};
        for (const auto& r : trailer.Records)
            out.insert(out.end(), r.Data.begin(), r.Data.end());
        appendBe32(out, std::uint32_t(size));
        out.insert(out.end(), kPhotoMechanicMark, kPhotoMechanicMark + 8);
        break;
    }
    }
    return out;
}

} // namespace

std::vector<TJpegTrailer> ReadJpegTrailers(const TTrailerReadAt& ReadAt, std::uint64_t FileSize,
                                           std::uint64_t PictureEnd) {
    std::vector<TJpegTrailer> found;
    TrailerWalk walk(ReadAt, PictureEnd);
    std::uint64_t end = FileSize;
    // Each trailer's start becomes the next end. The loop stops on unknown bytes, after
    // kMaxTrailers, or when start does not move below end, which prevents endless looping.
    for (int n = 0; n < kMaxTrailers; ++n) {
        std::uint64_t start = end;
        std::optional<TJpegTrailer> trailer = walk.next(end, start);
        if (!trailer || start >= end)
            break;
        // FotoStation records written one after the other read as one
        // trailer, so records met on both sides of a left-out trailer join.
        if (!trailer->Records.empty() && trailer->Kind == TTrailerKind::FotoStation && !found.empty() &&
            found.back().Kind == TTrailerKind::FotoStation) {
            // The walk goes backwards, so this trailer lies before found.back(); its records go in
            // front to keep file order.
            auto& later = found.back().Records;
            later.insert(later.begin(), std::make_move_iterator(trailer->Records.begin()),
                         std::make_move_iterator(trailer->Records.end()));
        } else if (!trailer->Records.empty()) {
            found.push_back(std::move(*trailer));
        }
        end = start;
    }
    // Trailers were met last first, so the list is reversed into file order.
    std::reverse(found.begin(), found.end());
    return found;
}

std::vector<TJpegTrailer> ReadJpegTrailers(const std::uint8_t* Data, std::size_t Size, std::size_t PictureEnd) {
    // The reader refuses ranges outside the buffer. A zero count skips memcpy, so no copy is made
    // for an empty read.
    const TTrailerReadAt readAt = [&](std::uint64_t pos, void* dest, std::size_t count) {
        if (!inRange(pos, count, Size))
            return false;
        if (count > 0)
            std::memcpy(dest, Data + pos, count);
        return true;
    };
    return ReadJpegTrailers(readAt, Size, PictureEnd);
}

void AppendJpegTrailers(TMemoryStream& Stream, const std::vector<TJpegTrailer>& Trailers) {
    for (const TJpegTrailer& trailer : Trailers) {
        // Each trailer's start is Stream's size at that moment, so AFCP offsets point into the new
        // file. A trailer that cannot be written is skipped, and the next one is placed at the
        // actual end.
        const std::vector<std::uint8_t> bytes = trailerBytes(trailer, Stream.Size());
        if (!bytes.empty())
            Stream.Append(bytes.data(), bytes.size());
    }
    // The position is left at 0, matching the other stream functions here.
    Stream.Seek(0);
}

} // namespace quadrata
