// Runs quadrata-cli's whole run in the test process, as main() does.
#pragma once

#include "CliOptions.h"
#include "CliRunner.h"

#include <sstream>
#include <string>
#include <vector>

namespace quadrata::test {

// The run's exit status for these arguments (2 for a bad command line);
// its standard error (or the bad command line's message) in `err`.
inline int RunCliArgs(const std::vector<std::string>& args, std::string* err = nullptr) {
    std::ostringstream out, errs;
    int status = 0;
    try {
        status = cli::RunCli(cli::ParseCliOptions(args), out, errs, false);
    } catch (const cli::UsageError& e) {
        errs << e.what();
        status = 2;
    }
    if (err)
        *err = errs.str();
    return status;
}

} // namespace quadrata::test
