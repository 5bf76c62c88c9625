// Saving a block of bytes to a file: a write that fails after some bytes
// leaves the old file whole, no temporary is left behind, permissions are kept.
#include "FileError.h"
#include "FileSizeLimit.h"
#include "MemoryStream.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace quadrata::test {
namespace {

namespace fs = std::filesystem;

// Each instance makes its own folder under the system temp directory, named from the process id
// and a counter shared by the process, and removes it with everything inside when destroyed, so
// tests neither share files nor leave them behind.
class TempFolder {
public:
    TempFolder() {
        path_ = fs::temp_directory_path() /
                ("quadrata-writer-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    fs::path operator/(const std::string& AName) const { return path_ / AName; }
    // Lists the names directly inside the folder; tests compare the list with the expected names
    // to show that no temporary file remains beside the target.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path_))
            names.push_back(e.path().filename().string());
        return names;
    }

private:
    fs::path path_;
    static inline int counter_ = 0;
};

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string.
std::string contents(const fs::path& AFile) {
    std::ifstream in(AFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writePlain(const fs::path& AFile, const std::string& AText) {
    std::ofstream(AFile, std::ios::binary) << AText;
}

// Builds a stream holding ACount copies of AFill.
TMemoryStream bytesOf(std::size_t ACount, char AFill) {
    const std::string s(ACount, AFill);
    return TMemoryStream(s.data(), s.size());
}

TEST(MemoryStreamSaveToFile, ReplacesTheTargetAndKeepsItsPermissions) {
    TempFolder dir;
    const fs::path target = dir / "out.jpg";
    writePlain(target, "old contents");
    ::chmod(target.c_str(), 0640);
    bytesOf(70000, 'n').SaveToFile(target.string());
    EXPECT_EQ(contents(target), std::string(70000, 'n'));
    struct stat st {};
    // Only the permission bits are compared; the mask 0777 drops the file type bits from st_mode.
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"out.jpg"});
    // A new file and an empty stream work too.
    TMemoryStream().SaveToFile((dir / "empty.jpg").string());
    EXPECT_TRUE(fs::exists(dir / "empty.jpg"));
    EXPECT_EQ(fs::file_size(dir / "empty.jpg"), 0u);
}

// Both sizes are larger than the 512 limit set below, so each write must fail after some bytes
// have gone out.
TEST(MemoryStreamSaveToFile, AWriteThatStopsMidwayLeavesTheOldFileWhole) {
    // Short (one write call) and long streams fail at different points of the write.
    for (const std::size_t size : {std::size_t(600), std::size_t(200000)}) {
        SCOPED_TRACE(size);
        TempFolder dir;
        const fs::path target = dir / "picture.jpg";
        writePlain(target, std::string(3000, 'o'));
        std::string error;
        {
            // The limit lasts only while this object lives; every check comes after the closing
            // brace, when it is gone.
            FileSizeLimit limit(512);
            ASSERT_TRUE(limit.Ok());
            try {
                bytesOf(size, 'n').SaveToFile(target.string());
            } catch (const FileError& e) {
                error = e.what();
            }
        }
        // The error message must name the target, and the old 3000 bytes must still be there.
        EXPECT_NE(error.find(target.string()), std::string::npos) << error;
        EXPECT_EQ(contents(target), std::string(3000, 'o'));
        EXPECT_EQ(dir.Files(), std::vector<std::string>{"picture.jpg"});
    }
}

TEST(MemoryStreamSaveToFile, ImpossibleTargetsAreReportedWithTheirName) {
    TempFolder dir;
    // A directory with a file's name is a target that a file cannot replace, next to a target
    // whose parent folder does not exist.
    fs::create_directories(dir / "folder.jpg");
    for (const fs::path& target : {dir / "missing" / "a.jpg", dir / "folder.jpg"}) {
        try {
            bytesOf(10, 'n').SaveToFile(target.string());
            // Reached only when SaveToFile returned instead of throwing.
            ADD_FAILURE() << "no error for " << target;
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
        }
    }
    // The refused directory target must still be a directory afterwards.
    EXPECT_TRUE(fs::is_directory(dir / "folder.jpg"));
    EXPECT_EQ(dir.Files().size(), 1u); // no temporary left
}

} // namespace
} // namespace quadrata::test
