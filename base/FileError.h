// The error of a file that cannot be opened, read or written; the message
// names the file and the reason.
#pragma once

#include <stdexcept>

namespace quadrata {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace quadrata
