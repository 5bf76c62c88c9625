// Access to the shared sample pictures. Tests that need them call
// QUADRATA_REQUIRE_FIXTURES() and are skipped when the folder is absent.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace quadrata::test {

inline std::filesystem::path FixturesDir() { return std::filesystem::path(QUADRATA_FIXTURES_DIR); }
inline bool HaveFixtures() { return std::filesystem::is_regular_file(FixturesDir() / "MANIFEST.tsv"); }
inline std::string Fixture(const std::string& name) { return (FixturesDir() / name).string(); }

} // namespace quadrata::test

#define QUADRATA_REQUIRE_FIXTURES()                                                                                    \
    do {                                                                                                               \
        if (!::quadrata::test::HaveFixtures())                                                                         \
            GTEST_SKIP() << "sample pictures not found in " << ::quadrata::test::FixturesDir()                         \
                         << " (set QUADRATA_FIXTURES_DIR)";                                                            \
    } while (0)
