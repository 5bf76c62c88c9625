/*
 * Decides at run time whether the AVX2 kernels run: the processor test is made once, and an atomic
 * switch can turn them off.
 */
#include "WideKernels.h"

#include <atomic>

namespace quadrata::warp_detail {
namespace {

bool processorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

std::atomic<bool>& allowed() {
    // Starts as true, so wide kernels are used wherever the processor has them.
    static std::atomic<bool> a{true};
    return a;
}

} // namespace

bool WideKernels() {
    return processorHasAvx2() && allowed().load(std::memory_order_relaxed);
}

void AllowWideKernels(bool allow) {
    allowed().store(allow, std::memory_order_relaxed);
}

} // namespace quadrata::warp_detail
