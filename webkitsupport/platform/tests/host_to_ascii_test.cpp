// Host names to ASCII with Punycode labels.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/HostToASCII.h"

#include <idn2.h>

namespace {

using Aurel::Platform::encodePunycode;
using Aurel::Platform::hostToASCII;

// Runs hostToASCII with the given room and returns as many bytes as it reports. A name that does
// not fit is cut, not refused, so a small capacity gives the beginning of the full result.
std::string toAscii(const std::u16string& host, int32_t capacity = 256) {
  std::string out(size_t(capacity) + 1, '\0');
  int32_t n = hostToASCII(host.data(), int32_t(host.size()), out.data(), capacity);
  EXPECT_GE(n, 0);
  EXPECT_LE(n, capacity);
  out.resize(size_t(n));
  return out;
}

// Runs encodePunycode with eight guard bytes behind the room. result becomes 0 for success, 1 for
// too little room and 2 for a lone surrogate. A failure returns an empty string, so whoever
// expects an empty code has to look at result as well.
std::string punycode(const std::u16string& label, int32_t capacity, int32_t* result) {
  std::string out(size_t(capacity) + 8, '\x7F');
  // Goes in as the room and comes back as the length of the code; it is read after a success
  // alone.
  int32_t length = capacity;
  *result = encodePunycode(int32_t(label.size()), label.data(), &length, out.data());
  EXPECT_EQ(out.substr(size_t(capacity)), std::string(8, '\x7F')) << "wrote past the room";
  return *result == 0 ? out.substr(0, size_t(length)) : std::string();
}

TEST(HostToASCII, LabelByLabel) {
  // A label that fails leaves a bare "xn--", and the labels after it are still converted, as in
  // "a.xn--.b".
  struct Case {
    std::u16string host;
    std::string ascii;
  } cases[] = {
      {u"www.example.com", "www.example.com"},
      {u"B\u00FCcher.example", "xn--Bcher-kva.example"},  // case is kept
      {u"B\u00DCcher.example", "xn--Bcher-2pa.example"},  // nothing is mapped
      {u"b\u00FCcher", "xn--bcher-kva"},
      {u"\u4E2D\u56FDabc.cn", "xn--abc-u68dy61b.cn"},   // overflows 16-bit arithmetic
      {u"a.\U0001F600.b", "a.xn--e28h.b"},               // a pair is one code point
      {u"a.\xD83D.b", "a.xn--.b"},                       // a lone surrogate fails its label
      {u"x\xDE00y.z", "xn--.z"},
      {u"example.com.", "example.com."},
      {u".a", ".a"},
      {u"..a", "..a"},
      {u".", "."},
      {u"", ""},
      {std::u16string(70, u'\u00E9') + u".com", "xn--.com"},  // does not fit 64 bytes
      {u"\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444", "xn--e1afmkfd.xn--p1ai"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toAscii(c.host), c.ascii);
  }
  // With room for 5 bytes the prefix comes whole and one character of the
  // label's code after it.
  EXPECT_EQ(toAscii(u"b\u00FCcher.de", 5), "xn--b");
  // Null text, a negative length and no room each give 0 bytes, not a negative error.
  EXPECT_EQ(hostToASCII(nullptr, 3, nullptr, 10), 0);
  char out[4];
  EXPECT_EQ(hostToASCII(u"abc", -1, out, 4), 0);
  EXPECT_EQ(hostToASCII(u"abc", 3, out, 0), 0);
}

TEST(HostToASCII, NeverWritesPastTheCapacity) {
  // Plain labels, three encoded ones (one with a surrogate pair) and a final dot, so the cuts
  // below fall inside prefixes, codes and dots alike.
  const std::u16string host = u"www.b\u00FCcher.\u4F8B\u3048.\U0001F600x.com.";
  const std::string full = toAscii(host);
  EXPECT_EQ(full, "www.xn--bcher-kva.xn--r8jz45g.xn--x-iv3s.com.");
  // The full name has 45 bytes, so the capacities run from 0 to 47: every cut, the exact fit and
  // two with room to spare.
  for (int32_t capacity = 0; capacity <= int32_t(full.size()) + 2; ++capacity) {
    std::vector<char> buffer(size_t(capacity) + 16, '\x55');
    int32_t n = hostToASCII(host.data(), int32_t(host.size()), buffer.data(), capacity);
    ASSERT_EQ(n, std::min<int32_t>(capacity, int32_t(full.size()))) << capacity;
    EXPECT_EQ(std::string(buffer.data(), size_t(n)), full.substr(0, size_t(n))) << capacity;
    for (size_t k = size_t(capacity); k < buffer.size(); ++k) {
      ASSERT_EQ(buffer[k], '\x55') << "capacity " << capacity << " byte " << k;
    }
  }
}

TEST(Punycode, KnownEncodingsAndTheRoomTheyNeed) {
  // The codes stand without the "xn--" that hostToASCII puts before them.
  struct Case {
    std::u16string label;
    std::string code;
  } cases[] = {
      {u"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
      {u"\u4ED6\u5011\u7232\u4EC0\u9EBD\u4E0D\u8AAA\u4E2D\u6587", "ihqwctvzc91f659drss3x8bo0yb"},
      {u"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
      {u"\u5B89\u5BA4\u5948\u7F8E\u6075-with-SUPER-MONKEYS", "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"},
      {u"\u305D\u306E\u30B9\u30D4\u30FC\u30C9\u3067", "d9juau41awczczp"},
      {u"-> $1.00 <-", "-> $1.00 <--"},
      {u"Pro\u010Dprost\u011Bnemluv\u00ED\u010Desky", "Proprostnemluvesky-uyb24dma41a"},
      {u"\U0001F600", "e28h"},
  };
  for (const Case& c : cases) {
    int32_t result = -1;
    EXPECT_EQ(punycode(c.label, 100, &result), c.code);
    EXPECT_EQ(result, 0);
    // Exactly as much room as the code needs is enough; one byte less is
    // not (a basic code point needs room for the delimiter after it).
    EXPECT_EQ(punycode(c.label, int32_t(c.code.size()), &result), c.code);
    // The returned string is of no interest, but the guard check inside still runs. For "e28h" a
    // room of 4 gives 0 and a room of 3 gives 1.
    punycode(c.label, int32_t(c.code.size()) - 1, &result);
    EXPECT_EQ(result, 1) << c.code;
  }
  int32_t result = -1;
  // A high surrogate with nothing after it is no code point; the ample room shows that the 2 is
  // not about space.
  punycode(u"ab\xD800", 100, &result);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(punycode(u"", 4, &result), "");
  EXPECT_EQ(result, 0);
}

// Lower-case labels of letters from several scripts, with and without
// ASCII, against libidn2 wherever it accepts them.
TEST(HostToASCII, GeneratedLabelsMatchLibidn2) {
  // Both ends belong to the range.
  struct Range {
    char16_t first, last;
  };
  // The two ASCII ranges must stay first, because scripts are picked from index 2 on. The Latin
  // letters are split to leave out the division sign, 0x00F7.
  const Range ranges[] = {{u'a', u'z'},          {u'0', u'9'},          {0x00E0, 0x00F6},
                          {0x00F8, 0x00FF},      {0x0430, 0x044F},      {0x03B1, 0x03C9},
                          {0x4E00, 0x9FA5},      {0x3041, 0x3096},      {0xAC00, 0xD7A3},
                          {0x0E01, 0x0E2E}};
  // The fixed seed gives the same labels on each run, so a failure can be repeated.
  std::mt19937 random(20240501);
  int accepted = 0;
  for (int round = 0; round < 500; ++round) {
    std::u16string label;
    const int length = 1 + int(random() % 12);
    const Range& script = ranges[2 + random() % (std::size(ranges) - 2)];
    for (int k = 0; k < length; ++k) {
      // About one character in four is an ASCII letter or digit, the rest come from the label's
      // one script.
      const Range& r = random() % 4 == 0 ? ranges[random() % 2] : script;
      label.push_back(char16_t(r.first + random() % (r.last - r.first + 1)));
    }
    std::string utf8;
    // No range reaches the surrogates, so each unit is a whole code point and three bytes are
    // enough. 0x00E9 becomes C3 A9.
    for (char16_t u : label) {
      if (u < 0x80) {
        utf8 += char(u);
      } else if (u < 0x800) {
        utf8 += char(0xC0 | (u >> 6));
        utf8 += char(0x80 | (u & 0x3F));
      } else {
        utf8 += char(0xE0 | (u >> 12));
        utf8 += char(0x80 | ((u >> 6) & 0x3F));
        utf8 += char(0x80 | (u & 0x3F));
      }
    }
    char* theirs = nullptr;
    // A label that libidn2 refuses leaves nothing to compare with and is skipped.
    if (idn2_to_ascii_8z(utf8.c_str(), &theirs, IDN2_NO_TR46) != IDN2_OK) continue;
    ++accepted;
    EXPECT_EQ(toAscii(label), std::string(theirs)) << utf8;
    idn2_free(theirs);
  }
  // Without this the test would pass even if libidn2 refused every label.
  EXPECT_GT(accepted, 300);
}

}  // namespace
