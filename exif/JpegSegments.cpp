// Walking the markers of a JPEG header, from memory or from a file, to
// collect or replace segments.
#include "JpegSegments.h"

#include "ExifBytes.h"
#include "ImagingTypes.h"

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace quadrata {

namespace {

// Reads markers and segments from a memory stream, advancing its position.
class MemorySource {
public:
    explicit MemorySource(TMemoryStream& s) : s_(s) {}
    bool readByte(std::uint8_t& b) { return s_.ReadExact(&b, 1); }
    bool readExact(void* dest, std::size_t n) { return s_.ReadExact(dest, n); }
    bool copyTo(TMemoryStream& dest, std::size_t n) {
        if (s_.Remaining() < n)
            return false;
        dest.Append(s_.Memory() + s_.Position(), n);
        s_.Seek(s_.Position() + n);
        return true;
    }
    bool skip(std::size_t n) {
        if (s_.Remaining() < n)
            return false;
        s_.Seek(s_.Position() + n);
        return true;
    }
    std::uint64_t position() const { return s_.Position(); }
    std::uint64_t size() const { return s_.Size(); }
    bool readAt(std::uint64_t pos, void* dest, std::size_t n) const {
        if (!inRange(pos, n, s_.Size()))
            return false;
        if (n > 0)
            std::memcpy(dest, s_.Memory() + pos, n);
        return true;
    }

private:
    TMemoryStream& s_;
};

// Reads markers and segments from a file without loading the picture data.
class FileSource {
public:
    FileSource(std::FILE* f, std::uint64_t size) : f_(f), size_(size) {}
    bool readByte(std::uint8_t& b) { return readExact(&b, 1); }
    bool readExact(void* dest, std::size_t n) {
        if (!inRange(pos_, n, size_))
            return false;
        if (n > 0 && std::fread(dest, 1, n, f_) != n)
            throw ImagingError(std::strerror(errno ? errno : EIO));
        pos_ += n;
        return true;
    }
    bool copyTo(TMemoryStream& dest, std::size_t n) {
        if (!inRange(pos_, n, size_))
            return false;
        std::vector<std::uint8_t> buf(n);
        readExact(buf.data(), n);
        dest.Append(buf.data(), n);
        return true;
    }
    bool skip(std::size_t n) {
        if (!inRange(pos_, n, size_))
            return false;
        if (fseeko(f_, static_cast<off_t>(pos_ + n), SEEK_SET) != 0)
            throw ImagingError(std::strerror(errno ? errno : EIO));
        pos_ += n;
        return true;
    }
    std::uint64_t position() const { return pos_; }
    std::uint64_t size() const { return size_; }
    // Reads n bytes at pos, leaving the walking position where it was.
    bool readAt(std::uint64_t pos, void* dest, std::size_t n) {
        if (!inRange(pos, n, size_))
            return false;
        if (fseeko(f_, static_cast<off_t>(pos), SEEK_SET) != 0 || (n > 0 && std::fread(dest, 1, n, f_) != n) ||
            fseeko(f_, static_cast<off_t>(pos_), SEEK_SET) != 0)
            throw ImagingError(std::strerror(errno ? errno : EIO));
        return true;
    }

private:
    std::FILE* f_;
    std::uint64_t size_;
    std::uint64_t pos_ = 0;
};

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
    length = ReadExifWord(b, true);
    return length >= 2;
}

// APP1 payloads of XMP ("http://ns.adobe.com/xap/1.0/" and the extended form).
bool isXmpPayload(const TMemoryStream& stream, std::size_t start) {
    static constexpr char kXmpPrefix[] = "http://ns.adobe.com/";
    constexpr std::size_t n = sizeof kXmpPrefix - 1;
    return inRange(start, n, stream.Size()) && std::memcmp(stream.Memory() + start, kXmpPrefix, n) == 0;
}

bool startsWith(const std::uint8_t* data, std::size_t size, const char* prefix, std::size_t n) {
    return size >= n && std::memcmp(data, prefix, n) == 0;
}

// APP1 payloads that hold a complete Exif block of their own.
constexpr char kExifHeader[] = "Exif\0\0";
constexpr std::size_t kExifHeaderSize = sizeof kExifHeader - 1;

// The start-of-image marker every JPEG begins with.
constexpr std::uint8_t kSoi[2] = {0xFF, 0xD8};

// Reads the first two bytes; true when they are the start-of-image marker.
template <typename Source> bool readSoi(Source& src) {
    std::uint8_t soi[2];
    return src.readExact(soi, 2) && soi[0] == kSoi[0] && soi[1] == kSoi[1];
}

// Walks the header from SOI to the start of scan, calling
// onSegment(code, payloadLength) for every segment with a length; onSegment
// must consume exactly payloadLength bytes of src (copy or skip) and returns
// false when it cannot. True when the start of scan was reached.
template <typename Source, typename OnSegment> bool walkHeader(Source& src, OnSegment onSegment) {
    if (!readSoi(src))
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
        if (!onSegment(code, std::size_t(length - 2u)))
            return false;
    }
}

template <typename Source> bool scanSegments(TMemoryStream& dest, Source& src, std::uint8_t marker) {
    bool collected = false;
    return walkHeader(src, [&](std::uint8_t code, std::size_t length) {
        if (code != marker)
            return src.skip(length);
        // Payloads are appended, so this one starts at the old end, wherever
        // the position was.
        const std::size_t before = dest.Size();
        if (!src.copyTo(dest, length))
            return false;
        if (marker != kMarkerAPP1)
            return true;
        // XMP packets also travel in APP1 segments, often before the Exif
        // block; joined in front of it they would hide the Exif data, so
        // they are left out, and so is a camera's own record. A second segment that starts with its own Exif
        // header is a separate block, not the continuation of the first:
        // joined, the first block would end in the second's bytes.
        const bool secondBlock =
            collected && startsWith(dest.Memory() + before, dest.Size() - before, kExifHeader, kExifHeaderSize);
        static constexpr char kQvci[] = "QVCI";
        const bool cameraRecord = startsWith(dest.Memory() + before, dest.Size() - before, kQvci, sizeof kQvci);
        if (isXmpPayload(dest, before) || secondBlock || cameraRecord) {
            dest.SetSize(before);
            dest.Seek(before);
        } else {
            collected = true;
        }
        return true;
    });
}

// APP1 payloads of XMP: the standard packet or a part of the extended one.
// The identifiers end with a zero byte, which sizeof counts.
bool isCarriedXmp(const std::uint8_t* data, std::size_t size) {
    static constexpr char kXmp[] = "http://ns.adobe.com/xap/1.0/";
    static constexpr char kXmpExtension[] = "http://ns.adobe.com/xmp/extension/";
    return startsWith(data, size, kXmp, sizeof kXmp) || startsWith(data, size, kXmpExtension, sizeof kXmpExtension);
}

// Which carried list a segment belongs to, by its marker and the start of its
// payload; nullptr for every other segment.
std::vector<std::vector<std::uint8_t>>* carriedListFor(TCarriedSegments& carried, std::uint8_t code,
                                                       const std::vector<std::uint8_t>& payload) {
    static constexpr char kIcc[] = "ICC_PROFILE";
    static constexpr char kIptc[] = "Photoshop 3.0";
    static constexpr char kCiff[] = "II\x1a\0\0\0HEAPJPGM";
    static constexpr char kQvci[] = "QVCI";
    auto is = [&](const char* prefix, std::size_t n) { return startsWith(payload.data(), payload.size(), prefix, n); };
    if (code == kMarkerAPP1 && isCarriedXmp(payload.data(), payload.size()))
        return &carried.Xmp;
    if (code == kMarkerAPP2 && is(kIcc, sizeof kIcc))
        return &carried.Icc;
    if (code == kMarkerAPP13 && is(kIptc, sizeof kIptc))
        return &carried.Iptc;
    if (code == kMarkerAPP0 && is(kCiff, sizeof kCiff - 1))
        return &carried.CameraApp0;
    if (code == kMarkerAPP1 && is(kQvci, sizeof kQvci))
        return &carried.CameraApp1;
    static constexpr char kCameraAttributes[] = "\x1aQualcomm Camera Attributes";
    if (code == kMarkerAPP7 && is(kCameraAttributes, sizeof kCameraAttributes - 1))
        return &carried.CameraApp7;
    return nullptr;
}

template <typename Source> bool scanCarried(TCarriedSegments& carried, Source& src) {
    const bool scanReached = walkHeader(src, [&](std::uint8_t code, std::size_t length) {
        if (code != kMarkerAPP0 && code != kMarkerAPP1 && code != kMarkerAPP2 && code != kMarkerAPP7 &&
            code != kMarkerAPP13)
            return src.skip(length);
        TMemoryStream payload;
        if (!src.copyTo(payload, length))
            return false;
        if (auto* list = carriedListFor(carried, code, payload.Data()))
            list->push_back(std::move(payload.Data()));
        return true;
    });
    if (scanReached) {
        // Trailers lie after the picture data, so none starts before the scan.
        const TTrailerReadAt readAt = [&](std::uint64_t pos, void* dest, std::size_t n) {
            return src.readAt(pos, dest, n);
        };
        std::vector<TJpegTrailer> trailers = ReadJpegTrailers(readAt, src.size(), src.position());
        std::move(trailers.begin(), trailers.end(), std::back_inserter(carried.Trailers));
    }
    return scanReached;
}

// Opens FileName for the header walkers, which get a FileSource over it.
template <typename Scan> bool scanFile(const std::string& FileName, Scan scan) {
    std::FILE* f = std::fopen(FileName.c_str(), "rb");
    if (!f)
        throw ImagingError("Cannot open '" + FileName + "': " + std::strerror(errno));
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    if (fseeko(f, 0, SEEK_END) != 0)
        throw ImagingError("Cannot read '" + FileName + "': " + std::strerror(errno));
    const off_t end = ftello(f);
    if (end < 0 || fseeko(f, 0, SEEK_SET) != 0)
        throw ImagingError("Cannot read '" + FileName + "': " + std::strerror(errno));
    FileSource src(f, static_cast<std::uint64_t>(end));
    try {
        return scan(src);
    } catch (const ImagingError& e) {
        throw ImagingError("Cannot read '" + FileName + "': " + e.what());
    }
}

} // namespace

bool ReadJpegSegments(TMemoryStream& Dest, TMemoryStream& Source, std::uint8_t Marker) {
    MemorySource src(Source);
    return scanSegments(Dest, src, Marker);
}

bool ReadJpegSegmentsFromFile(TMemoryStream& Dest, const std::string& FileName, std::uint8_t Marker) {
    return scanFile(FileName, [&](FileSource& src) { return scanSegments(Dest, src, Marker); });
}

bool ReadCarriedSegments(TCarriedSegments& Dest, TMemoryStream& Source) {
    MemorySource src(Source);
    return scanCarried(Dest, src);
}

bool ReadCarriedSegmentsFromFile(TCarriedSegments& Dest, const std::string& FileName) {
    return scanFile(FileName, [&](FileSource& src) { return scanCarried(Dest, src); });
}

bool DropPhotoshopThumbnails(std::vector<std::uint8_t>& Payload) {
    static constexpr char kIptc[] = "Photoshop 3.0";
    if (!startsWith(Payload.data(), Payload.size(), kIptc, sizeof kIptc))
        return false;
    // Each resource: "8BIM", its id, a Pascal name padded to an even length,
    // the data's size and the data padded to an even length.
    std::vector<std::pair<std::size_t, std::size_t>> thumbnails; // [begin, end)
    std::size_t at = sizeof kIptc;
    while (at < Payload.size()) {
        const std::uint8_t* p = Payload.data() + at;
        const std::size_t left = Payload.size() - at;
        if (left < 7 || std::memcmp(p, "8BIM", 4) != 0)
            return false;
        const std::uint16_t id = ReadExifWord(p + 4, true);
        const std::size_t nameSize = (std::size_t(p[6]) + 2) & ~std::size_t(1);
        if (!inRange(6 + nameSize, 4, left))
            return false;
        const std::uint64_t dataSize = ReadExifLong(p + 6 + nameSize, true);
        const std::uint64_t size = 6 + nameSize + 4 + ((dataSize + 1) & ~std::uint64_t(1));
        if (size > left && 6 + nameSize + 4 + dataSize != left) // the last pad byte may be missing
            return false;
        const std::size_t end = std::size_t(std::min<std::uint64_t>(size, left));
        if (id == 1033 || id == 1036)
            thumbnails.emplace_back(at, at + end);
        at += end;
    }
    for (auto it = thumbnails.rbegin(); it != thumbnails.rend(); ++it)
        Payload.erase(Payload.begin() + std::ptrdiff_t(it->first), Payload.begin() + std::ptrdiff_t(it->second));
    return !thumbnails.empty();
}

bool WriteJpegSegment(TMemoryStream& Dest, std::uint8_t Marker, const std::uint8_t*& Data, std::size_t Count) {
    if (Count > kMaxSegmentPayload)
        return false;
    std::uint8_t head[4] = {0xFF, Marker};
    WriteExifWord(head + 2, static_cast<std::uint16_t>(Count + 2), true);
    Dest.Append(head, 4);
    if (Count > 0) {
        Dest.Append(Data, Count);
        Data += Count;
    }
    return true;
}

bool ReplaceJpegSegment(TMemoryStream& Stream, const void* Data, std::size_t Size, std::uint8_t Marker) {
    Stream.Seek(0);
    TMemoryStream result;
    MemorySource src(Stream);
    auto fail = [&] {
        Stream.Seek(0);
        return false;
    };
    if (!readSoi(src))
        return fail();
    result.Data().reserve(Stream.Size() + Size + 4 * (Size / kMaxSegmentPayload + 1));
    result.Append(kSoi, 2);
    bool payloadWritten = false;
    for (;;) {
        std::uint8_t code;
        if (!readMarker(src, code))
            return fail();
        if (!payloadWritten) {
            const auto* p = static_cast<const std::uint8_t*>(Data);
            for (std::size_t left = Data ? Size : 0; left > 0;) {
                const std::size_t n = std::min(left, kMaxSegmentPayload);
                WriteJpegSegment(result, Marker, p, n);
                left -= n;
            }
            payloadWritten = true;
        }
        if (code == Marker || code == kMarkerAPP0) {
            std::uint16_t length;
            if (!readLength(src, length))
                return fail();
            // XMP segments are not part of the Exif block being replaced.
            const std::size_t n = length - 2u;
            const bool keep =
                code == kMarkerAPP1 && n <= Stream.Remaining() && isCarriedXmp(Stream.Memory() + Stream.Position(), n);
            if (keep) {
                std::uint8_t m[4] = {0xFF, code};
                WriteExifWord(m + 2, length, true);
                result.Append(m, 4);
            }
            if (!(keep ? src.copyTo(result, n) : src.skip(n)))
                return fail();
        } else if (isStandalone(code)) {
            const std::uint8_t m[2] = {0xFF, code};
            result.Append(m, 2);
        } else if (code == kMarkerSOS) {
            const std::uint8_t m[2] = {0xFF, code};
            result.Append(m, 2);
            src.copyTo(result, Stream.Remaining());
            break;
        } else {
            std::uint16_t length;
            if (!readLength(src, length))
                return fail();
            std::uint8_t m[4] = {0xFF, code};
            WriteExifWord(m + 2, length, true);
            result.Append(m, 4);
            if (!src.copyTo(result, length - 2u))
                return fail();
        }
    }
    Stream.Data().swap(result.Data());
    Stream.Seek(0);
    return true;
}

bool InsertCarriedSegments(TMemoryStream& Stream, const TCarriedSegments& Carried) {
    Stream.Seek(0);
    if (Carried.Empty())
        return true;
    MemorySource src(Stream);
    auto fail = [&] {
        Stream.Seek(0);
        return false;
    };
    if (!readSoi(src))
        return fail();
    // The leading APP0 and APP1 segments (JFIF, the Exif block) stay first;
    // the carried segments go right after them, before the tables.
    std::size_t insertAt = 2;
    for (;;) {
        std::uint8_t code;
        if (!readMarker(src, code))
            return fail();
        if (code != kMarkerAPP0 && code != kMarkerAPP1)
            break;
        std::uint16_t length;
        if (!readLength(src, length) || !src.skip(length - 2u))
            return fail();
        insertAt = Stream.Position();
    }
    TMemoryStream result;
    std::size_t extra = 0;
    for (const auto* list :
         {&Carried.Xmp, &Carried.Icc, &Carried.Iptc, &Carried.CameraApp0, &Carried.CameraApp1, &Carried.CameraApp7})
        for (const auto& payload : *list)
            extra += payload.size() + 4;
    result.Data().reserve(Stream.Size() + extra);
    result.Append(Stream.Memory(), insertAt);
    const std::pair<std::uint8_t, const std::vector<std::vector<std::uint8_t>>*> lists[] = {
        {kMarkerAPP1, &Carried.Xmp},        {kMarkerAPP2, &Carried.Icc},        {kMarkerAPP13, &Carried.Iptc},
        {kMarkerAPP0, &Carried.CameraApp0}, {kMarkerAPP1, &Carried.CameraApp1}, {kMarkerAPP7, &Carried.CameraApp7}};
    for (const auto& [marker, list] : lists)
        for (const auto& payload : *list) {
            const std::uint8_t* p = payload.data();
            if (!WriteJpegSegment(result, marker, p, payload.size()))
                return fail();
        }
    result.Append(Stream.Memory() + insertAt, Stream.Size() - insertAt);
    // The trailers follow the end of the picture, with offsets that count
    // from the start of the file, so they go last.
    AppendJpegTrailers(result, Carried.Trailers);
    Stream.Data().swap(result.Data());
    Stream.Seek(0);
    return true;
}

} // namespace quadrata
