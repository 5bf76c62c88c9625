// Access to the shared sample pictures. Tests that need them call
// QUADRATA_REQUIRE_FIXTURES() and are skipped when the folder is absent.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quadrata::test {

inline std::filesystem::path FixturesDir() {
    return std::filesystem::path(QUADRATA_FIXTURES_DIR);
}
inline bool HaveFixtures() {
    return std::filesystem::is_regular_file(FixturesDir() / "MANIFEST.tsv");
}
inline std::string Fixture(const std::string& name) {
    return (FixturesDir() / name).string();
}

// The rows of a tab-separated index file (MANIFEST.tsv, bad/INDEX.tsv), header skipped.
inline std::vector<std::vector<std::string>> ReadTsv(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        for (std::string col; std::getline(ss, col, '\t');)
            cols.push_back(col);
        rows.push_back(std::move(cols));
    }
    return rows;
}

} // namespace quadrata::test

#define QUADRATA_REQUIRE_FIXTURES()                                                                                    \
    do {                                                                                                               \
        if (!::quadrata::test::HaveFixtures())                                                                         \
            GTEST_SKIP() << "sample pictures not found in " << ::quadrata::test::FixturesDir()                         \
                         << " (set QUADRATA_FIXTURES_DIR)";                                                            \
    } while (0)
