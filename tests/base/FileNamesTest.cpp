// File-name helpers: extension, name and folder parts, the JPEG test.
#include "FileNames.h"

#include <gtest/gtest.h>

namespace quadrata::test {
namespace {

// The extension starts at the last dot after the last slash, dot included and case kept:
// "/a.b/photo" has none, while "/tmp/.hidden" gives ".hidden" and "trailing." gives ".".
TEST(FileNames, ExtensionIsTakenAfterTheLastDelimiter) {
    const struct {
        const char* name;
        const char* ext;
    } cases[] = {
        {"photo.JPG", ".JPG"}, {"/a.b/photo", ""},          {"dir/x.tar.png", ".png"},
        {"noext", ""},         {"/tmp/.hidden", ".hidden"}, {"trailing.", "."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
    EXPECT_EQ(ExtractFileName("/a/b/c.jpg"), "c.jpg");
    EXPECT_EQ(ExtractFileDir("/a/b/c.jpg"), "/a/b");
    // A bare name has no folder part, so the result is an empty string.
    EXPECT_EQ(ExtractFileDir("c.jpg"), "");
}

// ".jpeg" and ".jpg" pass in any letter case, but ".jpe" fails, as do a ".jpg" on a folder and one
// followed by another extension.
TEST(FileNames, JpegNamesAreTheTwoExtensionsInAnyCase) {
    const struct {
        const char* name;
        bool jpeg;
    } cases[] = {{"A.JPEG", true}, {"a.jpe", false}, {"/x.jpg/photo", false}, {"b.JpG", true}, {"c.jpg.png", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsJpegFileName(c.name), c.jpeg) << c.name;
}

} // namespace
} // namespace quadrata::test
