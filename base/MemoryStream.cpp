#include "MemoryStream.h"

#include "FileError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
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
    if (Remaining() < count)
        return false;
    Read(dest, count);
    return true;
}

void TMemoryStream::WriteBuffer(const void* src, std::size_t count) {
    if (count == 0)
        return;
    if (position_ > data_.size() || count > data_.size() - position_)
        data_.resize(position_ + count);
    std::memcpy(data_.data() + position_, src, count);
    position_ += count;
}

namespace {

// A photo's bytes run to megabytes, and their memory is fresh: the 2 MB
// pages wholly inside the block are offered to the kernel as huge pages, so
// that filling them costs a few faults instead of one per 4 KB page.
void offerHugePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE); // advice only: failure changes nothing
#endif
}

} // namespace

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    // Opened without blocking so that a FIFO without a writer cannot hang the
    // open; only a regular file of bounded size is read, and its size is
    // checked before any byte is, since /dev/zero or a pipe never ends.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw FileError("Cannot open '" + fileName + "': " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw FileError("Cannot open '" + fileName + "': " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw FileError("Cannot open '" + fileName + "': not a regular file");
    if (std::uint64_t(info.st_size) > kMaxInputFileBytes)
        throw FileError("Cannot open '" + fileName + "': the file is larger than " +
                        std::to_string(kMaxInputFileBytes >> 20) + " MB");
    std::vector<std::uint8_t> bytes;
    try {
        bytes.reserve(std::size_t(info.st_size));
        offerHugePages(bytes.data(), bytes.capacity());
        bytes.resize(std::size_t(info.st_size));
    } catch (const std::bad_alloc&) {
        throw FileError("Cannot read '" + fileName + "': not enough memory");
    }
    // A file that grows while it is read is cut at the size seen when opened.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileError("Cannot read '" + fileName + "': " + std::strerror(errno));
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    bytes.resize(done);
    data_ = std::move(bytes);
    position_ = 0;
}

namespace {

std::atomic<unsigned> gTempCounter{0};

[[noreturn]] void fail(const std::string& AFileName, int AError) {
    throw FileError("Cannot write '" + AFileName + "': " + std::strerror(AError));
}

// Removes the temporary file unless the rename has taken it over.
class TTempFile {
public:
    int Fd = -1;
    std::string Name;
    ~TTempFile() {
        if (Fd >= 0)
            ::close(Fd);
        if (!Name.empty())
            ::unlink(Name.c_str());
    }
};

} // namespace

void TMemoryStream::SaveToFile(const std::string& AFileName) const {
    // Written beside the target and renamed over it, so that a failed or
    // interrupted write never leaves an existing file half-written.
    const std::size_t slash = AFileName.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : AFileName.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? AFileName : AFileName.substr(slash + 1);

    TTempFile temp;
    for (int attempt = 0; attempt < 100 && temp.Fd < 0; ++attempt) {
        const std::string name = (slash == std::string::npos ? std::string() : folder) + "." + base + "." +
                                 std::to_string(::getpid()) + "-" + std::to_string(gTempCounter++) + ".tmp";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            temp.Fd = fd;
            temp.Name = name;
        } else if (errno != EEXIST) {
            fail(AFileName, errno);
        }
    }
    if (temp.Fd < 0)
        fail(AFileName, EEXIST);

    struct stat existing {};
    if (::stat(AFileName.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(temp.Fd, existing.st_mode & 07777);

    const std::uint8_t* data = data_.data();
    std::size_t left = data_.size();
    while (left > 0) {
        const ssize_t n = ::write(temp.Fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(AFileName, errno);
        }
        if (n == 0)
            fail(AFileName, EIO);
        data += n;
        left -= std::size_t(n);
    }
    if (::fsync(temp.Fd) != 0)
        fail(AFileName, errno);
    const int fd = temp.Fd;
    temp.Fd = -1;
    if (::close(fd) != 0)
        fail(AFileName, errno);
    if (::rename(temp.Name.c_str(), AFileName.c_str()) != 0)
        fail(AFileName, errno);
    temp.Name.clear();
    // The rename itself reaches the disk with the folder's entry.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace quadrata
