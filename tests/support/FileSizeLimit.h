// A file size limit for the duration of a scope: writes fail after the given
// number of bytes, as on a full disk. The process survives because SIGXFSZ is
// ignored meanwhile.
#pragma once

#include <csignal>

#include <sys/resource.h>

namespace quadrata::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t ABytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = ABytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Ok() const { return ok_; }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
    bool ok_ = false;
};

} // namespace quadrata::test
