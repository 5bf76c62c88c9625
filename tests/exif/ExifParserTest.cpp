// Reading blocks (LoadFromStream), finding them in JPEG data
// (ReadJpegSegments) and the in-place operations of TExifInfo.
#include "ExifTestUtil.h"
#include "ExifUtils.h"
#include "ImagingTypes.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace quadrata;
using namespace quadrata::test;

namespace {

using Bytes_t = std::vector<std::uint8_t>;

// Casts by reference, so a field of any other type throws std::bad_cast and the test fails at that
// line instead of reading a wrong value.
const TIFDField_ASCII& asAscii(const TCustomIFDField* f) {
    return dynamic_cast<const TIFDField_ASCII&>(*f);
}
// The same reference cast for any field type T; every typed assertion below goes through it or
// asAscii.
template <typename T> const T& as(const TCustomIFDField* f) {
    return dynamic_cast<const T&>(*f);
}

// Parses the raw block through a temporary memory stream and returns what LoadFromStream returns;
// the model keeps whatever that parse left in it.
bool load(TExifData& exif, const Bytes_t& block) {
    return exif.LoadFromStream(TMemoryStream(block));
}

// ---------------------------------------------------------------------------
// Header checks: LoadFromStream and TExifInfo differ on purpose.

struct HeaderCase {
    // Label shown through SCOPED_TRACE for the failing row.
    const char* name;
    // Written as the first six bytes of the block in place of the default identifier.
    const char* identifier; // 6 bytes
    // Byte order of the block; true builds an MM (big-endian) block.
    bool big;
    // Value written over the two bytes after the byte-order mark, where 42 normally sits.
    std::uint16_t magic;
    // Whether LoadFromStream accepts the block and keeps its one entry.
    bool parsed;  // LoadFromStream
    // Whether GetOrientation, SetOrientation and UpdateImageSize all accept the block and patch
    // it.
    bool inPlace; // TExifInfo
};

// The rows show the split. LoadFromStream accepts "Exif", "exif" and "EXIF" only when both
// trailing bytes are zero, and it ignores the magic number. TExifInfo also accepts any sixth byte
// but needs 42. So "byte 5 not zero" passes in place only, "no 42" passes the parser only, and a
// nonzero fifth byte or other letters fail both.
const HeaderCase kHeaderCases[] = {
    {"Exif II", "Exif\0\0", false, 42, true, true},
    {"Exif MM", "Exif\0\0", true, 42, true, true},
    {"lower case", "exif\0\0", false, 42, true, true},
    {"upper case", "EXIF\0\0", true, 42, true, true},
    {"byte 5 not zero", "Exif\0\xff", false, 42, false, true},
    {"byte 4 not zero", "Exif\x01\0", false, 42, false, false},
    {"other letters", "Exiv\0\0", false, 42, false, false},
    {"no 42", "Exif\0\0", false, 43, true, false},
    {"no 42 big-endian", "Exif\0\0", true, 0, true, false},
};

TEST(ExifHeader, IdentifierAndMagicAreCheckedAsEachOperationRequires) {
    for (const HeaderCase& c : kHeaderCases) {
        SCOPED_TRACE(c.name);
        // One SHORT Orientation of 6, so an accepted block reads 6 and SetOrientation has
        // something to change.
        Bytes_t block =
            MakeBlock(c.big, {{kTagOrientation, kExifTypeShort, 1, ShortCell(6, c.big)}}, 0, {}, c.identifier);
        // Offset 8 comes right after the six identifier bytes and the two-byte order mark, so this
        // replaces the 42.
        WriteExifWord(block.data() + 8, c.magic, c.big);
        TExifData exif;
        EXPECT_EQ(load(exif, block), c.parsed);
        // A rejected block leaves IFD0 empty, never half a model.
        EXPECT_EQ(exif.IFD0.Count(), c.parsed ? 1 : 0);
        TMemoryStream stream(block);
        const TExifInfo info;
        // A rejected block reads as orientation 0, an accepted one gives the stored 6.
        EXPECT_EQ(info.GetOrientation(stream), c.inPlace ? 6 : 0);
        EXPECT_EQ(info.SetOrientation(stream, 1), c.inPlace);
        EXPECT_EQ(info.UpdateImageSize(stream, 10, 20), c.inPlace);
        // The bytes change only when the in-place calls accepted the block; the change comes from
        // SetOrientation, because the block has no size entries to patch.
        EXPECT_EQ(stream.Data() != block, c.inPlace);
    }
}

TEST(ExifHeader, AnyMarkOtherThanMMReadsAsLittleEndian) {
    Bytes_t block = MakeBlock(false, {{kTagOrientation, kExifTypeShort, 1, 3}});
    // Bytes 6 and 7 hold the byte-order mark; "XY" is neither "II" nor "MM".
    block[6] = 'X';
    block[7] = 'Y';
    TExifData exif;
    // The parser falls back to little-endian and still reads the SHORT 3.
    ASSERT_TRUE(load(exif, block));
    EXPECT_EQ(as<TIFDField_SHORT>(exif.IFD0.Items(0)).Values, std::vector<std::uint16_t>{3});
    TMemoryStream stream(block);
    EXPECT_EQ(TExifInfo().GetOrientation(stream), 0); // "XY" fails the in-place check
}

TEST(ExifParser, RejectsBlocksShorterThan32Bytes) {
    // 32 bytes is the six-byte identifier, the eight-byte TIFF header, a two-byte count, one
    // 12-byte entry and the four-byte next offset: the smallest block that holds one entry.
    Bytes_t block = MakeBlock(false, {{kTagOrientation, kExifTypeShort, 1, 1}});
    TExifData exif;
    // A stale field. The successful load must replace it, and the later failing load must leave
    // IFD0 empty rather than keep anything from before.
    exif.IFD0.Add(std::make_unique<TIFDField_ASCII>(1, "old"));
    EXPECT_TRUE(load(exif, block)); // 32 bytes exactly
    block.resize(31);
    EXPECT_FALSE(load(exif, block));
    EXPECT_EQ(exif.IFD0.Count(), 0); // emptied first
    // An empty block is rejected too.
    EXPECT_FALSE(load(exif, {}));
}

// ---------------------------------------------------------------------------
// Entries

// A block with one entry of every supported type, in the given byte order.
Bytes_t everyTypeBlock(bool big) {
    // Start of the out-of-line values for a block with ten IFD0 entries. Each value larger than
    // four bytes sits at x plus the sizes before it: ASCII 6, three SHORTs 6, RATIONAL 8 and
    // SRATIONAL 8, so the two LONGs start at x+28.
    const std::uint32_t x = ExtraOffset(10);
    Bytes_t extra;
    const std::string make("Maker\0", 6);
    extra.insert(extra.end(), make.begin(), make.end()); // x: ASCII 6
    PutWord(extra, 1, big);                              // x+6: SHORT x3
    PutWord(extra, 2, big);
    PutWord(extra, 0xFFFF, big);
    PutLong(extra, 72, big); // x+12: RATIONAL
    PutLong(extra, 1, big);
    // -5 is stored as its 32-bit two's-complement pattern, so it must read back as a signed
    // numerator.
    PutLong(extra, std::uint32_t(-5), big); // x+20: SRATIONAL
    PutLong(extra, 2, big);
    PutLong(extra, 0x01020304, big); // x+28: LONG x2
    PutLong(extra, 0xA0B0C0D0, big);
    // Values of four bytes or less stay in the cell. The BYTE and UNDEFINED cells are written as
    // longs chosen per order, so their bytes land in the same sequence either way, and the SHORT
    // goes through ShortCell for the block's order.
    return MakeBlock(big,
                     {{0x010F, kExifTypeAscii, 6, x},
                      {0x0102, kExifTypeShort, 3, x + 6},
                      {0x011A, kExifTypeRational, 1, x + 12},
                      {0x9204, kExifTypeSRational, 1, x + 20},
                      {0x0111, kExifTypeLong, 2, x + 28},
                      {0x0112, kExifTypeShort, 1, ShortCell(8, big)},
                      {0x0001, kExifTypeByte, 3, big ? 0x0A0B0C00u : 0x000C0B0Au},
                      {0x9000, kExifTypeUndefined, 4, big ? 0x30323231u : 0x31323230u},
                      {0x9201, kExifTypeSLong, 1, std::uint32_t(-7)},
                      {0x0128, kExifTypeLong, 1, 2}},
                     0, extra);
}

TEST(ExifParser, ReadsEveryTypeIntoHostOrderFromEitherByteOrder) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        TExifData exif;
        ASSERT_TRUE(load(exif, everyTypeBlock(big)));
        ASSERT_EQ(exif.IFD0.Count(), 10);
        EXPECT_EQ(asAscii(exif.IFD0.Items(0)).Text(), "Maker");
        // 0xFFFF checks that an unsigned SHORT is not sign-extended.
        EXPECT_EQ(as<TIFDField_SHORT>(exif.IFD0.Items(1)).Values, (std::vector<std::uint16_t>{1, 2, 0xFFFF}));
        EXPECT_EQ(as<TIFDField_Rational>(exif.IFD0.Items(2)).Values,
                  (std::vector<TExifFraction<std::uint32_t>>{{72, 1}}));
        EXPECT_EQ(as<TIFDField_SRational>(exif.IFD0.Items(3)).Values,
                  (std::vector<TExifFraction<std::int32_t>>{{-5, 2}}));
        EXPECT_EQ(as<TIFDField_LONG>(exif.IFD0.Items(4)).Values, (std::vector<std::uint32_t>{0x01020304, 0xA0B0C0D0}));
        EXPECT_EQ(as<TIFDField_SHORT>(exif.IFD0.Items(5)).Values, std::vector<std::uint16_t>{8});
        // Bytes stay as found, whatever the order.
        EXPECT_EQ(as<TIFDField_BYTE>(exif.IFD0.Items(6)).Values, (Bytes_t{0x0A, 0x0B, 0x0C}));
        // The four cell bytes spell "0221", and the field keeps its UNDEFINED type.
        EXPECT_EQ(as<TIFDField_UNDEFINED>(exif.IFD0.Items(7)).Values, Bytes("0221"));
        EXPECT_EQ(exif.IFD0.Items(7)->GetFieldType(), kExifTypeUndefined);
        EXPECT_EQ(as<TIFDField_SLONG>(exif.IFD0.Items(8)).Values, std::vector<std::int32_t>{-7});
    }
}

TEST(ExifParser, KeepsDuplicatesAndDropsUnsupportedTypes) {
    // Type codes 6, 8, 11, 12, 0 and 13 are written as bare numbers. The two Orientation entries
    // carry different values, so the order they are kept in can be checked.
    const Bytes_t block = MakeBlock(false, {{0x0112, kExifTypeShort, 1, 6},
                                            {0x0200, 6, 1, 1}, // SBYTE
                                            {0x0112, kExifTypeShort, 1, 3},
                                            {0x0201, 8, 1, 1},  // SSHORT
                                            {0x0202, 11, 1, 1}, // FLOAT
                                            {0x0203, 12, 0, 0}, // DOUBLE
                                            {0x0204, 0, 1, 1},
                                            {0x0205, 13, 1, 1},
                                            {0x0206, kExifTypeLong, 1, 9}});
    TExifData exif;
    ASSERT_TRUE(load(exif, block));
    // FLOAT, DOUBLE, type 0 and IFD are dropped; the signed types stay.
    ASSERT_EQ(exif.IFD0.Count(), 5);
    // Both Orientation entries survive in file order, 6 before 3. Items 1 and 3 are the kept
    // signed types, and the LONG at 0x0206 ends the list.
    EXPECT_EQ(as<TIFDField_SHORT>(exif.IFD0.Items(0)).Values[0], 6);
    EXPECT_EQ(exif.IFD0.Items(1)->GetFieldType(), kExifTypeSByte);
    EXPECT_EQ(as<TIFDField_SHORT>(exif.IFD0.Items(2)).Values[0], 3);
    EXPECT_EQ(exif.IFD0.Items(3)->GetFieldType(), kExifTypeSShort);
    EXPECT_EQ(exif.IFD0.Items(4)->Tag, 0x0206);
}

TEST(ExifParser, SignedShortsReadAndWriteInEitherByteOrder) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        // One SSHORT in the cell (-2), three out of line (-1, 0, 32767).
        Bytes_t extra;
        for (const std::int16_t v : {-1, 0, 32767})
            PutWord(extra, std::uint16_t(v), big);
        // The single SSHORT fits in the cell. The other three need six bytes and go out of line at
        // ExtraOffset(2), just past the two entries.
        const Bytes_t block =
            MakeBlock(big, {{0x0201, kExifTypeSShort, 1, ShortCell(std::uint16_t(-2), big)},
                            {0x0202, kExifTypeSShort, 3, ExtraOffset(2)}}, 0, extra);
        TExifData exif;
        ASSERT_TRUE(load(exif, block));
        ASSERT_EQ(exif.IFD0.Count(), 2);
        EXPECT_EQ(as<TIFDField_SSHORT>(exif.IFD0.Items(0)).Values, std::vector<std::int16_t>{-2});
        EXPECT_EQ(as<TIFDField_SSHORT>(exif.IFD0.Items(1)).Values, (std::vector<std::int16_t>{-1, 0, 32767}));
        TMemoryStream out;
        // Saving in the opposite byte order and reloading checks that signed values survive a
        // change of order. Find looks them up by tag, because the order in which entries are saved
        // is not asserted.
        ASSERT_TRUE(exif.SaveToStream(out, !big));
        TExifData again;
        ASSERT_TRUE(again.LoadFromStream(out));
        EXPECT_EQ(as<TIFDField_SSHORT>(again.IFD0.Find(0x0201)).Values, std::vector<std::int16_t>{-2});
        EXPECT_EQ(as<TIFDField_SSHORT>(again.IFD0.Find(0x0202)).Values, (std::vector<std::int16_t>{-1, 0, 32767}));
    }
}

TEST(ExifParser, AsciiAndLongCountZeroGiveEmptyValues) {
    TExifData exif;
    // The ASCII cell holds letters, yet count 0 reads as a single NUL with count 1, so the cell
    // bytes are ignored. The LONG with count 0 stays at count 0.
    ASSERT_TRUE(load(exif, MakeBlock(false, {{0x010F, kExifTypeAscii, 0, 0x41414141}, {0x0111, kExifTypeLong, 0, 5}})));
    EXPECT_EQ(asAscii(exif.IFD0.Items(0)).Bytes, std::string(1, '\0'));
    EXPECT_EQ(exif.IFD0.Items(0)->GetCount(), 1u);
    EXPECT_EQ(exif.IFD0.Items(1)->GetCount(), 0u);
}

// Directories: pointers, IFD1 and the thumbnail.
struct Layout {
    Bytes_t block;
};

// IFD0 (pointer entries as given) -> IFD1 with thumbnail entries; Exif and GPS
// directories with one entry each; a 4-byte thumbnail.
Bytes_t directoriesBlock(bool big, std::uint16_t exifType, std::uint16_t gpsType, std::uint16_t thumbLenType,
                         std::uint32_t thumbLen = 4) {
    // IFD1 begins at the first extra byte after IFD0's two pointer entries.
    const std::uint32_t ifd1 = ExtraOffset(2);
    // IFD1 takes a 2-byte count, two 12-byte entries and a 4-byte next offset (30 bytes), and the
    // Exif directory follows it.
    const std::uint32_t exifDir = ifd1 + 2 + 24 + 4;
    // Each one-entry directory is 2 + 12 + 4 = 18 bytes. GPS follows Exif, and the thumbnail
    // follows GPS as the last bytes of extra.
    const std::uint32_t gpsDir = exifDir + 18;
    const std::uint32_t thumb = gpsDir + 18;
    Bytes_t extra;
    PutWord(extra, 2, big); // IFD1
    for (const RawEntry& e :
         {RawEntry{kTagJPEGInterchangeFormat, kExifTypeLong, 1, thumb},
          RawEntry{kTagJPEGInterchangeFormatLength, thumbLenType, 1,
                   thumbLenType == kExifTypeShort ? ShortCell(std::uint16_t(thumbLen), big) : thumbLen}}) {
        PutWord(extra, e.tag, big);
        PutWord(extra, e.type, big);
        PutLong(extra, e.count, big);
        PutLong(extra, e.cell, big);
    }
    // IFD1 links to no further directory.
    PutLong(extra, 0, big);
    // Each pass writes a one-entry directory holding a LONG 777, with no next offset. Tag 2 only
    // lets the test recognise the entry in the GPS list.
    for (const std::uint16_t tag : {kTagPixelXDimension, std::uint16_t(0x0002)}) { // Exif, GPS
        PutWord(extra, 1, big);
        PutWord(extra, tag, big);
        PutWord(extra, kExifTypeLong, big);
        PutLong(extra, 1, big);
        PutLong(extra, 777, big);
        PutLong(extra, 0, big);
    }
    const Bytes_t t = {0xFF, 0xD8, 0xFF, 0xD9};
    extra.insert(extra.end(), t.begin(), t.end());
    // The third argument is IFD0's next-directory offset, so IFD0 links to IFD1.
    return MakeBlock(big, {{kTagExifIFDPointer, exifType, 1, exifDir}, {kTagGPSIFDPointer, gpsType, 1, gpsDir}}, ifd1,
                     extra);
}

TEST(ExifParser, FollowsLongPointersAndReadsTheThumbnail) {
    for (const bool big : {false, true}) {
        TExifData exif;
        // IFD0 holds only the two pointers and IFD1 the two thumbnail entries. Each sub-directory
        // yields its one entry, and the four thumbnail bytes are copied from the offset and
        // length.
        ASSERT_TRUE(load(exif, directoriesBlock(big, kExifTypeLong, kExifTypeLong, kExifTypeLong)));
        EXPECT_EQ(exif.IFD0.Count(), 2);
        EXPECT_EQ(exif.IFD1.Count(), 2);
        ASSERT_EQ(exif.ExifIFD.Count(), 1);
        EXPECT_EQ(exif.ExifIFD.Items(0)->Tag, kTagPixelXDimension);
        ASSERT_EQ(exif.GPSIFD.Count(), 1);
        EXPECT_EQ(exif.GPSIFD.Items(0)->Tag, 2);
        EXPECT_EQ(exif.Thumbnail.Data(), (Bytes_t{0xFF, 0xD8, 0xFF, 0xD9}));
    }
}

TEST(ExifParser, PointersStoredAsSlongOrIfdAreFollowedOthersAreNot) {
    struct PointerCase {
        std::uint16_t type;
        bool followed;
    };
    // SLONG and IFD types are followed like LONG pointers; with SHORT or ASCII both
    // sub-directories stay empty.
    for (const PointerCase c : {PointerCase{kExifTypeSLong, true}, PointerCase{kExifTypeIfd, true},
                                PointerCase{kExifTypeShort, false}, PointerCase{kExifTypeAscii, false}}) {
        SCOPED_TRACE(c.type);
        TExifData exif;
        // IFD0 holds only the two pointers, which are kept when of a carried type.
        load(exif, directoriesBlock(false, c.type, c.type, kExifTypeLong));
        EXPECT_EQ(exif.ExifIFD.Count(), c.followed ? 1 : 0);
        EXPECT_EQ(exif.GPSIFD.Count(), c.followed ? 1 : 0);
    }
}

struct ThumbCase {
    const char* name;
    std::uint16_t lengthType;
    std::uint32_t length;
    std::size_t expected;
};

TEST(ExifParser, CopiesTheThumbnailOnlyWhenBothLongEntriesFitTheBlock) {
    // The thumbnail is the last four bytes of the block, so a length of 5 reaches one byte past
    // the end. A huge length is not copied, and a length stored as SHORT is not accepted at all,
    // giving size 0 even when it is 4.
    const ThumbCase cases[] = {
        {"exact", kExifTypeLong, 4, 4},         {"shorter", kExifTypeLong, 2, 2},
        {"zero", kExifTypeLong, 0, 0},          {"one past the end", kExifTypeLong, 5, 0},
        {"huge", kExifTypeLong, 0xFFFFFF00, 0}, {"length as SHORT", kExifTypeShort, 4, 0},
    };
    for (const ThumbCase& c : cases) {
        SCOPED_TRACE(c.name);
        TExifData exif;
        ASSERT_TRUE(load(exif, directoriesBlock(false, kExifTypeLong, kExifTypeLong, c.lengthType, c.length)));
        EXPECT_EQ(exif.Thumbnail.Size(), c.expected);
    }
}

TEST(ExifParser, ThumbnailOffsetPlusLengthThatWrapsIsNotCopied) {
    Bytes_t block = directoriesBlock(false, kExifTypeLong, kExifTypeLong, kExifTypeLong, 0x200);
    // Thumbnail offset 0xFFFFFF00: offset + length wraps to 0x100 in 32 bits.
    const std::size_t ifd1 = kExifBase + ExtraOffset(2);
    // Past IFD1's 2-byte count, the first entry's tag, type and count take 8 bytes, which lands on
    // the thumbnail offset's cell. Worked: 0xFFFFFF00 + 0x200 = 0x100000100, which is 0x100 in 32
    // bits and inside the block.
    WriteExifLong(block.data() + ifd1 + 2 + 8, 0xFFFFFF00, false);
    TExifData exif;
    ASSERT_TRUE(load(exif, block));
    // The entries are still kept; only the copy is refused.
    EXPECT_EQ(exif.IFD1.Count(), 2);
    EXPECT_EQ(exif.Thumbnail.Size(), 0u);
}

// ---------------------------------------------------------------------------
// Hostile blocks

TEST(ExifParser, SkipsEntryWhoseValueLiesOutsideTheBlock) {
    struct Case {
        const char* name;
        RawEntry entry;
    };
    // Each bad entry sits between two good ones. Worked: 0xFFFFFFF8 + 14 wraps to 6, 0x20000001 ×
    // 8 wraps to 8, and 0x80000002 × 2 wraps to 4. All small enough to seem to fit, so sizes must
    // be checked without 32-bit overflow.
    const Case cases[] = {
        {"offset past the end", {0x010F, kExifTypeAscii, 8, 0x7FFFFFF0}},
        {"value straddles the end", {0x010F, kExifTypeAscii, 8, ExtraOffset(3) + 1}},
        {"offset + size wraps 32 bits", {0x010F, kExifTypeAscii, 14, 0xFFFFFFF8}},
        {"huge ASCII count", {0x010F, kExifTypeAscii, 0x40000001, ExtraOffset(3)}},
        {"RATIONAL count x 8 wraps 32 bits", {0x011A, kExifTypeRational, 0x20000001, ExtraOffset(3)}},
        {"SHORT count x 2 wraps 32 bits", {0x0102, kExifTypeShort, 0x80000002, ExtraOffset(3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ExtraOffset(3) matches the three entries, and "12345678" is the only out-of-line data,
        // so ExtraOffset(3) + 1 with 8 bytes runs one byte over.
        const Bytes_t block = MakeBlock(
            false, {{0x0112, kExifTypeShort, 1, 6}, c.entry, {0x0100, kExifTypeLong, 1, 640}}, 0, Bytes("12345678"));
        TExifData exif;
        ASSERT_TRUE(load(exif, block));
        // Only the bad entry is dropped; its neighbours keep their order and the load still
        // succeeds.
        ASSERT_EQ(exif.IFD0.Count(), 2);
        EXPECT_EQ(exif.IFD0.Items(0)->Tag, 0x0112);
        EXPECT_EQ(exif.IFD0.Items(1)->Tag, 0x0100);
    }
}

TEST(ExifParser, DirectoryRunningOutsideEndsAtItsLastCompleteEntry) {
    Bytes_t block = MakeBlock(false, {{0x0112, kExifTypeShort, 1, 6}, {0x0100, kExifTypeLong, 1, 640}}, 0);
    // The count sits at kExifBase + 8 and each entry takes 12 bytes after it, so 11 more bytes
    // leave the second entry one byte short.
    block.resize(kExifBase + 8 + 2 + 12 + 11); // second entry cut by one byte
    // A count of 65535 would run far past the cut end.
    WriteExifWord(block.data() + kExifBase + 8, 0xFFFF, false);
    TExifData exif;
    // The load still succeeds with the complete first entry. The next-directory offset is never
    // reached, so IFD1 stays empty.
    EXPECT_TRUE(load(exif, block));
    ASSERT_EQ(exif.IFD0.Count(), 1);
    EXPECT_EQ(exif.IFD0.Items(0)->Tag, 0x0112);
    EXPECT_EQ(exif.IFD1.Count(), 0);
}

TEST(ExifParser, IfdOffsetsOutsideTheBlockGiveNothing) {
    // The block is cut to 32 bytes, leaving 26 after the identifier. Offset 26 is the end and 25
    // leaves one byte, too few for the two-byte count; the two large values lie far outside.
    for (const std::uint32_t offset : {0xFFFFFFF0u, 0x7FFFFFFFu, 26u, 25u}) {
        SCOPED_TRACE(offset);
        Bytes_t block = MakeBlock(false, {{0x0112, kExifTypeShort, 1, 6}});
        block.resize(32);
        // Byte 10 of the block holds IFD0's offset, four bytes into the TIFF header.
        WriteExifLong(block.data() + 10, offset, false);
        TExifData exif;
        // With no readable IFD0 the load fails and the model is empty.
        EXPECT_FALSE(load(exif, block));
        EXPECT_EQ(exif.IFD0.Count(), 0);
    }
}

TEST(ExifParser, Ifd1PointingBackIntoIfd0IsReadOnce) {
    // IFD0's next offset is IFD0 itself: IFD1 repeats IFD0's entries, and
    // nothing is followed further.
    const Bytes_t block =
        MakeBlock(false, {{0x0112, kExifTypeShort, 1, 6}, {kTagJPEGInterchangeFormat, kExifTypeLong, 1, 0}}, 8);
    TExifData exif;
    ASSERT_TRUE(load(exif, block));
    EXPECT_EQ(exif.IFD0.Count(), 2);
    // IFD1 reads IFD0's two entries again.
    EXPECT_EQ(exif.IFD1.Count(), 2);
    EXPECT_EQ(exif.Thumbnail.Size(), 0u);
}

TEST(ExifParser, ManyEntriesSharingOneLargeValueCannotBlowUpTheModel) {
    // 5000 entries all pointing at the same 60000-byte value would be 300 MB.
    const std::size_t n = 5000, valueSize = 60000;
    // Every entry points at the same 60000-byte value, so copying each would take 5000 × 60000 =
    // 300,000,000 bytes.
    std::vector<RawEntry> entries(n, RawEntry{0x927C, kExifTypeUndefined, std::uint32_t(valueSize), ExtraOffset(n)});
    const Bytes_t block = MakeBlock(false, entries, 0, Bytes_t(valueSize, 0xAB));
    TExifData exif;
    ASSERT_TRUE(load(exif, block));
    // Some entries are kept, but fewer than 100, and the extra data stays within the block size
    // plus one MiB.
    EXPECT_GT(exif.IFD0.Count(), 1);
    EXPECT_LT(exif.IFD0.Count(), 100);
    EXPECT_LE(exif.IFD0.ExtraDataSize(), block.size() + (1u << 20));
}

// Entries of a truncated block are those of the whole block, some missing,
// none changed.
bool isSubsequence(const TIFDList& part, const TIFDList& whole) {
    // Greedy match: j only moves forward, so each entry of part must match a later entry of whole
    // under SameField. An empty part always passes, and running out of whole fails.
    int j = 0;
    for (int i = 0; i < part.Count(); ++i) {
        while (j < whole.Count() && !SameField(*part.Items(i), *whole.Items(j)))
            ++j;
        if (j == whole.Count())
            return false;
        // Step past the matched entry so one entry of whole cannot match two of part.
        ++j;
    }
    return true;
}

TEST(ExifParser, TruncationAtEveryByteLosesEntriesButNeverChangesThem) {
    for (const bool big : {false, true}) {
        // One block covers every value type, the other the sub-directories and the thumbnail. Each
        // prefix from zero bytes to the full length is loaded.
        const Bytes_t block = directoriesBlock(big, kExifTypeLong, kExifTypeLong, kExifTypeLong);
        const Bytes_t all = everyTypeBlock(big);
        TExifData whole, wholeDirs;
        ASSERT_TRUE(load(whole, all));
        ASSERT_TRUE(load(wholeDirs, block));
        for (const Bytes_t* source : {&all, &block}) {
            // Picks the full-length model parsed from the same source.
            const TExifData& ref = source == &all ? whole : wholeDirs;
            for (std::size_t len = 0; len <= source->size(); ++len) {
                SCOPED_TRACE(len);
                TExifData part;
                // The result is ignored; only what the parse keeps is checked.
                load(part, Bytes_t(source->begin(), source->begin() + std::ptrdiff_t(len)));
                EXPECT_TRUE(isSubsequence(part.IFD0, ref.IFD0));
                EXPECT_TRUE(isSubsequence(part.IFD1, ref.IFD1));
                EXPECT_TRUE(isSubsequence(part.ExifIFD, ref.ExifIFD));
                EXPECT_TRUE(isSubsequence(part.GPSIFD, ref.GPSIFD));
                // A thumbnail is either absent or byte-identical to the full one, never cut short.
                EXPECT_TRUE(part.Thumbnail.Size() == 0 || part.Thumbnail == ref.Thumbnail);
                TMemoryStream raw(Bytes_t(source->begin(), source->begin() + std::ptrdiff_t(len)));
                const TExifInfo info;
                // everyTypeBlock stores Orientation 8 and directoriesBlock has none, so any prefix
                // must read 8 or 0.
                EXPECT_TRUE(info.GetOrientation(raw) == 0 || info.GetOrientation(raw) == 8);
                info.UpdateImageSize(raw, 1, 2);
                // UpdateImageSize may patch bytes but must not change the stream's size.
                EXPECT_EQ(raw.Size(), len);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// ReadJpegSegments

struct SegmentCase {
    const char* name;
    // Input bytes handed to ReadJpegSegments.
    Bytes_t jpeg;
    // Expected return value.
    bool result;
    // Payload bytes expected in the destination afterwards.
    Bytes_t collected;
};

// Joins the parts in order to build JPEGs byte by byte.
Bytes_t cat(std::initializer_list<Bytes_t> parts) {
    Bytes_t out;
    for (const Bytes_t& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Start-of-image marker, needed before any segment is read.
const Bytes_t kSoi = {0xFF, 0xD8};
// Start-of-scan marker with a length of 2 and two trailing bytes; reading stops here.
const Bytes_t kSos = {0xFF, 0xDA, 0x00, 0x02, 0x11, 0x22};

TEST(JpegSegments, CollectsThePayloadsOfTheMarkerBeforeTheScan) {
    // Payloads of the chosen marker are appended in order until the scan. 0xFF fill bytes and the
    // markers 0x01 and 0xD0 to 0xD7 are skipped, since they carry no length. A missing SOI, a
    // length below 2, a segment past the end, or a byte other than 0xFF where a marker is due
    // returns false but keeps what was collected, like the "a". Among APP1 payloads, XMP is left
    // out, a second one opening with "Exif" and two zero bytes is dropped, and one without that
    // header joins the block.
    const SegmentCase cases[] = {
        {"no SOI", {0xFF, 0xD9, 0xFF, 0xE1, 0x00, 0x03, 0x41}, false, {}},
        {"empty", {}, false, {}},
        {"SOI only", kSoi, false, {}},
        {"no APP1", MakeJpeg({{0xE0, Bytes("JFIF")}}), true, {}},
        {"two APP1 joined in order", MakeJpeg({{0xE1, Bytes("ab")}, {0xDB, Bytes("q")}, {0xE1, Bytes("cd")}}), true,
         Bytes("abcd")},
        {"APP1 of length 2", MakeJpeg({{0xE1, {}}}), true, {}},
        {"fill bytes before markers", cat({kSoi, {0xFF, 0xFF, 0xFF, 0xE1, 0x00, 0x03, 'x'}, kSos}), true, Bytes("x")},
        {"markers without length", cat({kSoi, {0xFF, 0xD0, 0xFF, 0x01, 0xFF, 0xD7, 0xFF, 0xE1, 0, 3, 'y'}, kSos}), true,
         Bytes("y")},
        {"APP1 after the scan is not read", cat({kSoi, kSos, {0xFF, 0xE1, 0x00, 0x03, 'z'}}), true, {}},
        {"length 0", cat({kSoi, {0xFF, 0xE1, 0x00, 0x00}, kSos}), false, {}},
        {"length 1", cat({kSoi, {0xFF, 0xE1, 0x00, 0x01}, kSos}), false, {}},
        {"length 1 on another segment", cat({kSoi, {0xFF, 0xDB, 0x00, 0x01}, kSos}), false, {}},
        {"length past the end", cat({kSoi, {0xFF, 0xE1, 0x00, 0x03, 'a', 0xFF, 0xE1, 0xFF, 0xFF, 'b', 'c'}}), false,
         Bytes("a")},
        {"skipped segment past the end", cat({kSoi, {0xFF, 0xE2, 0x40, 0x00, 'b'}}), false, {}},
        {"end inside the length", cat({kSoi, {0xFF, 0xE1, 0x00}}), false, {}},
        {"end after 0xFF", cat({kSoi, {0xFF}}), false, {}},
        {"end in fill bytes", cat({kSoi, {0xFF, 0xFF, 0xFF}}), false, {}},
        {"not a marker", cat({kSoi, {0x00, 0xE1, 0x00, 0x03, 'a'}, kSos}), false, {}},
        {"XMP before the Exif block is left out",
         MakeJpeg({{0xE1, Bytes(std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33))}, {0xE1, Bytes(std::string("Exif\0\0MM", 8))}}), true,
         Bytes(std::string("Exif\0\0MM", 8))},
        {"XMP after the Exif block is left out",
         MakeJpeg({{0xE1, Bytes(std::string("Exif\0\0II", 8))}, {0xE1, Bytes(std::string("http://ns.adobe.com/xmp/extension/\0", 35))}}), true,
         Bytes(std::string("Exif\0\0II", 8))},
        {"a second complete Exif block is left out",
         MakeJpeg({{0xE1, Bytes(std::string("Exif\0\0first", 11))}, {0xE1, Bytes(std::string("Exif\0\0second", 12))}}),
         true, Bytes(std::string("Exif\0\0first", 11))},
        {"a continuation without its own header is joined",
         MakeJpeg({{0xE1, Bytes(std::string("Exif\0\0fir", 9))}, {0xE1, Bytes("st")}, {0xE1, Bytes("Exif")}}), true,
         Bytes(std::string("Exif\0\0firstExif", 15))},
        {"XMP before two Exif blocks: the first block is read",
         MakeJpeg({{0xE1, Bytes(std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33))},
                   {0xE1, Bytes(std::string("Exif\0\0one", 9))},
                   {0xE1, Bytes(std::string("Exif\0\0two", 9))}}),
         true, Bytes(std::string("Exif\0\0one", 9))},
    };
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream source(c.jpeg);
        TMemoryStream dest;
        // The destination starts empty for each case.
        EXPECT_EQ(ReadJpegSegments(dest, source, kMarkerAPP1), c.result);
        EXPECT_EQ(dest.Data(), c.collected);
    }
}

TEST(JpegSegments, ReadsFromThePositionAndAppendsToTheEnd) {
    const Bytes_t jpeg = MakeJpeg({{0xE2, Bytes("icc")}, {0xE1, Bytes("exif")}});
    TMemoryStream source(cat({Bytes("junk"), jpeg}));
    // Skipping "junk" shows that reading starts at the current position, which must be the SOI.
    source.Seek(4);
    TMemoryStream dest(Bytes("old"));
    // Position 1 is ignored: payloads go after "old".
    dest.Seek(1);
    // 0xE2 picks the APP2 segment, so the APP1 "exif" payload is skipped.
    EXPECT_TRUE(ReadJpegSegments(dest, source, 0xE2));
    EXPECT_EQ(dest.Data(), Bytes("oldicc"));
}

TEST(JpegSegments, XmpIsLeftOutWithoutTouchingWhatDestAlreadyHeld) {
    // The destination's position is not where payloads go: they are appended,
    // and an XMP payload is cut off at the old end, not at the position.
    const Bytes_t xmp = Bytes(std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33));
    const Bytes_t exif = Bytes(std::string("Exif\0\0MM", 8));
    struct Case {
        const char* name;
        Bytes_t held;
        std::size_t position;
        Bytes_t jpeg;
    };
    // In the second case the held bytes start like an XMP payload. They must stay, so only newly
    // appended data is tested for XMP.
    const Case cases[] = {
        {"XMP first, position at the start", Bytes("old"), 0, MakeJpeg({{0xE1, xmp}, {0xE1, exif}})},
        {"held bytes that look like XMP", xmp, 0, MakeJpeg({{0xE1, exif}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream source(c.jpeg);
        TMemoryStream dest(c.held);
        dest.Seek(c.position);
        EXPECT_TRUE(ReadJpegSegments(dest, source, kMarkerAPP1));
        // Either way the destination ends as the held bytes followed by the Exif payload alone.
        EXPECT_EQ(dest.Data(), cat({c.held, exif}));
    }
}

TEST(JpegSegments, FileReaderGivesTheSameAsTheMemoryReader) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("quadrata-exif-" + std::to_string(getpid()) + ".jpg")).string();
    // A valid JPEG, one cut inside a segment, and a non-JPEG, so both readers must also agree on
    // failures and partial output.
    const Bytes_t jpegs[] = {MakeJpeg({{0xE1, Bytes("one")}, {0xE1, Bytes("two")}}),
                             cat({kSoi, {0xFF, 0xE1, 0x00, 0x03, 'a', 0xFF, 0xE1, 0xFF, 0xFF, 'b'}}), Bytes("GIF89a")};
    for (const Bytes_t& jpeg : jpegs) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
        TMemoryStream fromFile, fromMemory, source(jpeg);
        EXPECT_EQ(ReadJpegSegmentsFromFile(fromFile, path, kMarkerAPP1),
                  ReadJpegSegments(fromMemory, source, kMarkerAPP1));
        // The collected bytes must match too, not just the return values.
        EXPECT_EQ(fromFile, fromMemory);
    }
    std::filesystem::remove(path);
    TMemoryStream dest;
    // The file is gone by now. A missing file and a directory both throw ImagingError rather than
    // return false.
    EXPECT_THROW(ReadJpegSegmentsFromFile(dest, path, kMarkerAPP1), ImagingError);
    EXPECT_THROW(ReadJpegSegmentsFromFile(dest, std::filesystem::temp_directory_path().string(), kMarkerAPP1),
                 ImagingError);
}

TEST(JpegSegments, LoadFromJpegStreamParsesTheJoinedPayloads) {
    // The block is cut in two APP1 segments; the parser sees them joined.
    const Bytes_t block = everyTypeBlock(false);
    // Splitting at byte 40 cuts the block mid-entry. The second half does not start with "Exif",
    // so it joins the first.
    const Bytes_t first(block.begin(), block.begin() + 40), second(block.begin() + 40, block.end());
    TMemoryStream jpeg(MakeJpeg({{0xE1, first}, {0xE1, second}}));
    TExifData exif;
    EXPECT_TRUE(exif.LoadFromJpegStream(jpeg));
    EXPECT_EQ(exif.IFD0.Count(), 10);

    // A stream that is not a JPEG leaves the model as it was.
    TMemoryStream notJpeg(Bytes("not a jpeg"));
    EXPECT_FALSE(exif.LoadFromJpegStream(notJpeg));
    EXPECT_EQ(exif.IFD0.Count(), 10);
    // A JPEG without APP1 parses an empty block: false and an empty model.
    TMemoryStream plain(MakeJpeg({{0xE0, Bytes("JFIF")}}));
    EXPECT_FALSE(exif.LoadFromJpegStream(plain));
    EXPECT_EQ(exif.IFD0.Count(), 0);
}

// ---------------------------------------------------------------------------
// TExifInfo

struct OrientationCase {
    // Label shown through SCOPED_TRACE.
    const char* name;
    bool big;
    // Raw IFD0 entries, using bare type codes 3 (SHORT), 4 (LONG) and 2 (ASCII).
    std::vector<RawEntry> ifd0;
    std::uint16_t expected;
};

TEST(ExifInfo, GetOrientationReadsTheFirstIfd0OrientationWhenShort) {
    // For MM the cell 0x00060000 is written as 00 06 00 00, whose first two bytes read 6;
    // 0x00000006 puts the 6 in the last two bytes, so 0 comes back. In II, 0x00030006 is 06 00 03
    // 00, whose first SHORT is 6. Only the first 0x0112 entry counts, so a leading LONG gives 0
    // even though a SHORT follows.
    const OrientationCase cases[] = {
        {"SHORT II", false, {{0x0100, 3, 1, 9}, {0x0112, 3, 1, 6}}, 6},
        {"SHORT MM: first two cell bytes", true, {{0x0112, 3, 1, 0x00060000}}, 6},
        {"SHORT MM right-justified reads 0", true, {{0x0112, 3, 1, 0x00000006}}, 0},
        {"LONG", false, {{0x0112, 4, 1, 6}}, 0},
        {"ASCII", false, {{0x0112, 2, 2, '6'}}, 0},
        {"first is LONG, second SHORT", false, {{0x0112, 4, 1, 6}, {0x0112, 3, 1, 3}}, 0},
        {"SHORT count 2: the first", false, {{0x0112, 3, 2, 0x00030006}}, 6},
        {"no entry", false, {{0x0100, 3, 1, 9}}, 0},
        {"value out of range is returned as is", false, {{0x0112, 3, 1, 0xFFFF}}, 0xFFFF},
    };
    for (const OrientationCase& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream block(MakeBlock(c.big, c.ifd0));
        // GetOrientation must find the block whatever the position and leave the position at 7
        // afterwards.
        block.Seek(7);
        EXPECT_EQ(TExifInfo().GetOrientation(block), c.expected);
        EXPECT_EQ(block.Position(), 7u);
    }
}

TEST(ExifInfo, OrientationOnlyInIfd1IsNotFound) {
    const Bytes_t block = directoriesBlock(false, kExifTypeLong, kExifTypeLong, kExifTypeLong);
    Bytes_t patched = block;
    // Turn IFD1's first entry into Orientation 6.
    const std::size_t entry = kExifBase + ExtraOffset(2) + 2;
    WriteExifWord(patched.data() + entry, kTagOrientation, false);
    WriteExifWord(patched.data() + entry + 2, kExifTypeShort, false);
    WriteExifLong(patched.data() + entry + 8, 6, false);
    TMemoryStream stream(patched);
    // Only IFD0 is searched, so the IFD1 entry is not seen.
    EXPECT_EQ(TExifInfo().GetOrientation(stream), 0);
}

TEST(ExifInfo, SetOrientationPatchesEveryShortEntryAndNothingElse) {
    for (const bool big : {false, true}) {
        // Three Orientation entries: SHORT 6, LONG 6, and SHORT 8 with 0xAB in the cell's last two
        // bytes in either order.
        const Bytes_t original = MakeBlock(big, {{0x0112, 3, 1, ShortCell(6, big)},
                                                 {0x0112, 4, 1, 6},
                                                 {0x0112, 3, 1, ShortCell(8, big) | (big ? 0xAB : 0xAB0000)}});
        TMemoryStream block(original);
        EXPECT_TRUE(TExifInfo().SetOrientation(block, 1));
        Bytes_t expected = original;
        // Entries start at kExifBase + 10 and are 12 bytes apart, so the third is 24 further on.
        // The LONG between them must stay unchanged.
        const std::size_t e0 = kExifBase + 10, e2 = e0 + 24;
        WriteExifWord(expected.data() + e0 + 8, 1, big);
        WriteExifWord(expected.data() + e2 + 8, 1, big); // bytes 2 and 3 of the cell stay
        EXPECT_EQ(block.Data(), expected);
    }
    // A block with no Orientation entry still returns true.
    TMemoryStream none(MakeBlock(false, {{0x0100, 3, 1, 9}}));
    EXPECT_TRUE(TExifInfo().SetOrientation(none, 1));
}

TEST(ExifInfo, UpdateImageSizeWritesIfd0AndExifDimensions) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big);
        // The Exif directory starts right after IFD0's four entries.
        const std::uint32_t exifDir = ExtraOffset(4);
        Bytes_t extra;
        // Three Exif entries: PixelX as SHORT, PixelY as LONG, and an UNDEFINED entry that must
        // stay unchanged.
        PutWord(extra, 3, big);
        for (const RawEntry& e : {RawEntry{kTagPixelXDimension, 3, 1, 0}, RawEntry{kTagPixelYDimension, 4, 1, 0},
                                  RawEntry{0x9000, 7, 4, 0x30323231}}) {
            PutWord(extra, e.tag, big);
            PutWord(extra, e.type, big);
            PutLong(extra, e.count, big);
            PutLong(extra, e.cell, big);
        }
        PutLong(extra, 0, big);
        const Bytes_t original = MakeBlock(big,
                                           {{kTagImageWidth, 3, 1, 0},
                                            {kTagExifIFDPointer, 4, 1, exifDir},
                                            {kTagImageLength, 4, 1, 0},
                                            {kTagImageWidth, 5, 1, 0}}, // RATIONAL: left alone
                                           0, extra);
        TMemoryStream block(original);
        // 70000 does not fit a SHORT, so SHORT cells get 70000 & 0xFFFF = 4464 while LONG cells
        // get full values.
        EXPECT_TRUE(TExifInfo().UpdateImageSize(block, 70000, 480));
        Bytes_t expected = original;
        // Cell of IFD0's first entry; 24 bytes on is the third entry's cell, ImageLength.
        const std::size_t e = kExifBase + 10 + 8;
        WriteExifWord(expected.data() + e, 70000 & 0xFFFF, big); // low 16 bits of a SHORT
        WriteExifLong(expected.data() + e + 24, 480, big);
        // Cell of the Exif directory's first entry, past its 2-byte count; 12 bytes on is the next
        // entry's cell.
        const std::size_t x = kExifBase + exifDir + 2 + 8;
        WriteExifWord(expected.data() + x, 70000 & 0xFFFF, big);
        WriteExifLong(expected.data() + x + 12, 480, big);
        EXPECT_EQ(block.Data(), expected);
    }
}

TEST(ExifInfo, PatchesNeverLeaveTheBlock) {
    // IFD0 claims 65535 entries; the Exif pointer leads past the end and to
    // the last bytes; nothing outside may be touched and the size stays.
    const Bytes_t cases[] = {
        MakeBlock(false, {{kTagExifIFDPointer, 4, 1, 0xFFFFFFF0}, {kTagImageWidth, 4, 1, 0}}),
        MakeBlock(false, {{kTagExifIFDPointer, 4, 1, 32}, {kTagImageWidth, 4, 1, 0}}),
        MakeBlock(false, {{kTagExifIFDPointer, 4, 1, 8}, {kTagImageWidth, 4, 1, 0}}), // Exif dir = IFD0
    };
    for (const Bytes_t& original : cases) {
        Bytes_t bytes = original;
        WriteExifWord(bytes.data() + kExifBase + 8, 0xFFFF, false);
        TMemoryStream block(bytes);
        // The call returns true even with the bad count and pointers.
        EXPECT_TRUE(TExifInfo().UpdateImageSize(block, 5, 6));
        EXPECT_EQ(block.Size(), bytes.size());
        // The ImageWidth LONG is IFD0's second entry, with its cell at kExifBase + 10 + 12 + 8. It
        // gets 5 in every case, even with the Exif pointer out of range or pointing back at IFD0.
        EXPECT_EQ(ReadExifLong(block.Memory() + kExifBase + 10 + 12 + 8, false), 5u);
    }
}

} // namespace
