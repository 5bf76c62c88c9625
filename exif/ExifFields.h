// The entries of an Exif directory, one class per supported type, and
// TIFDList, an owning list of them. Values are held in host byte order; the
// byte order of a block is applied when an entry is read or written.
#pragma once

#include "ExifTags.h"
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

// SBYTE (type 6): 8-bit signed numbers, carried as their bytes.
class TIFDField_SBYTE : public TIFDField_BYTE {
public:
    using TIFDField_BYTE::TIFDField_BYTE;
    std::uint16_t GetFieldType() const override { return kExifTypeSByte; }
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

template <typename T> struct TExifFraction {
    T Numerator = 0;
    T Denominator = 0;
    friend bool operator==(const TExifFraction&, const TExifFraction&) = default;
};

// Entries of fixed-size numbers, one class per type through E, the element
// held in host byte order: 16- or 32-bit integers, or fractions (numerator
// then denominator, 8 bytes in a file).
template <typename E, std::uint16_t ATypeCode> class TIFDNumberField : public TCustomIFDField {
public:
    // Copies ACount elements of sizeof(E) bytes from ASource, converting each
    // number from the source's byte order.
    TIFDNumberField(std::uint16_t ATag, const void* ASource, std::size_t ACount, bool ASourceBigEndian);
    TIFDNumberField(std::uint16_t ATag, std::initializer_list<E> AValues) : TCustomIFDField(ATag), Values(AValues) {}

    std::uint16_t GetFieldType() const override { return ATypeCode; }
    std::uint32_t GetCount() const override { return static_cast<std::uint32_t>(Values.size()); }
    const void* GetDataPointer() const override { return Values.empty() ? nullptr : Values.data(); }
    std::size_t GetDataSize() const override { return sizeof(E) * Values.size(); }
    // Fractions never stand in the cell, not even when there are none.
    bool GetValueCell(std::uint32_t& Cell, bool BigEndian) const override;
    bool WriteData(TMemoryStream& Stream, bool BigEndian) const override;

    std::vector<E> Values;
};

// SHORT (type 3): 16-bit unsigned numbers.
using TIFDField_SHORT = TIFDNumberField<std::uint16_t, kExifTypeShort>;
// SSHORT (type 8): 16-bit signed numbers.
using TIFDField_SSHORT = TIFDNumberField<std::int16_t, kExifTypeSShort>;
// LONG (type 4): 32-bit unsigned numbers.
using TIFDField_LONG = TIFDNumberField<std::uint32_t, kExifTypeLong>;
// SLONG (type 9): 32-bit signed numbers.
using TIFDField_SLONG = TIFDNumberField<std::int32_t, kExifTypeSLong>;
// RATIONAL (type 5): pairs of 32-bit unsigned numbers; never in the cell.
using TIFDField_Rational = TIFDNumberField<TExifFraction<std::uint32_t>, kExifTypeRational>;
// SRATIONAL (type 10): pairs of 32-bit signed numbers; never in the cell.
using TIFDField_SRational = TIFDNumberField<TExifFraction<std::int32_t>, kExifTypeSRational>;

// The six types are compiled once, in ExifFields.cpp.
extern template class TIFDNumberField<std::uint16_t, kExifTypeShort>;
extern template class TIFDNumberField<std::int16_t, kExifTypeSShort>;
extern template class TIFDNumberField<std::uint32_t, kExifTypeLong>;
extern template class TIFDNumberField<std::int32_t, kExifTypeSLong>;
extern template class TIFDNumberField<TExifFraction<std::uint32_t>, kExifTypeRational>;
extern template class TIFDNumberField<TExifFraction<std::int32_t>, kExifTypeSRational>;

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

} // namespace quadrata
