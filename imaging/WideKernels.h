// Runtime choice of the renderers' 256-bit kernels. The library is built for
// baseline x86-64; the inner loops of the warps also exist compiled for
// AVX2 and are taken where the processor has it. Both kernels compute the
// same integers and the same IEEE doubles in the same order (no fused
// multiply-adds), so the choice never changes a byte; tests turn the wide
// kernels off to check that. Internal to imaging/.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>
// The AVX2 kernels are compiled (with the target attribute, the rest of the
// build stays baseline).
#define QUADRATA_AVX2_KERNELS 1
// A helper of an AVX2 kernel, inlined into it.
#define QUADRATA_AVX2 __attribute__((target("avx2"), always_inline)) inline
#endif

namespace quadrata::warp_detail {

// True when the AVX2 kernels are to be used: the processor has AVX2 and
// they have not been turned off.
bool WideKernels();

// Turns the AVX2 kernels off (false) or back on where the processor has
// them (true); for tests and benchmarks that compare the two. Not meant to
// be called while a render runs.
void AllowWideKernels(bool allow);

} // namespace quadrata::warp_detail
