// Entries: decoding from and encoding to a block's byte order, and the
// directory list.
#include "ExifFields.h"

#include "ExifBytes.h"

#include <algorithm>
#include <cstring>

namespace quadrata {

namespace {

// A zeroed cell goes with every false result of GetValueCell, so a caller that ignores the result
// still writes four zero bytes.
void zeroCell(std::uint32_t& cell) {
    cell = 0;
}

// Puts bytes into the cell as they will lie in the file.
void setCellBytes(std::uint32_t& cell, const std::uint8_t (&bytes)[4]) {
    // The bytes are copied, not converted, so the cell holds them in file order whatever the
    // host's byte order; a caller must copy the cell out byte for byte, not store it as a number.
    std::memcpy(&cell, bytes, 4);
}

// Puts up to 4 bytes at the front of the cell and pads with zeros: the ASCII bytes "A\0" give 41
// 00 00 00. A larger value zeroes the cell and fails, since it goes out of line.
bool byteCell(std::uint32_t& cell, const std::uint8_t* data, std::size_t size) {
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    if (size > 4) {
        zeroCell(cell);
        return false;
    }
    // An empty vector's data() may be null, and memcpy must not get a null pointer even for 0
    // bytes.
    if (size > 0)
        std::memcpy(bytes, data, size);
    setCellBytes(cell, bytes);
    return true;
}

// The counterpart of byteCell: for any size exactly one of the two succeeds, 0 to 4 bytes in the
// cell and 5 or more here.
bool writeBytes(TMemoryStream& stream, const void* data, std::size_t size) {
    if (size <= 4)
        return false;
    stream.Append(data, size);
    return true;
}

// Picks out fractions by type so that they are split into numerator and denominator; every other
// element is handled by its size alone.
template <typename E> constexpr bool kIsFraction = false;
template <typename T> constexpr bool kIsFraction<TExifFraction<T>> = true;

// Elements are stepped through by sizeof(E), so a fraction must take exactly the 8 bytes it takes
// in a file.
static_assert(sizeof(TExifFraction<std::uint32_t>) == 8 && sizeof(TExifFraction<std::int32_t>) == 8);

// One element in the requested byte order: a fraction as two 32-bit numbers.
template <typename E> void encodeElement(std::uint8_t* p, const E& value, bool bigEndian) {
    if constexpr (kIsFraction<E>) {
        // The cast keeps the bit pattern, so a signed -1 is written as FF FF FF FF.
        WriteExifLong(p, static_cast<std::uint32_t>(value.Numerator), bigEndian);
        WriteExifLong(p + 4, static_cast<std::uint32_t>(value.Denominator), bigEndian);
    } else if constexpr (sizeof(E) == 2) {
        WriteExifWord(p, static_cast<std::uint16_t>(value), bigEndian);
    } else {
        static_assert(sizeof(E) == 4);
        WriteExifLong(p, static_cast<std::uint32_t>(value), bigEndian);
    }
}

template <typename E> E decodeElement(const std::uint8_t* p, bool bigEndian) {
    if constexpr (kIsFraction<E>) {
        using T = decltype(E::Numerator);
        // Converting back to the signed type restores the value: 0xFFFFFFFF reads as -1.
        return E{static_cast<T>(ReadExifLong(p, bigEndian)), static_cast<T>(ReadExifLong(p + 4, bigEndian))};
    } else if constexpr (sizeof(E) == 2) {
        return static_cast<E>(ReadExifWord(p, bigEndian));
    } else {
        static_assert(sizeof(E) == 4);
        return static_cast<E>(ReadExifLong(p, bigEndian));
    }
}

// The elements one after the other, as they lie in a file.
template <typename E> std::vector<std::uint8_t> encodeElements(const std::vector<E>& values, bool bigEndian) {
    // Three SHORTs give 6 bytes, each written at its own offset 0, 2, 4.
    std::vector<std::uint8_t> out(values.size() * sizeof(E));
    for (std::size_t i = 0; i < values.size(); ++i)
        encodeElement(out.data() + sizeof(E) * i, values[i], bigEndian);
    return out;
}

const std::uint8_t* asBytes(const void* p) {
    return static_cast<const std::uint8_t*>(p);
}

} // namespace

TIFDField_BYTE::TIFDField_BYTE(std::uint16_t ATag, const void* ASource, std::size_t ACount)
    : TCustomIFDField(ATag), Values(asBytes(ASource), asBytes(ASource) + (ASource ? ACount : 0)) {}

bool TIFDField_BYTE::GetValueCell(std::uint32_t& Cell, bool) const {
    return byteCell(Cell, Values.data(), Values.size());
}
bool TIFDField_BYTE::WriteData(TMemoryStream& Stream, bool) const {
    return writeBytes(Stream, Values.data(), Values.size());
}

TIFDField_ASCII::TIFDField_ASCII(std::uint16_t ATag, const void* ASource, std::size_t ACount) : TCustomIFDField(ATag) {
    // A null source or a count of 0 still gives one zero byte, which keeps Bytes non-empty so
    // Text() has a last byte to drop.
    if (ASource && ACount > 0)
        Bytes.assign(reinterpret_cast<const char*>(ASource), ACount);
    else
        Bytes.assign(1, '\0');
}

TIFDField_ASCII::TIFDField_ASCII(std::uint16_t ATag, std::string_view AText) : TCustomIFDField(ATag), Bytes(AText) {
    // "abc" becomes 4 bytes with count 4.
    Bytes.push_back('\0');
}

bool TIFDField_ASCII::GetValueCell(std::uint32_t& Cell, bool) const {
    return byteCell(Cell, reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size());
}
bool TIFDField_ASCII::WriteData(TMemoryStream& Stream, bool) const {
    return writeBytes(Stream, Bytes.data(), Bytes.size());
}

template <typename E, std::uint16_t ATypeCode>
TIFDNumberField<E, ATypeCode>::TIFDNumberField(std::uint16_t ATag, const void* ASource, std::size_t ACount,
                                               bool ASourceBigEndian)
    : TCustomIFDField(ATag) {
    const std::uint8_t* p = asBytes(ASource);
    // The caller must supply ACount x sizeof(E) readable bytes; a null source gives no elements.
    Values.resize(ASource ? ACount : 0);
    for (std::size_t i = 0; i < Values.size(); ++i)
        Values[i] = decodeElement<E>(p + sizeof(E) * i, ASourceBigEndian);
}

template <typename E, std::uint16_t ATypeCode>
bool TIFDNumberField<E, ATypeCode>::GetValueCell(std::uint32_t& Cell, bool BigEndian) const {
    // Two SHORTs or one LONG take 4 bytes and fit; three SHORTs take 6 and go out of line through
    // WriteData.
    if (kIsFraction<E> || GetDataSize() > 4) {
        zeroCell(Cell);
        return false;
    }
    // The SHORT 1 gives cell bytes 00 01 00 00 in big-endian order and 01 00 00 00 in
    // little-endian order.
    const std::vector<std::uint8_t> bytes = encodeElements(Values, BigEndian);
    return byteCell(Cell, bytes.data(), bytes.size());
}

template <typename E, std::uint16_t ATypeCode>
bool TIFDNumberField<E, ATypeCode>::WriteData(TMemoryStream& Stream, bool BigEndian) const {
    if (GetDataSize() <= 4)
        return false;
    const std::vector<std::uint8_t> bytes = encodeElements(Values, BigEndian);
    Stream.Append(bytes.data(), bytes.size());
    return true;
}

// The member definitions live only in this file, so each type the header declares extern must be
// instantiated here.
template class TIFDNumberField<std::uint16_t, kExifTypeShort>;
template class TIFDNumberField<std::int16_t, kExifTypeSShort>;
template class TIFDNumberField<std::uint32_t, kExifTypeLong>;
template class TIFDNumberField<std::int32_t, kExifTypeSLong>;
template class TIFDNumberField<TExifFraction<std::uint32_t>, kExifTypeRational>;
template class TIFDNumberField<TExifFraction<std::int32_t>, kExifTypeSRational>;

// ---------------------------------------------------------------------------
// TIFDList

TCustomIFDField* TIFDList::Find(std::uint16_t ATag) const {
    // Add allows duplicate tags; only the first one is returned.
    for (const auto& item : items_)
        if (item->Tag == ATag)
            return item.get();
    return nullptr;
}

int TIFDList::Add(std::unique_ptr<TCustomIFDField> AField) {
    if (!AField)
        return -1;
    items_.push_back(std::move(AField));
    return Count() - 1;
}

int TIFDList::AddOrReplace(std::unique_ptr<TCustomIFDField> AField) {
    if (!AField)
        return -1;
    const std::uint16_t tag = AField->Tag;
    // Walking backwards keeps the indexes not yet visited valid as entries are erased, and every
    // entry with the tag goes, not only the first.
    for (std::size_t i = items_.size(); i-- > 0;)
        if (items_[i]->Tag == tag)
            items_.erase(items_.begin() + std::ptrdiff_t(i));
    return Add(std::move(AField));
}

void TIFDList::Delete(int AIndex) {
    // An index out of range changes nothing.
    if (AIndex >= 0 && std::size_t(AIndex) < items_.size())
        items_.erase(items_.begin() + AIndex);
}

void TIFDList::Sort() {
    // Only the owning pointers move, so entry addresses obtained from Items or Find stay valid
    // after sorting.
    std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) { return a->Tag < b->Tag; });
}

std::uint64_t TIFDList::ExtraDataSize() const {
    std::uint64_t total = 0;
    // Uses the same 4-byte limit as WriteData: a 5-byte ASCII and one RATIONAL add 13, a SHORT
    // adds nothing.
    for (const auto& item : items_)
        if (item->GetDataSize() > 4)
            total += item->GetDataSize();
    return total;
}

} // namespace quadrata
