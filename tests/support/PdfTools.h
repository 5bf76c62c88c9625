// The command-line PDF tools the tests check documents with (qpdf,
// pdfimages, pdftotext, pdfinfo), run through the shell.
#pragma once

#include <array>
#include <cstdio>
#include <string>

#include <sys/wait.h>

namespace quadrata::test {

// Status stays -1 when the pipe could not be opened or when the shell did not exit normally, for
// example when it was killed by a signal.
struct TCommandResult {
    int Status = -1;
    std::string Output; // standard output and standard error
};

inline TCommandResult RunCommand(const std::string& command) {
    TCommandResult r;
    // Standard error is sent into the same pipe so Output holds both streams. The command is run
    // by the shell, so paths in it must go through Quoted.
    std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf;
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
        r.Output.append(buf.data(), n);
    const int status = ::pclose(p);
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline bool HavePdfTools() {
    // Status is 0 only when all four lookups succeed, because the && chain stops at the first tool
    // that is not found.
    return RunCommand("command -v qpdf && command -v pdfimages && command -v pdftotext && command -v pdfinfo").Status ==
           0;
}

// Each embedded single quote becomes '\'' (close, an escaped quote, reopen), so a'b becomes
// 'a'\''b' and reaches the program as one argument.
inline std::string Quoted(const std::string& path) {
    std::string q = "'";
    for (const char c : path)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

#define QUADRATA_REQUIRE_PDF_TOOLS()                                                                                   \
    do {                                                                                                               \
        if (!::quadrata::test::HavePdfTools())                                                                         \
            GTEST_SKIP() << "qpdf and poppler-utils are not installed (scripts/setup.sh installs them)";                \
    } while (0)

} // namespace quadrata::test
