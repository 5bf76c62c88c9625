// Exact truncating division by a small divisor through one multiplication:
// with M = floor(2^32 / b) + 1, (a * M) >> 32 equals a div b whenever
// 0 < b < kReciprocalDivisors and a * b < 2^32 (the error of a * M / 2^32
// against a / b then stays below 1 / b). The warp divides colour sums
// (at most 255 * b) and the colour effects their deepening sums this way.
#pragma once

#include <cstdint>

namespace quadrata {

inline constexpr std::uint32_t kReciprocalDivisors = 4096;

// The multipliers M for every divisor below kReciprocalDivisors (entry 0 unused).
inline const std::uint64_t* ReciprocalTable() {
    static const std::uint64_t* table = [] {
        static std::uint64_t t[kReciprocalDivisors];
        for (std::uint64_t b = 1; b < kReciprocalDivisors; ++b)
            t[b] = (std::uint64_t(1) << 32) / b + 1;
        return t;
    }();
    return table;
}

// a div b for 0 < b < kReciprocalDivisors and a * b < 2^32.
inline std::uint32_t DivideByReciprocal(std::uint64_t a, std::uint32_t b) {
    return std::uint32_t((a * ReciprocalTable()[b]) >> 32);
}

} // namespace quadrata
