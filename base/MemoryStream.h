// A growable block of bytes with a read/write position, used wherever the
// program passes encoded pictures and Exif blocks around in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quadrata {

// Largest file LoadFromFile reads. A 100-megapixel JPEG at the highest
// quality stays far below it; anything larger is refused before reading.
inline constexpr std::uint64_t kMaxInputFileBytes = std::uint64_t(1) << 30;

class TMemoryStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<std::uint8_t> bytes) : data_(std::move(bytes)) {}
    TMemoryStream(const void* bytes, std::size_t count) { WriteBuffer(bytes, count), position_ = 0; }

    std::size_t Size() const { return data_.size(); }
    std::size_t Position() const { return position_; }
    // Moves the position; any value is allowed, reads past the end return nothing.
    void Seek(std::size_t position) { position_ = position; }
    std::size_t Remaining() const { return position_ < data_.size() ? data_.size() - position_ : 0; }

    // Resizes the block (new bytes are zero); the position is kept.
    void SetSize(std::size_t size) { data_.resize(size); }
    void Clear() {
        data_.clear();
        position_ = 0;
    }

    // Copies up to count bytes from the position; returns how many were read.
    std::size_t Read(void* dest, std::size_t count);
    // Reads exactly count bytes or nothing; returns whether it could.
    bool ReadExact(void* dest, std::size_t count);
    // Writes at the position, growing the block as needed.
    void WriteBuffer(const void* src, std::size_t count);
    // Writes at the end, whatever the position was; the position is left
    // after the new bytes.
    void Append(const void* src, std::size_t count) {
        position_ = data_.size();
        WriteBuffer(src, count);
    }

    std::uint8_t* Memory() { return data_.data(); }
    const std::uint8_t* Memory() const { return data_.data(); }
    std::span<const std::uint8_t> Bytes() const { return data_; }
    std::vector<std::uint8_t>& Data() { return data_; }
    const std::vector<std::uint8_t>& Data() const { return data_; }

    // Reads a whole regular file of at most kMaxInputFileBytes; throws
    // FileError when it cannot (devices, pipes and folders are refused).
    void LoadFromFile(const std::string& fileName);
    // Writes the whole block to a file, replacing it only once every byte is
    // on disk; throws FileError naming the file when it cannot.
    void SaveToFile(const std::string& fileName) const;

    friend bool operator==(const TMemoryStream& a, const TMemoryStream& b) { return a.data_ == b.data_; }

private:
    std::vector<std::uint8_t> data_;
    std::size_t position_ = 0;
};

} // namespace quadrata
