// Splitting a picture's rows over worker threads. The renderers that use it
// give every row the same bytes whichever worker computes it, so the number
// of workers never changes a result.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace quadrata {

// The number of workers for a request: 0 means one per core.
inline int WorkerCount(int ARequested) {
    if (ARequested > 0)
        return ARequested;
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// Runs AWork(first, last) over consecutive row ranges covering [0, ARows),
// one range per worker, on at most WorkerCount(AThreads) threads (the
// calling thread is one of them). Ranges have at least AMinRows rows, so
// small pictures stay on the calling thread.
template <class Work> void ForRowBands(std::int32_t ARows, int AThreads, Work AWork, std::int32_t AMinRows = 64) {
    if (ARows <= 0)
        return;
    const std::int32_t byRows = std::max<std::int32_t>(1, ARows / std::max<std::int32_t>(1, AMinRows));
    const int workers = int(std::min<std::int64_t>(WorkerCount(AThreads), byRows));
    if (workers <= 1) {
        AWork(std::int32_t(0), ARows);
        return;
    }
    const auto bound = [&](int t) { return std::int32_t(std::int64_t(ARows) * t / workers); };
    // An exception on a worker (out of memory) comes back to the caller once
    // all workers have finished.
    std::vector<std::exception_ptr> failed(static_cast<std::size_t>(workers), nullptr);
    const auto run = [&](int t) {
        try {
            AWork(bound(t), bound(t + 1));
        } catch (...) {
            failed[std::size_t(t)] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> pool;
        for (int t = 1; t < workers; ++t)
            pool.emplace_back(run, t);
        run(0);
    }
    for (const std::exception_ptr& e : failed)
        if (e)
            std::rethrow_exception(e);
}

} // namespace quadrata
