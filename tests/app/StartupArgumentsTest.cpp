#include "StartupArguments.h"

#include <gtest/gtest.h>

using namespace quadrata;

TEST(StartupArguments, OnlyOneExistingFileIsOpened) {
    const auto isFile = [](const QString& name) { return name == "photo.jpg" || name == "scan.png"; };
    const struct {
        QStringList args;
        QString opened;
        qsizetype ignored;
    } cases[] = {
        {{}, {}, 0},
        {{"photo.jpg"}, "photo.jpg", 0},
        {{"scan.png"}, "scan.png", 0},
        {{"missing.jpg"}, {}, 1},
        {{"--help"}, {}, 1},
        {{"photo.jpg", "scan.png"}, {}, 2},
    };
    for (const auto& c : cases) {
        const TStartupArguments r = ParseStartupArguments(c.args, isFile);
        EXPECT_EQ(r.FileToOpen, c.opened) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.Ignored.size(), c.ignored) << c.args.join(' ').toStdString();
    }
    EXPECT_TRUE(IgnoredArgumentMessage("--help").contains("--help"));
}
