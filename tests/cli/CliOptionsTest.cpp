/*
 * Checks how ParseCliOptions turns an argument list into TCliOptions: the defaults, the values it
 * accepts, and the lists it refuses with UsageError. Parse puts an input, -o and an output in
 * front of each case's arguments, so a case names only options, and the calls at the end show
 * lists without that prefix. Some later options replace earlier ones: a second --aspect, or a
 * --subject after another, wins.
 */
#include "CliOptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace quadrata;
using namespace quadrata::cli;

namespace {
// Inserted at the front, so each case becomes a complete command line.
TCliOptions Parse(std::vector<std::string> args) {
    args.insert(args.begin(), {"in.jpg", "-o", "out.jpg"});
    return ParseCliOptions(args);
}
} // namespace

// With no options given, every value is its default.
TEST(CliOptions, DefaultsAreTheWindowStartValues) {
    const TCliOptions o = Parse({});
    EXPECT_TRUE(o.ApplyOrientation);
    EXPECT_EQ(o.LongSide, 1600);
    EXPECT_EQ(o.AspectX, 0);
    EXPECT_EQ(o.Background, clWhite);
    EXPECT_EQ(o.Enhance, 0);
    EXPECT_EQ(o.Quality, 94);
    // Contrast starts at its maximum position, and with these defaults no filter in the chain is
    // active.
    EXPECT_EQ(o.Filters.ContrastPos, o.Filters.ContrastMax);
    EXPECT_EQ(o.Filters.FringeWidthPos, 20);
    EXPECT_EQ(o.Filters.FringeWeightPos, 0);
    EXPECT_FALSE(FilterChainActive(o.Filters));
    EXPECT_EQ(o.Texts.Software, kDefaultSoftwareText);
}

TEST(CliOptions, GoodValues) {
    // --long-side takes 2 through 10000; corner coordinates may be negative, decimal or in
    // exponent form (4e1 is 40); a colour's first hex byte is stored lowest, so FF8000 gives
    // 0x0080FF; --contrast 10 is stored at position 30; --real-size is kept in millimetres (8.5 in
    // is 8.5 x 25.4 = 215.9 mm, 29.7 cm is 297 mm), a size with no unit is taken as mm, and
    // GivenIn records the unit that was typed.
    const struct {
        std::vector<std::string> args;
        std::function<bool(const TCliOptions&)> check;
    } cases[] = {
        {{"--orientation", "keep"}, [](auto& o) { return !o.ApplyOrientation; }},
        {{"--turn", "180"}, [](auto& o) { return o.TurnBy == TTurn::Half; }},
        {{"--mirror=vertical"}, [](auto& o) { return o.MirrorBy == TMirror::Vertical; }},
        {{"--long-side", "2"}, [](auto& o) { return o.LongSide == 2; }},
        {{"--long-side", "10000"}, [](auto& o) { return o.LongSide == 10000; }},
        {{"--aspect", "16:9"}, [](auto& o) { return o.AspectX == 16 && o.AspectY == 9; }},
        {{"--aspect", "original"}, [](auto& o) { return o.AspectX == 0 && o.AspectY == 0; }},
        {{"--size", "800x600"}, [](auto& o) { return o.Size && o.Size->Width == 800 && o.Size->Height == 600; }},
        {{"--corners", "-1.5,2 3,4e1 5,6 7,8"},
         [](auto& o) { return o.Corners && (*o.Corners)[0].X == -1.5L && (*o.Corners)[1].Y == 40; }},
        {{"--background", "FF8000"}, [](auto& o) { return o.Background == 0x0080FFu; }},
        {{"--effect", "110009"}, [](auto& o) { return o.Filters.EffectCode == 110009; }},
        {{"--effect", "5"}, [](auto& o) { return o.Filters.EffectCode == 5; }},
        {{"--contrast", "10"}, [](auto& o) { return o.Filters.ContrastPos == 30; }},
        {{"--division", "-20"}, [](auto& o) { return o.Filters.CenterPos == -20; }},
        {{"--fringe", "mono"}, [](auto& o) { return o.Filters.FringeMode == TFringeMode::Monochrome; }},
        {{"--fringe-color", "0000ff"}, [](auto& o) { return o.Filters.FringeColor == 0xFF0000u; }},
        {{"--quality", "60"}, [](auto& o) { return o.Quality == 60; }},
        {{"--artist", "A B"}, [](auto& o) { return o.Texts.Artist == "A B"; }},
        {{"--jobs", "3", "--force", "--dry-run"}, [](auto& o) { return o.Jobs == 3 && o.Force && o.DryRun; }},
        {{"second.png"}, [](auto& o) { return o.Inputs.size() == 2; }},
        {{"--model", "perspective"}, [](auto& o) { return o.Model == TWarpModel::Perspective; }},
        {{}, [](auto& o) { return o.Model == TWarpModel::Bilinear && !o.FullSize && o.ReportPath.empty(); }},
        {{"--aspect", "estimated", "--subject", "0,0 9,0 0,9 9,9"}, [](auto& o) { return o.AspectEstimated; }},
        {{"--aspect", "estimated", "--aspect", "3:4", "--subject", "0,0 9,0 0,9 9,9"},
         [](auto& o) { return !o.AspectEstimated && o.AspectX == 3; }},
        {{"--real-size", "210x297mm", "--subject", "0,0 9,0 0,9 9,9"},
         [](auto& o) { return o.RealSize && o.RealSize->WidthMm == 210 && o.RealSize->HeightMm == 297; }},
        {{"--real-size", "8.5x11in", "--subject", "0,0 9,0 0,9 9,9"},
         [](auto& o) {
             // Compared within 1e-9 because 8.5 x 25.4 has no exact binary value.
             return o.RealSize && std::abs(o.RealSize->WidthMm - 215.9) < 1e-9 &&
                    o.RealSize->GivenIn == TRealSize::Unit::Inch;
         }},
        {{"--real-size", "21x29.7cm", "--subject", "0,0 9,0 0,9 9,9"},
         [](auto& o) { return o.RealSize && std::abs(o.RealSize->HeightMm - 297) < 1e-9; }},
        {{"--real-size", "40x30", "--subject", "0,0 9,0 0,9 9,9"},
         [](auto& o) { return o.RealSize && o.RealSize->WidthMm == 40; }},
        {{"--full-size"}, [](auto& o) { return o.FullSize; }},
        {{"--subject", "auto"}, [](auto& o) { return o.SubjectAuto && !o.Subject && o.IfNoSubject == TIfNone::Fail; }},
        {{"--subject", "0,0 9,0 0,9 9,9", "--subject", "auto", "--if-none", "skip"},
         [](auto& o) { return o.SubjectAuto && !o.Subject && o.IfNoSubject == TIfNone::Skip; }},
        {{"--subject", "auto", "--subject", "0,0 9,0 0,9 9,9"}, [](auto& o) { return !o.SubjectAuto && o.Subject; }},
        {{"--subject=auto", "--if-none=full", "--aspect", "estimated"},
         [](auto& o) { return o.AspectEstimated && o.IfNoSubject == TIfNone::Full; }},
        {{"--report", "-"}, [](auto& o) { return o.ReportPath == "-"; }},
        {{"--resume", "--shard", "2/5"},
         [](auto& o) { return o.Resume && o.ShardIndex == 2 && o.ShardCount == 5 && !o.Force; }},
        {{}, [](auto& o) { return !o.Resume && o.ShardIndex == 1 && o.ShardCount == 1 && o.ManifestPath.empty(); }},
    };
    // The joined arguments name the failing case in the message.
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        TCliOptions o;
        ASSERT_NO_THROW(o = Parse(c.args)) << joined;
        EXPECT_TRUE(c.check(o)) << joined;
    }
}

// The refusals include values one past each range (long side 1 and 10001, quality 59 and 101,
// contrast 41, division 21), a flag given a value with '=', a value option with nothing after it,
// options that cannot go together (corners with a subject, --resume with --force, --size with
// --full-size, --real-size with --aspect), and options that need another (an estimated aspect or a
// real size without a subject, --if-none without --subject auto).
TEST(CliOptions, BadValuesAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"--frobnicate"},
        {"--orientation", "auto"},
        {"--turn", "90"},
        {"--mirror", "diagonal"},
        {"--long-side", "1"},
        {"--long-side", "10001"},
        {"--long-side", "12px"},
        {"--aspect", "16x9"},
        {"--aspect", "0:9"},
        {"--size", "0x10"},
        {"--size", "100x10001"},
        {"--corners", "1,2 3,4 5,6"},
        {"--corners", "1,2 3,4 5,6 7"},
        {"--corners", "a,2 3,4 5,6 7,8"},
        {"--corners", "nan,2 3,4 5,6 7,8"},
        {"--background", "FFF"},
        {"--background", "GG0000"},
        {"--enhance", "6"},
        {"--effect", "6"},
        {"--effect", "120000"},
        {"--effect", "10010"},
        {"--contrast", "41"},
        {"--division", "21"},
        {"--fringe", "sepia"},
        {"--fringe-width", "-1"},
        {"--fringe-weight", "41"},
        {"--quality", "59"},
        {"--quality", "101"},
        {"--jobs", "0"},
        {"--format", "gif"},
        {"--long-side"},
        {"--force=yes"},
        {"--corners", "0,0 1,0 0,1 1,1", "--subject", "0,0 1,0 0,1 1,1"},
        {"--model", "affine"},
        {"--aspect", "estimated"},
        {"--real-size", "210x297mm"},
        {"--real-size", "210mm", "--subject", "0,0 1,0 0,1 1,1"},
        {"--real-size", "0x297", "--subject", "0,0 1,0 0,1 1,1"},
        {"--real-size", "210x297ft", "--subject", "0,0 1,0 0,1 1,1"},
        {"--real-size", "210x297", "--aspect", "3:4", "--subject", "0,0 1,0 0,1 1,1"},
        {"--size", "10x10", "--full-size"},
        {"--report", ""},
        {"--full-size=yes"},
        {"--resume=yes"},
        {"--resume", "--force"},
        {"--manifest", "batch.jsonl"}, // beside inputs
        {"--manifest", ""},
        {"--shard", "2/1"},
        {"--if-none", "skip"},
        {"--subject", "auto", "--if-none", "maybe"},
        {"--corners", "0,0 1,0 0,1 1,1", "--subject", "auto"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        EXPECT_THROW(Parse(args), UsageError) << joined;
    }
    // A list missing either the output or the input is refused, while --help alone is accepted.
    EXPECT_THROW(ParseCliOptions({"in.jpg"}), UsageError);
    EXPECT_THROW(ParseCliOptions({"-o", "out.jpg"}), UsageError);
    EXPECT_NO_THROW(ParseCliOptions({"--help"}));
    // A manifest brings the inputs, and the output folder only when a line lacks "output".
    EXPECT_NO_THROW(ParseCliOptions({"--manifest", "batch.jsonl"}));
    // With a manifest, options that need a subject are checked per line, as a line may give it.
    EXPECT_NO_THROW(ParseCliOptions({"--manifest", "batch.jsonl", "--aspect", "estimated"}));
}
