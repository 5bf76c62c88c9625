// The segments a saved JPEG takes over from its source (colour profile, XMP,
// IPTC): reading them, putting them into another JPEG, keeping XMP when the
// Exif block is replaced, and setting an XMP orientation upright.
#include "ExifTestUtil.h"
#include "ImagingTypes.h"
#include "JpegSegments.h"
#include "XmpPacket.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace quadrata;
using namespace quadrata::test;

namespace {

using Bytes_t = std::vector<std::uint8_t>;

// The bytes of a literal, inner zero bytes included, without its closing zero.
template <std::size_t N> Bytes_t B(const char (&s)[N]) {
    // N counts the literal's closing zero, so N - 1 bytes are copied and inner zero bytes survive,
    // which a strlen-style copy would cut at. B("ab\0c") has N = 5 and gives the four bytes a, b,
    // 0, c.
    return Bytes_t(s, s + N - 1);
}

// Payloads with their identifiers.
const Bytes_t kExif = B("Exif\0\0MM\0*");
// The standard XMP identifier ends at the zero byte and the packet text follows. The reader has to
// tell it apart from the extension identifier below and from the other namespace used in
// sourceJpeg.
const Bytes_t kXmp = B("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta tiff:Orientation=\"6\"/>");
const Bytes_t kXmpExt = B("http://ns.adobe.com/xmp/extension/\0GUID-part");
// The two bytes after the identifier's zero are the ICC chunk number and chunk count, here chunk 1
// of 2. "first" is a separate literal because f is a hex digit and would otherwise join the \x02
// escape.
const Bytes_t kIcc1 = B("ICC_PROFILE\0\x01\x02"
                        "first");
// Chunk 2 of 2. In sourceJpeg it comes after unrelated segments, so the chunks must be collected
// wherever they lie, in file order.
const Bytes_t kIcc2 = B("ICC_PROFILE\0\x02\x02"
                        "second");
// An APP13 payload: the identifier and its zero, then the 8BIM signature and resource id 0x0404,
// the IPTC resource.
const Bytes_t kIptc = B("Photoshop 3.0\0"
                        "8BIM\x04\x04");

// A header with the carried segments among others that are not carried.
Bytes_t sourceJpeg() {
    // Carried: both XMP APP1s, both ICC APP2 chunks and the first APP13. Dropped: JFIF, the Exif
    // APP1, an FPXR APP2, an APP1 of another namespace, the DQT, an APP13 with another identifier
    // and APP14. So the marker alone does not decide; the payload's identifier does.
    return MakeJpeg({{0xE0, Bytes("JFIF")},
                     {0xE1, kExif},
                     {0xE1, kXmp},
                     {0xE2, kIcc1},
                     {0xE2, Bytes("FPXR\0data")},
                     {0xE1, kXmpExt},
                     {0xE1, Bytes("http://ns.adobe.com/other/\0x")},
                     {0xDB, Bytes_t(65, 1)},
                     {0xE2, kIcc2},
                     {0xED, kIptc},
                     {0xED, Bytes("Adobe_CM")},
                     {0xEE, Bytes("Adobe")}});
}

} // namespace

TEST(CarriedSegments, ReadsProfileXmpAndIptcInFileOrder) {
    // Each list keeps file order within its kind although the kinds are interleaved in the source.
    TMemoryStream source(sourceJpeg());
    TCarriedSegments carried;
    EXPECT_TRUE(ReadCarriedSegments(carried, source));
    EXPECT_EQ(carried.Xmp, (std::vector<Bytes_t>{kXmp, kXmpExt}));
    EXPECT_EQ(carried.Icc, (std::vector<Bytes_t>{kIcc1, kIcc2}));
    EXPECT_EQ(carried.Iptc, (std::vector<Bytes_t>{kIptc}));

    // The same from a file; and a broken header keeps what came before it.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("quadrata-carried-" + std::to_string(getpid()) + ".jpg")).string();
    const Bytes_t jpeg = sourceJpeg();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    TCarriedSegments fromFile;
    EXPECT_TRUE(ReadCarriedSegmentsFromFile(fromFile, path));
    EXPECT_EQ(fromFile.Xmp, carried.Xmp);
    EXPECT_EQ(fromFile.Icc, carried.Icc);
    EXPECT_EQ(fromFile.Iptc, carried.Iptc);
    std::filesystem::remove(path);
    // Once the file is gone, the reader throws ImagingError instead of returning false.
    EXPECT_THROW(ReadCarriedSegmentsFromFile(fromFile, path), ImagingError);

    Bytes_t broken = MakeJpeg({{0xE2, kIcc1}});
    broken.resize(broken.size() - 14); // cut inside the SOS segment
    // An APP2 header whose length word 0x4000 claims 16384 bytes, far past the end of the
    // shortened buffer. It is put in front of the last two bytes.
    broken.insert(broken.end() - 2, {0xFF, 0xE2, 0x40, 0x00});
    TMemoryStream truncated(broken);
    TCarriedSegments partial;
    // Reading ends with false at the header that runs out, but the ICC chunk read before it stays
    // in partial.
    EXPECT_FALSE(ReadCarriedSegments(partial, truncated));
    EXPECT_EQ(partial.Icc, (std::vector<Bytes_t>{kIcc1}));
    TMemoryStream notJpeg(Bytes("GIF89a"));
    TCarriedSegments none;
    // Input that does not open as a JPEG gives false and leaves every list empty.
    EXPECT_FALSE(ReadCarriedSegments(none, notJpeg));
    EXPECT_TRUE(none.Empty());
}

TEST(CarriedSegments, InsertedAfterTheExifBlockBeforeTheTables) {
    TCarriedSegments carried;
    carried.Xmp = {kXmp, kXmpExt};
    carried.Icc = {kIcc1, kIcc2};
    carried.Iptc = {kIptc};
    // The run InsertCarriedSegments writes, in this order: XMP, extended XMP, the ICC chunks in
    // sequence, then IPTC.
    const std::vector<Segment> carriedSegments = {
        {0xE1, kXmp}, {0xE1, kXmpExt}, {0xE2, kIcc1}, {0xE2, kIcc2}, {0xED, kIptc}};
    // Builds an expected file from three parts: the segments that stay in front, the carried run,
    // then the rest of the original.
    auto with = [&](std::vector<Segment> head, std::vector<Segment> tail) {
        head.insert(head.end(), carriedSegments.begin(), carriedSegments.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return MakeJpeg(head);
    };
    const Bytes_t dqt(65, 3);
    // The run goes after the leading APP0 and Exif APP1 segments, including an APP1 that continues
    // the Exif block, and before the first table. If the file does not open with an Exif block,
    // the run goes straight after SOI, ahead of a later Exif APP1.
    const struct {
        const char* name;
        Bytes_t jpeg, expected;
    } cases[] = {
        {"Exif block first", MakeJpeg({{0xE1, kExif}, {0xDB, dqt}}), with({{0xE1, kExif}}, {{0xDB, dqt}})},
        {"JFIF and a split Exif block first",
         MakeJpeg({{0xE0, Bytes("JFIF")}, {0xE1, kExif}, {0xE1, Bytes("more")}, {0xDB, dqt}}),
         with({{0xE0, Bytes("JFIF")}, {0xE1, kExif}, {0xE1, Bytes("more")}}, {{0xDB, dqt}})},
        {"no Exif block", MakeJpeg({{0xDB, dqt}, {0xE1, kExif}}), with({}, {{0xDB, dqt}, {0xE1, kExif}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream stream(c.jpeg);
        // The position is moved away from the start. The check below shows the stream is rewound
        // to 0 after inserting.
        stream.Seek(3);
        ASSERT_TRUE(InsertCarriedSegments(stream, carried));
        EXPECT_EQ(stream.Data(), c.expected);
        EXPECT_EQ(stream.Position(), 0u);
    }
    // Neither a GIF nor an APP1 whose length of 0x40 runs past its single payload byte is
    // accepted. Both return false and the bytes stay as they were.
    for (const Bytes_t& bad : {Bytes("GIF89a"), Bytes_t{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x40, 1}}) {
        TMemoryStream stream(bad);
        EXPECT_FALSE(InsertCarriedSegments(stream, carried));
        EXPECT_EQ(stream.Data(), bad);
    }
    // Nothing to carry leaves the file as it was.
    const Bytes_t plain = MakeJpeg({{0xE1, kExif}, {0xDB, dqt}});
    TMemoryStream stream(plain);
    // An empty TCarriedSegments still counts as success.
    EXPECT_TRUE(InsertCarriedSegments(stream, TCarriedSegments{}));
    EXPECT_EQ(stream.Data(), plain);
}

TEST(CarriedSegments, ReplacingTheExifBlockKeepsXmp) {
    // One XMP APP1 sits before the Exif APP1 and one after it.
    TMemoryStream stream(MakeJpeg({{0xE1, kXmp}, {0xE1, kExif}, {0xE1, kXmpExt}, {0xDB, Bytes("q")}}));
    const Bytes_t block = B("Exif\0\0II*\0");
    // Both XMP segments stay. The new block takes first place, ahead of the XMP that used to
    // precede the Exif block, and the DQT is untouched.
    ASSERT_TRUE(ReplaceJpegSegment(stream, block.data(), block.size(), kMarkerAPP1));
    EXPECT_EQ(stream.Data(), MakeJpeg({{0xE1, block}, {0xE1, kXmp}, {0xE1, kXmpExt}, {0xDB, Bytes("q")}}));
}

TEST(XmpOrientation, OnlyAnOrientationValueOfTheStandardPacketIsSetUpright) {
    // 28 bytes of identifier plus its zero. The length form of the constructor keeps the zero,
    // where a C-string constructor would stop at it.
    const std::string head("http://ns.adobe.com/xap/1.0/\0", 29);
    // Only tiff:Orientation in the standard packet is touched, and only values 2 to 8 become 1.
    // Quotes, spaces and newlines around the digit are kept, so the packet length does not change.
    // Values 9 and 66, other names, unclosed values, text outside an element and the extended
    // packet are left alone.
    const struct {
        const char* name;
        std::string packet, expected;
    } cases[] = {
        {"attribute", head + "<d tiff:Orientation=\"6\"/>", head + "<d tiff:Orientation=\"1\"/>"},
        {"attribute with spaces and single quotes", head + "<d tiff:Orientation = ' 8 '/>",
         head + "<d tiff:Orientation = ' 1 '/>"},
        {"element", head + "<tiff:Orientation>3</tiff:Orientation>", head + "<tiff:Orientation>1</tiff:Orientation>"},
        {"element with whitespace", head + "<tiff:Orientation >\n 5\n</tiff:Orientation>",
         head + "<tiff:Orientation >\n 1\n</tiff:Orientation>"},
        {"already upright", head + "<d tiff:Orientation=\"1\"/>", head + "<d tiff:Orientation=\"1\"/>"},
        {"not a value of 2 to 8", head + "<d tiff:Orientation=\"9\" tiff:Orientation=\"66\"/>",
         head + "<d tiff:Orientation=\"9\" tiff:Orientation=\"66\"/>"},
        {"other name", head + "<d tiff:OrientationX=\"6\" exif:Orientation=\"6\"/>",
         head + "<d tiff:OrientationX=\"6\" exif:Orientation=\"6\"/>"},
        {"unclosed", head + "<d tiff:Orientation=\"6", head + "<d tiff:Orientation=\"6"},
        {"text after a closing tag", head + "<a></tiff:Orientation>6<b/>", head + "<a></tiff:Orientation>6<b/>"},
        {"extended part", std::string("http://ns.adobe.com/xmp/extension/\0<d tiff:Orientation=\"6\"/>", 61),
         std::string("http://ns.adobe.com/xmp/extension/\0<d tiff:Orientation=\"6\"/>", 61)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes_t payload(c.packet.begin(), c.packet.end());
        // The result is true exactly when the payload changed, so an already upright packet
        // returns false.
        EXPECT_EQ(SetXmpOrientationUpright(payload), c.packet != c.expected);
        EXPECT_EQ(std::string(payload.begin(), payload.end()), c.expected);
    }
}

TEST(CarriedSegments, CameraRecordsBesideTheExifBlockAreCarriedButNotReadAsExif) {
    // A camera heap record in APP0. It is carried, unlike the APP0 below whose heap type differs.
    const Bytes_t ciff = B("II\x1a\0\0\0HEAPJPGM\x01\x02");
    // An APP1 record placed before the Exif block. It is carried, while the QVCX APP1 is not.
    const Bytes_t qvci = B("QVCI\0\0\0\x01");
    // a, e and c are hex digits, so "aec" is a separate literal; otherwise they would join the
    // \x03 escape.
    const Bytes_t attributes = B("\x1aQualcomm Camera Attributes\x01\0\x03" "aec");
    TMemoryStream source(MakeJpeg({{0xE0, Bytes("JFIF")},
                                   {0xE0, ciff},
                                   {0xE0, B("II\x1a\0\0\0HEAPCCDR")}, // not a JPEG's heap
                                   {0xE1, qvci},
                                   {0xE1, kExif},
                                   {0xE1, B("QVCX\0")},
                                   {0xE7, attributes},
                                   {0xE7, B("\x1aQualcomm Camera Debug")}, // another vendor record
                                   {0xE2, B("MPF\0II*\0")}}));            // offsets to pictures that go
    TCarriedSegments carried;
    // Only ciff, qvci and attributes are picked. JFIF, the other heap, the Exif block, QVCX, the
    // debug APP7 and MPF are all dropped.
    ASSERT_TRUE(ReadCarriedSegments(carried, source));
    EXPECT_EQ(carried.CameraApp0, (std::vector<Bytes_t>{ciff}));
    EXPECT_EQ(carried.CameraApp1, (std::vector<Bytes_t>{qvci}));
    EXPECT_EQ(carried.CameraApp7, (std::vector<Bytes_t>{attributes}));
    EXPECT_FALSE(carried.Empty());
    // The record in front of the Exif block does not hide it.
    source.Seek(0);
    TMemoryStream exif;
    ASSERT_TRUE(ReadJpegSegments(exif, source, 0xE1));
    // Only the front is compared, because the collected APP1 data may go on past the Exif payload.
    EXPECT_EQ(Bytes_t(exif.Data().begin(), exif.Data().begin() + std::ptrdiff_t(kExif.size())), kExif);

    TMemoryStream target(MakeJpeg({{0xE1, kExif}, {0xDB, Bytes_t(65, 1)}}));
    ASSERT_TRUE(InsertCarriedSegments(target, carried));
    // After the Exif block come the camera records in APP0, APP1, APP7 order, each payload
    // unchanged. Only then comes the DQT.
    const std::vector<Segment> segs = ListSegments(target.Data());
    ASSERT_GE(segs.size(), 5u);
    EXPECT_EQ(segs[1].marker, 0xE0);
    EXPECT_EQ(segs[1].payload, ciff);
    EXPECT_EQ(segs[2].marker, 0xE1);
    EXPECT_EQ(segs[2].payload, qvci);
    EXPECT_EQ(segs[3].marker, 0xE7);
    EXPECT_EQ(segs[3].payload, attributes);
    EXPECT_EQ(segs[4].marker, 0xDB);
}

TEST(XmpPixelSize, SizesOfTheStandardPacketBecomeTheOutputs) {
    struct SizeCase {
        const char* name;
        std::string packet; // after the identifier
        std::size_t maxSize;
        bool changed;
        std::string expected;
    };
    const std::string id("http://ns.adobe.com/xap/1.0/\0", 29);
    // Both exif:PixelX/YDimension and tiff:ImageWidth/ImageLength are set, whether they are
    // attributes with either quote or elements with spaces. A number may grow, as 64 to 640 does.
    // A value that is not a number, or already equals the new size, leaves the payload alone and
    // returns false.
    const SizeCase cases[] = {
        {"attributes", "<d exif:PixelXDimension=\"4000\" exif:PixelYDimension='3000'/>", 1000, true,
         "<d exif:PixelXDimension=\"640\" exif:PixelYDimension='480'/>"},
        {"elements, growing", "<tiff:ImageWidth> 64 </tiff:ImageWidth><tiff:ImageLength>48</tiff:ImageLength>", 1000,
         true, "<tiff:ImageWidth> 640 </tiff:ImageWidth><tiff:ImageLength>480</tiff:ImageLength>"},
        {"not a number", "<d tiff:ImageWidth=\"wide\"/>", 1000, false, "<d tiff:ImageWidth=\"wide\"/>"},
        {"already right", "<d tiff:ImageWidth=\"640\"/>", 1000, false, "<d tiff:ImageWidth=\"640\"/>"},
        {"would not fit", "<d tiff:ImageWidth=\"64\"/>", 29 + 25, false, "<d tiff:ImageWidth=\"64\"/>"},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes_t payload = Bytes(id + c.packet);
        // maxSize bounds the whole payload. In the last case the 29 identifier bytes plus the
        // 25-byte packet make 54, exactly the limit; 64 to 640 would need 55, so nothing is
        // written.
        EXPECT_EQ(SetXmpPixelSize(payload, 640, 480, c.maxSize), c.changed);
        EXPECT_EQ(payload, Bytes(id + c.expected));
    }
    // An ImageWidth element in an extended packet is not touched, even though it holds a number.
    Bytes_t extended = kXmpExt;
    extended.insert(extended.end(), {'<', 't', 'i', 'f', 'f', ':', 'I', 'm', 'a', 'g', 'e', 'W', 'i', 'd', 't', 'h',
                                     '>', '1', '<'});
    const Bytes_t before = extended;
    EXPECT_FALSE(SetXmpPixelSize(extended, 640, 480, 1000));
    EXPECT_EQ(extended, before);
}

TEST(PhotoshopResources, ThumbnailsOfTheOldPictureAreRemoved) {
    // One resource: "8BIM", id, Pascal name (padded to even), size, data (padded to even).
    auto resource = [](std::uint16_t id, const Bytes_t& name, const Bytes_t& data) {
        // The id is written big-endian (true). The name takes one length byte, and the header is
        // padded to an even length. With name "t": 4 + 2 + 1 + 1 = 8, so no pad; with an empty
        // name 4 + 2 + 1 = 7, so one zero is added.
        Bytes_t r = Bytes("8BIM");
        PutWord(r, id, true);
        r.push_back(std::uint8_t(name.size()));
        r.insert(r.end(), name.begin(), name.end());
        if (r.size() % 2)
            r.push_back(0);
        // The size word holds the unpadded data length; the pad byte after odd data is not
        // counted. The nine thumb bytes get one pad.
        PutLong(r, std::uint32_t(data.size()), true);
        r.insert(r.end(), data.begin(), data.end());
        if (data.size() % 2)
            r.push_back(0);
        return r;
    };
    const Bytes_t head = B("Photoshop 3.0\0");
    // The IPTC resource 0x0404. "caption" is a separate literal because c and a are hex digits
    // that would join \x78.
    const Bytes_t iptc = resource(0x0404, {}, Bytes("\x1c\x02\x78" "caption"));
    // 1036 and 1033 are the two Photoshop thumbnail resource ids. oldThumb sits last, behind a
    // resource that stays.
    const Bytes_t thumb = resource(1036, Bytes("t"), Bytes_t(9, 0xAB));
    const Bytes_t oldThumb = resource(1033, {}, Bytes_t(4, 0xCD));
    const Bytes_t other = resource(0x03ED, Bytes("res"), Bytes_t(16, 1));
    auto join = [&](std::initializer_list<Bytes_t> parts) {
        Bytes_t out = head;
        for (const Bytes_t& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    Bytes_t payload = join({iptc, thumb, other, oldThumb});
    // Both thumbnails go, wherever they sit, and the other resources keep their order. A second
    // call finds nothing and returns false.
    EXPECT_TRUE(DropPhotoshopThumbnails(payload));
    EXPECT_EQ(payload, join({iptc, other}));
    EXPECT_FALSE(DropPhotoshopThumbnails(payload));

    // Cut inside a resource (continued in a further segment), or not Photoshop: left alone.
    Bytes_t cut = join({iptc, thumb});
    // With three bytes gone, the thumbnail's declared size reaches past the payload. The function
    // returns false and changes nothing, not even the resources before the cut.
    cut.resize(cut.size() - 3);
    const Bytes_t cutBefore = cut;
    EXPECT_FALSE(DropPhotoshopThumbnails(cut));
    EXPECT_EQ(cut, cutBefore);
    Bytes_t notPhotoshop = Bytes("Adobe_CM");
    EXPECT_FALSE(DropPhotoshopThumbnails(notPhotoshop));
}
