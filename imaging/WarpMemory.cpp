// The warp accumulator's memory: large, zeroed, and touched once; huge pages
// make the first touch about thirty times cheaper than 4 KB page faults.
#include "WarpInternal.h"

#include <cstdlib>
#include <mutex>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quadrata {
namespace warp_detail {
namespace {

std::mutex& cacheMutex() {
    static std::mutex m;
    return m;
}
std::unique_ptr<ZeroedBlock>& cacheSlot() {
    static std::unique_ptr<ZeroedBlock> s;
    return s;
}

} // namespace

ZeroedBlock::ZeroedBlock(std::size_t bytes) : size_(bytes) {
    if (bytes == 0)
        return;
#if defined(__linux__)
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    size_ = (bytes + kHuge - 1) / kHuge * kHuge;
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw ImagingError("Not enough memory for the warp accumulator (" + std::to_string(bytes >> 20) + " MB)");
    madvise(p, size_, MADV_HUGEPAGE);
    data_ = p;
#else
    data_ = std::calloc(bytes, 1);
    if (!data_)
        throw ImagingError("Not enough memory for the warp accumulator (" + std::to_string(bytes >> 20) + " MB)");
#endif
}

ZeroedBlock::~ZeroedBlock() {
    if (!data_)
        return;
#if defined(__linux__)
    munmap(data_, size_);
#else
    std::free(data_);
#endif
}

std::unique_ptr<ZeroedBlock> BlockCache::take(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(cacheMutex());
    std::unique_ptr<ZeroedBlock>& cached = cacheSlot();
    if (cached && cached->size() >= bytes && cached->size() / 4 <= bytes)
        return std::move(cached);
    if (cached && cached->size() < bytes)
        cached.reset(); // too small: give the memory back before asking for more
    return std::make_unique<ZeroedBlock>(bytes);
}

void BlockCache::giveBack(std::unique_ptr<ZeroedBlock> block) {
    std::lock_guard<std::mutex> lock(cacheMutex());
    std::unique_ptr<ZeroedBlock>& cached = cacheSlot();
    if (!cached || cached->size() <= block->size())
        cached = std::move(block);
}

void BlockCache::release() {
    std::lock_guard<std::mutex> lock(cacheMutex());
    cacheSlot().reset();
}

} // namespace warp_detail

void ReleaseWarpMemory() {
    warp_detail::BlockCache::release();
}

} // namespace quadrata
