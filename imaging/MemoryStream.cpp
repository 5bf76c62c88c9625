/*
 * Keeps a byte buffer with a read/write position. Read and ReadExact copy out from the position
 * and advance it, and WriteBuffer copies in, growing the buffer when the write runs past its end.
 * LoadFromFile replaces the whole buffer and rewinds to 0, while SaveToFile writes the whole
 * buffer, whatever the position, through a temporary file renamed over the target.
 */
#include "MemoryStream.h"
#include "ImagingTypes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace quadrata {

std::size_t TMemoryStream::Read(void* dest, std::size_t count) {
    const std::size_t n = std::min(count, Remaining());
    if (n > 0) {
        std::memcpy(dest, data_.data() + position_, n);
        position_ += n;
    }
    return n;
}

bool TMemoryStream::ReadExact(void* dest, std::size_t count) {
    // All or nothing: when fewer than count bytes remain, nothing is read and the position stays
    // where it was.
    if (Remaining() < count)
        return false;
    Read(dest, count);
    return true;
}

void TMemoryStream::WriteBuffer(const void* src, std::size_t count) {
    if (count == 0)
        return;
    // The first test keeps the subtraction from wrapping when the position lies past the end;
    // resize zero-fills any gap, e.g. writing 2 bytes at position 10 into 4 bytes grows the buffer
    // to 12, with bytes 4..9 zero.
    if (position_ > data_.size() || count > data_.size() - position_)
        data_.resize(position_ + count);
    std::memcpy(data_.data() + position_, src, count);
    position_ += count;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw ImagingError("Cannot open '" + fileName + "': " + std::strerror(errno));
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // data_ is replaced only after the whole read succeeds, so a failed load leaves the stream as
    // it was.
    if (in.bad())
        throw ImagingError("Cannot read '" + fileName + "'");
    data_ = std::move(bytes);
    position_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
    namespace fs = std::filesystem;
    const fs::path target(fileName);
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // Write beside the target and rename over it, so that a failed or
    // interrupted write never leaves the existing file half-written.
    std::random_device rd;
    fs::path temp;
    int fd = -1;
    // O_EXCL makes a taken name fail with EEXIST, which tries a fresh random name, up to 16 times;
    // any other error stops at once.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = dir / ("." + target.filename().string() + "." + std::to_string(rd()) + ".tmp");
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw ImagingError("Cannot write '" + fileName + "': " + std::strerror(errno));
    const std::uint8_t* p = data_.data();
    std::size_t left = data_.size();
    int err = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped and retries
    // on EINTR.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        p += n;
        left -= std::size_t(n);
    }
    // fsync before the rename puts the bytes on disk before the target's name points at them.
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0) {
        // Keep the permissions of a file being replaced.
        std::error_code ec;
        const auto st = fs::status(target, ec);
        if (!ec && fs::exists(st))
            fs::permissions(temp, st.permissions(), ec);
        if (std::rename(temp.c_str(), target.c_str()) != 0)
            err = errno;
    }
    // On any failure the temporary file is removed and the first error is reported.
    if (err != 0) {
        std::error_code ec;
        fs::remove(temp, ec);
        throw ImagingError("Cannot write '" + fileName + "': " + std::strerror(err));
    }
}

} // namespace quadrata
