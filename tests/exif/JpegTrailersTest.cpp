// Trailers after the end of a JPEG picture (AFCP, FotoStation, PhotoMechanic):
// what is found and kept, what a hostile trailer gives, and how they are
// written after a new picture. The inputs are built here byte by byte, not by
// the writer under test.
#include "JpegTrailers.h"
#include "ExifTestUtil.h"
#include "JpegSegments.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace quadrata;
using namespace quadrata::test;

namespace {

using Bytes_t = std::vector<std::uint8_t>;

// Appends x most significant byte first, so 0x00000102 becomes 00 00 01 02; the AFCP, FotoStation
// and PhotoMechanic fields built below all use this order.
void put32(Bytes_t& v, std::uint32_t x) {
    for (int s = 24; s >= 0; s -= 8)
        v.push_back(std::uint8_t(x >> s));
}
// Big-endian like put32; used for IPTC lengths, AFCP version and count, and FotoStation record
// types.
void put16(Bytes_t& v, std::uint16_t x) {
    v.push_back(std::uint8_t(x >> 8));
    v.push_back(std::uint8_t(x));
}
// Joins the parts in the order given; an empty list gives an empty vector, which the no-trailer
// case uses.
Bytes_t cat(std::initializer_list<Bytes_t> parts) {
    Bytes_t v;
    for (const Bytes_t& p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

// One IPTC data set of record 2.
Bytes_t dataSet(std::uint8_t set, const std::string& text) {
    // Marker 0x1C, record 2, then the data set number, then a two-byte length; a text over 65535
    // bytes would get a truncated length, but every text here is short.
    Bytes_t v = {0x1C, 2, set};
    put16(v, std::uint16_t(text.size()));
    v.insert(v.end(), text.begin(), text.end());
    return v;
}

// Two data sets back to back, so a kept AFCP or FotoStation record must hold both, not just the
// first.
const Bytes_t kIptc = cat({dataSet(0x05, "object name"), dataSet(0x78, "caption")});
const Bytes_t kOtherIptc = dataSet(0x19, "keyword");
const Bytes_t kScc(40, 0x27); // an entry that is not kept

struct AfcpEntry {
    const char* tag;
    Bytes_t data;
};

// An AFCP trailer that starts at file offset start; offsetShift moves the
// entries' offsets (to make them wrong), countOverride replaces the count.
Bytes_t afcp(std::uint32_t start, const std::vector<AfcpEntry>& entries, std::int64_t offsetShift = 0,
             int countOverride = -1) {
    // Header of 12 bytes: mark, version 1, entry count, and four zero bytes.
    Bytes_t v = Bytes("AXS!");
    put16(v, 1);
    // countOverride of 0xFFFF gives a count far beyond the entries really written, for the
    // malformed-count case.
    put16(v, countOverride >= 0 ? std::uint16_t(countOverride) : std::uint16_t(entries.size()));
    put32(v, 0);
    // Entry data follows the 12-byte header and 12 bytes per directory entry, and offsets count
    // from the file start: with start 100 and two entries the first data sits at 124+12=136, the
    // next at 136 plus the first size.
    std::uint32_t offset = start + 12 + 12 * std::uint32_t(entries.size());
    for (const AfcpEntry& e : entries) {
        v.insert(v.end(), e.tag, e.tag + 4);
        put32(v, std::uint32_t(e.data.size()));
        // Shift -12 with one entry moves the offset from start+24 back to start+12, which is
        // inside the directory.
        put32(v, std::uint32_t(std::int64_t(offset) + offsetShift));
        offset += std::uint32_t(e.data.size());
    }
    for (const AfcpEntry& e : entries)
        v.insert(v.end(), e.data.begin(), e.data.end());
    // End record: mark, the header's file offset, four zero bytes; the reader finds the header
    // through this offset.
    const Bytes_t end = Bytes("AXS!");
    v.insert(v.end(), end.begin(), end.end());
    put32(v, start);
    put32(v, 0);
    return v;
}

// A FotoStation record; sizeOverride replaces the size field.
Bytes_t fotoRecord(std::uint16_t type, const Bytes_t& data, std::int64_t sizeOverride = -1) {
    Bytes_t v = data;
    put16(v, type);
    // The default size counts the data plus the 10-byte footer of type, size and mark, so 9 is one
    // byte short of the footer alone.
    put32(v, sizeOverride >= 0 ? std::uint32_t(sizeOverride) : std::uint32_t(data.size() + 10));
    v.insert(v.end(), {0xA1, 0xB2, 0xC3, 0xD4});
    return v;
}

// A PhotoMechanic trailer; sizeOverride replaces the size field.
Bytes_t photoMechanic(const Bytes_t& sets, std::int64_t sizeOverride = -1) {
    Bytes_t v = sets;
    // The size counts only the data sets, not the size field or the eight-byte mark after it.
    put32(v, sizeOverride >= 0 ? std::uint32_t(sizeOverride) : std::uint32_t(sets.size()));
    const Bytes_t mark = Bytes("cbipcbbl");
    v.insert(v.end(), mark.begin(), mark.end());
    return v;
}

Bytes_t int32Set(std::uint8_t set, std::uint32_t value) {
    // A data set with length 4 holding a big-endian 32-bit value.
    Bytes_t v = {0x1C, 2, set, 0, 4};
    put32(v, value);
    return v;
}
const Bytes_t kTagged = int32Set(0xDD, 1), kColorClass = int32Set(0xDE, 6);
// The geometry data sets are the rotation and crop values the reader drops from a PhotoMechanic
// trailer.
const Bytes_t kGeometry =
    cat({int32Set(0xD8, 2), int32Set(0xD9, 438), int32Set(0xDA, 618), int32Set(0xDB, 890), int32Set(0xDC, 1072)});

const Bytes_t kPicture = MakeJpeg({{0xDB, Bytes_t(65, 1)}});
// Offset where the trailers start in every test file that follows kPicture.
const std::uint32_t kEnd = std::uint32_t(kPicture.size());

// Expected AFCP result: version 1, one record per IPTC block in the order given.
TJpegTrailer afcpKept(std::initializer_list<Bytes_t> iptc) {
    TJpegTrailer t{TTrailerKind::Afcp, 1, {}};
    for (const Bytes_t& d : iptc)
        t.Records.push_back({0x49505443, d});
    return t;
}
// Record type 1 matches the type passed to fotoRecord for IPTC data.
TJpegTrailer fotoKept(std::initializer_list<Bytes_t> iptc) {
    TJpegTrailer t{TTrailerKind::FotoStation, 1, {}};
    for (const Bytes_t& d : iptc)
        t.Records.push_back({1, d});
    return t;
}
// A PhotoMechanic trailer is kept as a single record of type 0 holding the kept data sets.
TJpegTrailer photoMechanicKept(const Bytes_t& sets) {
    return {TTrailerKind::PhotoMechanic, 1, {{0, sets}}};
}

// pictureEnd is the lowest offset a trailer may start at; the default 4 lets the AFCP case with
// start 2 fail as pointing into the picture.
std::vector<TJpegTrailer> read(const Bytes_t& file, std::size_t pictureEnd = 4) {
    return ReadJpegTrailers(file.data(), file.size(), pictureEnd);
}

} // namespace

TEST(JpegTrailers, KeepTheDescriptiveRecordsOfEachKind) {
    const struct {
        const char* name;
        Bytes_t trailers;
        std::vector<TJpegTrailer> expected;
    } cases[] = {
        {"AFCP: IPTC kept, the other entry left out",
         afcp(kEnd, {{"IPTC", kIptc}, {"%SCC", kScc}}),
         {afcpKept({kIptc})}},
        {"AFCP with the IPTC entry after another", afcp(kEnd, {{"%SCC", kScc}, {"IPTC", kIptc}}), {afcpKept({kIptc})}},
        {"AFCP without IPTC", afcp(kEnd, {{"%SCC", kScc}}), {}},
        {"FotoStation: IPTC kept, the crop record left out",
         cat({fotoRecord(1, kIptc), fotoRecord(2, Bytes_t(48, 0))}),
         {fotoKept({kIptc})}},
        {"FotoStation with two IPTC records, in file order",
         cat({fotoRecord(1, kIptc), fotoRecord(3, Bytes_t(9, 0)), fotoRecord(1, kOtherIptc)}),
         {fotoKept({kIptc, kOtherIptc})}},
        {"PhotoMechanic: rotation and crop left out",
         photoMechanic(cat({kTagged, kColorClass, kGeometry})),
         {photoMechanicKept(cat({kTagged, kColorClass}))}},
        {"PhotoMechanic with nothing but geometry", photoMechanic(kGeometry), {}},
        {"all three, in file order",
         cat({afcp(kEnd, {{"IPTC", kIptc}}), fotoRecord(1, kOtherIptc), photoMechanic(kTagged)}),
         {afcpKept({kIptc}), fotoKept({kOtherIptc}), photoMechanicKept(kTagged)}},
        {"bytes between the end of picture and a trailer",
         cat({Bytes_t(7, 0), photoMechanic(kTagged)}),
         {photoMechanicKept(kTagged)}},
        {"no trailer", {}, {}},
    };
    // SCOPED_TRACE names the failing case in gtest output, since all cases share one EXPECT_EQ.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(cat({kPicture, c.trailers})), c.expected);
    }
}

TEST(JpegTrailers, MalformedTrailersAreDroppedWithoutHarm) {
    const Bytes_t good = photoMechanic(kTagged);
    const Bytes_t goodAfcp = afcp(kEnd, {{"IPTC", kIptc}});
    Bytes_t afcpBadStart = goodAfcp;
    // The start field is the eight bytes before the final four zero bytes, so size-5 is its low
    // byte; adding 3 points the end record 3 bytes past the header.
    afcpBadStart[afcpBadStart.size() - 5] += 3; // the end record points 3 bytes too far
    Bytes_t afcpHeaderMark = goodAfcp;
    // Overwrites the first byte of the leading mark, leaving the end record intact.
    afcpHeaderMark[0] = 'B';
    const struct {
        const char* name;
        Bytes_t trailers;
        std::vector<TJpegTrailer> expected;
    } cases[] = {
        {"cut short by one byte", Bytes_t(good.begin(), good.end() - 1), {}},
        {"garbage after a trailer", cat({good, Bytes("junk")}), {}},
        {"AFCP end record pointing past its header", afcpBadStart, {}},
        {"AFCP header without its mark", afcpHeaderMark, {}},
        {"AFCP end record pointing into the picture", afcp(2, {{"IPTC", kIptc}}), {}},
        {"AFCP end record pointing past the end", afcp(0xFFFFFF00u, {{"IPTC", kIptc}}), {}},
        {"AFCP entry offset outside its data", afcp(kEnd, {{"IPTC", kIptc}}, 1000), {}},
        {"AFCP entry offset into its directory", afcp(kEnd, {{"IPTC", kIptc}}, -12), {}},
        {"AFCP count beyond the trailer", afcp(kEnd, {{"IPTC", kIptc}}, 0, 0xFFFF), {}},
        {"AFCP IPTC entry that is not IPTC", afcp(kEnd, {{"IPTC", Bytes("text")}}), {}},
        {"FotoStation size below its footer", fotoRecord(1, kIptc, 9), {}},
        {"FotoStation size past the picture", fotoRecord(1, kIptc, 0x7FFFFFFF), {}},
        {"FotoStation size 0xFFFFFFFF", fotoRecord(1, kIptc, 0xFFFFFFFF), {}},
        {"PhotoMechanic size past the picture", photoMechanic(kTagged, 0xFFFFFFF0), {}},
        {"PhotoMechanic data set running past its data", photoMechanic(cat({kTagged, {0x1C, 2, 0xDD, 0, 9}})), {}},
        {"PhotoMechanic data without a data-set mark", photoMechanic(cat({kTagged, {0x00}})), {}},
        {"a broken trailer keeps the one after it",
         cat({afcp(kEnd, {{"IPTC", kIptc}}, 1000), fotoRecord(1, kOtherIptc)}),
         {fotoKept({kOtherIptc})}},
    };
    // Each case is read whole and then at every length from the picture's end up to one byte
    // short; the cut results are ignored, only a crash or sanitizer report fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes_t file = cat({kPicture, c.trailers});
        EXPECT_EQ(read(file), c.expected);
        // Every cut of the file reads without fault.
        for (std::size_t n = kPicture.size(); n < file.size(); ++n)
            read(Bytes_t(file.begin(), file.begin() + std::ptrdiff_t(n)));
    }
    // A trailer may not start before the picture's own end.
    const Bytes_t file = cat({kPicture, good});
    // With pictureEnd one byte past the real end, the PhotoMechanic trailer that starts at kEnd is
    // refused.
    EXPECT_TRUE(ReadJpegTrailers(file.data(), file.size(), kEnd + 1).empty());
    EXPECT_EQ(ReadJpegTrailers(file.data(), file.size(), kEnd).size(), 1u);
}

TEST(JpegTrailers, WrittenAfterANewPictureWithOffsetsFromItsStart) {
    // A picture of a different size, so AFCP offsets written for it must differ from those read
    // from kPicture.
    const Bytes_t newPicture = MakeJpeg({{0xDB, Bytes_t(30, 2)}}, {1, 2, 3});
    const std::uint32_t at = std::uint32_t(newPicture.size());
    const std::vector<TJpegTrailer> trailers = {afcpKept({kIptc}), fotoKept({kOtherIptc}), photoMechanicKept(kTagged)};
    TMemoryStream stream(newPicture);
    // Moved off the start to show that AppendJpegTrailers leaves the position at 0 whatever it was
    // before.
    stream.Seek(5);
    AppendJpegTrailers(stream, trailers);
    EXPECT_EQ(stream.Position(), 0u);
    // The expected AFCP trailer is rebuilt with start at the new picture's size, not at kEnd.
    const Bytes_t afcpPart = afcp(at, {{"IPTC", kIptc}});
    EXPECT_EQ(stream.Data(), cat({newPicture, afcpPart, fotoRecord(1, kOtherIptc), photoMechanic(kTagged)}));
    // Reading the written file gives back the same trailers, so writing and reading agree.
    EXPECT_EQ(read(stream.Data()), trailers);

    // An empty trailer list must leave the picture byte for byte as it was.
    TMemoryStream unchanged(newPicture);
    AppendJpegTrailers(unchanged, {});
    EXPECT_EQ(unchanged.Data(), newPicture);
}

TEST(JpegTrailers, CarriedWithTheSegmentsFromMemoryAndFile) {
    // The length is given so the string keeps its embedded zero byte.
    const Bytes_t iptcSegment = Bytes(std::string("Photoshop 3.0\0", 14) + "8BIM");
    // The AFCP offsets count from the start of the file.
    const Bytes_t picture = MakeJpeg({{0xED, iptcSegment}, {0xDB, Bytes_t(65, 1)}});
    const Bytes_t file =
        cat({picture, afcp(std::uint32_t(picture.size()), {{"IPTC", kIptc}}), fotoRecord(1, kOtherIptc)});

    TCarriedSegments fromMemory;
    TMemoryStream stream(file);
    // One APP13 segment is carried as IPTC, and both trailers, in file order.
    ASSERT_TRUE(ReadCarriedSegments(fromMemory, stream));
    ASSERT_EQ(fromMemory.Iptc.size(), 1u);
    EXPECT_EQ(fromMemory.Trailers, (std::vector<TJpegTrailer>{afcpKept({kIptc}), fotoKept({kOtherIptc})}));

    // The process id keeps parallel test runs from sharing one temporary file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("quadrata-trailer-" + std::to_string(::getpid()) + ".jpg")).string();
    {
        // The inner scope closes the stream, flushing the bytes before the file is read back.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    TCarriedSegments fromFile;
    EXPECT_TRUE(ReadCarriedSegmentsFromFile(fromFile, path));
    // Removed before the remaining checks, which are EXPECT and do not stop the test.
    std::filesystem::remove(path);
    EXPECT_EQ(fromFile.Trailers, fromMemory.Trailers);
    EXPECT_EQ(fromFile.Iptc, fromMemory.Iptc);

    // A header that never reaches the scan: no trailer is looked for.
    TCarriedSegments broken;
    Bytes_t cut = file;
    // Byte 3 is the marker code after SOI and the first segment's 0xFF.
    cut[3] = 0x01; // a standalone marker code where APP13 stood: the walk loses its way
    TMemoryStream cutStream(cut);
    // The return value is not checked; only the empty trailer list matters here.
    ReadCarriedSegments(broken, cutStream);
    EXPECT_TRUE(broken.Trailers.empty());

    // Inserting the carried segments puts the trailers after the new picture.
    const Bytes_t newPicture = MakeJpeg({{0xDB, Bytes_t(30, 2)}});
    TMemoryStream saved(newPicture);
    // Inserts the carried APP13 segment and appends the trailers.
    ASSERT_TRUE(InsertCarriedSegments(saved, fromMemory));
    // The APP13 segment is expected before the DQT segment, and the AFCP offsets follow that
    // larger size.
    const Bytes_t withSegment = MakeJpeg({{0xED, iptcSegment}, {0xDB, Bytes_t(30, 2)}});
    EXPECT_EQ(saved.Data(), cat({withSegment, afcp(std::uint32_t(withSegment.size()), {{"IPTC", kIptc}}),
                                 fotoRecord(1, kOtherIptc)}));
}
