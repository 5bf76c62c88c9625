// Rows of a picture handed from one stage of work to the next while the
// picture is still being made: a producer reports ranges of rows as they are
// finished (in any order, from any thread) and a consumer waits until the
// first n rows are all finished.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>

namespace quadrata {

// Called with the range [first, last) of rows that are finished.
using TRowsDone = std::function<void(std::int32_t first, std::int32_t last)>;

// Waits until at least `rows` rows of a picture from the top are final and
// returns how many are; fewer than `rows` means they never will be.
using TRowsReady = std::function<std::int32_t(std::int32_t rows)>;

class TRowProgress {
public:
    explicit TRowProgress(std::int32_t rows) : rows_(std::max<std::int32_t>(0, rows)) {}

    std::int32_t Rows() const { return rows_; }

    // Rows [first, last) are finished. Ranges may come in any order and overlap.
    void Done(std::int32_t first, std::int32_t last) {
        first = std::clamp(first, std::int32_t(0), rows_);
        last = std::clamp(last, first, rows_);
        {
            const std::lock_guard guard(lock_);
            if (first < last) {
                auto [at, added] = pending_.try_emplace(first, last);
                if (!added)
                    at->second = std::max(at->second, last);
            }
            // Ranges that start within the finished prefix extend it.
            for (auto at = pending_.begin(); at != pending_.end() && at->first <= ready_; at = pending_.erase(at))
                ready_ = std::max(ready_, at->second);
        }
        changed_.notify_all();
    }

    // The producer stopped: `failure` (may be null) is what went wrong. Every
    // wait returns at once from now on.
    void Fail(std::exception_ptr failure = nullptr) {
        {
            const std::lock_guard guard(lock_);
            failed_ = true;
            if (!failure_)
                failure_ = failure;
        }
        changed_.notify_all();
    }

    // Waits until at least `rows` rows from the top are finished (or the
    // producer failed). Returns how many are finished from the top, which is
    // less than `rows` only after a failure.
    std::int32_t WaitFor(std::int32_t rows) {
        rows = std::min(rows, rows_);
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return ready_ >= rows || failed_; });
        return ready_;
    }

    bool Failed() {
        const std::lock_guard guard(lock_);
        return failed_;
    }
    std::exception_ptr Failure() {
        const std::lock_guard guard(lock_);
        return failure_;
    }

private:
    const std::int32_t rows_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::int32_t ready_ = 0;
    std::map<std::int32_t, std::int32_t> pending_; // first row -> end, beyond the prefix
    bool failed_ = false;
    std::exception_ptr failure_;
};

} // namespace quadrata
