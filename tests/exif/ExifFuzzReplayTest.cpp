// Replays the fuzz seed corpus (and any inputs saved there from fuzzing runs)
// through the fuzz targets, so that their properties are checked on every
// test run.
#include "ExifFuzzTargets.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using Target = bool (*)(const std::uint8_t*, std::size_t);

struct CorpusCase {
    const char* folder;
    Target target;
};

const CorpusCase kCorpora[] = {
    {"read_jpeg_segments", quadrata::fuzz::FuzzReadJpegSegments},
    {"load_from_stream", quadrata::fuzz::FuzzLoadFromStream},
    {"exif_info", quadrata::fuzz::FuzzExifInfo},
    {"replace_jpeg_segment", quadrata::fuzz::FuzzReplaceJpegSegment},
    {"save_exif", quadrata::fuzz::FuzzSaveExif},
};

TEST(ExifFuzzCorpus, EverySeedKeepsTheTargetsProperties) {
    for (const CorpusCase& c : kCorpora) {
        const fs::path dir = fs::path(QUADRATA_EXIF_CORPUS_DIR) / c.folder;
        ASSERT_TRUE(fs::is_directory(dir)) << dir;
        int files = 0;
        for (const auto& entry : fs::directory_iterator(dir)) {
            SCOPED_TRACE(entry.path().string());
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                                 std::istreambuf_iterator<char>());
            EXPECT_TRUE(c.target(data.data(), data.size()));
            // Every prefix too: truncated input is the commonest corruption.
            for (std::size_t n = 0; n < data.size(); n += 1 + data.size() / 64)
                EXPECT_TRUE(c.target(data.data(), n));
            ++files;
        }
        EXPECT_GT(files, 0) << c.folder;
    }
}

TEST(ExifFuzzCorpus, EmptyAndTinyInputsKeepTheProperties) {
    const std::uint8_t bytes[] = {0xFF, 0xD8, 0xFF};
    for (const CorpusCase& c : kCorpora)
        for (std::size_t n = 0; n <= sizeof bytes; ++n)
            EXPECT_TRUE(c.target(n ? bytes : nullptr, n)) << c.folder << " " << n;
}

} // namespace
