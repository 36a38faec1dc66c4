// The transcoder registry: name resolution, the built-in codecs, the
// ISO-2022-JP framing and the table files the build writes.
#include <cstring>
#include <string>
#include <vector>

#include "TranscoderRegistryImpl.h"
#include "platform/TranscoderRegistry.h"
#include "text_sandbox.h"

namespace {

using namespace Aurel::Platform;
using Bytes = std::vector<uint8_t>;
using Units = std::u16string;

TranscoderRegistry* registry() { return TranscoderRegistry::getInstance(); }

// The result of one decode call. Status 0 means all input was converted, 1 that it stopped at a
// cut-off or malformed sequence, 2 that the output is full, and 3 that the name or an argument was
// refused.
struct Decoded {
  int32_t status, consumed, produced;
  Units units;
};
// The registry is told the capacity, not the real size of the buffer, so a test can set the room
// exactly: "abc" with a capacity of 2 gives "ab" and status 2.
Decoded decodeAs(const char* name, const Bytes& in, int32_t capacity = 256) {
  Units out(size_t(capacity) + 1, u'\0');  // never empty: a null destination only counts
  Decoded d{};
  d.status = registry()->decode(name, in.data(), 0, int32_t(in.size()), out.data(), 0, capacity,
                                &d.consumed, &d.produced);
  d.units = out.substr(0, size_t(d.produced));
  return d;
}

struct Encoded {
  int32_t status, consumed, produced;
  Bytes bytes;
};
// As decodeAs, with consumed in UTF-16 units and produced in bytes. The spare byte keeps the
// pointer real at capacity 0, which the ISO-2022-JP loop uses; a null one would turn the call into
// a count.
Encoded encodeAs(const char* name, const Units& in, int32_t capacity = 256) {
  Bytes out(size_t(capacity) + 1, 0);
  Encoded e{};
  e.status = registry()->encode(name, in.data(), 0, int32_t(in.size()), out.data(), 0, capacity,
                                &e.consumed, &e.produced);
  out.resize(size_t(e.produced));
  e.bytes = out;
  return e;
}

// Boots with every table file of the build in "/sys/".
std::string bootWithTables(const std::vector<std::string>& except = {}) {
  // The sandbox comes first because the tables are copied into the folder it makes.
  std::string top = texttest::bootSandbox();
  texttest::installTables(top, except);
  return top;
}

TEST(TranscoderRegistry, NamesNormaliseBeforeTheyResolve) {
  texttest::inChild([] {
    std::string top = bootWithTables();
    // Case, "-" and "_" do not count, so "Windows-1252", "windows_1252" and "WINDOWS1252" all give
    // id 18. The canonical name is the registry's own spelling, not the caller's.
    struct Case {
      const char* name;
      int32_t id;
      const char* canonical;
    } cases[] = {
        {"Windows-1252", 18, "windows-1252"}, {"windows_1252", 18, "windows-1252"},
        {"WINDOWS1252", 18, "windows-1252"},  {"us-ascii", 0, "ASCII"},
        {"ISO_8859-1", 1, "ISO8859-1"},       {"utf-8", 27, "UTF-8"},
        {"UTF-16", 28, "UCS2"},               {"utf-16be", 28, "UCS2"},
        {"UTF-16LE", 39, "UTF-16LE"},         {"Shift_JIS", 40, "Shift_JIS"},
        {"g-b-k", 34, "GBK"},                 {"ISO-2022-JP", 41, "ISO-2022-JP"},
        {"ISO-8859-8-I", 45, "ISO-8859-8-I"},
    };
    for (const Case& c : cases) {
      TranscoderEncoding record;
      ASSERT_TRUE(registry()->getEncoding(c.name, &record)) << c.name;
      EXPECT_EQ(record.id, c.id) << c.name;
      EXPECT_STREQ(record.name, c.canonical) << c.name;
      // These ids belong to codecs that work without a table file, so their records carry a null
      // table; the other ids must have one.
      const bool builtIn = c.id == 0 || c.id == 1 || c.id == 18 || c.id == 27 || c.id == 28 || c.id == 39;
      EXPECT_EQ(record.table != nullptr, !builtIn) << c.name;
    }
    // The name "-" has nothing left once its hyphen is dropped, so it fails like the empty one.
    for (const char* name : {"", "-", "no-such-charset", "x-mac-roman"}) {
      EXPECT_FALSE(registry()->hasEncoding(name)) << name;
    }
    EXPECT_FALSE(registry()->hasEncoding(nullptr));
    // 16 normalised characters resolve; a 17th makes the name unresolvable,
    // file or not.
    std::string koi = texttest::readHostFile(top + "/sys/koi8r.enc");
    texttest::writeHostFile(top + "/sys/abcdefghijklmnop.enc", koi);
    texttest::writeHostFile(top + "/sys/abcdefghijklmnopq.enc", koi);
    // This is 17 characters as written but 16 without the hyphen, so it is within the limit.
    EXPECT_TRUE(registry()->hasEncoding("ABCDEFGH-ijklmnop"));
    EXPECT_FALSE(registry()->hasEncoding("abcdefghijklmnopq"));
    // Without its hyphens this is windows1252xy, which must not be taken for the name it begins
    // with.
    EXPECT_FALSE(registry()->hasEncoding("windows-1252-----x-----y"));
  });
}

TEST(TranscoderRegistry, BuiltInDecoders) {
  texttest::inChild([] {
    bootWithTables();
    // consumed stops before the sequence that could not be converted: of 61 F0 9F 98 only the
    // first byte is taken, and the other three stay for a call that has the rest. Status 1 does
    // not tell a cut-off sequence from a malformed one. A surrogate pair is not split: with room
    // for 2 units, "a" and U+1F600 give just "a" and status 2.
    struct Case {
      const char* name;
      Bytes in;
      int32_t capacity;
      int32_t status, consumed;
      Units out;
    } cases[] = {
        // UTF-8: complete, cut off, malformed, and too big for the room.
        {"UTF-8", {0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, 16, 0, 6, u"a\u00E9\u20AC"},
        {"UTF-8", {0xF0, 0x9F, 0x98, 0x80}, 16, 0, 4, u"\U0001F600"},
        {"UTF-8", {0xE2, 0x82}, 16, 1, 0, u""},
        {"UTF-8", {0x61, 0xF0, 0x9F, 0x98}, 16, 1, 1, u"a"},
        {"UTF-8", {0xC0, 0x80}, 16, 1, 0, u""},
        {"UTF-8", {0xC1, 0xBF}, 16, 1, 0, u""},
        {"UTF-8", {0x61, 0x82, 0x80}, 16, 1, 1, u"a"},
        {"UTF-8", {0xBF}, 16, 1, 0, u""},
        {"UTF-8", {0xF8, 0x88, 0x80, 0x80, 0x80}, 16, 1, 0, u""},
        {"UTF-8", {0xE0, 0x80, 0x80}, 16, 1, 0, u""},
        {"UTF-8", {0xF4, 0x90, 0x80, 0x80}, 16, 1, 0, u""},
        {"UTF-8", {0xE2, 0x41}, 16, 1, 0, u""},
        {"UTF-8", {0x61, 0xF0, 0x9F, 0x98, 0x80}, 2, 2, 1, u"a"},
        {"UTF-8", {0x61, 0x62, 0x63}, 2, 2, 2, u"ab"},
        // UTF-16 in both byte orders; an odd last byte stays.
        {"UTF-16LE", {0x41, 0x00, 0x42, 0x00, 0x43}, 16, 1, 4, u"AB"},
        {"UCS2", {0x00, 0x41, 0xD8, 0x3D}, 16, 0, 4, u"A\xD83D"},
        {"UTF-16BE", {0x00, 0x41, 0x00, 0x42}, 1, 2, 2, u"A"},
        // One byte a unit; windows-1252's 0x80-0x9F.
        {"ISO8859-1", {0x41, 0x80, 0xFF}, 16, 0, 3, u"A\u0080\u00FF"},
        {"ASCII", {0x41, 0xE9}, 16, 0, 2, u"A\u00E9"},
        {"windows-1252", {0x80, 0x81, 0x8D, 0x9F, 0xA0}, 16, 0, 5, u"\u20AC\u0081\u008D\u0178\u00A0"},
        {"ascii", {0x41, 0x42, 0x43}, 2, 2, 2, u"AB"},
        {"UTF-8", {}, 16, 0, 0, u""},
    };
    for (const Case& c : cases) {
      Decoded d = decodeAs(c.name, c.in, c.capacity);
      // The case number is the distance from the start of the array, so the loop variable has to
      // be a reference and not a copy.
      std::string what = std::string(c.name) + " case " + std::to_string(&c - cases);
      EXPECT_EQ(d.status, c.status) << what;
      EXPECT_EQ(d.consumed, c.consumed) << what;
      EXPECT_EQ(d.units, c.out) << what;
      EXPECT_EQ(d.produced, int32_t(c.out.size())) << what;
    }
  });
}

TEST(TranscoderRegistry, BuiltInEncoders) {
  texttest::inChild([] {
    bootWithTables();
    // A unit that ISO8859-1 or ASCII cannot write is consumed without output: "a" and U+20AC give
    // one byte, 2 consumed and status 0. UTF-8 writes a lone surrogate as three bytes. A character
    // is written whole or not at all, so UTF-16LE with 5 bytes of room takes two units and leaves
    // the fifth byte unused.
    struct Case {
      const char* name;
      Units in;
      int32_t capacity;
      int32_t status, consumed;
      Bytes out;
    } cases[] = {
        {"windows-1252", u"a\u20AC", 16, 0, 2, {0x61, 0x80}},
        {"windows-1252", u"\u0100\u0178\u0081", 16, 0, 3, {0xFF, 0x9F, 0x81}},
        {"ISO8859-1", u"a\u20AC", 16, 0, 2, {0x61}},
        {"ASCII", u"\u00E9\u4E00z", 16, 0, 3, {0xE9, 0x7A}},
        {"ISO8859-1", u"abc", 2, 2, 2, {0x61, 0x62}},
        {"UTF-8", u"a\u00E9\u20AC\U0001F600", 16, 0, 5,
         {0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}},
        {"UTF-8", u"\xD800x\xDC00", 16, 0, 3, {0xED, 0xA0, 0x80, 0x78, 0xED, 0xB0, 0x80}},
        {"UTF-8", u"a\U0001F600", 4, 2, 1, {0x61}},
        {"UCS2", u"AB", 16, 0, 2, {0x00, 0x41, 0x00, 0x42}},
        {"UTF-16LE", u"AB", 16, 0, 2, {0x41, 0x00, 0x42, 0x00}},
        {"UTF-16LE", u"ABC", 5, 2, 2, {0x41, 0x00, 0x42, 0x00}},
    };
    for (const Case& c : cases) {
      Encoded e = encodeAs(c.name, c.in, c.capacity);
      std::string what = std::string(c.name) + " case " + std::to_string(&c - cases);
      EXPECT_EQ(e.status, c.status) << what;
      EXPECT_EQ(e.consumed, c.consumed) << what;
      EXPECT_EQ(e.bytes, c.out) << what;
    }
    // Lengths count everything, whatever the codec.
    const char16_t text[] = u"xx\u00E9\u20AC";
    // Starts at the second unit and takes three, at two bytes each. The UTF-8 length below is 1 +
    // 1 + 2 + 3 = 7.
    EXPECT_EQ(registry()->encodedLength("UCS2", text, 1, 3), 6);
    EXPECT_EQ(registry()->encodedLength("UTF-16LE", text, 0, 4), 8);
    EXPECT_EQ(registry()->encodedLength("UTF-8", text, 0, 4), 7);
    const uint8_t bytes[] = {0x78, 0xF0, 0x9F, 0x98, 0x80, 0xE2};
    // 0x78 gives one unit and the four bytes after it a surrogate pair. The 0xE2 at the end is cut
    // off and adds nothing, so the sum is 3.
    EXPECT_EQ(registry()->decodedLength("utf8", bytes, 0, 6), 3);
    EXPECT_EQ(registry()->decodedLength("utf8", bytes, 1, 4), 2);
    EXPECT_EQ(registry()->decodedLength("nonsense", bytes, 0, 6), 0);
    EXPECT_EQ(registry()->encodedLength("nonsense", text, 0, 4), 0);
  });
}

TEST(TranscoderRegistry, IndexesCountFromWhereTheyPoint) {
  texttest::inChild([] {
    bootWithTables();
    const uint8_t in[] = {'x', 'x', 'a', 'b', 'c'};
    char16_t out[8] = {};
    int32_t consumed = -1, produced = -1;
    // Reads in[2] to in[4] and writes out[4] to out[6]. Both counts are relative to those starting
    // points, and out[3] must stay untouched.
    EXPECT_EQ(registry()->decode("ascii", in, 2, 3, out, 4, 4, &consumed, &produced), 0);
    EXPECT_EQ(consumed, 3);
    EXPECT_EQ(produced, 3);
    EXPECT_EQ(Units(out + 4, 3), u"abc");
    EXPECT_EQ(out[3], 0);
    // Unresolvable names and bad arguments fail and move nothing.
    EXPECT_EQ(registry()->decode("nope", in, 0, 5, out, 0, 8, &consumed, &produced), 3);
    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(produced, 0);
    EXPECT_EQ(registry()->decode("ascii", in, -1, 5, out, 0, 8, &consumed, &produced), 3);
    EXPECT_EQ(registry()->decode("ascii", in, 0, -5, out, 0, 8, &consumed, &produced), 3);
    EXPECT_EQ(registry()->decode("ascii", nullptr, 0, 5, out, 0, 8, &consumed, &produced), 3);
    // With a null destination a capacity of 0 does not mean a full output: the status is 0 and
    // both units are counted.
    EXPECT_EQ(registry()->encode("ascii", u"ab", 0, 2, nullptr, 0, 0, &consumed, &produced), 0);
    EXPECT_EQ(produced, 2);  // counted only
  });
}

TEST(TranscoderRegistry, ResolvedRecordsAreUsedAsTheyAre) {
  texttest::inChild([] {
    bootWithTables();
    TranscoderEncoding gbk;
    ASSERT_TRUE(registry()->getEncoding("GBK", &gbk));
    EXPECT_EQ(gbk.id, 34);
    const uint8_t in[] = {0xC4, 0xE3, 0xBA, 0xC3};  // 你好
    char16_t out[4];
    int32_t consumed, produced;
    // The record is resolved already, so its table is used and the name is not looked up.
    EXPECT_EQ(registry()->decodeWithState("ignored", in, 0, 4, out, 0, 4, &consumed, &produced, &gbk),
              0);
    EXPECT_EQ(Units(out, size_t(produced)), u"\u4F60\u597D");
    // An unresolved record receives the resolution.
    TranscoderEncoding fresh;
    EXPECT_EQ(registry()->decodedLengthWithState("gbk", in, 0, 4, &fresh), 2);
    EXPECT_EQ(fresh.id, 34);
    // The same pointer, not an equal copy: resolving a name again hands out the table that is
    // already loaded.
    EXPECT_EQ(fresh.table, gbk.table);
    // Many other tables in between do not lose the record's table.
    for (const char* name : {"big5", "euc-kr", "shift_jis", "johab", "windows-949"}) {
      EXPECT_TRUE(registry()->hasEncoding(name)) << name;
    }
    // A null name is accepted here because the resolved record makes it needless.
    EXPECT_EQ(registry()->decodeWithState(nullptr, in, 0, 4, out, 0, 4, &consumed, &produced, &gbk), 0);
    EXPECT_EQ(Units(out, size_t(produced)), u"\u4F60\u597D");
  });
}

TEST(TranscoderRegistry, ListsTheCandidatesThatResolve) {
  texttest::inChild([] {
    // Two of the 43 candidates lose their table file, which leaves 41.
    bootWithTables({"big5.enc", "johab.enc"});
    const char* names[64] = {};
    int32_t count = 0;
    EXPECT_EQ(registry()->listEncodings(&count, names, 64), 41);
    EXPECT_EQ(count, 41);
    std::vector<std::string> expected;
    for (int i = 0; i < TranscoderRegistryImpl::kCandidates; ++i) {
      // The list gives the candidates' own spellings in their own order, so the expected names are
      // filtered and not sorted.
      std::string n = TranscoderRegistryImpl::candidates()[i];
      if (n != "Big5" && n != "JOHAB") expected.push_back(n);
    }
    EXPECT_EQ(std::vector<std::string>(names, names + 41), expected);
    // Fills at most the capacity, counts all.
    const char* three[3];
    // The result and count are the full 41 although only three names are written, so a caller can
    // ask with capacity 0 first and then size its array.
    EXPECT_EQ(registry()->listEncodings(&count, three, 3), 41);
    EXPECT_STREQ(three[2], "UTF-16LE");
    EXPECT_EQ(registry()->listEncodings(&count, nullptr, 0), 41);
  });
}

TEST(TranscoderRegistry, MalformedTableFilesDoNotResolve) {
  texttest::inChild([] {
    std::string top = bootWithTables();
    std::string good = texttest::readHostFile(top + "/sys/gbk.enc");
    // The cases below cut this string and write to fixed places in it, so it has to be long
    // enough.
    ASSERT_GT(good.size(), 100u);
    struct Case {
      const char* file;
      std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"short", good.substr(0, 20)},
        {"cut", good.substr(0, good.size() / 2)},
        {"longname", [&] { std::string b = good; b[23] = char(200); return b; }()},
        {"faroffset", [&] { std::string b = good; b[12] = char(0xFF); b[13] = char(0xFF); return b; }()},
        {"eightsections", [&] {
           std::string b = good;
           // Bytes 12 and 13 are a little-endian offset counted from byte 12. With 0x34 and 0x01
           // there, the data would start at 12 + 308 = 320. The casts keep a byte above 0x7F from
           // turning negative.
           size_t data = 12 + (uint8_t(b[12]) | uint8_t(b[13]) << 8);
           b[data] = 8;
           return b;
         }()},
        {"noise", std::string(4096, char(0xA5))},
    };
    for (const Case& c : cases) {
      texttest::writeHostFile(top + "/sys/" + c.file + ".enc", c.bytes);
      // The file is in place under the name asked for, so a refusal comes from its content. decode
      // must agree and answer 3 instead of using part of the table.
      EXPECT_FALSE(registry()->hasEncoding(c.file)) << c.file;
      Decoded d = decodeAs(c.file, {0x41, 0xC4, 0xE3});
      EXPECT_EQ(d.status, 3) << c.file;
    }
    // A copy that is whole resolves under its header's name.
    texttest::writeHostFile(top + "/sys/copy.enc", good);
    TranscoderEncoding copy;
    // The file's name only finds the table; the record takes its canonical name from inside the
    // file.
    ASSERT_TRUE(registry()->getEncoding("copy", &copy));
    EXPECT_STREQ(copy.name, "GBK");
  });
}

TEST(TranscoderRegistry, Iso2022JpFramesItsTableWithEscapes) {
  texttest::inChild([] {
    bootWithTables();
    const Units text = u"Hello \u65E5\u672C \u00A5 x\u0305";
    // An escape is written only when the mode changes: ESC $ B opens the two-byte pairs, ESC ( J
    // the single byte for U+00A5 or U+0305, and ESC ( B returns to ASCII before a space and at the
    // end. The 13 units become 33 bytes.
    const Bytes framed = {'H', 'e', 'l', 'l', 'o', ' ', 0x1B, '$', 'B', 0x46, 0x7C, 0x4B, 0x5C,
                          0x1B, '(', 'B', ' ', 0x1B, '(', 'J', 0x5C, 0x1B, '(', 'B', ' ', 'x',
                          0x1B, '(', 'J', 0x7E, 0x1B, '(', 'B'};
    Encoded e = encodeAs("ISO-2022-JP", text);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.consumed, int32_t(text.size()));
    EXPECT_EQ(e.bytes, framed);
    Decoded d = decodeAs("jis7x", framed);  // not a name: no such table
    EXPECT_EQ(d.status, 3);
    d = decodeAs("iso-2022-jp", framed);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.units, text);

    // Roman mode: 0x5C, 0x7E and the bytes above 0xA0; ESC $ @ also
    // selects the two-byte mode; unknown escapes are skipped.
    d = decodeAs("ISO-2022-JP", {0x1B, '(', 'J', 0x5C, 0x7E, 0x41, 0xB1, 0x1B, '$', '@', 0x30, 0x21,
                                 0x1B, '(', 'I', 0x1B, '(', 'B', 0x5C});
    EXPECT_EQ(d.status, 0);
    // The mode decides what a byte means: 0x5C is U+00A5 after ESC ( J but a backslash at the end,
    // after ESC ( B.
    EXPECT_EQ(d.units, u"\u00A5\u0305A\uFF71\u4E9C\\");
    // An escape cut off by the end stays for the next call.
    d = decodeAs("ISO-2022-JP", {'a', 0x1B, '$'});
    EXPECT_EQ(d.status, 1);
    // Only the "a" is taken. The two bytes of the escape have to be passed again together with
    // what follows them.
    EXPECT_EQ(d.consumed, 1);

    // A unit the table cannot give two bytes is written as "?" in ASCII
    // mode, so the two-byte mode stays in pairs.
    e = encodeAs("ISO-2022-JP", u"\u65E5\u0E01\u672C");
    EXPECT_EQ(e.bytes, (Bytes{0x1B, '$', 'B', 0x46, 0x7C, 0x1B, '(', 'B', '?', 0x1B, '$', 'B', 0x4B,
                              0x5C, 0x1B, '(', 'B'}));
    // The output never passes the capacity, and ends in ASCII mode.
    e = encodeAs("ISO-2022-JP", u"\u65E5\u672C\u8A9E", 10);
    // Two characters take 3 + 4 bytes and the closing escape 3, which is exactly 10. A third would
    // need 12, so room for the closing escape has to be kept before each character is written.
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.consumed, 2);
    EXPECT_EQ(e.bytes, (Bytes{0x1B, '$', 'B', 0x46, 0x7C, 0x4B, 0x5C, 0x1B, '(', 'B'}));
    // None of these capacities holds all four units. Decoding what was written must give back
    // exactly the units reported as consumed, which fails if an escape or a pair is cut. At
    // capacity 0 nothing is written or consumed.
    for (int32_t capacity = 0; capacity < 12; ++capacity) {
      e = encodeAs("ISO-2022-JP", u"a\u00A5\u65E5b", capacity);
      EXPECT_LE(e.produced, capacity);
      Decoded back = decodeAs("ISO-2022-JP", e.bytes);
      EXPECT_EQ(back.status, 0) << capacity;
      EXPECT_EQ(back.units, Units(u"a\u00A5\u65E5b").substr(0, size_t(e.consumed))) << capacity;
    }
    // The length includes the escapes, so a buffer of this size takes the whole framed text.
    EXPECT_EQ(registry()->encodedLength("ISO-2022-JP", text.data(), 0, int32_t(text.size())),
              int32_t(framed.size()));
  });
}

}  // namespace
