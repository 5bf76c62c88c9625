#include "PictureFormat.h"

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
constexpr std::size_t kLongestSignature = sizeof kPngSignature;

template <std::size_t N> bool startsWith(const std::uint8_t* data, std::size_t size, const std::uint8_t (&sig)[N]) {
    return size >= N && std::memcmp(data, sig, N) == 0;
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
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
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
