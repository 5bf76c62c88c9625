// Byte order, layout and range checks of a raw Exif block, shared by the
// model's reader and writer, the in-place operations and the JPEG segment code.
//
// An Exif block is the payload of a JPEG APP1 segment: "Exif", two zero
// bytes, a byte-order mark ("II" little-endian, "MM" big-endian), the number
// 42 and the offset of IFD0. Every offset inside the block counts from the
// byte-order mark (block offset 6, the "base").
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quadrata {

// Reverse the bytes of a 16-bit and of a 32-bit number.
constexpr std::uint16_t SwapWord(std::uint16_t value) {
    return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}
constexpr std::uint32_t SwapLong(std::uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}

// Numbers stored in a given byte order, assembled byte by byte so that the
// result is right on a host of either byte order. The caller guarantees that
// 2 (or 4) bytes are readable or writable at p. JPEG segment lengths are the
// big-endian case.
constexpr std::uint16_t ReadExifWord(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? static_cast<std::uint16_t>((p[0] << 8) | p[1]) : static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
constexpr std::uint32_t ReadExifLong(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3]
                     : std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                           (std::uint32_t(p[3]) << 24);
}
constexpr void WriteExifWord(std::uint8_t* p, std::uint16_t value, bool bigEndian) {
    const auto hi = static_cast<std::uint8_t>(value >> 8), lo = static_cast<std::uint8_t>(value);
    p[0] = bigEndian ? hi : lo;
    p[1] = bigEndian ? lo : hi;
}
constexpr void WriteExifLong(std::uint8_t* p, std::uint32_t value, bool bigEndian) {
    for (int i = 0; i < 4; ++i) {
        const int shift = bigEndian ? 24 - 8 * i : 8 * i;
        p[i] = static_cast<std::uint8_t>(value >> shift);
    }
}

// True when the size bytes from offset lie inside total bytes. Written so
// that no sum can overflow: offsets and sizes read from a file may be anything.
constexpr bool inRange(std::uint64_t offset, std::uint64_t size, std::uint64_t total) {
    return offset <= total && size <= total - offset;
}

// Block layout constants.
inline constexpr std::size_t kExifBase = 6;       // offsets count from the byte-order mark
inline constexpr std::size_t kExifEntrySize = 12; // tag, type, count, value cell
inline constexpr std::uint16_t kTiffMagic = 42;

// True when the first four bytes spell "Exif" in any mix of cases. The
// caller guarantees four readable bytes; what follows the letters is checked
// by the caller, as the model and the in-place operations differ there.
constexpr bool HasExifLetters(std::span<const std::uint8_t> block) {
    constexpr char kLower[] = "exif";
    for (std::size_t i = 0; i < 4; ++i) {
        std::uint8_t c = block[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<std::uint8_t>(c + ('a' - 'A'));
        if (c != static_cast<std::uint8_t>(kLower[i]))
            return false;
    }
    return true;
}

// The entries of the directory at block offset dir that lie wholly inside a
// block of blockSize bytes: its declared count, cut at the last complete
// entry. The caller has checked inRange(dir, 2, blockSize).
constexpr std::uint64_t CompleteEntries(std::uint64_t declared, std::uint64_t dir, std::uint64_t blockSize) {
    const std::uint64_t room = (blockSize - dir - 2) / kExifEntrySize;
    return declared < room ? declared : room;
}

} // namespace quadrata
