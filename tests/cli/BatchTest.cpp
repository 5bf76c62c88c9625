// Batches: manifests, shards, --resume, progress and the summary.
#include "BitmapTestUtil.h"
#include "CliRunner.h"
#include "Manifest.h"
#include "Progress.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace quadrata;
using namespace quadrata::cli;
using namespace quadrata::test;
namespace fs = std::filesystem;

namespace {

// Parses a manifest read from standard input, with the extra arguments appended; "--manifest -"
// makes the list valid without any input file.
TCliOptions BaseOptions(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--manifest", "-"};
    args.insert(args.end(), extra.begin(), extra.end());
    return ParseCliOptions(args);
}

// Passes text to ReadManifest, keeping each line the callback receives; when whole is given it
// gets the bool that ReadManifest returns.
std::vector<TManifestLine> ReadAll(const std::string& text, bool* whole = nullptr) {
    std::istringstream in(text);
    std::vector<TManifestLine> lines;
    const bool ok = ReadManifest(in, [&](TManifestLine&& l) { lines.push_back(std::move(l)); });
    if (whole)
        *whole = ok;
    return lines;
}

} // namespace

TEST(Manifest, GoodLinesGiveTheirPhotoAndOverrides) {
    // The base carries corners and a size, so each case can show whether a line's keys keep or
    // replace them.
    const TCliOptions base = BaseOptions({"--long-side", "800", "--corners", "0,0 9,0 0,9 9,9", "--size", "90x60"});
    const struct {
        const char* line;
        const char* output;
        // A predicate over the options made for the line; the case passes when it returns true.
        std::function<bool(const TCliOptions&)> check;
    } cases[] = {
        {R"({"input": "p1.jpg"})", "", [](auto& o) { return o.LongSide == 800 && o.Corners && o.Size; }},
        {R"({"input": "p1.jpg", "output": "flat/p1.png"})", "flat/p1.png", [](auto& o) { return o.LongSide == 800; }},
        // A line's subject replaces the command line's corners; its ratio replaces --size.
        {R"({"input": "p1.jpg", "subject": "12,30 980,22 8,1400 990,1390", "aspect": "estimated"})", "",
         [](auto& o) { return o.Subject && !o.Corners && o.AspectEstimated && !o.Size && (*o.Subject)[3].Y == 1390; }},
        {R"({"input": "p1.jpg", "long-side": 1200, "quality": "80"})", "",
         [](auto& o) { return o.LongSide == 1200 && o.Quality == 80; }},
        {R"({"input": "p1.jpg", "plain-copy": true, "turn": "180"})", "",
         [](auto& o) { return o.PlainCopy && o.TurnBy == TTurn::Half; }},
        {R"({"input": "p1.jpg", "plain-copy": false})", "", [](auto& o) { return !o.PlainCopy; }},
        {R"({"input": "p1.jpg", "artist": "Ann \"A\" Example", "background": "FF0000"})", "",
         [](auto& o) { return o.Texts.Artist == "Ann \"A\" Example" && o.Background == 0x0000FFu; }},
        {R"({"input": "p1.jpg", "size": "300x200"})", "",
         [](auto& o) { return o.Size && o.Size->Width == 300 && o.Size->Height == 200; }},
        {"  {\"input\": \"p1.jpg\"}\r", "", [](auto& o) { return o.LongSide == 800; }},
    };
    // In these cases "FF0000" is expected as 0x0000FF, so the first byte of the text lands lowest
    // in Background; a line with surrounding spaces and a trailing carriage return still parses.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The line number 7 is passed in and must come back unchanged in Line.
        const TManifestLine line = ParseManifestLine(c.line, 7);
        ASSERT_EQ(line.Error, "");
        EXPECT_EQ(line.Line, 7u);
        EXPECT_EQ(line.Input, "p1.jpg");
        EXPECT_EQ(line.Output, c.output);
        TCliOptions o;
        // The photo's options start from the base and take the line's keys on top; ASSERT_NO_THROW
        // ends the case if a value is refused.
        ASSERT_NO_THROW(o = ManifestPhotoOptions(base, line.HasOverrides ? line.Text : c.line));
        EXPECT_TRUE(c.check(o));
    }
}

TEST(Manifest, BadLinesAreNamedWithTheReason) {
    const TCliOptions base = BaseOptions();
    // Faults found when the line is read, and faults of a value, found when
    // the photo's options are made.
    const struct {
        const char* line;
        const char* error;
        // When inValue is set, ParseManifestLine must leave Error empty and ManifestPhotoOptions
        // must throw UsageError; otherwise the fault shows up in Error at once. Value faults reuse
        // the command line's wording, such as "--long-side: 1 is outside", and the batch-wide keys
        // jobs and resume are refused on a line.
        bool inValue;
    } cases[] = {
        {"not json", "not valid JSON", false},
        {R"({"input": "a.jpg")", "not valid JSON", false},
        {R"(["a.jpg"])", "not a JSON object", false},
        {R"("a.jpg")", "not a JSON object", false},
        {R"({"output": "b.jpg"})", "\"input\" is missing", false},
        {R"({"input": ""})", "\"input\" must be a file name", false},
        {R"({"input": 12})", "\"input\" must be a file name", false},
        {R"({"input": "a.jpg", "output": null})", "\"output\" must be a file name", false},
        {R"({"input": "a.jpg", "colour": "red"})", "unknown key \"colour\"", false},
        {R"({"input": "a.jpg", "--quality": 90})", "unknown key \"--quality\"", false},
        {R"({"input": "a.jpg", "jobs": 4})", "applies to the whole batch", false},
        {R"({"input": "a.jpg", "resume": true})", "applies to the whole batch", false},
        {R"({"input": "a.jpg", "long-side": 1})", "--long-side: 1 is outside", true},
        {R"({"input": "a.jpg", "long-side": 12.5})", "--long-side: '12.5' is not a whole number", true},
        {R"({"input": "a.jpg", "quality": true})", "\"quality\" must be a string or a number", true},
        {R"({"input": "a.jpg", "subject": [1, 2]})", "\"subject\" must be a string or a number", true},
        {R"({"input": "a.jpg", "subject": "1,2 3,4"})", "--subject: expected four points", true},
        {R"({"input": "a.jpg", "full-size": "yes"})", "\"full-size\" must be true or false", true},
        {R"({"input": "a.jpg", "aspect": "estimated"})", "--aspect estimated needs --subject", true},
        {R"({"input": "a.jpg", "subject": "0,0 9,0 0,9 9,9", "corners": "0,0 9,0 0,9 9,9"})", "cannot be combined",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const TManifestLine line = ParseManifestLine(c.line, 3);
        std::string error = line.Error;
        if (c.inValue) {
            EXPECT_EQ(error, "");
            try {
                ManifestPhotoOptions(base, c.line);
                ADD_FAILURE() << "accepted";
            } catch (const UsageError& e) {
                error = e.what();
            }
        }
        // Only part of the message is matched, so the text around the reason may change.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(Manifest, ReadingNumbersLinesAndBoundsThem) {
    // The input name alone is kMaxManifestLineBytes long, so with the JSON around it the line
    // exceeds the bound.
    const std::string longLine = "{\"input\": \"" + std::string(kMaxManifestLineBytes, 'a') + "\"}";
    bool whole = false;
    const auto lines = ReadAll("{\"input\": \"1.jpg\"}\n\n   \n" + longLine + "\nnope\n{\"input\": \"6.jpg\"}", &whole);
    EXPECT_TRUE(whole);
    ASSERT_EQ(lines.size(), 4u); // blank lines count as positions but give no photo
    EXPECT_EQ(lines[0].Line, 1u);
    EXPECT_EQ(lines[0].Input, "1.jpg");
    EXPECT_EQ(lines[1].Line, 4u);
    EXPECT_NE(lines[1].Error.find("longer than"), std::string::npos) << lines[1].Error;
    EXPECT_EQ(lines[2].Line, 5u);
    EXPECT_EQ(lines[2].Error, "not valid JSON");
    EXPECT_EQ(lines[3].Line, 6u);
    EXPECT_EQ(lines[3].Input, "6.jpg");
    EXPECT_EQ(lines[3].Error, "");

    // A stream without line ends is cut at the line bound, not held whole.
    const auto endless = ReadAll(std::string(3 * kMaxManifestLineBytes, ' '));
    ASSERT_EQ(endless.size(), 1u);
    EXPECT_NE(endless[0].Error.find("longer than"), std::string::npos);

    // Deep nesting within the line bound is refused without harm.
    const auto deep = ReadAll(std::string(kMaxManifestLineBytes / 2, '['));
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_EQ(deep[0].Error, "not valid JSON");
}

TEST(Shard, PositionsAreSharedOutExactlyOnce) {
    // (p-1) mod N == K-1, positions 1-based.
    const struct {
        int k, n;
        std::vector<std::size_t> positions; // of 1..10
    } cases[] = {
        {1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {1, 3, {1, 4, 7, 10}},
        {2, 3, {2, 5, 8}},
        {3, 3, {3, 6, 9}},
        {4, 4, {4, 8}},
        {12, 12, {}},
    };
    // Every position from 1 to 10 is tried for each case; for example, 7 with N = 3 gives (7 - 1)
    // mod 3 = 0, so only K = 1 takes it, and 12/12 would take only 12, beyond 10, so its list is
    // empty.
    for (const auto& c : cases) {
        std::vector<std::size_t> got;
        for (std::size_t p = 1; p <= 10; ++p)
            if (InShard(p, c.k, c.n))
                got.push_back(p);
        EXPECT_EQ(got, c.positions) << c.k << "/" << c.n;
    }
    // Position 0 lies outside the 1-based range and belongs to no shard.
    EXPECT_FALSE(InShard(0, 1, 1));

    const struct {
        const char* text;
        bool good;
        int k, n;
    } parse[] = {{"1/1", true, 1, 1},   {"3/3", true, 3, 3},   {"2/1000", true, 2, 1000}, {"0/3", false, 0, 0},
                 {"4/3", false, 0, 0},  {"3", false, 0, 0},    {"1/0", false, 0, 0},      {"a/b", false, 0, 0},
                 {"-1/3", false, 0, 0}, {"1/3/5", false, 0, 0}};
    // A good text needs 1 <= K <= N. Zero, K above N, a zero count, a bare number, letters, a sign
    // and a third part are all usage errors.
    for (const auto& c : parse) {
        SCOPED_TRACE(c.text);
        if (!c.good) {
            EXPECT_THROW(ParseCliOptions({"a.jpg", "-o", "b.jpg", "--shard", c.text}), UsageError);
            continue;
        }
        const TCliOptions o = ParseCliOptions({"a.jpg", "-o", "b.jpg", "--shard", c.text});
        EXPECT_EQ(o.ShardIndex, c.k);
        EXPECT_EQ(o.ShardCount, c.n);
    }
}

// The bar is 40 characters, filled in proportion and rounded down: 5/10 gives 20 '#', 1/3 gives
// 13, 30/1000 gives 1. Time left shows as seconds with one decimal, or as m:ss (95 s is 1:35) or
// h:mm:ss (7384 s is 2 h 3 min 4 s, 2:03:04). With no time left given, only the bar and the counts
// appear.
TEST(Progress, LinesFitAndSayWhatIsLeft) {
    const struct {
        std::size_t done, total;
        double rate;
        std::optional<double> left;
        const char* expected;
    } cases[] = {
        {0, 10, 0, std::nullopt, "[........................................] 0/10"},
        {5, 10, 2.5, 2.0, "[####################....................] 5/10  2.50/s  2.0 s left"},
        {10, 10, 12.25, 0.0, "[########################################] 10/10  12.2/s  0.0 s left"},
        {1, 3, 0.01, 7384.0, "[#############...........................] 1/3  0.01/s  2:03:04 left"},
        {30, 1000, 1, 95.0, "[#.......................................] 30/1000  1.00/s  1:35 left"},
    };
    for (const auto& c : cases) {
        const std::string line = ProgressLine(c.done, c.total, c.rate, c.left);
        EXPECT_EQ(line, c.expected);
        // Each line is at most 79 characters.
        EXPECT_LE(line.size(), 79u);
    }
    // A narrow terminal loses the bar, never the numbers.
    EXPECT_EQ(ProgressLine(5, 10, 2.5, 2.0, 30), "5/10  2.50/s  2.0 s left");
    // The total is made + skipped + failed (10 + 1 + 2 = 13) and 75 s shows as 1:15; with the flag
    // set the word is "checked" instead of "made", one photo takes the singular, and 0.42 s shows
    // as 0.4 s.
    EXPECT_EQ(SummaryLine(10, 1, 2, 75, false), "13 photos: 10 made, 1 skipped, 2 failed in 1:15");
    EXPECT_EQ(SummaryLine(1, 0, 0, 0.42, true), "1 photo: 1 checked, 0 skipped, 0 failed in 0.4 s");
    // With --subject auto the pages to review are counted, none included.
    EXPECT_EQ(SummaryLine(10, 1, 2, 75, false, 3), "13 photos: 10 made, 1 skipped, 2 failed, 3 to review in 1:15");
    // A count passed as zero still shows "0 to review", unlike a call that gives no count.
    EXPECT_EQ(SummaryLine(4, 0, 0, 5, false, 0), "4 photos: 4 made, 0 skipped, 0 failed, 0 to review in 5.0 s");
}

namespace {

// Each test gets a folder named from the process id and the test name, cleared first in case an
// earlier run left it, with an "out" subfolder for results; TearDown removes it.
class Batch : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quadrata-batch-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "out");
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Photo i is a random bitmap (40 + i) by 30 from seed i, so the photos differ and their widths
    // tell them apart; each is saved as p<i>.png through SaveToFile.
    void WritePhotos(int count) const {
        for (int i = 1; i <= count; ++i) {
            TMemoryStream s;
            RandomBitmap(40 + i, 30, std::uint32_t(i)).SaveToPngStream(s);
            s.SaveToFile(Path("p" + std::to_string(i) + ".png"));
        }
    }

    // Runs the command line the way the program does: a UsageError from parsing or running becomes
    // status 2 with its message on err. The two streams come back through the optional pointers,
    // and progress is passed to RunCli as whether the output is a terminal.
    int Run(std::vector<std::string> args, std::string* err = nullptr, std::string* out = nullptr,
            bool progress = false) const {
        std::ostringstream outs, errs;
        int status = 0;
        try {
            status = RunCli(ParseCliOptions(args), outs, errs, progress);
        } catch (const UsageError& e) {
            errs << e.what();
            status = 2;
        }
        if (err)
            *err = errs.str();
        if (out)
            *out = outs.str();
        return status;
    }

    // A set, so the order of directory entries does not matter.
    std::set<std::string> Outputs() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_ / "out"))
            names.insert(e.path().filename().string());
        return names;
    }

    fs::path dir_;
};

// Splits at newlines only; carriage returns stay inside the lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

} // namespace

TEST_F(Batch, ManifestRunsGoodLinesAndReportsBadOnesByLine) {
    WritePhotos(3);
    std::ofstream(Path("batch.jsonl")) << "{\"input\": \"" << Path("p1.png") << "\"}\n"
                                       << "{\"input\": \"" << Path("p2.png") << "\", \"colour\": 1}\n"
                                       << "{\"input\": \"" << Path("p2.png") << "\", \"output\": \""
                                       << Path("out/second.bmp") << "\", \"size\": \"20x10\"}\n"
                                       << "garbage\n"
                                       << "{\"input\": \"" << Path("p3.png")
                                       << "\", \"format\": \"png\", \"long-side\": 50}\n"
                                       << "{\"input\": \"" << Path("missing.png") << "\"}\n"
                                       << "{\"input\": \"" << Path("p1.png") << "\", \"format\": \"jpg\"}\n";
    std::string err, out;
    // Status 1 because some lines failed while others were made; "--report -" sends the report to
    // out.
    EXPECT_EQ(
        Run({"--manifest", Path("batch.jsonl"), "-o", Path("out"), "--long-side", "64", "--report", "-"}, &err, &out),
        1);
    // A line without "output" takes its input's name in the -o folder with the format's extension,
    // jpg when no format is given, so p1.png became p1.jpg.
    EXPECT_EQ(Outputs(), (std::set<std::string>{"p1.jpg", "second.bmp", "p3.png"}));
    TBitmap32 b;
    b.LoadFromFile(Path("out/second.bmp"));
    EXPECT_EQ(b.Width(), 20);
    b.LoadFromFile(Path("out/p3.png"));
    EXPECT_EQ(b.Width(), 50);
    b.LoadFromFile(Path("out/p1.jpg"));
    // p1 is 41 by 30, so --long-side 64 makes it 64 wide; a line's own size or long side wins over
    // the command line for that line.
    EXPECT_EQ(b.Width(), 64);
    for (const char* expected : {"manifest line 2: ", "unknown key \"colour\"", "manifest line 4: not valid JSON",
                                 "manifest line 6: ", "manifest line 7: ", "another input already writes",
                                 "7 photos: 3 made, 0 skipped, 4 failed"})
        EXPECT_NE(err.find(expected), std::string::npos) << expected << "\n" << err;

    const auto report = Lines(out);
    ASSERT_EQ(report.size(), 7u);
    for (std::size_t i = 0; i < report.size(); ++i) {
        SCOPED_TRACE(report[i]);
        EXPECT_EQ(report[i].rfind("{\"line\":" + std::to_string(i + 1) + ",", 0), 0u);
        const bool ok = i == 0 || i == 2 || i == 4;
        EXPECT_NE(report[i].find(ok ? "\"status\":\"ok\"" : "\"status\":\"failed\""), std::string::npos);
    }
}

TEST_F(Batch, LinesWithoutOutputNeedAFolder) {
    WritePhotos(1);
    std::ofstream(Path("batch.jsonl")) << "{\"input\": \"" << Path("p1.png") << "\"}\n"
                                       << "{\"input\": \"" << Path("p1.png") << "\", \"output\": \""
                                       << Path("out/named.png") << "\"}\n";
    std::string err;
    EXPECT_EQ(Run({"--manifest", Path("batch.jsonl"), "--long-side", "30"}, &err), 1);
    EXPECT_NE(err.find("manifest line 1: "), std::string::npos) << err;
    EXPECT_NE(err.find("no -o FOLDER"), std::string::npos) << err;
    EXPECT_EQ(Outputs(), std::set<std::string>{"named.png"});
}

TEST_F(Batch, ShardsOfOneBatchMakeEveryOutputOnce) {
    // Seven inputs in three shards: shard 1 takes 1, 4 and 7, shard 2 takes 2 and 5, and shard 3
    // takes 3 and 6, hence 3, 2 and 2 report lines.
    WritePhotos(7);
    std::vector<std::string> inputs;
    for (int i = 1; i <= 7; ++i)
        inputs.push_back(Path("p" + std::to_string(i) + ".png"));
    std::multiset<std::string> reported;
    for (int k = 1; k <= 3; ++k) {
        std::vector<std::string> args = inputs;
        args.insert(args.end(), {"-o", Path("out"), "--format", "png", "--long-side", "20", "--shard",
                                 std::to_string(k) + "/3", "--report", "-", "--jobs", "2"});
        std::string out;
        ASSERT_EQ(Run(args, nullptr, &out), 0);
        const auto lines = Lines(out);
        EXPECT_EQ(lines.size(), k == 1 ? 3u : 2u);
        for (const std::string& line : lines) {
            // The name is cut from the first "/p" to the next quote, so the multiset matches only
            // if every input is reported exactly once across the shards.
            const auto at = line.find("/p");
            reported.insert(line.substr(at + 1, line.find('"', at) - at - 1));
        }
    }
    EXPECT_EQ(reported,
              (std::multiset<std::string>{"p1.png", "p2.png", "p3.png", "p4.png", "p5.png", "p6.png", "p7.png"}));
    EXPECT_EQ(Outputs().size(), 7u);

    // A clash is decided over the whole list, so each shard agrees: the
    // first input keeps the output, whichever shard runs it.
    fs::remove_all(Path("out"));
    fs::create_directories(Path("out"));
    fs::create_directories(Path("other"));
    fs::copy_file(Path("p1.png"), Path("other/p1.png"));
    std::string err;
    // Both inputs would write out/p1.jpg. Shard 2/2 runs only the second, which is refused because
    // the first input, run in shard 1/2, keeps the output, so nothing is written.
    EXPECT_EQ(Run({Path("p1.png"), Path("other/p1.png"), "-o", Path("out"), "--shard", "2/2"}, &err), 1);
    EXPECT_NE(err.find("another input already writes"), std::string::npos) << err;
    EXPECT_TRUE(Outputs().empty());
    // Shard 1/2 runs only the first input, which keeps the output and makes p1.jpg.
    EXPECT_EQ(Run({Path("p1.png"), Path("other/p1.png"), "-o", Path("out"), "--shard", "1/2", "--long-side", "20"}), 0);
    EXPECT_EQ(Outputs(), std::set<std::string>{"p1.jpg"});
}

TEST_F(Batch, ResumeSkipsFinishedOutputsAndMakesTheRest) {
    WritePhotos(4);
    std::vector<std::string> args;
    for (int i = 1; i <= 4; ++i)
        args.push_back(Path("p" + std::to_string(i) + ".png"));
    args.insert(args.end(), {"-o", Path("out"), "--format", "png", "--long-side", "24"});
    ASSERT_EQ(Run(args), 0);
    std::string err;
    // A second run over existing outputs without --resume fails every photo, and the message
    // points to --resume.
    EXPECT_EQ(Run(args, &err), 1) << "without --resume existing outputs are refused";
    EXPECT_NE(err.find("--resume"), std::string::npos) << err;
    EXPECT_NE(err.find("4 photos: 0 made, 0 skipped, 4 failed"), std::string::npos) << err;

    // Two outputs lost, one replaced by a marker that must survive, and a
    // temporary file as an interrupted write leaves one.
    fs::remove(Path("out/p2.png"));
    fs::remove(Path("out/p4.png"));
    // An existing output counts as finished whatever it holds, so the marker must stay untouched.
    std::ofstream(Path("out/p3.png")) << "kept";
    // A temporary named after p4 does not count as p4's output, so p4 is made again.
    std::ofstream(Path("out/.p4.png.999-0.tmp")) << "half";

    auto resumed = args;
    resumed.insert(resumed.end(), {"--resume", "--report", Path("report.jsonl")});
    ASSERT_EQ(Run(resumed, &err), 0) << err;
    // p2 and p4 are made; p1 and p3 are skipped.
    EXPECT_NE(err.find("4 photos: 2 made, 2 skipped, 0 failed"), std::string::npos) << err;
    std::ifstream kept(Path("out/p3.png"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
    TBitmap32 b;
    b.LoadFromFile(Path("out/p4.png"));
    EXPECT_EQ(b.Width(), 24);

    // The report file lists the photos in input order with their status.
    std::ifstream reportFile(Path("report.jsonl"));
    const auto report = Lines(std::string(std::istreambuf_iterator<char>(reportFile), {}));
    ASSERT_EQ(report.size(), 4u);
    const char* statuses[] = {"skipped", "ok", "skipped", "ok"};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NE(report[i].find(std::string("\"status\":\"") + statuses[i] + "\""), std::string::npos) << report[i];
}

TEST_F(Batch, ProgressBarOnlyOnATerminal) {
    WritePhotos(3);
    std::vector<std::string> args = {
        Path("p1.png"), Path("broken.png"), Path("p3.png"), "-o", Path("out"), "--long-side", "20", "--jobs", "1"};
    // broken.png holds text, so loading it as a picture fails.
    std::ofstream(Path("broken.png")) << "not a picture";
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal);
        fs::remove_all(Path("out"));
        fs::create_directories(Path("out"));
        std::string err;
        EXPECT_EQ(Run(args, &err, nullptr, terminal), 1);
        // With a terminal the bar is redrawn with carriage returns and reaches 3/3; without one,
        // neither appears.
        EXPECT_EQ(err.find('\r') != std::string::npos, terminal) << err;
        EXPECT_EQ(err.find("3/3") != std::string::npos, terminal) << err;
        // The failure is on a line of its own, never after a bar.
        const auto lines = Lines(err);
        const auto failure = std::find_if(lines.begin(), lines.end(),
                                          [](const std::string& l) { return l.find("broken.png") != l.npos; });
        ASSERT_NE(failure, lines.end()) << err;
        // The bar is erased with a carriage return and the ANSI erase-to-end-of-line sequence; the
        // text after the last erase must begin with the failing path, so the message is never
        // appended to a bar.
        const std::string clear = "\r\033[K";
        const auto cleared = failure->rfind(clear);
        const std::string shown = cleared == std::string::npos ? *failure : failure->substr(cleared + clear.size());
        EXPECT_EQ(shown.rfind(Path("broken.png"), 0), 0u) << err;
        // The summary is the last line in both modes.
        EXPECT_NE(lines.back().find("3 photos: 2 made, 0 skipped, 1 failed"), std::string::npos) << err;
    }
}

TEST_F(Batch, OneFileSpelledTwoWaysIsOneOutputInEveryShard) {
    WritePhotos(3);
    std::ofstream(Path("batch.jsonl")) << "{\"input\": \"" << Path("p1.png") << "\", \"output\": \""
                                       << Path("out/x.png") << "\"}\n"
                                       << "{\"input\": \"" << Path("p2.png") << "\", \"output\": \""
                                       << Path("out/../out/./x.png") << "\"}\n"
                                       << "{\"input\": \"" << Path("p3.png") << "\", \"output\": \""
                                       << Path("out/.././p1.png") << "\", \"long-side\": 30}\n";
    for (const char* shard : {"1/1", "2/2", "3/3"}) {
        SCOPED_TRACE(shard);
        std::string err;
        EXPECT_EQ(Run({"--manifest", Path("batch.jsonl"), "--shard", shard, "--force", "--long-side", "30"}, &err), 1);
        if (std::string(shard) != "3/3") {
            EXPECT_NE(err.find("manifest line 2: " + Path("p2.png") + ": another input already writes"),
                      std::string::npos)
                << err;
        }
        if (std::string(shard) != "2/2") {
            EXPECT_NE(err.find("manifest line 3: " + Path("p3.png") + ": the output"), std::string::npos) << err;
        }
    }
    EXPECT_EQ(Outputs(), std::set<std::string>{"x.png"});
    TBitmap32 b;
    b.LoadFromFile(Path("p1.png"));
    // p1 is still 41 wide (40 + 1), so no shard overwrote the input.
    EXPECT_EQ(b.Width(), 41) << "an input was replaced";
}

TEST_F(Batch, CommandLineNeedsAreCheckedForEachLine) {
    WritePhotos(2);
    // --aspect estimated needs a subject: the first line gives one, the second does not.
    std::ofstream(Path("batch.jsonl")) << "{\"input\": \"" << Path("p1.png")
                                       << "\", \"subject\": \"2,3 38,2 1,27 40,29\"}\n"
                                       << "{\"input\": \"" << Path("p2.png") << "\"}\n";
    std::string err;
    // With a manifest, --aspect estimated passes parsing and is checked for each line after that
    // line's keys are applied.
    EXPECT_EQ(Run({"--manifest", Path("batch.jsonl"), "-o", Path("out"), "--format", "png", "--aspect", "estimated",
                   "--long-side", "40"},
                  &err),
              1);
    EXPECT_NE(err.find("manifest line 2: " + Path("p2.png") + ": --aspect estimated needs --subject"),
              std::string::npos)
        << err;
    EXPECT_EQ(Outputs(), std::set<std::string>{"p1.png"});
}
