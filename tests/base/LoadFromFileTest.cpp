// Reading a whole file: only a regular file of bounded size is read, and the
// refusal comes before any byte is, so an endless device or a pipe without a
// writer cannot hang the program or fill its memory.
#include "FileError.h"
#include "MemoryStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quadrata::test {
namespace {

namespace fs = std::filesystem;

class LoadFromFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quadrata-load-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(LoadFromFile, ReadsARegularFileWhole) {
    const fs::path file = dir_ / "bytes.bin";
    std::ofstream(file, std::ios::binary) << std::string("\x01\x02\x00\xff", 4);
    TMemoryStream stream;
    stream.LoadFromFile(file.string());
    EXPECT_EQ(stream.Data(), (std::vector<std::uint8_t>{1, 2, 0, 255}));
    EXPECT_EQ(stream.Position(), 0u);
}

TEST_F(LoadFromFile, RefusesWhatIsNotARegularFileOfBoundedSize) {
    const fs::path fifo = dir_ / "pipe.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path huge = dir_ / "huge.jpg";
    { std::ofstream(huge, std::ios::binary).put('x'); }
    fs::resize_file(huge, kMaxInputFileBytes + 1); // sparse: costs no disk
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {"/dev/zero", "not a regular file"},
        {fifo.string(), "not a regular file"},
        {dir_.string(), "not a regular file"},
        {huge.string(), "larger than 1024 MB"},
        {(dir_ / "missing.jpg").string(), "No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TMemoryStream stream(std::vector<std::uint8_t>{7, 7});
        try {
            stream.LoadFromFile(c.path);
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
        }
        EXPECT_EQ(stream.Data(), (std::vector<std::uint8_t>{7, 7})) << "the old bytes stay";
    }
}

} // namespace
} // namespace quadrata::test
