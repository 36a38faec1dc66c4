// The encoding map: entries keyed by resolved canonical names, exact
// lookups, aliases, and conversion through found encodings.
#include <cstring>
#include <string>
#include <vector>

#include "platform/TextCodec.h"
#include "text_sandbox.h"

namespace {

using namespace Aurel::Platform;

std::vector<std::string> aliasesOf(const TranscoderEncoding* record) {
  const char* names[32];
  int32_t n = encodingAliases(record, names, 32);
  return std::vector<std::string>(names, names + (n < 32 ? n : 32));
}

std::string bootWithTables(const std::vector<std::string>& except = {}) {
  std::string top = texttest::bootSandbox();
  texttest::installTables(top, except);
  return top;
}

TEST(EncodingMap, EntriesAndExactLookups) {
  texttest::inChild([] {
    bootWithTables();
    std::vector<EncodingItem> items(64);
    const int32_t count = listEncodings(items.data(), 64);
    // 40 entries from the registry's list, and 4 more that only alias rows
    // name: ISO-8859-8-I, windows-1257, cp864, ISO-2022-JP.
    EXPECT_EQ(count, 44);
    items.resize(size_t(count));
    for (size_t i = 1; i < items.size(); ++i) {
      EXPECT_LT(std::strcmp(items[i - 1].name, items[i].name), 0) << "map order";
    }
    for (const EncodingItem& item : items) EXPECT_STREQ(item.name, item.record->name);
    EXPECT_EQ(listEncodings(nullptr, 0), 44);

    // The windows-1252 entry carries the Latin-1 and ASCII names.
    TranscoderEncoding* latin = findEncoding("ISO-8859-1");
    ASSERT_NE(latin, nullptr);
    EXPECT_STREQ(latin->name, "windows-1252");
    EXPECT_EQ(latin->id, 18);
    EXPECT_EQ(aliasesOf(latin),
              (std::vector<std::string>{"windows-1252", "WINDOWS-1252", "ASCII", "ISO-8859-1", "US-ASCII"}));
    EXPECT_EQ(findEncoding("ASCII"), latin);
    EXPECT_EQ(findEncoding("iso-8859-1"), nullptr);  // exact, case-sensitive
    EXPECT_EQ(findEncoding(nullptr), nullptr);
    EXPECT_EQ(findEncoding("windows-1252"), latin);  // the canonical name itself

    // Rows land under the canonical name their target resolves to.
    struct Case {
      const char* name;
      const char* canonical;
    } cases[] = {
        {"x-euc", "EUC_JP"},         {"csEUCKR", "EUC_KR"},       {"koi", "KOI8_R"},
        {"ISO_8859-15", "ISO8859-15"}, {"iso-8859-11", "windows-874"}, {"ISO-8859-11", "ISO8859-11"},
        {"UTF-16BE", "UCS2"},        {"utf8", "UTF-8"},           {"jis7", "ISO-2022-JP"},
        {"dos-720", "cp864"},        {"winbaltic", "windows-1257"}, {"logical", "ISO-8859-8-I"},
        {"MS936", "GBK"},            {"korean", "KSC5601"},       {"TIS-620", "TIS620"},
    };
    for (const Case& c : cases) {
      TranscoderEncoding* record = findEncoding(c.name);
      ASSERT_NE(record, nullptr) << c.name;
      EXPECT_STREQ(record->name, c.canonical) << c.name;
      EncodingItem item{};
      EXPECT_EQ(lookupEncoding(c.name, &item), 1);
      EXPECT_EQ(item.record, record);
      EXPECT_STREQ(item.name, c.canonical);
    }
    EncodingItem item{};
    EXPECT_EQ(lookupEncoding("gbk", &item), 0);
    EXPECT_EQ(aliasesOf(findEncoding("GBK")),
              (std::vector<std::string>{"GBK", "cn-gb", "csgb231280", "x-euc-cn", "x-gbk", "windows-936",
                                        "CP936", "MS936"}));
    // A copy of a record finds its entry by name; an unknown one has none.
    TranscoderEncoding copy = *findEncoding("GBK");
    EXPECT_EQ(encodingAliases(&copy, nullptr, 0), 8);
    TranscoderEncoding unknown;
    EXPECT_EQ(encodingAliases(&unknown, nullptr, 0), 0);
    EXPECT_EQ(encodingAliases(nullptr, nullptr, 0), 0);
    const char* two[2];
    EXPECT_EQ(encodingAliases(&copy, two, 2), 8);
    EXPECT_STREQ(two[1], "cn-gb");

    // New aliases join the entry of the name they resolve to.
    EXPECT_EQ(addEncodingAlias("my-gbk", "g_b_k"), 1);
    EXPECT_EQ(findEncoding("my-gbk"), findEncoding("GBK"));
    EXPECT_EQ(addEncodingAlias("my-gbk", "GBK"), 1);
    EXPECT_EQ(encodingAliases(&copy, nullptr, 0), 9);
    EXPECT_EQ(addEncodingAlias("nothing", "no-such-charset"), 0);
    EXPECT_EQ(findEncoding("nothing"), nullptr);
    EXPECT_EQ(listEncodings(nullptr, 0), 44);
  });
}

TEST(EncodingMap, RowsOfAMissingTableAreSkipped) {
  texttest::inChild([] {
    bootWithTables({"big5.enc"});
    EXPECT_EQ(listEncodings(nullptr, 0), 43);
    for (const char* name : {"Big5", "cn-big5", "x-x-big5", "csBig5"}) {
      EXPECT_EQ(findEncoding(name), nullptr) << name;
    }
    ASSERT_NE(findEncoding("Big5_HKSCS"), nullptr);
  });
}

TEST(EncodingMap, FoundEncodingsConvertInPieces) {
  texttest::inChild([] {
    bootWithTables();
    TranscoderEncoding* gbk = findEncoding("x-gbk");
    ASSERT_NE(gbk, nullptr);
    // 你好, world: the first piece ends inside a two-byte character.
    const uint8_t text[] = {0xC4, 0xE3, 0xBA, 0xC3, ',', ' ', 'w', 'o', 'r', 'l', 'd'};
    char16_t out[16] = {};
    const uint8_t* in = text;
    char16_t* at = out;
    EXPECT_EQ(decodeText(gbk, &in, text + 3, &at, out + 16), 1);
    EXPECT_EQ(in, text + 2);
    EXPECT_EQ(at, out + 1);
    // The output fills: 2.
    EXPECT_EQ(decodeText(gbk, &in, text + 11, &at, out + 4), 2);
    EXPECT_EQ(at, out + 4);
    EXPECT_EQ(in, text + 6);
    EXPECT_EQ(decodeText(gbk, &in, text + 11, &at, out + 16), 0);
    EXPECT_EQ(in, text + 11);
    EXPECT_EQ(std::u16string(out, size_t(at - out)), u"\u4F60\u597D, world");

    // And back, in pieces of the output.
    const char16_t* src = out;
    const char16_t* srcEnd = at;
    uint8_t bytes[16] = {};
    uint8_t* b = bytes;
    EXPECT_EQ(encodeText(gbk, &src, srcEnd, &b, bytes + 3), 2);
    EXPECT_EQ(b, bytes + 2);
    EXPECT_EQ(encodeText(gbk, &src, srcEnd, &b, bytes + 16), 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes, b), std::vector<uint8_t>(text, text + 11));

    // A record that does not resolve fails and moves nothing.
    TranscoderEncoding none;
    std::strcpy(none.name, "nope");
    in = text;
    at = out;
    EXPECT_EQ(decodeText(&none, &in, text + 11, &at, out + 16), 3);
    EXPECT_EQ(in, text);
    EXPECT_EQ(at, out);
    EXPECT_EQ(decodeText(nullptr, &in, text + 11, &at, out + 16), 3);
    // Malformed input: 1, with the cursors after what did convert.
    TranscoderEncoding* utf8 = findEncoding("UTF-8");
    const uint8_t bad[] = {'o', 'k', 0xC0, 0x80};
    in = bad;
    EXPECT_EQ(decodeText(utf8, &in, bad + 4, &at, out + 16), 1);
    EXPECT_EQ(in, bad + 2);
    EXPECT_EQ(at, out + 2);
  });
}

}  // namespace
