/*
 * Checks how startup arguments are sorted: one existing photo opens on its own, several existing
 * photos open as a stack in the order given, a manifest name opens as a manifest, and each missing
 * file or option is counted as ignored rather than stopping the rest.
 */
#include "StartupArguments.h"

#include <gtest/gtest.h>

using namespace quadrata;

TEST(StartupArguments, ExistingFilesAreOpenedAsAPhotoAStackOrAManifest) {
    // Only these three names count as existing, so no files are needed on disk.
    const auto isFile = [](const QString& name) {
        return name == "photo.jpg" || name == "scan.png" || name == "pages.JSONL";
    };
    // With two photos and a missing file, both photos form the stack, nothing opens singly and one
    // argument is ignored.
    const struct {
        QStringList args;
        QString opened;
        QStringList stack;
        QString manifest;
        qsizetype ignored;
    } cases[] = {
        {{}, {}, {}, {}, 0},
        {{"photo.jpg"}, "photo.jpg", {}, {}, 0},
        {{"scan.png"}, "scan.png", {}, {}, 0},
        {{"missing.jpg"}, {}, {}, {}, 1},
        {{"--help"}, {}, {}, {}, 1},
        {{"photo.jpg", "--help"}, "photo.jpg", {}, {}, 1},
        {{"scan.png", "missing.jpg", "photo.jpg"}, {}, {"scan.png", "photo.jpg"}, {}, 1},
        {{"pages.JSONL"}, {}, {}, "pages.JSONL", 0},
    };
    for (const auto& c : cases) {
        const TStartupArguments r = ParseStartupArguments(c.args, isFile);
        EXPECT_EQ(r.FileToOpen, c.opened) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.StackToOpen, c.stack) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.ManifestToOpen, c.manifest) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.Ignored.size(), c.ignored) << c.args.join(' ').toStdString();
    }
    // The ignored argument appears in the message about it.
    EXPECT_TRUE(IgnoredArgumentMessage("--help").contains("--help"));
}
