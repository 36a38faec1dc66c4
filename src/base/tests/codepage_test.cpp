// Code-page tables: parsing and its refusals, the gap arithmetic, the
// streaming edges of conversion, and generated tables against glibc iconv.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vornbase/codepage.h"

using namespace VornBase;
namespace CP = VornBase::CodePageTable;

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low 16 bits of v, low byte first. Higher bits are dropped silently, so a value over
// 0xFFFF has to go through Put32, which writes the low half before the high one: 70000 (0x11170)
// becomes 70 11 01 00.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A run of byte-list indexes that share one lead byte, value. length is one less than the number
// of indexes covered, so {2, 1, 0x88} covers indexes 2 and 3, and length 0 still covers one.
struct Row {
  uint16_t start;
  uint8_t length;
  uint8_t value;
};
// A jump in the code sequence: every index above position has size added to its code, while
// position itself stays put. The list a gap is placed in fixes the width of its stored size: one,
// two or four bytes.
struct Gap {
  uint16_t position;
  uint32_t size;
};

// Mapping data in the table layout, sections 0..5 in order.
Bytes MakeTable(uint16_t base, uint8_t kind, uint8_t maxBytes, const Bytes& byteList,
                const std::vector<Row>& rows, const std::vector<Gap> (&gaps)[3]) {
  // Each section is built in its own buffer because the directory written ahead of them needs
  // their offsets, which are known only once all lengths are.
  std::vector<Bytes> s(6);
  Put16(s[0], base);
  s[0].push_back(kind);
  s[0].push_back(maxBytes);
  Put16(s[0], 0);
  // The three gap counts end section 0, which makes it 12 bytes long. They are written again at
  // the head of sections 3 to 5, so both places must come from the same vectors.
  for (const auto& g : gaps) Put16(s[0], uint32_t(g.size()));
  Put16(s[1], 0);
  Put16(s[1], uint32_t(byteList.size()));
  s[1].insert(s[1].end(), byteList.begin(), byteList.end());
  Put16(s[2], 0);
  Put16(s[2], uint32_t(rows.size()));
  Put32(s[2], 0);
  // Rows are stored as three parallel arrays, not as records: all starts, then all lengths, then
  // all values. Merging these loops would change the layout.
  for (const Row& r : rows) Put16(s[2], r.start);
  for (const Row& r : rows) s[2].push_back(r.length);
  for (const Row& r : rows) s[2].push_back(r.value);
  for (int g = 0; g < 2; ++g) {
    Bytes& b = s[3 + g];
    Put16(b, 0);
    Put16(b, uint32_t(gaps[g].size()));
    for (const Gap& x : gaps[g]) Put16(b, x.position);
    // The cast and Put16 cut a size that is too wide for its list, so a caller must put sizes over
    // 255 in the second list or the third, and sizes over 65535 in the third.
    for (const Gap& x : gaps[g]) g == 0 ? b.push_back(uint8_t(x.size)) : Put16(b, x.size);
  }
  Bytes& b5 = s[5];
  Put16(b5, 0);
  Put16(b5, uint32_t(gaps[2].size()));
  Put16(b5, 0);
  Put16(b5, 2);  // padding
  for (const Gap& x : gaps[2]) Put16(b5, x.position);
  // These two filler bytes follow the positions whatever the number of gaps. With one gap the
  // sizes start at byte 12 of the section, with two at byte 14.
  b5.push_back(0);
  b5.push_back(0);
  for (const Gap& x : gaps[2]) Put32(b5, x.size);
  Bytes out;
  Put16(out, 6);
  uint32_t offset = 0;
  for (int i = 0; i < 6; ++i) {
    Put16(out, uint32_t(i));
    // Offsets count from the end of the directory, so section 0 has offset 0 though it lies at
    // byte 26 (2 for the count, 4 for each of six entries). They are 16 bits wide, which limits
    // how large a test table can be.
    Put16(out, offset);
    offset += uint32_t(s[i].size());
  }
  for (const Bytes& x : s) out.insert(out.end(), x.begin(), x.end());
  return out;
}

std::string SourceDir() { return VORNBASE_SOURCE_DIR; }

// Generated table files, written once per test run by the project's writer.
std::string TableDir(const std::string& kind) {
  static std::string dirs[2];
  // The comparison picks the slot: 1 for "unicode", 0 for any other kind. An empty slot means the
  // writer has not been run yet, and "-" means it failed, so a failure is remembered and not
  // retried by each test.
  std::string& dir = dirs[kind == "unicode"];
  if (!dir.empty()) return dir == "-" ? "" : dir;
  // The process id keeps test processes that run at the same time out of each other's folders.
  dir = testing::TempDir() + "codepages_" + kind + "_" + std::to_string(getpid());
  std::string names = kind == "unicode"
                          ? "shiftjis big5 euckr gbk koi8r windows1251 tis620"
                          : "shiftjis big5 euckr gbk eucjp koi8r windows1251 tis620 iso2022jp";
  std::string command = "python3 '" + SourceDir() +
                        "/../../tools/codepages/write_codepage_tables.py' --out '" + dir +
                        "' --kind " + kind + " " + names;
  if (std::system(command.c_str()) != 0) dir = "-";
  // The static initialiser registers the removal once, however many kinds are generated. Exit
  // handlers and static destructors run in reverse order of registration, and dirs was constructed
  // earlier, so its strings still exist when the handler reads them.
  static bool cleanup = [] {
    std::atexit([] {
      for (const std::string& d : dirs) {
        if (!d.empty() && d != "-") std::system(("rm -rf '" + d + "'").c_str());
      }
    });
    return true;
  }();
  (void)cleanup;
  return dir == "-" ? "" : dir;
}

// A file that cannot be opened gives an empty vector, not an error. Callers use that to tell that
// a table was not written.
Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Turns a negative result into the text "<invalid>", so a refusal shows up in a comparison and
// cannot pass for empty output. There is room for 64 units.
std::u16string Decode(const TCodePageTable& t, const Bytes& in, int32_t* consumed,
                      int32_t encoding = 0) {
  char16_t out[64];
  int32_t n = DecodeWithCodePageTable(encoding, in.data(), int32_t(in.size()), out, 64, consumed,
                                      &t, nullptr);
  return n < 0 ? u"<invalid>" : std::u16string(out, out + n);
}

// capacity is passed on as given and must not exceed the 64 bytes of the local buffer. A refusal
// and an output of no bytes both come back as an empty vector.
Bytes Encode(const TCodePageTable& t, const std::u16string& in, int32_t capacity,
             int32_t* consumed, int32_t encoding = 0) {
  uint8_t out[64];
  int32_t n = EncodeWithCodePageTable(encoding, in.data(), int32_t(in.size()), out, capacity,
                                      consumed, &t);
  return n < 0 ? Bytes{} : Bytes(out, out + n);
}

}  // namespace

TEST(CodePageTable, RefusesBadHeaders) {
  TCodePageTable t;
  std::vector<Gap> none[3];
  Bytes good = MakeTable(0x7F, 0, 1, {0, 'x'}, {}, none);
  ASSERT_EQ(t.Parse(good.data(), uint32_t(good.size())), 0);
  EXPECT_TRUE(t.IsValid());

  Bytes eight = good;
  // Byte 0 is the low byte of the section count, which turns from 6 into 8.
  eight[0] = 8;
  EXPECT_EQ(t.Parse(eight.data(), uint32_t(eight.size())), kErrCodePageTable);
  // A failed parse also drops the table that was loaded before, so the object does not go on
  // serving the old one.
  EXPECT_FALSE(t.IsValid());
  Bytes id6 = good;
  id6[2 + 4 * 5] = 6;  // the last section's id
  EXPECT_EQ(t.Parse(id6.data(), uint32_t(id6.size())), kErrCodePageTable);
  Bytes id7 = good;
  id7[2 + 4 * 5] = 7;  // ignored
  EXPECT_EQ(t.Parse(id7.data(), uint32_t(id7.size())), 0);
  Bytes zeroMax = good;
  // The directory takes 2 + 4 * 6 = 26 bytes and section 0 comes next; its byte 3 is the maximum
  // number of bytes per character.
  zeroMax[2 + 4 * 6 + 3] = 0;
  EXPECT_EQ(t.Parse(zeroMax.data(), uint32_t(zeroMax.size())), kErrCodePageTable);
  // A row past the byte list.
  Bytes badRow = MakeTable(0x7F, 0, 2, {0, 'x'}, {{1, 1, 0x30}}, none);
  // The row covers indexes 1 and 2, but the list of two entries ends at index 1.
  EXPECT_EQ(t.Parse(badRow.data(), uint32_t(badRow.size())), kErrCodePageTable);
  EXPECT_EQ(t.Parse(nullptr, 0), kErrCodePageTable);

  // A start value other than 0 shows that the refused call itself resets the count. The table is
  // invalid here because the parse just above failed.
  int32_t consumed = 7;
  uint8_t in[1] = {'a'};
  char16_t out[4];
  EXPECT_EQ(DecodeWithCodePageTable(0, in, 1, out, 4, &consumed, &t, nullptr), -1);
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(DecodeWithCodePageTable(0, in, 1, out, 4, &consumed, nullptr, nullptr), -1);
  EXPECT_EQ(EncodeWithCodePageTable(0, u"a", 1, in, 1, &consumed, nullptr), -1);
}

TEST(CodePageTable, EveryTruncationIsRefused) {
  // One gap per list, each with a size that fits its list's width, so the cuts below fall inside
  // all three forms of gap storage.
  std::vector<Gap> gaps[3] = {{{3, 2}}, {{5, 300}}, {{6, 70000}}};
  Bytes table = MakeTable(0x7F, 0, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {{1, 3, 0x30}, {6, 2, 0x4E}},
                          gaps);
  TCodePageTable t;
  ASSERT_EQ(t.Parse(table.data(), uint32_t(table.size())), 0);
  for (size_t n = 0; n < table.size(); ++n) {
    // Each prefix gets a buffer of its own, so a read past the cut leaves the vector's data and
    // does not quietly find the rest of the table.
    Bytes cut(table.begin(), table.begin() + n);
    EXPECT_EQ(t.Parse(cut.data(), uint32_t(cut.size())), kErrCodePageTable) << n;
  }
  std::string dir = TableDir("code");
  // The hand-made table has been checked by now, so without the generator the test ends as passed,
  // not as skipped.
  if (dir.empty()) return;
  Bytes file = ReadFile(dir + "/big5.enc");
  ASSERT_GT(file.size(), 1000u);
  ASSERT_EQ(t.ParseFile(file.data(), uint32_t(file.size())), 0);
  // Steps of 97 bytes keep the number of parses small. The bound means that at least three bytes
  // are missing from every prefix tried.
  for (size_t n = 0; n + 2 < file.size(); n += 97) {
    EXPECT_NE(t.ParseFile(file.data(), uint32_t(n)), 0) << n;
  }
}

TEST(CodePageTable, GapArithmetic) {
  // Base 0x100, gap list 1 = {position 5, size 3}.
  std::vector<Gap> gaps[3] = {{{5, 3}}, {}, {}};
  Bytes table = MakeTable(0x100, 0, 2, Bytes(12, 0x41), {}, gaps);
  TCodePageTable t;
  ASSERT_EQ(t.Parse(table.data(), uint32_t(table.size())), 0);
  // 0x100 + 7 + 3, as index 7 lies above the gap's position 5. Index 5 is not above it and keeps
  // 0x105, so the codes 0x106 to 0x108 belong to no index and look up as 0.
  EXPECT_EQ(CP::indexToCode(t, 7), 0x10Au);
  EXPECT_EQ(CP::indexToCode(t, 5), 0x105u);
  for (uint32_t code : {0x106u, 0x107u, 0x108u}) EXPECT_EQ(CP::codeToIndex(t, code), 0);
  EXPECT_EQ(CP::codeToIndex(t, 0x109), 6);
  EXPECT_EQ(CP::codeToIndex(t, 0x105), 5);
  EXPECT_EQ(CP::codeToIndex(t, 0x100 + 12 + 3), 0);  // past the byte list

  // Equal positions across the lists, and 32-bit sizes.
  std::vector<Gap> mixed[3] = {{{2, 10}, {4, 1}}, {{2, 1000}}, {{2, 100000}, {9, 70000}}};
  Bytes wide = MakeTable(0x7F, 0, 3, Bytes(20, 0x41), {}, mixed);
  ASSERT_EQ(t.Parse(wide.data(), uint32_t(wide.size())), 0);
  // Starts at 1 because index 0 is the answer for a code without a character and cannot make the
  // round trip.
  for (int32_t i = 1; i < 20; ++i) {
    EXPECT_EQ(CP::codeToIndex(t, CP::indexToCode(t, i)), i) << i;
  }
  // All three gaps at position 2 add up for index 3. The gap at position 4 does not count yet.
  EXPECT_EQ(CP::indexToCode(t, 3), 0x7Fu + 3 + 10 + 1000 + 100000);
  EXPECT_EQ(CP::codeToIndex(t, 0x7F + 3 + 5), 0);  // inside the merged gap

  EXPECT_EQ(CP::byteLength(0xFF), 1);
  EXPECT_EQ(CP::byteLength(0x100), 2);
  EXPECT_EQ(CP::byteLength(0xFFFFFF), 3);
  EXPECT_EQ(CP::byteLength(0x1000000), 4);
}

// A small Unicode-ordered two-byte table: U+00E9 -> C9 (one byte),
// U+4E00 -> 88 EA, U+4E01 -> 88 40, U+4E02 -> C9 41. The trail values
// overlap the single byte C9 and the lead 88 overlaps nothing.
class SmallDoubleByte : public testing::Test {
 protected:
  // Index 1 gets 0x7F + 1 + 105 = 0xE9 from the first gap. The second gap adds 19734 from index 2
  // on, which gives 0x4E00. The two sizes fit the one-byte and two-byte lists they are put in.
  void SetUp() override {
    // index 1: U+00E9; gap of (0x4E00 - 0xE9 - 1) after it; 2..4: U+4E00..4E02
    std::vector<Gap> gaps[3] = {{{0, 0xE9 - 0x7F - 1}}, {{1, 0x4E00 - 0xE9 - 1}}, {}};
    // The byte list holds the last byte of each character and the rows supply the lead: indexes 2
    // and 3 take 88, index 4 takes C9. Index 1 is in no row, so it is the single byte C9.
    iData = MakeTable(0x7F, 1, 2, {0, 0xC9, 0xEA, 0x40, 0x41}, {{2, 1, 0x88}, {4, 0, 0xC9}},
                      gaps);
    ASSERT_EQ(iTable.Parse(iData.data(), uint32_t(iData.size())), 0);
    EXPECT_EQ(CP::indexToCode(iTable, 1), 0xE9u);
    EXPECT_EQ(CP::indexToCode(iTable, 2), 0x4E00u);
  }
  // Kept beside the table so that the bytes live as long as it does, whether or not parsing keeps
  // pointers into them.
  Bytes iData;
  TCodePageTable iTable;
};

TEST_F(SmallDoubleByte, DecodeEdges) {
  int32_t consumed = 0;
  EXPECT_EQ(Decode(iTable, {'a', 0x88, 0xEA, 0xC9}, &consumed), u"a\u4E00\u00E9");
  EXPECT_EQ(consumed, 4);
  // C9 41 is a two-byte character, though C9 alone is one too: the single
  // byte wins, the rest is ASCII.
  EXPECT_EQ(Decode(iTable, {0xC9, 0x41}, &consumed), u"\u00E9A");
  // A lead at the very end stays unconsumed.
  EXPECT_EQ(Decode(iTable, {'a', 0x88}, &consumed), u"a");
  EXPECT_EQ(consumed, 1);
  // An invalid pair keeps the following ASCII byte.
  EXPECT_EQ(Decode(iTable, {0x88, 'A', 'B'}, &consumed), u"?AB");
  EXPECT_EQ(consumed, 3);
  EXPECT_EQ(Decode(iTable, {0x90, 'A'}, &consumed), u"?A");
  // Unlike the ASCII byte above, 0x91 is taken together with the bad lead, so the two give a
  // single "?".
  EXPECT_EQ(Decode(iTable, {0x90, 0x91, 'A'}, &consumed), u"?A");
  // The lead byte 0x88 is no one-byte character even though a trail 0x88
  // might exist: only indexes outside every row are single bytes.
  EXPECT_EQ(Decode(iTable, {0x88, 0x88}, &consumed), u"?");
  // Counting, capacity and narrow output.
  uint8_t in[] = {'a', 'b', 0x88, 0xEA};
  // A null output with capacity 0 only counts: three units from four bytes, all of them consumed.
  EXPECT_EQ(DecodeWithCodePageTable(0, in, 4, nullptr, 0, &consumed, &iTable, nullptr), 3);
  EXPECT_EQ(consumed, 4);
  char16_t two[2];
  // With room for two units the call stops before 88 EA, and consumed tells the caller where to go
  // on.
  EXPECT_EQ(DecodeWithCodePageTable(0, in, 4, two, 2, &consumed, &iTable, nullptr), 2);
  EXPECT_EQ(consumed, 2);
  uint8_t thin[4] = {};
  uint8_t narrow = 1;
  EXPECT_EQ(DecodeWithCodePageTable(0, in, 4, thin, 4, &consumed, &iTable, &narrow), 3);
  EXPECT_EQ(thin[0], 'a');
  EXPECT_EQ(thin[2], 0x00);  // low byte of U+4E00
  EXPECT_EQ(narrow, 1);
  // In the counting call the flag comes back as 0 for this text, in which U+4E00 does not fit one
  // byte. The call above, which had an output buffer, left it at 1.
  EXPECT_EQ(DecodeWithCodePageTable(0, in, 4, nullptr, 0, &consumed, &iTable, &narrow), 3);
  EXPECT_EQ(narrow, 0);
}

TEST_F(SmallDoubleByte, EncodeEdges) {
  int32_t consumed = 0;
  EXPECT_EQ(Encode(iTable, u"a\u4E00\u00E9\u4E02", 64, &consumed),
            (Bytes{'a', 0x88, 0xEA, 0xC9, 0xC9, 0x41}));
  EXPECT_EQ(consumed, 4);
  // A two-byte character into one byte of room: nothing is written.
  EXPECT_EQ(Encode(iTable, u"a\u4E00", 2, &consumed), (Bytes{'a'}));
  // consumed counts UTF-16 units, not bytes. The second unit stays for the next call, as half a
  // character is never put out.
  EXPECT_EQ(consumed, 1);
  // Unmappable units become "?", the last one too.
  EXPECT_EQ(Encode(iTable, u"\u4E03a\u4E03", 64, &consumed), (Bytes{'?', 'a', '?'}));
  EXPECT_EQ(consumed, 3);
  EXPECT_EQ(Encode(iTable, u"\u4E03", 0, &consumed), Bytes{});
  EXPECT_EQ(consumed, 0);
  uint8_t dummy;
  EXPECT_EQ(EncodeWithCodePageTable(0, u"a\u4E00", 2, nullptr, 0, &consumed, &iTable), 3);
  (void)dummy;
}

namespace {

// Opens both directions of one charset. iconv_open reports failure as -1, so Ok must hold before
// either conversion is used. The destructor closes the handles, so an instance must not be copied.
struct IconvPair {
  iconv_t decode = iconv_t(-1), encode = iconv_t(-1);
  explicit IconvPair(const char* charset) {
    decode = iconv_open("UTF-16LE", charset);
    encode = iconv_open(charset, "UTF-16LE");
  }
  ~IconvPair() {
    if (decode != iconv_t(-1)) iconv_close(decode);
    if (encode != iconv_t(-1)) iconv_close(encode);
  }
  bool Ok() const { return decode != iconv_t(-1) && encode != iconv_t(-1); }
  // One BMP character decoded from exactly these bytes, or -1.
  int32_t DecodeOne(const uint8_t* in, size_t n) {
    // A call without buffers puts the converter back in its initial state, so an earlier sequence
    // that failed cannot affect this one.
    iconv(decode, nullptr, nullptr, nullptr, nullptr);
    char out[8];
    char* ip = reinterpret_cast<char*>(const_cast<uint8_t*>(in));
    char* op = out;
    size_t il = n, ol = sizeof(out);
    if (iconv(decode, &ip, &il, &op, &ol) == size_t(-1) || il != 0) return -1;
    // Exactly two bytes of UTF-16 are one unit. A sequence that gives several characters, a
    // surrogate pair or nothing is treated as not decodable.
    if (sizeof(out) - ol != 2) return -1;
    int32_t u = uint8_t(out[0]) | (uint8_t(out[1]) << 8);
    return (u >= 0xD800 && u <= 0xDFFF) ? -1 : u;
  }
  Bytes EncodeOne(char16_t u) {
    iconv(encode, nullptr, nullptr, nullptr, nullptr);
    char out[8];
    // The unit's own memory is handed over as UTF-16LE, which relies on a little-endian machine.
    char* ip = reinterpret_cast<char*>(&u);
    char* op = out;
    size_t il = 2, ol = sizeof(out);
    if (iconv(encode, &ip, &il, &op, &ol) == size_t(-1) || il != 0) return {};
    return Bytes(out, out + (sizeof(out) - ol));
  }
};

struct Differences {
  int decoded = 0, decodeOneWay = 0, encoded = 0, encodeOneWay = 0;
};

// Every sequence iconv decodes (up to the table's length) and every BMP
// code point it encodes, against the table. The only differences allowed
// are one-way mappings: a Unicode-ordered table holds one byte sequence per
// character (so sequences that iconv does not produce for their character
// decode to "?"), and a character whose iconv bytes decode to something
// else is unmappable.
Differences CompareWithIconv(const TCodePageTable& t, const char* charset, int32_t maxBytes) {
  Differences d;
  IconvPair cv(charset);
  EXPECT_TRUE(cv.Ok()) << charset;
  // EXPECT_TRUE does not stop the function, and the ASSERT forms cannot be used where a value is
  // returned, so the return has to be explicit.
  if (!cv.Ok()) return d;
  // Returns whether iconv knows the sequence, not whether the table agrees; mismatches are
  // reported inside. The loops below extend only sequences for which this is false, so once iconv
  // accepts a single byte, no pair beginning with it is tried.
  auto check = [&](const Bytes& seq) {
    int32_t want = cv.DecodeOne(seq.data(), seq.size());
    if (want < 0) return false;
    int32_t consumed = 0;
    char16_t out[4];
    int32_t n = DecodeWithCodePageTable(0, seq.data(), int32_t(seq.size()), out, 4, &consumed, &t,
                                        nullptr);
    if (n == 1 && out[0] == want && consumed == int32_t(seq.size())) {
      ++d.decoded;
    } else {
      Bytes back = cv.EncodeOne(char16_t(want));
      // The exception needs all of this: a Unicode-ordered table, an iconv encoding that differs
      // from these bytes, and "?" as output. A wrong character is always a failure.
      bool oneWay = t.IsUnicodeOrdered() && back != seq && n >= 1 && out[0] == '?';
      EXPECT_TRUE(oneWay) << charset << " bytes " << std::hex << int(seq[0]) << " "
                          << (seq.size() > 1 ? int(seq[1]) : -1) << " want " << want << " got "
                          << (n > 0 ? int(out[0]) : -1);
      if (oneWay) ++d.decodeOneWay;
    }
    return true;
  };
  for (int a = 0; a < 256; ++a) {
    Bytes one = {uint8_t(a)};
    if (check(one) || maxBytes < 2) continue;
    for (int b = 0; b < 256; ++b) {
      Bytes two = {uint8_t(a), uint8_t(b)};
      // Three-byte sequences are tried only with second and third bytes from 0x80 up, which keeps
      // the search small.
      if (check(two) || maxBytes < 3 || b < 0x80) continue;
      for (int c = 0x80; c < 256; ++c) check({uint8_t(a), uint8_t(b), uint8_t(c)});
    }
  }
  for (int32_t u = 1; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    Bytes want = cv.EncodeOne(char16_t(u));
    if (want.empty()) continue;
    char16_t unit = char16_t(u);
    uint8_t out[8];
    int32_t consumed = 0;
    int32_t n = EncodeWithCodePageTable(0, &unit, 1, out, 8, &consumed, &t);
    Bytes got(out, out + (n > 0 ? n : 0));
    if (got == want) {
      ++d.encoded;
    } else {
      // The character counts as one-way when its iconv bytes decode to another character or to
      // none, and the table must then give exactly "?".
      bool oneWay = cv.DecodeOne(want.data(), want.size()) != u && got == Bytes{'?'};
      EXPECT_TRUE(oneWay) << charset << " U+" << std::hex << u;
      if (oneWay) ++d.encodeOneWay;
    }
  }
  return d;
}

}  // namespace

TEST(CodePageTable, GeneratedTablesAgreeWithIconv) {
  struct Case { const char* file; const char* charset; int32_t maxBytes; };
  const Case cases[] = {
      {"shiftjis", "SHIFT_JIS", 2}, {"big5", "BIG5", 2},          {"euckr", "EUC-KR", 2},
      {"gbk", "GBK", 2},            {"eucjp", "EUC-JP", 3},       {"koi8r", "KOI8-R", 1},
      {"windows1251", "CP1251", 1}, {"tis620", "TIS-620", 1},
  };
  for (const char* kind : {"code", "unicode"}) {
    std::string dir = TableDir(kind);
    if (dir.empty()) GTEST_SKIP() << "the table writer did not run (python3 with ctypes needed)";
    for (const Case& c : cases) {
      Bytes file = ReadFile(dir + "/" + c.file + ".enc");
      // The unicode run writes no eucjp table, so its file reads as empty here.
      if (file.empty()) continue;  // not written in this kind
      TCodePageTable t;
      ASSERT_EQ(t.ParseFile(file.data(), uint32_t(file.size())), 0) << c.file;
      EXPECT_EQ(t.IsUnicodeOrdered(), std::string(kind) == "unicode");
      Differences d = CompareWithIconv(t, c.charset, c.maxBytes);
      // Makes sure that the comparison did not pass just because nothing was compared.
      EXPECT_GT(d.decoded, 0);
      if (std::string(kind) == "code") {
        EXPECT_EQ(d.decodeOneWay, 0) << c.file;
      }
      std::printf("[ tables ] %-8s %-12s decoded %6d (+%d one-way), encoded %6d (+%d one-way)\n",
                  kind, c.file, d.decoded, d.decodeOneWay, d.encoded, d.encodeOneWay);
    }
  }
}

TEST(CodePageTable, FileHeaderAndIso2022JpPairs) {
  std::string dir = TableDir("code");
  if (dir.empty()) GTEST_SKIP() << "the table writer did not run";
  Bytes file = ReadFile(dir + "/iso2022jp.enc");
  TCodePageTable t;
  ASSERT_EQ(t.ParseFile(file.data(), uint32_t(file.size())), 0);
  EXPECT_EQ(t.iEncodingId, kEncodingIso2022Jp);
  EXPECT_STREQ(t.iName, "ISO-2022-JP");
  // 7-bit pairs: 30 42 is U+4E9C in JIS X 0208.
  int32_t consumed = 0;
  // The pairs come without escape sequences. The encoding id is passed along so that bytes below
  // 0x80 are read as halves of pairs.
  EXPECT_EQ(Decode(t, {0x30, 0x21, 0x24, 0x22}, &consumed, kEncodingIso2022Jp), u"\u4E9C\u3042");
  EXPECT_EQ(consumed, 4);
  EXPECT_EQ(Encode(t, u"\u4E9C\u3042", 64, &consumed, kEncodingIso2022Jp),
            (Bytes{0x30, 0x21, 0x24, 0x22}));
  Bytes sjis = ReadFile(dir + "/shiftjis.enc");
  // The same object is loaded again, so the id and name checked next must have replaced those of
  // the first file.
  ASSERT_EQ(t.ParseFile(sjis.data(), uint32_t(sjis.size())), 0);
  EXPECT_EQ(t.iEncodingId, 40);
  EXPECT_STREQ(t.iName, "Shift_JIS");
  // An invalid lead never swallows the ASCII byte after it.
  EXPECT_EQ(Decode(t, {0x85, '<', 'a'}, &consumed), u"?<a");
}
