// The Exif model, its reader and writer, and the JPEG segment handling around
// it.
//
//   TExifData exif;
//   exif.LoadFromJpegStream(jpeg);           // parse the APP1 block of a JPEG
//   exif.IFD0.AddOrReplace(std::make_unique<TIFDField_ASCII>(kTagArtist, "Me"));
//   TMemoryStream block;
//   exif.SaveToStream(block, false);         // a little-endian Exif block
//   ReplaceJpegSegment(jpeg, block.Memory(), block.Size(), kMarkerAPP1);
//
// or, for a freshly encoded picture, all of it in one call:
//   UpdateExifForSave(jpeg, 120, 50, copyright, software, artist);
//
// Everything that reads bytes treats them as hostile: directories, entries,
// values, the thumbnail and JPEG segment lengths are checked against the data
// with overflow-safe arithmetic, and malformed input is reported through the
// results (false, 0, an empty model). The only exceptions come from the JPEG
// codec inside UpdateExifForSave and from opening a file.
#pragma once

#include "MemExif.h"
#include "MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quadrata {

inline constexpr std::uint8_t kMarkerAPP0 = 0xE0;
inline constexpr std::uint8_t kMarkerAPP1 = 0xE1;
inline constexpr std::uint8_t kMarkerSOS = 0xDA;
// Largest payload of one JPEG segment: the 16-bit length counts itself.
inline constexpr std::size_t kMaxSegmentPayload = 65533;

// One directory entry. Numbers are held in host byte order; the byte order
// of a block is applied only when reading (constructors) and writing
// (GetValueCell, WriteData).
class TCustomIFDField {
public:
    explicit TCustomIFDField(std::uint16_t ATag) : Tag(ATag) {}
    virtual ~TCustomIFDField() = default;
    TCustomIFDField(const TCustomIFDField&) = delete;
    TCustomIFDField& operator=(const TCustomIFDField&) = delete;

    std::uint16_t Tag;

    // The Exif type code of the class.
    virtual std::uint16_t GetFieldType() const = 0;
    // The number of elements, as written into an entry's count (for text,
    // bytes including the terminating zero).
    virtual std::uint32_t GetCount() const = 0;
    // The first element, or nullptr when there is none.
    virtual const void* GetDataPointer() const = 0;
    // Bytes the value takes in a file: count x element size.
    virtual std::size_t GetDataSize() const = 0;
    // When GetDataSize() <= 4: fills Cell with the 4 bytes that stand in an
    // entry's value cell, in the requested byte order, and returns true.
    // Cell is the cell's bytes as they lie in memory (copy it byte for byte);
    // otherwise it is zeroed and the result is false.
    virtual bool GetValueCell(std::uint32_t& Cell, bool BigEndian) const = 0;
    // When the value does not fit into the cell: appends its bytes to Stream
    // in the requested byte order and returns true; otherwise writes nothing
    // and returns false.
    virtual bool WriteData(TMemoryStream& Stream, bool BigEndian) const = 0;
};

// BYTE (type 1): 8-bit unsigned numbers.
class TIFDField_BYTE : public TCustomIFDField {
public:
    // Copies ACount bytes from ASource.
    TIFDField_BYTE(std::uint16_t ATag, const void* ASource, std::size_t ACount);
    TIFDField_BYTE(std::uint16_t ATag, std::span<const std::uint8_t> AValues)
        : TIFDField_BYTE(ATag, AValues.data(), AValues.size()) {}

    std::uint16_t GetFieldType() const override { return kExifTypeByte; }
    std::uint32_t GetCount() const override { return static_cast<std::uint32_t>(Values.size()); }
    const void* GetDataPointer() const override { return Values.empty() ? nullptr : Values.data(); }
    std::size_t GetDataSize() const override { return Values.size(); }
    bool GetValueCell(std::uint32_t& Cell, bool BigEndian) const override;
    bool WriteData(TMemoryStream& Stream, bool BigEndian) const override;

    std::vector<std::uint8_t> Values;
};

// UNDEFINED (type 7): bytes without interpretation; otherwise as BYTE.
class TIFDField_UNDEFINED : public TIFDField_BYTE {
public:
    using TIFDField_BYTE::TIFDField_BYTE;
    std::uint16_t GetFieldType() const override { return kExifTypeUndefined; }
};

// ASCII (type 2): the entry's bytes, normally text and a terminating zero.
// The bytes are kept exactly as read, so a last byte that is not zero is
// written back unchanged.
class TIFDField_ASCII : public TCustomIFDField {
public:
    // Copies ACount bytes; ACount 0 gives the single byte 0.
    TIFDField_ASCII(std::uint16_t ATag, const void* ASource, std::size_t ACount);
    // The bytes of AText (UTF-8) followed by one zero byte.
    TIFDField_ASCII(std::uint16_t ATag, std::string_view AText);

    std::uint16_t GetFieldType() const override { return kExifTypeAscii; }
    std::uint32_t GetCount() const override { return static_cast<std::uint32_t>(Bytes.size()); }
    const void* GetDataPointer() const override { return Bytes.data(); }
    std::size_t GetDataSize() const override { return Bytes.size(); }
    bool GetValueCell(std::uint32_t& Cell, bool BigEndian) const override;
    bool WriteData(TMemoryStream& Stream, bool BigEndian) const override;

    // The text: the bytes without the last one.
    std::string Text() const { return Bytes.empty() ? std::string() : Bytes.substr(0, Bytes.size() - 1); }

    std::string Bytes; // never empty
};

// SHORT (type 3): 16-bit unsigned numbers.
class TIFDField_SHORT : public TCustomIFDField {
public:
    // Copies ACount numbers of 2 bytes from ASource, converting each from the
    // source's byte order.
    TIFDField_SHORT(std::uint16_t ATag, const void* ASource, std::size_t ACount, bool ASourceBigEndian);
    TIFDField_SHORT(std::uint16_t ATag, std::initializer_list<std::uint16_t> AValues)
        : TCustomIFDField(ATag), Values(AValues) {}

    std::uint16_t GetFieldType() const override { return kExifTypeShort; }
    std::uint32_t GetCount() const override { return static_cast<std::uint32_t>(Values.size()); }
    const void* GetDataPointer() const override { return Values.empty() ? nullptr : Values.data(); }
    std::size_t GetDataSize() const override { return 2 * Values.size(); }
    bool GetValueCell(std::uint32_t& Cell, bool BigEndian) const override;
    bool WriteData(TMemoryStream& Stream, bool BigEndian) const override;

    std::vector<std::uint16_t> Values;
};

// LONG (type 4): 32-bit unsigned numbers.
class TIFDField_LONG : public TCustomIFDField {
public:
    TIFDField_LONG(std::uint16_t ATag, const void* ASource, std::size_t ACount, bool ASourceBigEndian);
    TIFDField_LONG(std::uint16_t ATag, std::initializer_list<std::uint32_t> AValues)
        : TCustomIFDField(ATag), Values(AValues) {}

    std::uint16_t GetFieldType() const override { return kExifTypeLong; }
    std::uint32_t GetCount() const override { return static_cast<std::uint32_t>(Values.size()); }
    const void* GetDataPointer() const override { return Values.empty() ? nullptr : Values.data(); }
    std::size_t GetDataSize() const override { return 4 * Values.size(); }
    // The first number, or 0 when there is none.
    bool GetValueCell(std::uint32_t& Cell, bool BigEndian) const override;
    bool WriteData(TMemoryStream& Stream, bool BigEndian) const override;

    std::vector<std::uint32_t> Values;
};

// SLONG (type 9): 32-bit signed numbers; otherwise as LONG.
class TIFDField_SLONG : public TCustomIFDField {
public:
    TIFDField_SLONG(std::uint16_t ATag, const void* ASource, std::size_t ACount, bool ASourceBigEndian);
    TIFDField_SLONG(std::uint16_t ATag, std::initializer_list<std::int32_t> AValues)
        : TCustomIFDField(ATag), Values(AValues) {}

    std::uint16_t GetFieldType() const override { return kExifTypeSLong; }
    std::uint32_t GetCount() const override { return static_cast<std::uint32_t>(Values.size()); }
    const void* GetDataPointer() const override { return Values.empty() ? nullptr : Values.data(); }
    std::size_t GetDataSize() const override { return 4 * Values.size(); }
    bool GetValueCell(std::uint32_t& Cell, bool BigEndian) const override;
    bool WriteData(TMemoryStream& Stream, bool BigEndian) const override;

    std::vector<std::int32_t> Values;
};

template <typename T> struct TExifFraction {
    T Numerator = 0;
    T Denominator = 0;
    friend bool operator==(const TExifFraction&, const TExifFraction&) = default;
};

// RATIONAL (type 5): pairs of 32-bit unsigned numbers; never in the cell.
class TIFDField_Rational : public TCustomIFDField {
public:
    // Copies ACount pairs (8 bytes each), numerator then denominator.
    TIFDField_Rational(std::uint16_t ATag, const void* ASource, std::size_t ACount, bool ASourceBigEndian);
    TIFDField_Rational(std::uint16_t ATag, std::initializer_list<TExifFraction<std::uint32_t>> AValues)
        : TCustomIFDField(ATag), Values(AValues) {}

    std::uint16_t GetFieldType() const override { return kExifTypeRational; }
    std::uint32_t GetCount() const override { return static_cast<std::uint32_t>(Values.size()); }
    const void* GetDataPointer() const override { return Values.empty() ? nullptr : Values.data(); }
    std::size_t GetDataSize() const override { return 8 * Values.size(); }
    bool GetValueCell(std::uint32_t& Cell, bool BigEndian) const override;
    bool WriteData(TMemoryStream& Stream, bool BigEndian) const override;

    std::vector<TExifFraction<std::uint32_t>> Values;
};

// SRATIONAL (type 10): pairs of 32-bit signed numbers; otherwise as RATIONAL.
class TIFDField_SRational : public TCustomIFDField {
public:
    TIFDField_SRational(std::uint16_t ATag, const void* ASource, std::size_t ACount, bool ASourceBigEndian);
    TIFDField_SRational(std::uint16_t ATag, std::initializer_list<TExifFraction<std::int32_t>> AValues)
        : TCustomIFDField(ATag), Values(AValues) {}

    std::uint16_t GetFieldType() const override { return kExifTypeSRational; }
    std::uint32_t GetCount() const override { return static_cast<std::uint32_t>(Values.size()); }
    const void* GetDataPointer() const override { return Values.empty() ? nullptr : Values.data(); }
    std::size_t GetDataSize() const override { return 8 * Values.size(); }
    bool GetValueCell(std::uint32_t& Cell, bool BigEndian) const override;
    bool WriteData(TMemoryStream& Stream, bool BigEndian) const override;

    std::vector<TExifFraction<std::int32_t>> Values;
};

// One directory: an owning list of entries. Removing or clearing an entry
// frees it.
class TIFDList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    // The entry at AIndex (0 <= AIndex < Count()).
    TCustomIFDField* Items(int AIndex) const { return items_.at(static_cast<std::size_t>(AIndex)).get(); }
    // The first entry with ATag, or nullptr.
    TCustomIFDField* Find(std::uint16_t ATag) const;

    // Appends AField and returns its index.
    int Add(std::unique_ptr<TCustomIFDField> AField);
    // Frees every entry with AField's tag, then appends AField and returns its
    // index; a null AField returns -1 and changes nothing.
    int AddOrReplace(std::unique_ptr<TCustomIFDField> AField);
    void Delete(int AIndex);
    void Clear() { items_.clear(); }
    // Orders the entries by tag, smallest first; entries with the same tag
    // keep their order.
    void Sort();

    // 12 x Count + 6: count word, entries, next-directory offset.
    std::uint64_t DirectorySize() const { return 12 * std::uint64_t(items_.size()) + 6; }
    // The bytes of the values that do not fit into their cells.
    std::uint64_t ExtraDataSize() const;
    // DirectorySize + ExtraDataSize: what the directory takes in a written block.
    std::uint64_t BlockSize() const { return DirectorySize() + ExtraDataSize(); }

private:
    std::vector<std::unique_ptr<TCustomIFDField>> items_;
};

// The model of one Exif block: four directories and the thumbnail.
class TExifData {
public:
    TIFDList IFD0;           // main image
    TIFDList IFD1;           // thumbnail directory
    TIFDList ExifIFD;        // Exif sub-directory
    TIFDList GPSIFD;         // GPS sub-directory
    TMemoryStream Thumbnail; // JPEG bytes of the thumbnail; empty when there is none

    // Empties the four directories and the thumbnail.
    void Clear();

    // Replaces the content with the parsed block (the whole of Block, from its
    // first byte; the position is not used). IFD0, its next directory (IFD1),
    // and the Exif and GPS directories named by LONG pointers in IFD0 are read;
    // entries of unsupported types are dropped, an entry whose value lies
    // outside the block is skipped, a directory that runs outside the block
    // ends at its last complete entry, and a thumbnail whose range lies outside
    // is not copied. True when IFD0 holds at least one entry afterwards.
    bool LoadFromStream(const TMemoryStream& Block);
    bool LoadFromStream(std::span<const std::uint8_t> Block);

    // Collects the APP1 payloads of the JPEG in Source (from its position)
    // with ReadJpegSegments and parses them. False, with the model unchanged,
    // when the segments cannot be read up to the start of scan.
    bool LoadFromJpegStream(TMemoryStream& Source);

    // Appends the block to Stream: header, IFD0, IFD1, Exif and GPS
    // directories each followed by its out-of-line values, then the
    // thumbnail. Offsets are computed on the way; IFD0 always gets Exif and GPS
    // pointers, IFD1 gets the thumbnail entries when there is a thumbnail, and
    // the Exif directory gets ExifVersion "0230". Those entries stay in the
    // model, which is left sorted by tag.
    // False, with nothing written, when the model cannot be laid out as one
    // block (a directory over 65535 entries or a block over 4 GiB).
    bool SaveToStream(TMemoryStream& Stream, bool BigEndian);
};

// Copies the payload of every segment with marker code Marker that stands
// before the start of scan, from Source's position, to the end of Dest.
// True when the start of scan was reached. False when Source does not start
// with SOI (nothing copied), when a marker is malformed, or when a segment's
// length is below 2 or runs past the end (that segment is not copied).
bool ReadJpegSegments(TMemoryStream& Dest, TMemoryStream& Source, std::uint8_t Marker);

// ReadJpegSegments from the start of a file. Throws ImagingError when the file
// cannot be opened or read.
bool ReadJpegSegmentsFromFile(TMemoryStream& Dest, const std::string& FileName, std::uint8_t Marker);

// Writes one segment: 0xFF, Marker, the big-endian length Count + 2 and Count
// bytes from Data, then advances Data past them. False, with nothing written,
// when Count exceeds kMaxSegmentPayload.
bool WriteJpegSegment(TMemoryStream& Dest, std::uint8_t Marker, const std::uint8_t*& Data, std::size_t Count);

// Rebuilds the JPEG in Stream with the Size bytes at Data as its first
// segment(s) after SOI, split into segments of at most kMaxSegmentPayload
// bytes, dropping every old segment with marker code Marker and every APP0
// segment; other header segments, the scan and everything after it are kept
// byte for byte. False, with Stream unchanged, when Stream is not a JPEG whose
// markers can be read up to the start of scan. The position is left at 0.
bool ReplaceJpegSegment(TMemoryStream& Stream, const void* Data, std::size_t Size, std::uint8_t Marker);

// Rebuilds the Exif block of the freshly encoded JPEG in Stream and puts it
// in place as the first segment(s) after SOI: the entries of the block
// already in Stream (if any), the non-empty texts (UTF-8) as Artist,
// Copyright and Software in IFD0 and IFD1, PixelXDimension and
// PixelYDimension with the picture's size, ExifVersion "0230", and a new
// thumbnail: the picture reduced to ThumbSize pixels on its longer side (at
// least 1 on the shorter), encoded at ThumbQuality. Pointers to directories
// the model does not carry (Interoperability, SubIFDs, and Exif or GPS
// pointers outside IFD0) are left out: their targets are not copied, so they
// would point at unrelated bytes.
// False when Stream is not a JPEG whose segments can be rewritten, or the
// block cannot be laid out; Stream is then unchanged. Errors of the JPEG
// codec (a picture that cannot be decoded) propagate as ImagingError.
// Stream's position is 0 afterwards.
bool UpdateExifForSave(TMemoryStream& Stream, int ThumbSize, int ThumbQuality, const std::string& Copyright,
                       const std::string& Software, const std::string& Artist);

} // namespace quadrata
