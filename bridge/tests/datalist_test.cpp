// Data lists: golden bytes, round trips, short and hostile payloads.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "bind_root_table.h"
#include "bridge/DataList.h"
#include "sim/drivers.h"
#include "sim/log_capture.h"

using halvern::bridge::DataListReader;
using halvern::bridge::DataListWriter;

namespace {

std::vector<uint8_t> bytesOf(const DataListWriter& w) { return {w.data(), w.data() + w.size()}; }

// A reader over a copy of the bytes.
void load(DataListReader& r, const std::vector<uint8_t>& b) {
  uint8_t* p = new uint8_t[b.size() ? b.size() : 1];
  if (!b.empty()) std::memcpy(p, b.data(), b.size());
  r.setBuffer(p, b.size());
}

class DataList : public ::testing::Test {
 protected:
  void SetUp() override { sim::drivers::register_all(); }
};

TEST_F(DataList, GoldenBytesOfScalarsStringsAndArrays) {
  DataListWriter w;
  w.writeInt8(0xAB);
  w.writeBool(true);
  w.writeInt16(-2);
  w.writeInt32(0x01020304);
  w.writeInt64(-1);
  w.writeCString("hi");
  w.writeCString(nullptr);
  w.writeWideCString(u"\u00e9A");
  int32_t ints[] = {7, -1};
  w.writeIntArray(2, ints);
  w.writeByteArray(-5, nullptr);
  w.writeString(0, "");
  const std::vector<uint8_t> golden = {
      0xAB, 0x01, 0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01,                          // i8 bool i16 i32
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,                          // i64
      0x01, 0x02, 0x00, 0x00, 0x00, 'h',  'i',                                 // str8 "hi"
      0x00,                                                                    // null string
      0x02, 0x02, 0x00, 0x00, 0x00, 0xE9, 0x00, 0x41, 0x00,                    // str16
      0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,  // int array
      0xFF, 0xFF, 0xFF, 0xFF,                                                  // null byte array
      0x01, 0x00, 0x00, 0x00, 0x00,                                            // empty string
  };
  EXPECT_EQ(bytesOf(w), golden);

  DataListReader r;
  load(r, golden);
  EXPECT_EQ(r.readInt8(), 0xAB);
  EXPECT_EQ(r.readBool(), 1);
  EXPECT_EQ(r.readInt16(), -2);
  EXPECT_EQ(r.readInt32(), 0x01020304);
  EXPECT_EQ(r.readInt64(), -1);
  int32_t n = 0;
  char* s = r.readString<char>(&n);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(n, 2);
  EXPECT_STREQ(s, "hi");
  delete[] s;
  EXPECT_EQ(r.readString<char>(&n), nullptr);
  EXPECT_EQ(n, -1);
  char16_t* ws = r.readWideString(&n);
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(std::u16string(ws), u"\u00e9A");
  delete[] ws;
  int32_t* ia = r.readArray<int32_t>(&n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(ia[0], 7);
  EXPECT_EQ(ia[1], -1);
  delete[] ia;
  EXPECT_EQ(r.readByteArray(&n), nullptr);
  EXPECT_EQ(n, -1);
  char* empty = r.readString<char>(&n);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_STREQ(empty, "");
  delete[] empty;
}

TEST_F(DataList, DoubleAndWideStringArrayAndAttributedString) {
  DataListWriter w;
  w.writeDouble(1.5);
  const char16_t* strings[] = {u"ab", nullptr};
  w.writeWideStringArray(2, strings);
  // An attributed string as the peer sends it: presence, one run, text.
  w.writeInt8(1);
  w.writeInt32(1);
  w.writeInt32(3);
  w.writeInt32(4);
  w.writeInt64(0x1122334455667788ll);
  w.writeInt32(2);
  w.writeInt16('o');
  w.writeInt16('k');
  const std::vector<uint8_t> head = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 2,   0, 0,
                                     0, 2, 2, 0, 0, 0, 'a',  0,    'b', 0, 0};
  std::vector<uint8_t> all = bytesOf(w);
  ASSERT_GE(all.size(), head.size());
  EXPECT_EQ(std::vector<uint8_t>(all.begin(), all.begin() + head.size()), head);

  DataListReader r;
  load(r, all);
  EXPECT_EQ(r.readDouble(), 1.5);
  int32_t n = 0;
  char16_t** arr = r.readStringArray<char16_t>(&n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(std::u16string(arr[0]), u"ab");
  EXPECT_EQ(arr[1], nullptr);
  delete[] arr[0];
  delete[] arr;
  halvern::bridge::AttributedString* as = r.readAttributedString();
  ASSERT_NE(as, nullptr);
  EXPECT_EQ(as->runCount, 1);
  EXPECT_EQ(as->runs[0].a, 3);
  EXPECT_EQ(as->runs[0].b, 4);
  EXPECT_EQ(as->runs[0].c, 0x1122334455667788ll);
  EXPECT_EQ(as->length, 2);
  EXPECT_EQ(std::u16string(as->text, 2), u"ok");
  delete as;
}

TEST_F(DataList, WriterGrowsFrom24ByDoubling) {
  DataListWriter w;
  EXPECT_EQ(w.capacity(), 0u);
  w.writeInt32(1);
  EXPECT_EQ(w.capacity(), 24u);
  w.writeInt64(2);
  EXPECT_EQ(w.capacity(), 24u);
  char big[32] = {};
  w.writeBytes(big, sizeof big);
  EXPECT_EQ(w.capacity(), 48u);
  uint8_t* p = w.detachBuffer(true);
  EXPECT_EQ(w.size(), 0u);
  delete[] p;
}

TEST_F(DataList, ShortPayloadReadsZerosAndConversionsBetweenWidths) {
  DataListReader r;
  load(r, std::vector<uint8_t>(24, 0));
  EXPECT_EQ(r.readInt32(), 0);
  // A 16-bit string into an 8-bit target keeps the low bytes; an 8-bit
  // one into a 16-bit target widens.
  DataListWriter w;
  w.writeWideCString(u"\u0141z");
  w.writeCString("\xE9");
  load(r, bytesOf(w));
  int32_t n;
  char* low = r.readString<char>(&n);
  EXPECT_EQ(std::string(low), std::string("\x41z"));
  delete[] low;
  char16_t* wide = r.readString<char16_t>(&n);
  EXPECT_EQ(wide[0], u'\u00e9');
  delete[] wide;
  // Past the end: zeros.
  EXPECT_EQ(r.readInt64(), 0);
  // A value cut by the end: its bytes, then zeros.
  load(r, {0x11, 0x22});
  EXPECT_EQ(r.readInt32(), 0x2211);
}

TEST_F(DataList, CountsBeyondThePayloadAreRefusedBeforeAllocating) {
  sim::LogCapture log;
  log.quiet();
  struct Case {
    std::vector<uint8_t> bytes;
    int kind;  // 0 string, 1 int array, 2 string array
  };
  const Case cases[] = {
      {{0x01, 0xFF, 0xFF, 0xFF, 0x7F}, 0},        // str8 of 2^31-1 units
      {{0x02, 0x00, 0x00, 0x00, 0x10, 'a'}, 0},   // str16 of 2^28 units
      {{0xFF, 0xFF, 0xFF, 0x3F, 1, 2, 3, 4}, 1},  // int array of 2^30 elements
      {{0x00, 0x00, 0x00, 0x40}, 2},              // 2^30 strings
  };
  for (const Case& c : cases) {
    DataListReader r;
    load(r, c.bytes);
    int32_t n = 0;
    void* p = c.kind == 0   ? static_cast<void*>(r.readString<char>(&n))
              : c.kind == 1 ? static_cast<void*>(r.readArray<int32_t>(&n))
                            : static_cast<void*>(r.readStringArray<char>(&n));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(r.readInt32(), 0);  // what follows reads as missing
  }
}

}  // namespace
