// Writing blocks (SaveToStream), rewriting JPEG segments and the whole Exif
// rebuild of a saved picture (UpdateExifForSave).
#include "EditBitmapUtils.h"
#include "ExifTestUtil.h"
#include "ExifUtils.h"

#include <gtest/gtest.h>

using namespace quadrata;
using namespace quadrata::test;

namespace {

using Bytes_t = std::vector<std::uint8_t>;

// dynamic_cast to a reference throws std::bad_cast when the entry has another class, so a wrong
// entry type fails the test with an exception rather than a null dereference.
template <typename T> const T& as(const TCustomIFDField* f) {
    return dynamic_cast<const T&>(*f);
}

// Appends one raw 12-byte directory entry, always little-endian; the cell is the number it reads
// as, so in-cell text such as "ab" is passed as 'a' | 'b' << 8.
void putEntry(Bytes_t& v, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t cell) {
    PutWord(v, tag, false);
    PutWord(v, type, false);
    PutLong(v, count, false);
    PutLong(v, cell, false);
}

// A LONG entry holding exactly one value.
std::unique_ptr<TIFDField_LONG> longField(std::uint16_t tag, std::uint32_t v) {
    return std::make_unique<TIFDField_LONG>(tag, std::initializer_list<std::uint32_t>{v});
}

// What UpdateExifForSave builds for a picture without source Exif, with the
// given Artist and a thumbnail.
TExifData newModel(const char* artist, const Bytes_t& thumbnail) {
    TExifData exif;
    exif.IFD0.AddOrReplace(std::make_unique<TIFDField_ASCII>(kTagArtist, artist));
    exif.IFD1.AddOrReplace(std::make_unique<TIFDField_ASCII>(kTagArtist, artist));
    exif.ExifIFD.AddOrReplace(longField(kTagPixelXDimension, 1000));
    exif.ExifIFD.AddOrReplace(longField(kTagPixelYDimension, 750));
    // The thumbnail bytes go into the model's stream; the writer places them after the last
    // directory.
    exif.Thumbnail.WriteBuffer(thumbnail.data(), thumbnail.size());
    return exif;
}

// Every offset below is relative to the "II" header that follows the 6-byte identifier, and each
// directory is 2 + 12 entries + 4 bytes long: a directory with three entries takes 42 bytes.
TEST(ExifWriter, LaysOutABlockWithoutSourceExifByteForByte) {
    const Bytes_t thumb = {0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};
    const std::uint32_t n = std::uint32_t(thumb.size());
    TExifData exif = newModel("ab", thumb);
    TMemoryStream out;
    ASSERT_TRUE(exif.SaveToStream(out, false));

    // Bytes takes a std::string built from a C string, so the identifier's two zero bytes are
    // appended separately below.
    Bytes_t expected = Bytes("Exif");
    expected.insert(expected.end(), {0, 0, 'I', 'I'});
    PutWord(expected, 42, false);
    PutLong(expected, 8, false);
    PutWord(expected, 3, false); // IFD0 at 8
    // "ab" with its terminator is 3 bytes, so it fits the 4-byte cell and has no out-of-line data.
    putEntry(expected, kTagArtist, 2, 3, 'a' | 'b' << 8);
    // 92 = IFD1 at 50 plus its 42 bytes.
    putEntry(expected, kTagExifIFDPointer, 4, 1, 92);
    // 134 = the Exif directory at 92 plus its 42 bytes; the empty GPS directory is still written.
    putEntry(expected, kTagGPSIFDPointer, 4, 1, 134);
    // 50 = IFD0 at 8 plus its 42 bytes.
    PutLong(expected, 50, false);
    PutWord(expected, 3, false); // IFD1 at 50
    putEntry(expected, kTagArtist, 2, 3, 'a' | 'b' << 8);
    // 140 = the GPS directory at 134 plus its 6 bytes (count and next offset only).
    putEntry(expected, kTagJPEGInterchangeFormat, 4, 1, 140);
    putEntry(expected, kTagJPEGInterchangeFormatLength, 4, 1, n);
    PutLong(expected, 0, false);
    PutWord(expected, 3, false); // Exif directory at 92
    // The writer adds ExifVersion as UNDEFINED "0230" to an Exif directory that lacks it.
    putEntry(expected, kTagExifVersion, 7, 4, '0' | '2' << 8 | '3' << 16 | '0' << 24);
    putEntry(expected, kTagPixelXDimension, 4, 1, 1000);
    putEntry(expected, kTagPixelYDimension, 4, 1, 750);
    PutLong(expected, 0, false);
    PutWord(expected, 0, false); // GPS directory at 134
    PutLong(expected, 0, false);
    expected.insert(expected.end(), thumb.begin(), thumb.end()); // at 140
    EXPECT_EQ(out.Data(), expected);
    // 146 = 6 identifier bytes + 140 bytes up to the thumbnail.
    EXPECT_EQ(out.Size(), 146 + n);
}

TEST(ExifWriter, PlacesOutOfLineValuesAfterTheirDirectory) {
    TExifData exif = newModel("abcdefg", {});
    exif.IFD0.AddOrReplace(std::make_unique<TIFDField_ASCII>(kTagCopyright, "1234567"));
    TMemoryStream out;
    ASSERT_TRUE(exif.SaveToStream(out, false));
    // base points at the byte-order mark, so every offset read below is relative to it.
    const std::uint8_t* base = out.Memory() + kExifBase;
    // IFD0: Artist, Copyright, two pointers; D0 = 54.
    ASSERT_EQ(ReadExifWord(base + 8, false), 4);
    const std::uint8_t* artist = base + 10;
    EXPECT_EQ(ReadExifWord(artist, false), kTagArtist);
    // artist + 4 is the count field: 7 letters plus the terminator.
    EXPECT_EQ(ReadExifLong(artist + 4, false), 8u);
    // The cell holds the data offset 62 = IFD0 at 8 plus its 54 bytes: the data area starts right
    // after the directory.
    EXPECT_EQ(ReadExifLong(artist + 8, false), 8u + 54);
    // The second entry's cell (12 bytes further) points at 70 = 62 + Artist's 8 bytes.
    EXPECT_EQ(ReadExifLong(artist + 12 + 8, false), 8u + 54 + 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(base + 62), 8), std::string("abcdefg\0", 8));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(base + 70), 8), std::string("1234567\0", 8));
    // The next-directory offset skips the data area.
    EXPECT_EQ(ReadExifLong(base + 8 + 2 + 48, false), 8u + 54 + 16);
    // Values may start at odd offsets: nothing is padded.
    TExifData odd;
    odd.IFD0.Add(std::make_unique<TIFDField_ASCII>(kTagArtist, "abcd"));
    odd.IFD0.Add(std::make_unique<TIFDField_ASCII>(kTagCopyright, "1234567"));
    TMemoryStream oddOut;
    ASSERT_TRUE(odd.SaveToStream(oddOut, false));
    EXPECT_EQ(ReadExifLong(oddOut.Memory() + kExifBase + 10 + 12 + 8, false), 8u + 54 + 5);
}

TEST(ExifWriter, AddsPlaceholdersThatStayInTheModelSorted) {
    // Run once without and once with a thumbnail, since a thumbnail adds IFD1 entries.
    for (const bool withThumb : {false, true}) {
        TExifData exif;
        // A GPS pointer of the wrong type must be replaced by a LONG, not written as text.
        exif.IFD0.Add(std::make_unique<TIFDField_ASCII>(kTagGPSIFDPointer, "wrong type"));
        exif.IFD0.Add(longField(kTagOrientation, 1));
        exif.ExifIFD.Add(std::make_unique<TIFDField_ASCII>(kTagExifVersion, "0220"));
        if (withThumb)
            exif.Thumbnail.WriteBuffer("\xFF\xD8\xFF\xD9", 4);
        TMemoryStream out;
        ASSERT_TRUE(exif.SaveToStream(out, false));
        // SaveToStream changes the model itself: the pointer placeholders stay in IFD0, sorted by
        // tag, and keep the value 0 rather than the offset written.
        ASSERT_EQ(exif.IFD0.Count(), 3);
        EXPECT_EQ(exif.IFD0.Items(0)->Tag, kTagOrientation);
        EXPECT_EQ(exif.IFD0.Items(1)->Tag, kTagExifIFDPointer);
        EXPECT_EQ(exif.IFD0.Items(2)->Tag, kTagGPSIFDPointer);
        EXPECT_EQ(as<TIFDField_LONG>(exif.IFD0.Items(2)).Values, std::vector<std::uint32_t>{0});
        // IFD1 gains the two thumbnail entries only when there is a thumbnail; an empty IFD1 stays
        // empty.
        EXPECT_EQ(exif.IFD1.Count(), withThumb ? 2 : 0);
        ASSERT_EQ(exif.ExifIFD.Count(), 1);
        // An ASCII "0220" version is replaced by UNDEFINED "0230".
        EXPECT_EQ(as<TIFDField_UNDEFINED>(exif.ExifIFD.Items(0)).Values, Bytes("0230"));
    }
}

TEST(ExifWriter, RoundTripKeepsEveryEntryInEitherByteOrder) {
    // Source: a big-endian block with values of every type in all four directories.
    TExifData source;
    source.IFD0.Add(std::make_unique<TIFDField_ASCII>(0x010F, "Maker"));
    source.IFD0.Add(std::make_unique<TIFDField_SHORT>(kTagOrientation, std::initializer_list<std::uint16_t>{6}));
    source.IFD0.Add(
        std::make_unique<TIFDField_Rational>(0x011A, std::initializer_list<TExifFraction<std::uint32_t>>{{72, 1}}));
    source.IFD1.Add(std::make_unique<TIFDField_SHORT>(0x0103, std::initializer_list<std::uint16_t>{6, 7, 8}));
    source.ExifIFD.Add(
        std::make_unique<TIFDField_SRational>(0x9204, std::initializer_list<TExifFraction<std::int32_t>>{{-1, 3}}));
    source.ExifIFD.Add(std::make_unique<TIFDField_SLONG>(0x9201, std::initializer_list<std::int32_t>{-7, 9}));
    source.ExifIFD.Add(std::make_unique<TIFDField_UNDEFINED>(0x927C, Bytes("maker note bytes")));
    source.GPSIFD.Add(std::make_unique<TIFDField_BYTE>(0x0000, Bytes_t{2, 2, 0, 0}));
    source.GPSIFD.Add(std::make_unique<TIFDField_Rational>(
        0x0002, std::initializer_list<TExifFraction<std::uint32_t>>{{48, 1}, {51, 1}, {2400, 0}}));
    source.Thumbnail.WriteBuffer("\xFF\xD8thumb\xFF\xD9", 9);
    TMemoryStream big;
    ASSERT_TRUE(source.SaveToStream(big, true));
    // Byte 6 is the first byte-order byte, right after the identifier.
    EXPECT_EQ(big.Memory()[6], 'M');

    TExifData fromBig;
    ASSERT_TRUE(fromBig.LoadFromStream(big));
    TMemoryStream little;
    ASSERT_TRUE(fromBig.SaveToStream(little, false));
    EXPECT_EQ(little.Memory()[6], 'I');
    TExifData fromLittle;
    ASSERT_TRUE(fromLittle.LoadFromStream(little));
    for (const TExifData* model : {&fromBig, &fromLittle}) {
        // The pointer tags are only checked for position: their values are offsets, which change
        // between layouts. The counts agree because saving source added the same placeholders to
        // source itself.
        EXPECT_TRUE(SameList(source.IFD0, model->IFD0, {kTagExifIFDPointer, kTagGPSIFDPointer}));
        // The thumbnail entries hold an offset and a length, so only their place is compared.
        EXPECT_TRUE(SameList(source.IFD1, model->IFD1, {kTagJPEGInterchangeFormat, kTagJPEGInterchangeFormatLength}));
        EXPECT_TRUE(SameList(source.ExifIFD, model->ExifIFD));
        EXPECT_TRUE(SameList(source.GPSIFD, model->GPSIFD));
        EXPECT_EQ(source.Thumbnail, model->Thumbnail);
    }
    // A SHORT must stay SHORT after passing through both byte orders.
    EXPECT_EQ(as<TIFDField_SHORT>(fromLittle.IFD0.Find(kTagOrientation)).Values, std::vector<std::uint16_t>{6});
}

TEST(ExifWriter, SourceThumbnailEntriesWithoutAThumbnailKeepTheLayoutConsistent) {
    // A source IFD1 whose thumbnail entries do not fit their cells: the writer
    // writes them as computed LONGs, so their old data must not be counted.
    TExifData exif;
    // Three SHORTs (6 bytes) and "long text" would each need out-of-line data if written as they
    // are.
    exif.IFD1.Add(
        std::make_unique<TIFDField_SHORT>(kTagJPEGInterchangeFormat, std::initializer_list<std::uint16_t>{1, 2, 3}));
    exif.IFD1.Add(std::make_unique<TIFDField_ASCII>(kTagJPEGInterchangeFormatLength, "long text"));
    exif.GPSIFD.Add(std::make_unique<TIFDField_ASCII>(0x0001, "N"));
    exif.GPSIFD.Add(std::make_unique<TIFDField_ASCII>(0x001D, "2024:01:02"));
    TMemoryStream out;
    ASSERT_TRUE(exif.SaveToStream(out, false));
    TExifData again;
    ASSERT_TRUE(again.LoadFromStream(out));
    // The GPS texts ("2024:01:02" lies out of line) read back intact only if no space was counted
    // for the discarded thumbnail data.
    EXPECT_TRUE(SameList(exif.GPSIFD, again.GPSIFD));
    ASSERT_EQ(again.IFD1.Count(), 2);
    // Without a thumbnail the offset is the end of the block: the block size minus the 6-byte
    // identifier. The length is 0.
    EXPECT_EQ(as<TIFDField_LONG>(again.IFD1.Items(0)).Values,
              std::vector<std::uint32_t>{std::uint32_t(out.Size() - 6)});
    EXPECT_EQ(as<TIFDField_LONG>(again.IFD1.Items(1)).Values, std::vector<std::uint32_t>{0});
    EXPECT_EQ(again.Thumbnail.Size(), 0u);
}

TEST(ExifWriter, RefusesADirectoryOfMoreThan65535Entries) {
    TExifData exif;
    // Add does not reject duplicate tags, so 65534 entries with tag 1 build a directory of that
    // size.
    for (int i = 0; i < 65534; ++i)
        exif.IFD0.Add(longField(1, std::uint32_t(i)));
    TMemoryStream out(Bytes("x"));
    // On failure nothing is written: the stream keeps its one byte.
    EXPECT_FALSE(exif.SaveToStream(out, false)); // 65534 + two pointers
    EXPECT_EQ(out.Data(), Bytes("x"));
    // 65533 entries plus the two pointers makes exactly 65535, the largest count the 16-bit field
    // holds.
    exif.IFD0.Delete(0);
    EXPECT_TRUE(exif.SaveToStream(out, false));
}

// ---------------------------------------------------------------------------
// WriteJpegSegment and ReplaceJpegSegment

TEST(JpegRewrite, WriteJpegSegmentWritesLengthAndAdvances) {
    const Bytes_t payload = Bytes("hello");
    const std::uint8_t* p = payload.data();
    TMemoryStream out;
    // The length field counts itself: 3 payload bytes + 2 = 5.
    EXPECT_TRUE(WriteJpegSegment(out, 0xE1, p, 3));
    // The pointer is advanced by the bytes written, so a caller can write a long payload piece by
    // piece.
    EXPECT_EQ(p, payload.data() + 3);
    EXPECT_EQ(out.Data(), (Bytes_t{0xFF, 0xE1, 0x00, 0x05, 'h', 'e', 'l'}));
    const Bytes_t big(kMaxSegmentPayload + 1, 0);
    p = big.data();
    // An over-long payload is refused before anything is written, and the pointer stays put.
    EXPECT_FALSE(WriteJpegSegment(out, 0xE1, p, big.size()));
    EXPECT_EQ(p, big.data());
    EXPECT_EQ(out.Size(), 7u);
}

TEST(JpegRewrite, DropsApp0AndOldApp1AndKeepsEverythingElse) {
    const Bytes_t dqt(65, 0x11), sof = {8, 0, 16, 0, 16, 1, 1, 0x11, 0}, dht(30, 0x22);
    // The entropy-coded scan holds a stuffed FF 00, a restart marker and bytes that look like an
    // APP1 header; the rewrite must copy them as data and not parse them.
    const Bytes_t scan = {0x12, 0xFF, 0x00, 0xFF, 0xD0, 0x34, 0xFF, 0xE1, 0x00, 0x02};
    TMemoryStream stream(MakeJpeg({{0xE0, Bytes("JFIF")},
                                   {0xE1, Bytes("old exif")},
                                   {0xDB, dqt},
                                   {0xE1, Bytes("second")},
                                   {0xC0, sof},
                                   {0xE2, Bytes("icc")},
                                   {0xC4, dht}},
                                  scan));
    // The starting position is nonzero on purpose: the rewrite still works from the start and
    // leaves the position at 0.
    stream.Seek(5);
    const Bytes_t payload = Bytes("new block");
    ASSERT_TRUE(ReplaceJpegSegment(stream, payload.data(), payload.size(), kMarkerAPP1));
    EXPECT_EQ(stream.Position(), 0u);
    // Expected result: APP0 and both old APP1 segments are gone, the new APP1 comes right after
    // SOI, and every other segment and the scan keep their order.
    EXPECT_EQ(stream.Data(),
              MakeJpeg({{0xE1, payload}, {0xDB, dqt}, {0xC0, sof}, {0xE2, Bytes("icc")}, {0xC4, dht}}, scan));
}

TEST(JpegRewrite, SplitsLongPayloadsOverConsecutiveSegments) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> segments;
    };
    const Case cases[] = {
        {0, {}}, {1, {1}}, {65533, {65533}}, {65534, {65533, 1}}, {65533 * 2 + 10, {65533, 65533, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes_t payload(c.size);
        for (std::size_t i = 0; i < c.size; ++i)
            payload[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        TMemoryStream stream(MakeJpeg({{0xE1, Bytes("old")}, {0xDB, Bytes("q")}}));
        ASSERT_TRUE(ReplaceJpegSegment(stream, payload.data(), payload.size(), kMarkerAPP1));
        const std::vector<Segment> segs = ListSegments(stream.Data());
        // ListSegments also returns the DQT segment and the SOS segment, hence the 2.
        ASSERT_EQ(segs.size(), c.segments.size() + 2);
        Bytes_t joined;
        for (std::size_t i = 0; i < c.segments.size(); ++i) {
            EXPECT_EQ(segs[i].marker, kMarkerAPP1);
            EXPECT_EQ(segs[i].payload.size(), c.segments[i]);
            joined.insert(joined.end(), segs[i].payload.begin(), segs[i].payload.end());
        }
        EXPECT_EQ(joined, payload);
        // The DQT segment follows the last new piece directly.
        EXPECT_EQ(segs[c.segments.size()].marker, 0xDB);
    }
}

TEST(JpegRewrite, KeepsMarkersWithoutLengthAndDropsFillBytes) {
    // Traced: FF (fill) FF E0 00 02 is an empty APP0 and is dropped; FF D3 and FF 01 have no
    // length and are kept; the fill byte before FF DB is dropped; SOS and its data are copied.
    const Bytes_t jpeg = {0xFF, 0xD8, 0xFF, 0xFF, 0xE0, 0x00, 0x02, 0xFF, 0xD3, 0xFF, 0x01,
                          0xFF, 0xFF, 0xDB, 0x00, 0x03, 0x07, 0xFF, 0xDA, 0x00, 0x02, 0xAA};
    TMemoryStream stream(jpeg);
    ASSERT_TRUE(ReplaceJpegSegment(stream, "P", 1, kMarkerAPP1));
    EXPECT_EQ(stream.Data(), (Bytes_t{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x03, 'P',  0xFF, 0xD3, 0xFF, 0x01,
                                      0xFF, 0xDB, 0x00, 0x03, 0x07, 0xFF, 0xDA, 0x00, 0x02, 0xAA}));
}

TEST(JpegRewrite, FailsWithoutChangingTheStream) {
    const Bytes_t cases[] = {
        {},
        Bytes("GIF89a"),
        {0xFF, 0xD8},
        {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x10, 0x01},       // segment past the end
        {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xDA}, // APP0 length 1
        {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x00, 0xFF, 0xDA}, // APP1 length 0
        {0xFF, 0xD8, 0xFF, 0xC4, 0x00},                   // end inside a length
        {0xFF, 0xD8, 0x00, 0xFF, 0xDA},                   // not a marker
        {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x02, 0xFF, 0xFF}, // ends in fill bytes
    };
    for (const Bytes_t& jpeg : cases) {
        TMemoryStream stream(jpeg);
        // The stream starts off position 0, so a failing call also starts from a nonzero position.
        stream.Seek(1);
        EXPECT_FALSE(ReplaceJpegSegment(stream, "abc", 3, kMarkerAPP1));
        // A refused stream keeps every byte.
        EXPECT_EQ(stream.Data(), jpeg);
    }
}

// ---------------------------------------------------------------------------
// UpdateExifForSave

TMemoryStream encodedPicture(std::int32_t w, std::int32_t h) {
    TBitmap32 bmp;
    bmp.SetSize(w, h, clBlack);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            bmp.ScanLine(y)[x] = MakePixel(std::uint32_t(x * 255 / w), std::uint32_t(y * 255 / h), 128);
    TMemoryStream out;
    bmp.SaveToJpegStream(out, 90);
    out.Seek(0);
    return out;
}

// The APP1 payloads of a JPEG, joined.
Bytes_t exifBlockOf(TMemoryStream& jpeg) {
    TMemoryStream block;
    jpeg.Seek(0);
    // All APP1 payloads are appended into one stream; both seeks leave the JPEG at its start for
    // the caller.
    EXPECT_TRUE(ReadJpegSegments(block, jpeg, kMarkerAPP1));
    jpeg.Seek(0);
    return block.Data();
}

TEST(SaveExif, ThumbnailIs120OnTheLongerSide) {
    struct Case {
        std::int32_t w, h, tw, th;
    };
    // The longer side becomes 120 and the other is scaled and truncated: 1000x333 gives
    // 333*120/1000 = 39.96, so 39. A result below 1 is raised to 1: 1300x10 gives 0.92, so 1.
    const Case cases[] = {{1000, 750, 120, 90}, {750, 1000, 90, 120}, {500, 500, 120, 120},
                          {1000, 333, 120, 39}, {1300, 10, 120, 1},   {8, 1200, 1, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        TMemoryStream jpeg = encodedPicture(c.w, c.h);
        // The three texts are empty here; in the other tests the last one is Artist and the middle
        // one Software.
        ASSERT_TRUE(UpdateExifForSave(jpeg, 120, 50, "", "", ""));
        // UpdateExifForSave leaves the stream at position 0.
        EXPECT_EQ(jpeg.Position(), 0u);
        TExifData exif;
        ASSERT_TRUE(exif.LoadFromJpegStream(jpeg));
        TBitmap32 thumb;
        exif.Thumbnail.Seek(0);
        thumb.LoadFromJpegStream(exif.Thumbnail);
        EXPECT_EQ(thumb.Width(), c.tw);
        EXPECT_EQ(thumb.Height(), c.th);
        // The pixel dimensions are written as LONGs holding the picture's real size.
        EXPECT_EQ(as<TIFDField_LONG>(exif.ExifIFD.Find(kTagPixelXDimension)).Values,
                  std::vector<std::uint32_t>{std::uint32_t(c.w)});
        EXPECT_EQ(as<TIFDField_LONG>(exif.ExifIFD.Find(kTagPixelYDimension)).Values,
                  std::vector<std::uint32_t>{std::uint32_t(c.h)});
        TBitmap32 picture;
        jpeg.Seek(0);
        picture.LoadFromJpegStream(jpeg);
        // The picture itself must still decode at its own width after the rewrite.
        EXPECT_EQ(picture.Width(), c.w);
    }
}

TEST(SaveExif, PictureWithoutSourceExifGetsTheWorkedLayout) {
    TMemoryStream jpeg = encodedPicture(1000, 750);
    const Bytes_t before = jpeg.Data();
    ASSERT_TRUE(UpdateExifForSave(jpeg, 120, 50, "", "", "ab"));
    const std::vector<Segment> segs = ListSegments(jpeg.Data());
    ASSERT_GE(segs.size(), 2u);
    EXPECT_EQ(segs[0].marker, kMarkerAPP1);
    // Only the new APP1 remains: no APP0 and no second APP1.
    for (std::size_t i = 1; i < segs.size(); ++i)
        EXPECT_TRUE(segs[i].marker != kMarkerAPP0 && segs[i].marker != kMarkerAPP1);
    const Bytes_t& block = segs[0].payload;
    const std::uint8_t* base = block.data() + kExifBase;
    // IFD1 (at 50): Compression 6, Artist and the two thumbnail entries.
    ASSERT_GT(block.size(), 158u);
    const std::uint32_t n = std::uint32_t(block.size() - 158);
    // APP1 length field: 160 + N.
    EXPECT_EQ(std::size_t(jpeg.Memory()[4]) << 8 | jpeg.Memory()[5], 160u + n);
    // IFD1 at 50 takes 2 + 48 + 4 = 54 bytes, so the Exif directory is at 104. This reads the
    // second IFD0 entry's cell.
    EXPECT_EQ(ReadExifLong(base + 8 + 2 + 12 + 8, false), 104u);
    // 146 = 104 + 42 for the Exif directory's three entries.
    EXPECT_EQ(ReadExifLong(base + 8 + 2 + 24 + 8, false), 146u);
    EXPECT_EQ(ReadExifLong(base + 8 + 2 + 36, false), 50u);
    EXPECT_EQ(ReadExifWord(base + 50, false), 4u);
    EXPECT_EQ(ReadExifWord(base + 50 + 2, false), kTagCompression);
    // A SHORT in a little-endian cell lies in the cell's first two bytes, so it is read as a word.
    EXPECT_EQ(ReadExifWord(base + 50 + 2 + 8, false), kCompressionJpegThumbnail);
    // The thumbnail starts at 152 = the GPS directory at 146 plus its 6 bytes.
    EXPECT_EQ(ReadExifLong(base + 50 + 2 + 24 + 8, false), 152u);
    EXPECT_EQ(ReadExifLong(base + 50 + 2 + 36 + 8, false), n);
    EXPECT_EQ(base[152], 0xFF);
    EXPECT_EQ(base[153], 0xD8);
    // The encoder's tables and scan follow unchanged: the old stream minus APP0.
    const std::vector<Segment> old = ListSegments(before);
    ASSERT_EQ(old[0].marker, kMarkerAPP0);
    // The last 1000 bytes of the encoder's output (scan and EOI) are unchanged.
    EXPECT_EQ(std::vector<std::uint8_t>(jpeg.Data().end() - 1000, jpeg.Data().end()),
              std::vector<std::uint8_t>(before.end() - 1000, before.end()));
    // The size shrinks by APP0 (payload plus 4 bytes of marker and length) and grows by the block
    // plus 4 bytes for the new APP1's marker and length.
    EXPECT_EQ(jpeg.Size(), before.size() - (old[0].payload.size() + 4) + block.size() + 4);
}

TEST(SaveExif, SourceEntriesAreKeptAndTextsReplacedWhenGiven) {
    // A big-endian source block with Orientation 6, a Copyright and a SHORT
    // PixelXDimension, put in place as the Save command does.
    TExifData source;
    source.IFD0.Add(std::make_unique<TIFDField_ASCII>(0x010F, "Maker"));
    source.IFD0.Add(std::make_unique<TIFDField_SHORT>(kTagOrientation, std::initializer_list<std::uint16_t>{6}));
    source.IFD0.Add(std::make_unique<TIFDField_ASCII>(kTagCopyright, "(c) source"));
    source.IFD0.Add(std::make_unique<TIFDField_ASCII>(kTagArtist, "source artist"));
    source.IFD0.Add(std::make_unique<TIFDField_SHORT>(kTagImageWidth, std::initializer_list<std::uint16_t>{4000}));
    source.ExifIFD.Add(
        std::make_unique<TIFDField_SHORT>(kTagPixelXDimension, std::initializer_list<std::uint16_t>{4000}));
    source.GPSIFD.Add(std::make_unique<TIFDField_ASCII>(0x0001, "N"));
    TMemoryStream block;
    // A big-endian source block, so the test can check that the byte order survives.
    ASSERT_TRUE(source.SaveToStream(block, true));
    const TExifInfo info;
    // UpdateImageSize and SetOrientation edit the block in place, in the same way as the Save
    // command.
    ASSERT_TRUE(info.UpdateImageSize(block, 640, 480));
    ASSERT_TRUE(info.SetOrientation(block, 1));

    TMemoryStream jpeg = encodedPicture(640, 480);
    ASSERT_TRUE(ReplaceJpegSegment(jpeg, block.Memory(), block.Size(), kMarkerAPP1));
    ASSERT_TRUE(UpdateExifForSave(jpeg, 120, 50, "", "Quadrata", "me"));

    const Bytes_t saved = exifBlockOf(jpeg);
    EXPECT_EQ(saved[6], 'M'); // the source's byte order
    TExifData exif;
    ASSERT_TRUE(exif.LoadFromStream(saved));
    EXPECT_EQ(as<TIFDField_ASCII>(exif.IFD0.Find(0x010F)).Text(), "Maker");
    EXPECT_EQ(as<TIFDField_SHORT>(exif.IFD0.Find(kTagOrientation)).Values, std::vector<std::uint16_t>{1});
    EXPECT_EQ(as<TIFDField_SHORT>(exif.IFD0.Find(kTagImageWidth)).Values, std::vector<std::uint16_t>{640});
    // An empty text leaves the source entry as it is instead of clearing it.
    EXPECT_EQ(as<TIFDField_ASCII>(exif.IFD0.Find(kTagCopyright)).Text(), "(c) source"); // empty text keeps it
    EXPECT_EQ(as<TIFDField_ASCII>(exif.IFD0.Find(kTagArtist)).Text(), "me");
    EXPECT_EQ(as<TIFDField_ASCII>(exif.IFD1.Find(kTagArtist)).Text(), "me");
    EXPECT_EQ(as<TIFDField_ASCII>(exif.IFD0.Find(kTagSoftware)).Text(), "Quadrata");
    EXPECT_EQ(exif.IFD1.Find(kTagCopyright), nullptr);
    // PixelXDimension becomes a LONG even though the source's was a SHORT; IFD0's ImageWidth stays
    // a SHORT.
    EXPECT_EQ(exif.ExifIFD.Find(kTagPixelXDimension)->GetFieldType(), kExifTypeLong);
    EXPECT_EQ(as<TIFDField_ASCII>(exif.GPSIFD.Find(0x0001)).Text(), "N");
    EXPECT_EQ(as<TIFDField_UNDEFINED>(exif.ExifIFD.Find(kTagExifVersion)).Values, Bytes("0230"));
}

TEST(SaveExif, SecondApp1PayloadLeavesNoTrace) {
    TExifData source;
    source.IFD0.Add(std::make_unique<TIFDField_ASCII>(0x010F, "Maker"));
    TMemoryStream block;
    ASSERT_TRUE(source.SaveToStream(block, false));
    Bytes_t joined = block.Data();
    // Bytes after the Exif block in the same APP1 payload.
    const Bytes_t xmp = Bytes("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>");
    joined.insert(joined.end(), xmp.begin(), xmp.end());
    TMemoryStream jpeg = encodedPicture(64, 48);
    ASSERT_TRUE(ReplaceJpegSegment(jpeg, joined.data(), joined.size(), kMarkerAPP1));
    ASSERT_TRUE(UpdateExifForSave(jpeg, 120, 50, "", "", ""));
    int app1 = 0;
    for (const Segment& s : ListSegments(jpeg.Data()))
        app1 += s.marker == kMarkerAPP1;
    EXPECT_EQ(app1, 1);
    const Bytes_t saved = exifBlockOf(jpeg);
    // The first 10 bytes of the extra data must not turn up anywhere in the rebuilt block.
    EXPECT_EQ(std::search(saved.begin(), saved.end(), xmp.begin(), xmp.begin() + 10), saved.end());
}

TEST(SaveExif, CodecErrorsPropagateAndLeaveTheStream) {
    // A DQT with no tables and an SOS with a 2-byte header and three data bytes: the decoder's
    // ImagingError must reach the caller.
    const Bytes_t garbage = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x02, 0xFF, 0xDA, 0x00, 0x02, 1, 2, 3};
    TMemoryStream stream(garbage);
    EXPECT_THROW(UpdateExifForSave(stream, 120, 50, "", "", "x"), ImagingError);
    // The exception leaves every byte of the stream as it was.
    EXPECT_EQ(stream.Data(), garbage);
}


// ---------------------------------------------------------------------------
// What a rewrite keeps of the source's layout: byte order, the maker note's
// place, the Interoperability directory, the Exif version.

// A model as read from a camera block whose maker note lay at noteAt.
TExifData cameraModel(std::uint32_t noteAt, std::size_t noteSize, bool big) {
    TExifData exif;
    // BigEndian records the source's byte order in the model.
    exif.BigEndian = big;
    exif.IFD0.Add(std::make_unique<TIFDField_ASCII>(0x010F, "Maker"));
    Bytes_t note(noteSize);
    for (std::size_t i = 0; i < note.size(); ++i)
        note[i] = std::uint8_t(i * 7 + 1);
    exif.ExifIFD.Add(std::make_unique<TIFDField_UNDEFINED>(kTagMakerNote, note));
    exif.ExifIFD.Add(longField(kTagPixelXDimension, 640));
    // MakerNoteOffset is the note's recorded base offset; MakerNoteTail holds the bytes that
    // followed it in the source.
    exif.MakerNoteOffset = noteAt;
    exif.MakerNoteTail = {0xAA, 0xBB, 0xCC};
    return exif;
}

TEST(ExifWriter, MakerNoteKeepsItsPlaceAndTheBytesAfterIt) {
    struct NoteCase {
        const char* name;
        std::uint32_t noteAt;
    };
    // Far out: the directories fit before the note. Near the header: they
    // all have to follow it.
    for (const NoteCase c : {NoteCase{"far", 2000}, NoteCase{"near", 8}, NoteCase{"overlapping", 60}}) {
        for (const bool big : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (big ? " MM" : " II"));
            TExifData exif = cameraModel(c.noteAt, 100, big);
            exif.Thumbnail.WriteBuffer("\xFF\xD8thumb\xFF\xD9", 9);
            const Bytes_t note = dynamic_cast<const TIFDField_UNDEFINED&>(*exif.ExifIFD.Find(kTagMakerNote)).Values;
            TMemoryStream out;
            ASSERT_TRUE(exif.SaveToStream(out, big));
            EXPECT_EQ(out.Memory()[6], big ? 'M' : 'I');
            const std::uint8_t* base = out.Memory() + kExifBase;
            // The note's 100 bytes and the 3 tail bytes must lie at the recorded place; the tail
            // follows the note directly.
            ASSERT_GE(out.Size(), kExifBase + c.noteAt + 103);
            EXPECT_EQ(Bytes_t(base + c.noteAt, base + c.noteAt + 100), note);
            EXPECT_EQ(Bytes_t(base + c.noteAt + 100, base + c.noteAt + 103), (Bytes_t{0xAA, 0xBB, 0xCC}));

            TExifData again;
            ASSERT_TRUE(again.LoadFromStream(out));
            // Reading the block back finds the note at the same offset again.
            EXPECT_EQ(again.MakerNoteOffset, c.noteAt);
            EXPECT_EQ(again.BigEndian, big);
            EXPECT_TRUE(SameList(exif.IFD0, again.IFD0, {kTagExifIFDPointer, kTagGPSIFDPointer}));
            EXPECT_TRUE(SameList(exif.ExifIFD, again.ExifIFD));
            EXPECT_EQ(again.Thumbnail, exif.Thumbnail);
        }
    }
}

TEST(ExifWriter, MakerNoteMovesOnlyWhenToldOrWithoutAPlace) {
    // Offset 0 records no place, and 4 lies inside the 8-byte header; in both cases the note is
    // moved.
    for (const std::uint32_t noteAt : {0u, 4u}) { // none recorded; inside the header
        TExifData exif = cameraModel(noteAt, 100, false);
        TMemoryStream out;
        ASSERT_TRUE(exif.SaveToStream(out, false));
        TExifData again;
        ASSERT_TRUE(again.LoadFromStream(out));
        EXPECT_GT(again.MakerNoteOffset, 8u);
        // The expected size is the identifier, the 8-byte header, IFD0's and the Exif directory's
        // block sizes, and the empty 6-byte GPS directory; there is no IFD1 because there is no
        // thumbnail.
        EXPECT_EQ(out.Size(), kExifBase + 8 + exif.IFD0.BlockSize() + exif.ExifIFD.BlockSize() + 6);
    }
    TExifData exif = cameraModel(3000, 100, false);
    TMemoryStream compact;
    // With the third argument false, the recorded place at 3000 is ignored and the block is
    // written compactly.
    ASSERT_TRUE(exif.SaveToStream(compact, false, false));
    EXPECT_LT(compact.Size(), 3000u);
}

TEST(ExifWriter, InteroperabilityDirectoryIsWrittenWithARebuiltPointer) {
    TExifData exif;
    exif.IFD0.Add(std::make_unique<TIFDField_ASCII>(0x010F, "Maker"));
    // An old offset copied from the source must not be written as it is.
    exif.ExifIFD.Add(longField(kTagInteropIFDPointer, 12345)); // the source's stale offset
    exif.InteropIFD.Add(std::make_unique<TIFDField_ASCII>(0x0001, "R98"));
    exif.InteropIFD.Add(std::make_unique<TIFDField_UNDEFINED>(0x0002, Bytes("0100")));
    for (const bool big : {false, true}) {
        TMemoryStream out;
        ASSERT_TRUE(exif.SaveToStream(out, big));
        TExifData again;
        ASSERT_TRUE(again.LoadFromStream(out));
        EXPECT_TRUE(SameList(exif.InteropIFD, again.InteropIFD));
        // The pointer is recomputed for the new layout.
        EXPECT_NE(as<TIFDField_LONG>(again.ExifIFD.Find(kTagInteropIFDPointer)).Values[0], 12345u);
    }
    // Without entries, no pointer.
    exif.InteropIFD.Clear();
    TMemoryStream out;
    ASSERT_TRUE(exif.SaveToStream(out, false));
    // SaveToStream also removes the pointer from the model when the Interoperability directory is
    // empty.
    EXPECT_EQ(exif.ExifIFD.Find(kTagInteropIFDPointer), nullptr);
    TExifData again;
    ASSERT_TRUE(again.LoadFromStream(out));
    EXPECT_EQ(again.ExifIFD.Find(kTagInteropIFDPointer), nullptr);
}

TEST(ExifWriter, ExifVersionNewerThan0230IsKept) {
    struct VersionCase {
        const char* source; // nullptr: no entry
        bool ascii;
        const char* written;
    };
    // A version is kept only when it is four digits newer than 0230: "02x9" and "0220" become
    // "0230", while "0232", "0300" and an ASCII "0231" are kept.
    const VersionCase cases[] = {{nullptr, false, "0230"}, {"0220", false, "0230"}, {"0232", false, "0232"},
                                 {"0300", false, "0300"},  {"0231", true, "0231"},  {"02x9", false, "0230"},
                                 {"0230", false, "0230"}};
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.source ? c.source : "none");
        TExifData exif;
        exif.IFD0.Add(std::make_unique<TIFDField_ASCII>(0x010F, "Maker"));
        if (c.source && c.ascii)
            exif.ExifIFD.Add(std::make_unique<TIFDField_ASCII>(kTagExifVersion, c.source, 4));
        else if (c.source)
            exif.ExifIFD.Add(std::make_unique<TIFDField_UNDEFINED>(kTagExifVersion, Bytes(c.source)));
        TMemoryStream out;
        ASSERT_TRUE(exif.SaveToStream(out, false));
        TExifData again;
        ASSERT_TRUE(again.LoadFromStream(out));
        const TCustomIFDField* v = again.ExifIFD.Find(kTagExifVersion);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->GetFieldType(), kExifTypeUndefined);
        EXPECT_EQ(as<TIFDField_UNDEFINED>(v).Values, Bytes(c.written));
    }
}

TEST(SaveExif, ThumbnailDirectoryDescribesTheNewJpegThumbnailOnly) {
    // The source's IFD1 described an uncompressed thumbnail in strips.
    TExifData source;
    source.IFD0.Add(std::make_unique<TIFDField_ASCII>(0x010F, "Maker"));
    source.IFD1.Add(std::make_unique<TIFDField_SHORT>(kTagImageWidth, std::initializer_list<std::uint16_t>{160}));
    source.IFD1.Add(std::make_unique<TIFDField_SHORT>(kTagImageLength, std::initializer_list<std::uint16_t>{120}));
    source.IFD1.Add(std::make_unique<TIFDField_SHORT>(kTagCompression, std::initializer_list<std::uint16_t>{1}));
    source.IFD1.Add(std::make_unique<TIFDField_SHORT>(kTagOrientation, std::initializer_list<std::uint16_t>{6}));
    // StripOffsets and StripByteCounts describe the old strips and must not survive.
    source.IFD1.Add(longField(0x0111, 4000)); // StripOffsets
    source.IFD1.Add(longField(0x0117, 57600)); // StripByteCounts
    source.IFD1.Add(std::make_unique<TIFDField_Rational>(
        kTagXResolution, std::initializer_list<TExifFraction<std::uint32_t>>{{72, 1}}));
    source.IFD1.Add(std::make_unique<TIFDField_ASCII>(0x010F, "Maker"));
    TMemoryStream block;
    ASSERT_TRUE(source.SaveToStream(block, false));
    TMemoryStream jpeg = encodedPicture(640, 480);
    ASSERT_TRUE(ReplaceJpegSegment(jpeg, block.Memory(), block.Size(), kMarkerAPP1));
    ASSERT_TRUE(UpdateExifForSave(jpeg, 120, 50, "", "", ""));

    TExifData saved;
    ASSERT_TRUE(saved.LoadFromStream(exifBlockOf(jpeg)));
    std::vector<std::uint16_t> tags;
    for (int i = 0; i < saved.IFD1.Count(); ++i)
        tags.push_back(saved.IFD1.Items(i)->Tag);
    // The strip entries and Make are gone, the other source entries keep their order, and the two
    // thumbnail entries are added at the end.
    EXPECT_EQ(tags, (std::vector<std::uint16_t>{kTagImageWidth, kTagImageLength, kTagCompression, kTagOrientation,
                                                kTagXResolution, kTagJPEGInterchangeFormat,
                                                kTagJPEGInterchangeFormatLength}));
    // Width and length become LONGs with the new thumbnail's size: 640x480 gives 120x90.
    EXPECT_EQ(as<TIFDField_LONG>(saved.IFD1.Find(kTagImageWidth)).Values, std::vector<std::uint32_t>{120});
    EXPECT_EQ(as<TIFDField_LONG>(saved.IFD1.Find(kTagImageLength)).Values, std::vector<std::uint32_t>{90});
    EXPECT_EQ(as<TIFDField_SHORT>(saved.IFD1.Find(kTagCompression)).Values,
              std::vector<std::uint16_t>{kCompressionJpegThumbnail});
    // Orientation is reset to 1, matching the thumbnail as encoded.
    EXPECT_EQ(as<TIFDField_SHORT>(saved.IFD1.Find(kTagOrientation)).Values, std::vector<std::uint16_t>{1});
    TBitmap32 thumb;
    saved.Thumbnail.Seek(0);
    thumb.LoadFromJpegStream(saved.Thumbnail);
    EXPECT_EQ(thumb.Width(), 120);
    EXPECT_EQ(thumb.Height(), 90);
}

TEST(SaveExif, ABlockTooLargeForOneSegmentGivesUpItsLargestPartsFirst) {
    struct SizeCase {
        const char* name;
        std::size_t noteSize;
        std::size_t texts; // bytes of each of the three texts
        bool thumbnailKept;
        std::size_t warnings;
        bool exifWritten;
    };
    const SizeCase cases[] = {
        {"fits", 40000, 100, true, 0, true},
        {"note goes", 64000, 100, true, 1, true},
        {"note and thumbnail go", 64000, (kMaxSegmentPayload - 800) / 6, false, 2, true},
        // Without a thumbnail, IFD1 goes with its copies of the texts.
        {"nothing fits", 64000, kMaxSegmentPayload / 3 + 100, false, 3, false},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Offset 0 records no place for the note, so only its size matters here.
        TExifData source = cameraModel(0, c.noteSize, true);
        TMemoryStream block;
        ASSERT_TRUE(source.SaveToStream(block, true));
        TMemoryStream jpeg = encodedPicture(640, 480);
        ASSERT_TRUE(ReplaceJpegSegment(jpeg, block.Memory(), block.Size(), kMarkerAPP1));
        std::vector<std::string> warnings;
        const std::string text(c.texts, 't');
        // One warning for each part given up; false when no block could be written at all.
        EXPECT_EQ(UpdateExifForSave(jpeg, 120, 50, text, text, text, &warnings), c.exifWritten);
        EXPECT_EQ(warnings.size(), c.warnings);
        std::size_t app1 = 0;
        for (const Segment& s : ListSegments(jpeg.Data()))
            if (s.marker == kMarkerAPP1) {
                ++app1;
                TExifData saved;
                ASSERT_TRUE(saved.LoadFromStream(s.payload));
                // The maker note is the first part given up, so it survives only when there is no
                // warning.
                EXPECT_EQ(saved.ExifIFD.Find(kTagMakerNote) != nullptr, c.warnings == 0);
                EXPECT_EQ(saved.Thumbnail.Size() > 0, c.thumbnailKept);
                // Artist is never shortened: a block that is written holds it in full.
                EXPECT_EQ(as<TIFDField_ASCII>(saved.IFD0.Find(kTagArtist)).Text(), text);
            }
        EXPECT_EQ(app1, c.exifWritten ? 1u : 0u);
        TBitmap32 picture;
        jpeg.Seek(0);
        picture.LoadFromJpegStream(jpeg);
        // Even when no Exif block is written, the picture still decodes.
        EXPECT_EQ(picture.Width(), 640);
    }
}

TEST(SaveExif, TextsOverTheLimitAreRefusedWithTheirName) {
    // Exactly kMaxExifTextBytes is allowed, and an empty text is no problem either.
    EXPECT_EQ(ExifTextProblem("Artist", std::string(kMaxExifTextBytes, 'a')), "");
    EXPECT_EQ(ExifTextProblem("Artist", ""), "");
    const std::string problem = ExifTextProblem("Copyright", std::string(kMaxExifTextBytes + 1, 'a'));
    EXPECT_NE(problem.find("Copyright"), std::string::npos);
    // The message names the field and gives the text's byte count.
    EXPECT_NE(problem.find(std::to_string(kMaxExifTextBytes + 1)), std::string::npos);
}

TEST(MemExif, SignedLongSizesAreUpdatedInPlace) {
    for (const bool big : {false, true}) {
        // SLONG width and length in cells, plus an SSHORT Orientation with value 0.
        const Bytes_t block = MakeBlock(big, {{kTagImageWidth, kExifTypeSLong, 1, 4000},
                                              {kTagImageLength, kExifTypeSLong, 1, 3000},
                                              {kTagOrientation, kExifTypeSShort, 1, 0}});
        TMemoryStream stream(block);
        ASSERT_TRUE(TExifInfo().UpdateImageSize(stream, 640, 480));
        TExifData exif;
        ASSERT_TRUE(exif.LoadFromStream(stream));
        // The values are updated and keep their SLONG type, in either byte order.
        EXPECT_EQ(as<TIFDField_SLONG>(exif.IFD0.Find(kTagImageWidth)).Values, std::vector<std::int32_t>{640});
        EXPECT_EQ(as<TIFDField_SLONG>(exif.IFD0.Find(kTagImageLength)).Values, std::vector<std::int32_t>{480});
    }
}

} // namespace
