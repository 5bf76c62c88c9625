/*
 * Identifies a picture's format by matching its first bytes against fixed signatures in a set
 * order, returning Unknown when none matches. PictureFormatOfFile reads at most kLongestSignature
 * bytes from a regular file and hands them to PictureFormatOf. For HEIF, isHeif reads the leading
 * ftyp box's size and scans its brands four bytes at a time.
 */
#include "PictureFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quadrata {

namespace {

constexpr std::uint8_t kJpegSignature[] = {0xFF, 0xD8, 0xFF};
constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kBmpSignature[] = {'B', 'M'};
constexpr std::uint8_t kTiffLittle[] = {'I', 'I', 42, 0};
constexpr std::uint8_t kTiffBig[] = {'M', 'M', 0, 42};
constexpr std::uint8_t kBigTiffLittle[] = {'I', 'I', 43, 0};
constexpr std::uint8_t kBigTiffBig[] = {'M', 'M', 0, 43};
// The ftyp box and its brands are looked for in this many bytes.
constexpr std::size_t kLongestSignature = 64;

// The size test runs before memcmp, so a buffer shorter than the signature is never read past its
// end and simply does not match.
template <std::size_t N> bool startsWith(const std::uint8_t* data, std::size_t size, const std::uint8_t (&sig)[N]) {
    return size >= N && std::memcmp(data, sig, N) == 0;
}

bool isWebp(const std::uint8_t* data, std::size_t size) {
    return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

// Compares exactly four bytes, so every caller must guarantee four readable bytes at `brand`.
bool isHeifBrand(const std::uint8_t* brand) {
    static constexpr const char* kBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                              "mif1", "msf1", "avif", "avis", "mif2"};
    for (const char* b : kBrands)
        if (std::memcmp(brand, b, 4) == 0)
            return true;
    return false;
}

// An ISO base media file starts with its ftyp box: size, "ftyp", the major
// brand, a minor version, then compatible brands up to the box's end.
bool isHeif(const std::uint8_t* data, std::size_t size) {
    if (size < 12 || std::memcmp(data + 4, "ftyp", 4) != 0)
        return false;
    // The box size is a big-endian 32-bit count that includes the size and "ftyp" fields
    // themselves.
    const std::size_t boxSize = (std::size_t(data[0]) << 24) | (std::size_t(data[1]) << 16) |
                                (std::size_t(data[2]) << 8) | std::size_t(data[3]);
    // Below 16 the box cannot hold its 8-byte header, the major brand and the minor version, so it
    // is refused.
    if (boxSize < 16)
        return false;
    if (isHeifBrand(data + 8))
        return true;
    // Compatible brands are read only up to the smallest of the box end, the bytes held and 64.
    // For example, a 32-byte box in a 100-byte buffer gives end 32, so the brands at 16, 20, 24
    // and 28 are checked.
    const std::size_t end = std::min({boxSize, size, kLongestSignature});
    for (std::size_t at = 16; at + 4 <= end; at += 4)
        if (isHeifBrand(data + at))
            return true;
    return false;
}

} // namespace

TPictureFormat PictureFormatOf(const std::uint8_t* data, std::size_t size) {
    if (!data)
        return TPictureFormat::Unknown;
    if (startsWith(data, size, kJpegSignature))
        return TPictureFormat::Jpeg;
    if (startsWith(data, size, kPngSignature))
        return TPictureFormat::Png;
    if (startsWith(data, size, kBmpSignature))
        return TPictureFormat::Bmp;
    if (startsWith(data, size, kTiffLittle) || startsWith(data, size, kTiffBig) ||
        startsWith(data, size, kBigTiffLittle) || startsWith(data, size, kBigTiffBig))
        return TPictureFormat::Tiff;
    if (isWebp(data, size))
        return TPictureFormat::Webp;
    if (isHeif(data, size))
        return TPictureFormat::Heif;
    return TPictureFormat::Unknown;
}

TPictureFormat PictureFormatOfFile(const std::string& fileName) {
    // Opened without waiting, so that a pipe without a writer does not hold
    // the call; only a regular file is read.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return TPictureFormat::Unknown;
    std::uint8_t head[kLongestSignature];
    std::size_t got = 0;
    struct stat st {};
    // For anything but a regular file `got` stays 0, so the unread buffer is passed with size 0
    // and every check fails, giving Unknown.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // A read may return fewer bytes than asked, so it repeats. It retries on EINTR and stops
        // at end of file or on any other error, keeping the bytes read so far.
        while (got < sizeof head) {
            const ssize_t n = ::read(fd, head + got, sizeof head - got);
            if (n > 0)
                got += std::size_t(n);
            else if (n == 0 || errno != EINTR)
                break;
        }
    }
    ::close(fd);
    return PictureFormatOf(head, got);
}

} // namespace quadrata
