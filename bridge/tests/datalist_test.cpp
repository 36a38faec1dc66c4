// Data lists: golden bytes, round trips, short and hostile payloads.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bind_root_table.h"
#include "bridge/DataList.h"
#include "root/log.h"
#include "sim/drivers.h"
#include "sim/log_capture.h"

using halvern::bridge::DataListReader;
using halvern::bridge::DataListWriter;

namespace {

// Copies the bytes out, so the result stays good when the writer grows or goes away.
std::vector<uint8_t> bytesOf(const DataListWriter& w) { return {w.data(), w.data() + w.size()}; }

// A reader over a copy of the bytes.
void load(DataListReader& r, const std::vector<uint8_t>& b) {
  // Allocates at least one byte so that an empty payload still has a real pointer, while setBuffer
  // is told the true length of 0. The array stays with the reader; nothing here frees it.
  uint8_t* p = new uint8_t[b.size() ? b.size() : 1];
  if (!b.empty()) std::memcpy(p, b.data(), b.size());
  r.setBuffer(p, b.size());
}

class DataList : public ::testing::Test {
 protected:
  void SetUp() override { sim::drivers::register_all(); }
};

// Pins the wire format: little-endian values packed without padding, so the Int16 of -2 is FE FF
// directly after the bool. A changed byte here means that peers speaking the old format no longer
// understand the data.
TEST_F(DataList, GoldenBytesOfScalarsStringsAndArrays) {
  DataListWriter w;
  w.writeInt8(0xAB);
  w.writeBool(true);
  w.writeInt16(-2);
  w.writeInt32(0x01020304);
  w.writeInt64(-1);
  // A string is a width byte (1 or 2), a 32-bit character count and the characters without a
  // terminator. A null string is a single 0 byte.
  w.writeCString("hi");
  w.writeCString(nullptr);
  w.writeWideCString(u"\u00e9A");
  int32_t ints[] = {7, -1};
  w.writeIntArray(2, ints);
  // A negative count is written as -1 with no data behind it, whatever its value was.
  w.writeByteArray(-5, nullptr);
  // An empty string keeps its width byte and a count of 0, which sets it apart from null.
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
  // The reader gets the golden bytes rather than the writer's, so an error made alike on both
  // sides cannot cancel out.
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
  // The payload holds no terminator, so this also shows that the reader adds one.
  EXPECT_STREQ(s, "hi");
  delete[] s;
  EXPECT_EQ(r.readString<char>(&n), nullptr);
  // Null reports -1, while the empty string further down gives a real pointer and 0.
  EXPECT_EQ(n, -1);
  char16_t* ws = r.readWideString(&n);
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(std::u16string(ws), u"\u00e9A");
  delete[] ws;
  int32_t* ia = r.readArray<int32_t>(&n);
  // Must be an ASSERT, as the next lines index the array.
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
  // 1.5 is 0x3FF8000000000000, hence the trailing F8 3F. Then come the count 2, "ab" as a 16-bit
  // string and one 0 byte for the null entry: 8 + 4 + 9 + 1 = 22 bytes.
  const std::vector<uint8_t> head = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 2,   0, 0,
                                     0, 2, 2, 0, 0, 0, 'a',  0,    'b', 0, 0};
  std::vector<uint8_t> all = bytesOf(w);
  ASSERT_GE(all.size(), head.size());
  // Compares only the front part, since the attributed string follows it in the same buffer.
  EXPECT_EQ(std::vector<uint8_t>(all.begin(), all.begin() + head.size()), head);

  DataListReader r;
  load(r, all);
  EXPECT_EQ(r.readDouble(), 1.5);
  int32_t n = 0;
  char16_t** arr = r.readStringArray<char16_t>(&n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(std::u16string(arr[0]), u"ab");
  EXPECT_EQ(arr[1], nullptr);
  // The second entry is null, so only the first needs freeing before the outer array.
  delete[] arr[0];
  delete[] arr;
  halvern::bridge::AttributedString* as = r.readAttributedString();
  ASSERT_NE(as, nullptr);
  EXPECT_EQ(as->runCount, 1);
  EXPECT_EQ(as->runs[0].a, 3);
  EXPECT_EQ(as->runs[0].b, 4);
  EXPECT_EQ(as->runs[0].c, 0x1122334455667788ll);
  EXPECT_EQ(as->length, 2);
  // Uses the stored length, so the check does not depend on a terminator.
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
  // 12 bytes are in use, and 32 more do not fit into 24, so the capacity doubles once to 48.
  w.writeBytes(big, sizeof big);
  EXPECT_EQ(w.capacity(), 48u);
  // The buffer now belongs to the caller, who frees it with delete[]; the writer is back to size
  // 0.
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
  // U+0141 loses its high byte and becomes 0x41, the letter A.
  EXPECT_EQ(std::string(low), std::string("\x41z"));
  delete[] low;
  char16_t* wide = r.readString<char16_t>(&n);
  // The byte must widen unsigned; sign extension would give 0xFFE9.
  EXPECT_EQ(wide[0], u'\u00e9');
  delete[] wide;
  // Past the end: zeros.
  EXPECT_EQ(r.readInt64(), 0);
  // A value cut by the end: its bytes, then zeros.
  load(r, {0x11, 0x22});
  EXPECT_EQ(r.readInt32(), 0x2211);
}

// What a reader makes of a payload, as text, and the lines it logged.
struct Outcome {
  std::string value;
  std::vector<std::string> lines;  // "<level> <text>"
};

enum class Read { kInt32, kString8, kString16, kIntArray, kByteArray, kStrings8, kAttributed };

// Runs a single read on a fresh reader and turns the result into text, so one table can cover
// different result types.
Outcome readOnce(const std::vector<uint8_t>& bytes, Read what, bool quiet = true) {
  sim::LogCapture log;
  if (quiet) log.quiet();
  DataListReader r;
  load(r, bytes);
  // Neither a valid count nor the -1 of null, so a read that fails to set the count shows up as
  // "#-7".
  int32_t n = -7;
  std::string value;
  auto count = [&] { return "#" + std::to_string(n); };
  switch (what) {
    case Read::kInt32:
      value = std::to_string(r.readInt32());
      break;
    case Read::kString8: {
      char* s = r.readString<char>(&n);
      // Built from n characters rather than up to a terminator, so zero characters inside the
      // string stay visible.
      value = s ? "\"" + std::string(s, s + n) + "\"" + count() : "null" + count();
      delete[] s;
      break;
    }
    case Read::kString16: {
      char16_t* s = r.readWideString(&n);
      value = s ? "u\"" + std::string(s, s + n) + "\"" + count() : "null" + count();
      delete[] s;
      break;
    }
    case Read::kIntArray: {
      int32_t* a = r.readArray<int32_t>(&n);
      value = a ? "ints" + count() : "null" + count();
      delete[] a;
      break;
    }
    case Read::kByteArray: {
      uint8_t* a = r.readByteArray(&n);
      value = a ? "bytes" + count() : "null" + count();
      delete[] a;
      break;
    }
    case Read::kStrings8: {
      char** a = r.readStringArray<char>(&n);
      // The entries are arrays of their own and go before the outer one; null entries are fine for
      // delete[].
      if (a)
        for (int32_t i = 0; i < n; ++i) delete[] a[i];
      value = a ? "strings" + count() : "null" + count();
      delete[] a;
      break;
    }
    case Read::kAttributed: {
      halvern::bridge::AttributedString* a = r.readAttributedString();
      value = a ? "runs " + std::to_string(a->runCount) + " text " + std::to_string(a->length) : "null";
      delete a;
      break;
    }
  }
  // One more byte shows where the reader stopped. Many cases end in a 9: "then 9" means that
  // exactly the item was consumed, and "then 0" that the reader is at the end.
  value += " then " + std::to_string(r.readInt8());
  Outcome out{value, {}};
  // Keeps only the reader's own lines, so output from other code cannot disturb the comparison.
  for (const sim::LogLine& l : log.lines())
    if (l.text.rfind("DataListReader", 0) == 0 || l.text.rfind("DLR", 0) == 0)
      out.lines.push_back(std::to_string(l.level) + " " + l.text);
  return out;
}

// Malformed and short payloads: what each read gives (and the byte read
// after it), with the exact lines logged and their levels.
TEST_F(DataList, MalformedPayloadsReadAsTheRulesSayWithTheirLines) {
  // Set back to 0 at the end of the test. The loop uses only EXPECT checks, because a failed
  // ASSERT would return early and leave level 2 for later tests.
  root::set_logging_level(2);
  // Logged when a read begins inside the payload but needs more than is left; the other line is
  // for a read that begins at the end. Two bytes 11 22 read as Int32 give 0x2211 = 8721 with the
  // first line, and the byte read after it brings the second.
  const std::string past = "2 DataListReader: end of read is past end";
  const std::string start = "2 DataListReader: start of read is past end";
  // The width 3 case expects two zero characters and then 97, the 'a' that was left unread. Its
  // text holds zero bytes, so it needs the explicit length of 14, or the string would end at the
  // first of them.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    Read what;
    std::string value;
    std::vector<std::string> lines;
  } cases[] = {
      {"nothing there", {}, Read::kInt32, "0 then 0", {start, start}},
      {"a value cut by the end", {0x11, 0x22}, Read::kInt32, "8721 then 0", {past, start}},
      {"an empty string", {1, 0, 0, 0, 0, 9}, Read::kString8, "\"\"#0 then 9", {}},
      {"a null string", {0, 9}, Read::kString8, "null#-1 then 9", {}},
      {"a negative count", {1, 0xFE, 0xFF, 0xFF, 0xFF, 9}, Read::kString8, "null#-1 then 9", {}},
      {"16-bit characters into 8 bits keep their low bytes",
       {2, 2, 0, 0, 0, 0x41, 0x01, 'z', 0, 9}, Read::kString8, "\"Az\"#2 then 9", {}},
      {"8-bit characters into 16 bits widen", {1, 2, 0, 0, 0, 'o', 'k', 9}, Read::kString16,
       "u\"ok\"#2 then 9", {}},
      {"a width other than 1 or 2 reads no characters", {3, 2, 0, 0, 0, 'a', 'b'}, Read::kString8,
       std::string("\"\0\0\"#2 then 97", 14), {"2 DataListReader: string width is not 1 or 2"}},
      {"a string cut inside its count", {1, 0}, Read::kString8, "\"\"#0 then 0",
       {past, "2 DataListReader: reading string before reading length", start}},
      {"a string count beyond the payload", {1, 0x10, 0, 0, 0, 'a'}, Read::kString8, "null#-1 then 0",
       {past, start}},
      {"a 16-bit string count beyond the payload", {2, 3, 0, 0, 0, 'a', 0, 'b', 0}, Read::kString16,
       "null#-1 then 0", {past, start}},
      {"an array count of -1", {0xFF, 0xFF, 0xFF, 0xFF, 9}, Read::kIntArray, "null#-1 then 9", {}},
      {"an array count beyond the payload", {5, 0, 0, 0, 1, 2}, Read::kIntArray, "null#-1 then 0",
       {past, start}},
      {"a string array count beyond the payload", {0x10, 0, 0, 0, 0}, Read::kStrings8, "null#-1 then 0",
       {past, start}},
      {"attributed runs beyond the payload", {1, 8, 0, 0, 0, 1, 2, 3}, Read::kAttributed,
       "runs 0 text 0 then 0", {past, start, start, start}},
      {"no attributed string", {0, 9}, Read::kAttributed, "null then 9", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = readOnce(c.bytes, c.what);
    EXPECT_EQ(got.value, c.value);
    EXPECT_EQ(got.lines, c.lines);
  }
  root::set_logging_level(0);
}

// Allocations above 128 KB are logged at level 0 with their byte count and
// then made.
TEST_F(DataList, LargeAllocationsAreLoggedAndMade) {
  struct Case {
    std::vector<uint8_t> bytes;
    Read what;
    std::string line;
  };
  std::vector<Case> cases;
  // Spells a count as the 4 little-endian bytes the reader expects.
  auto count = [](uint32_t n) {
    return std::vector<uint8_t>{uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  };
  {
    std::vector<uint8_t> b = {1};
    // 0x20000 characters plus the added terminator make 131073 bytes, one above the limit of
    // 131072.
    auto c = count(0x20000);
    b.insert(b.end(), c.begin(), c.end());
    b.resize(b.size() + 0x20000, 'x');
    cases.push_back({b, Read::kString8, "0 DLR RS large alloc: 131073"});
  }
  {
    // Byte arrays get no terminator, so the count itself has to be one above the limit.
    std::vector<uint8_t> b = count(0x20001);
    b.resize(b.size() + 0x20001, 7);
    cases.push_back({b, Read::kByteArray, "0 DLR RA large alloc: 131073"});
  }
  {
    // 0x8001 pointers of 4 bytes make 131076. In the payload a null string takes just one byte.
    std::vector<uint8_t> b = count(0x8001);
    b.resize(b.size() + 0x8001, 0);  // null strings
    cases.push_back({b, Read::kStrings8, "0 DLR RSA large alloc: 131076"});
  }
  {
    std::vector<uint8_t> b = {1};
    // 0x2001 runs of 16 bytes make 131088.
    auto c = count(0x2001);
    b.insert(b.end(), c.begin(), c.end());
    b.resize(b.size() + 16 * 0x2001, 0);
    c = count(0xFFFFFFFF);
    b.insert(b.end(), c.begin(), c.end());  // no text
    cases.push_back({b, Read::kAttributed, "0 DLR RAS large alloc: 131088"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Outcome got = readOnce(c.bytes, c.what);
    EXPECT_EQ(got.lines, std::vector<std::string>{c.line});
    // The log line alone would not prove the allocation; a non-null result does.
    EXPECT_EQ(got.value.find("null"), std::string::npos) << got.value;
  }
}

// A count beyond the address space ends the process with the limit's line.
TEST(DataListDeath, CountsBeyondTheAddressSpaceAreFatal) {
  // In this style the child process runs the test program afresh instead of going on from a fork,
  // which suits a program with threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The counts are the smallest whose product reaches 2^32: 0x40000000 * 4 and 0x10000000 * 16.
  // For the string, 0x7FFFFFFF plus the terminator is 0x80000000, printed as -2147483648, times 2.
  // The patterns allow other lines in between and accept any source line number.
  struct Case {
    std::vector<uint8_t> bytes;
    Read what;
    const char* pattern;
  } cases[] = {
      {{2, 0xFF, 0xFF, 0xFF, 0x7F}, Read::kString16, "DLR RS overflow: 2 \\* -2147483648\n(.*\n)*CORLAY Crashed @ bridge/include/DataList, [0-9]+, readString"},
      {{0, 0, 0, 0x40}, Read::kIntArray, "DLR RA overflow: 4 \\* 1073741824\n(.*\n)*CORLAY Crashed @ bridge/include/DataList, [0-9]+, readArray"},
      {{0, 0, 0, 0x40}, Read::kStrings8, "DLR RSA overflow: 4 \\* 1073741824\n(.*\n)*CORLAY Crashed @ bridge/include/DataList, [0-9]+, readStringArray"},
      {{1, 0, 0, 0, 0x10}, Read::kAttributed, "DLR RAS overflow: 16 \\* 268435456\n(.*\n)*CORLAY Crashed @ bridge/include/DataList, [0-9]+, readAttributedString"},
  };
  for (const Case& c : cases) {
    // This test has no fixture, so the child registers the drivers itself. Quiet is off because
    // the pattern is matched against what the child prints to stderr.
    EXPECT_EXIT(
        {
          sim::drivers::register_all();
          readOnce(c.bytes, c.what, false);
        },
        ::testing::ExitedWithCode(255), c.pattern);
  }
}

}  // namespace
