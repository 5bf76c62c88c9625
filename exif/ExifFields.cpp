// Entries: decoding from and encoding to a block's byte order, and the
// directory list.
#include "ExifFields.h"

#include "ExifBytes.h"

#include <algorithm>
#include <cstring>

namespace quadrata {

namespace {

void zeroCell(std::uint32_t& cell) {
    cell = 0;
}

// Puts bytes into the cell as they will lie in the file.
void setCellBytes(std::uint32_t& cell, const std::uint8_t (&bytes)[4]) {
    std::memcpy(&cell, bytes, 4);
}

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

bool writeBytes(TMemoryStream& stream, const void* data, std::size_t size) {
    if (size <= 4)
        return false;
    stream.Append(data, size);
    return true;
}

// Numbers of 16 or 32 bits, one after the other, in the requested order.
template <typename T> std::vector<std::uint8_t> encodeNumbers(const T* values, std::size_t count, bool bigEndian) {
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

template <typename T>
void decodePairs(std::vector<TExifFraction<T>>& out, const void* source, std::size_t count, bool bigEndian) {
    const auto* p = static_cast<const std::uint8_t*>(source);
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i].Numerator = static_cast<T>(ReadExifLong(p + 8 * i, bigEndian));
        out[i].Denominator = static_cast<T>(ReadExifLong(p + 8 * i + 4, bigEndian));
    }
}

template <typename T> bool numberCell(std::uint32_t& cell, const std::vector<T>& values, bool bigEndian) {
    if (values.size() * sizeof(T) > 4) {
        zeroCell(cell);
        return false;
    }
    const std::vector<std::uint8_t> bytes = encodeNumbers(values.data(), values.size(), bigEndian);
    return byteCell(cell, bytes.data(), bytes.size());
}

template <typename T> bool writeNumbers(TMemoryStream& stream, const std::vector<T>& values, bool bigEndian) {
    if (values.size() * sizeof(T) <= 4)
        return false;
    const std::vector<std::uint8_t> bytes = encodeNumbers(values.data(), values.size(), bigEndian);
    stream.Append(bytes.data(), bytes.size());
    return true;
}

template <typename T>
bool writePairs(TMemoryStream& stream, const std::vector<TExifFraction<T>>& values, bool bigEndian) {
    if (values.empty())
        return false;
    std::vector<std::uint8_t> bytes(values.size() * 8);
    for (std::size_t i = 0; i < values.size(); ++i) {
        WriteExifLong(bytes.data() + 8 * i, static_cast<std::uint32_t>(values[i].Numerator), bigEndian);
        WriteExifLong(bytes.data() + 8 * i + 4, static_cast<std::uint32_t>(values[i].Denominator), bigEndian);
    }
    stream.Append(bytes.data(), bytes.size());
    return true;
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
    if (ASource && ACount > 0)
        Bytes.assign(reinterpret_cast<const char*>(ASource), ACount);
    else
        Bytes.assign(1, '\0');
}

TIFDField_ASCII::TIFDField_ASCII(std::uint16_t ATag, std::string_view AText) : TCustomIFDField(ATag), Bytes(AText) {
    Bytes.push_back('\0');
}

bool TIFDField_ASCII::GetValueCell(std::uint32_t& Cell, bool) const {
    return byteCell(Cell, reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size());
}
bool TIFDField_ASCII::WriteData(TMemoryStream& Stream, bool) const {
    return writeBytes(Stream, Bytes.data(), Bytes.size());
}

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
    for (std::size_t i = items_.size(); i-- > 0;)
        if (items_[i]->Tag == tag)
            items_.erase(items_.begin() + std::ptrdiff_t(i));
    return Add(std::move(AField));
}

void TIFDList::Delete(int AIndex) {
    if (AIndex >= 0 && std::size_t(AIndex) < items_.size())
        items_.erase(items_.begin() + AIndex);
}

void TIFDList::Sort() {
    std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) { return a->Tag < b->Tag; });
}

std::uint64_t TIFDList::ExtraDataSize() const {
    std::uint64_t total = 0;
    for (const auto& item : items_)
        if (item->GetDataSize() > 4)
            total += item->GetDataSize();
    return total;
}

} // namespace quadrata
