// Replays the loaders' seed corpus (and inputs saved there from fuzzing runs),
// then the sample files, whole and cut short, through the loader fuzz
// targets, so their properties are checked on every test run.
#include "Fixtures.h"
#include "LoaderFuzzTargets.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using Target = bool (*)(const std::uint8_t*, std::size_t);

Target targetFor(const fs::path& file) {
    std::string ext = file.extension().string();
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".png")
        return quadrata::fuzz::FuzzLoadPng;
    if (ext == ".bmp")
        return quadrata::fuzz::FuzzLoadBmp;
    if (ext == ".jpg" || ext == ".jpeg")
        return quadrata::fuzz::FuzzLoadJpeg;
    if (ext == ".heic" || ext == ".heif")
        return quadrata::fuzz::FuzzLoadHeif;
    if (ext == ".webp")
        return quadrata::fuzz::FuzzLoadWebp;
    if (ext == ".tif" || ext == ".tiff")
        return quadrata::fuzz::FuzzLoadTiff;
    return nullptr;
}

std::vector<std::uint8_t> readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LoaderFuzzCorpus, EverySeedKeepsTheTargetsProperties) {
    const struct {
        const char* folder;
        Target target;
    } corpora[] = {
        {"jpeg", quadrata::fuzz::FuzzLoadJpeg}, {"png", quadrata::fuzz::FuzzLoadPng},
        {"bmp", quadrata::fuzz::FuzzLoadBmp},   {"heif", quadrata::fuzz::FuzzLoadHeif},
        {"webp", quadrata::fuzz::FuzzLoadWebp}, {"tiff", quadrata::fuzz::FuzzLoadTiff},
    };
    for (const auto& c : corpora) {
        const fs::path dir = fs::path(QUADRATA_LOADER_CORPUS_DIR) / c.folder;
        ASSERT_TRUE(fs::is_directory(dir)) << dir;
        int files = 0;
        for (const auto& entry : fs::directory_iterator(dir)) {
            SCOPED_TRACE(entry.path().string());
            const std::vector<std::uint8_t> data = readAll(entry.path());
            EXPECT_TRUE(c.target(data.data(), data.size()));
            ++files;
        }
        EXPECT_GT(files, 0) << dir;
    }
}

// Sample files of every source up to 1 MB (larger ones add decoding time,
// not variety), whole and cut at three places: the loaders'
// handling of a file that ends early is where real files differ most.
TEST(LoaderFuzzCorpus, SampleFilesWholeAndCutShortKeepTheProperties) {
    std::vector<fs::path> roots;
    for (const char* dir : {QUADRATA_FIXTURES_DIR, QUADRATA_FIXTURES_DIR "/bad", QUADRATA_FIXTURES_DIR "/../corpus"})
        if (fs::is_directory(dir))
            roots.emplace_back(dir);
    if (roots.empty())
        GTEST_SKIP() << "sample folders not found next to " << QUADRATA_FIXTURES_DIR;
    int files = 0;
    for (const fs::path& root : roots) {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const Target target = targetFor(entry.path());
            if (!entry.is_regular_file() || !target || entry.file_size() > 1u << 20)
                continue;
            SCOPED_TRACE(entry.path().string());
            const std::vector<std::uint8_t> data = readAll(entry.path());
            for (const std::size_t cut : {data.size(), data.size() * 3 / 4, data.size() / 2, std::size_t(100)}) {
                const std::size_t n = std::min(cut, data.size());
                EXPECT_TRUE(target(data.data(), n)) << "first " << n << " bytes";
            }
            ++files;
        }
    }
    EXPECT_GT(files, 0);
}

} // namespace
