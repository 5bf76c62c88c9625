// Entries, directories and byte order helpers.
#include "ExifTestUtil.h"
#include "ExifUtils.h"

#include <functional>

#include <gtest/gtest.h>

using namespace quadrata;
using namespace quadrata::test;

namespace {

using Bytes_t = std::vector<std::uint8_t>;

// The bool selects big-endian order: bytes 0x12 0x34 read as 0x1234 with true and as 0x3412 with
// false.
TEST(ExifByteOrder, SwapReversesBytes) {
    EXPECT_EQ(SwapWord(0x1234), 0x3412);
    EXPECT_EQ(SwapLong(0x12345678u), 0x78563412u);
    EXPECT_EQ(SwapLong(SwapLong(0xA1B2C3D4u)), 0xA1B2C3D4u);
    const std::uint8_t bytes[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(ReadExifWord(bytes, true), 0x1234);
    EXPECT_EQ(ReadExifWord(bytes, false), 0x3412);
    EXPECT_EQ(ReadExifLong(bytes, true), 0x12345678u);
    EXPECT_EQ(ReadExifLong(bytes, false), 0x78563412u);
}

// How each entry class writes itself, in both byte orders.
struct FieldCase {
    const char* name;
    std::function<std::unique_ptr<TCustomIFDField>()> make;
    std::uint16_t type;
    std::uint32_t count;
    // The data length in bytes: count times the unit size of the type.
    std::size_t size;
    // True when the value takes at most 4 bytes and so lives in the entry's value cell. Otherwise
    // it goes out of line through WriteData.
    bool fitsCell;
    Bytes_t little; // the cell (4 bytes) or the out-of-line data
    Bytes_t big;
};

// Consecutive byte values, so each expected table shows where every source byte ended up after any
// reordering.
const std::uint8_t kSrc[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                             0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};

// little and big hold the same values written in each byte order. For a SHORT read as
// little-endian, bytes 1, 2 become 0x0201 and are written back as 1, 2 or 2, 1. ASCII counts
// include the closing zero. Count 0 gives size 0 and a zeroed cell. Rationals take 8 bytes per
// pair.
const FieldCase kFieldCases[] = {
    {"BYTE 3 in the cell",
     [] { return std::make_unique<TIFDField_BYTE>(1, kSrc, 3); },
     1,
     3,
     3,
     true,
     {1, 2, 3, 0},
     {1, 2, 3, 0}},
    {"BYTE 5 out of line",
     [] { return std::make_unique<TIFDField_BYTE>(1, kSrc, 5); },
     1,
     5,
     5,
     false,
     {1, 2, 3, 4, 5},
     {1, 2, 3, 4, 5}},
    {"UNDEFINED 4 in the cell",
     [] { return std::make_unique<TIFDField_UNDEFINED>(1, kSrc, 4); },
     7,
     4,
     4,
     true,
     {1, 2, 3, 4},
     {1, 2, 3, 4}},
    {"ASCII text of 2 letters",
     [] { return std::make_unique<TIFDField_ASCII>(1, "ab"); },
     2,
     3,
     3,
     true,
     {'a', 'b', 0, 0},
     {'a', 'b', 0, 0}},
    {"ASCII text of 7 letters",
     [] { return std::make_unique<TIFDField_ASCII>(1, "abcdefg"); },
     2,
     8,
     8,
     false,
     {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0},
     {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0}},
    {"ASCII count 0 becomes one zero byte",
     [] { return std::make_unique<TIFDField_ASCII>(1, kSrc, 0); },
     2,
     1,
     1,
     true,
     {0, 0, 0, 0},
     {0, 0, 0, 0}},
    {"ASCII keeps a last byte that is not zero",
     [] { return std::make_unique<TIFDField_ASCII>(1, kSrc, 2); },
     2,
     2,
     2,
     true,
     {1, 2, 0, 0},
     {1, 2, 0, 0}},
    {"SHORT 1 from little-endian",
     [] { return std::make_unique<TIFDField_SHORT>(1, kSrc, 1, false); },
     3,
     1,
     2,
     true,
     {1, 2, 0, 0},
     {2, 1, 0, 0}},
    {"SHORT 2 from big-endian",
     [] { return std::make_unique<TIFDField_SHORT>(1, kSrc, 2, true); },
     3,
     2,
     4,
     true,
     {2, 1, 4, 3},
     {1, 2, 3, 4}},
    {"SHORT 3 out of line",
     [] { return std::make_unique<TIFDField_SHORT>(1, kSrc, 3, false); },
     3,
     3,
     6,
     false,
     {1, 2, 3, 4, 5, 6},
     {2, 1, 4, 3, 6, 5}},
    {"LONG 1 from big-endian",
     [] { return std::make_unique<TIFDField_LONG>(1, kSrc, 1, true); },
     4,
     1,
     4,
     true,
     {4, 3, 2, 1},
     {1, 2, 3, 4}},
    {"LONG count 0 writes a zero cell",
     [] { return std::make_unique<TIFDField_LONG>(1, kSrc, 0, false); },
     4,
     0,
     0,
     true,
     {0, 0, 0, 0},
     {0, 0, 0, 0}},
    {"LONG 2 out of line",
     [] { return std::make_unique<TIFDField_LONG>(1, kSrc, 2, false); },
     4,
     2,
     8,
     false,
     {1, 2, 3, 4, 5, 6, 7, 8},
     {4, 3, 2, 1, 8, 7, 6, 5}},
    {"SLONG -2",
     [] { return std::make_unique<TIFDField_SLONG>(1, std::initializer_list<std::int32_t>{-2}); },
     9,
     1,
     4,
     true,
     {0xFE, 0xFF, 0xFF, 0xFF},
     {0xFF, 0xFF, 0xFF, 0xFE}},
    {"RATIONAL 1 is always out of line",
     [] { return std::make_unique<TIFDField_Rational>(1, kSrc, 1, false); },
     5,
     1,
     8,
     false,
     {1, 2, 3, 4, 5, 6, 7, 8},
     {4, 3, 2, 1, 8, 7, 6, 5}},
    {"RATIONAL count 0 writes a zero cell",
     [] { return std::make_unique<TIFDField_Rational>(1, kSrc, 0, false); },
     5,
     0,
     0,
     true,
     {0, 0, 0, 0},
     {0, 0, 0, 0}},
    {"SRATIONAL -1/3",
     [] {
         // -1 is 0xFFFFFFFF in two's complement, followed by the denominator 3.
         return std::make_unique<TIFDField_SRational>(1, std::initializer_list<TExifFraction<std::int32_t>>{{-1, 3}});
     },
     10,
     1,
     8,
     false,
     {0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0},
     {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 3}},
};

// Each case is written in both byte orders, into a fresh cell and a fresh stream each time.
TEST(ExifField, WritesItsTypeCountCellAndData) {
    for (const FieldCase& c : kFieldCases) {
        SCOPED_TRACE(c.name);
        const auto f = c.make();
        EXPECT_EQ(f->GetFieldType(), c.type);
        EXPECT_EQ(f->GetCount(), c.count);
        EXPECT_EQ(f->GetDataSize(), c.size);
        // The data pointer is null exactly when there are no values.
        EXPECT_EQ(f->GetDataPointer() == nullptr, c.count == 0);
        for (const bool big : {false, true}) {
            const Bytes_t& expected = big ? c.big : c.little;
            // The non-zero start shows that GetValueCell always writes the cell, with zero when
            // the value is out of line.
            std::uint32_t cell = 0xDEADBEEF;
            const bool inCell = f->GetValueCell(cell, big);
            TMemoryStream data;
            data.WriteBuffer("xy", 2); // appended after existing bytes
            const bool wrote = f->WriteData(data, big);
            // Rational types return false from GetValueCell even with no pairs.
            const bool rational = c.type == kExifTypeRational || c.type == kExifTypeSRational;
            EXPECT_EQ(inCell, c.fitsCell && !rational);
            EXPECT_EQ(wrote, !c.fitsCell);
            if (c.fitsCell) {
                Bytes_t got(4);
                // The cell is compared byte for byte as it lies in memory. So it must already hold
                // the bytes in file order, not a host-order number.
                std::memcpy(got.data(), &cell, 4);
                EXPECT_EQ(got, expected);
                // A value in the cell writes nothing to the data stream.
                EXPECT_EQ(data.Size(), 2u);
            } else {
                EXPECT_EQ(cell, 0u);
                // Out-of-line data follows the two bytes that were written first.
                EXPECT_EQ(Bytes_t(data.Data().begin() + 2, data.Data().end()), expected);
            }
        }
    }
}

TEST(ExifField, AsciiTextIsItsBytesWithoutTheLast) {
    // Built from a C string, the closing zero is added, so Text returns the whole word.
    EXPECT_EQ(TIFDField_ASCII(1, "Canon").Text(), "Canon");
    const char raw[] = {'a', 'b', 'c'};
    // Built from raw bytes, the last byte is taken as the terminator and dropped from Text even
    // when it is not zero. Bytes keeps all three.
    EXPECT_EQ(TIFDField_ASCII(1, raw, 3).Text(), "ab");
    EXPECT_EQ(TIFDField_ASCII(1, raw, 3).Bytes, std::string("abc"));
    // The count is in bytes: three UTF-8 bytes plus the added zero.
    EXPECT_EQ(TIFDField_ASCII(1, "\xE5\x86\x99").GetCount(), 4u); // UTF-8 bytes and a zero
}

TEST(ExifField, NumbersAreHeldInHostOrder) {
    const std::uint8_t be[] = {0x00, 0x06, 0x12, 0x34, 0x56, 0x78, 0x80, 0x00, 0x00, 0x01};
    // Read big-endian: 0x00 0x06 gives 6. The next four bytes give 0x12345678, and the last four
    // give 0x80000001, which is negative as an int32.
    EXPECT_EQ(TIFDField_SHORT(1, be, 1, true).Values, std::vector<std::uint16_t>{6});
    EXPECT_EQ(TIFDField_LONG(1, be + 2, 1, true).Values, std::vector<std::uint32_t>{0x12345678});
    EXPECT_EQ(TIFDField_SLONG(1, be + 6, 1, true).Values, std::vector<std::int32_t>{std::int32_t(0x80000001)});
    // A rational reads its numerator and denominator as two consecutive LONGs from the same bytes.
    const TIFDField_Rational r(1, be + 2, 1, true);
    ASSERT_EQ(r.Values.size(), 1u);
    EXPECT_EQ(r.Values[0].Numerator, 0x12345678u);
    EXPECT_EQ(r.Values[0].Denominator, 0x80000001u);
}

std::unique_ptr<TCustomIFDField> text(std::uint16_t tag, const char* s) {
    return std::make_unique<TIFDField_ASCII>(tag, s);
}

std::vector<std::string> texts(const TIFDList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(std::to_string(list.Items(i)->Tag) + ":" + static_cast<TIFDField_ASCII*>(list.Items(i))->Text());
    return out;
}

TEST(ExifList, AddOrReplaceDropsEveryEntryWithTheTagAndAppends) {
    TIFDList list;
    // A null entry is refused with -1 and nothing is added.
    EXPECT_EQ(list.AddOrReplace(nullptr), -1);
    EXPECT_EQ(list.Count(), 0);
    list.Add(text(5, "a"));
    list.Add(text(3, "b"));
    list.Add(text(5, "c"));
    list.Add(text(4, "d"));
    // a and c both have tag 5 and both are removed. e is appended at the end rather than put where
    // a was, and its index, 2, is returned.
    EXPECT_EQ(list.AddOrReplace(text(5, "e")), 2);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"3:b", "4:d", "5:e"}));
    // A tag not yet in the list is simply appended.
    EXPECT_EQ(list.AddOrReplace(text(9, "f")), 3);
}

TEST(ExifList, SortsByTagKeepingTheOrderOfEqualTags) {
    TIFDList list;
    for (auto [tag, s] : std::initializer_list<std::pair<std::uint16_t, const char*>>{
             {0x8769, "p"}, {0x0112, "o1"}, {0x0100, "w"}, {0x0112, "o2"}, {0x013B, "a"}})
        list.Add(text(tag, s));
    // The sort is stable: the two 0x0112 entries (274) keep o1 before o2. Tags print in decimal,
    // so 0x8769 shows as 34665.
    list.Sort();
    EXPECT_EQ(texts(list), (std::vector<std::string>{"256:w", "274:o1", "274:o2", "315:a", "34665:p"}));
}

TEST(ExifList, SizesCountOnlyValuesThatLeaveTheCell) {
    TIFDList list;
    // An empty directory still has its 2-byte entry count and its 4-byte next pointer.
    EXPECT_EQ(list.DirectorySize(), 6u);
    EXPECT_EQ(list.BlockSize(), 6u);
    list.Add(text(1, "abc"));     // 4 bytes: in the cell
    list.Add(text(2, "abcdefg")); // 8 bytes
    list.Add(
        std::make_unique<TIFDField_Rational>(3, std::initializer_list<TExifFraction<std::uint32_t>>{{1, 2}, {3, 4}}));
    list.Add(std::make_unique<TIFDField_SHORT>(4, std::initializer_list<std::uint16_t>{1, 2}));
    // 12 bytes for each of the 4 entries plus those 6 bytes: 54.
    EXPECT_EQ(list.DirectorySize(), 12u * 4 + 6);
    // "abc" with its zero and the two SHORTs fit their cells. Only the 8-byte text and the two
    // 8-byte rational pairs count: 8 + 16 = 24.
    EXPECT_EQ(list.ExtraDataSize(), 8u + 16);
    EXPECT_EQ(list.BlockSize(), 54u + 24);
    list.Delete(1);
    // Deleting index 1 removes the 8-byte text, which leaves the 16 rational bytes.
    EXPECT_EQ(list.ExtraDataSize(), 16u);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

} // namespace
