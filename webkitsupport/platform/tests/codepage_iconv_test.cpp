// Every code-page table file of the build against the C library's iconv:
// random bytes decode alike up to where either side cannot go on, and the
// code points iconv maps to one character encode to iconv's bytes and back.
#include <iconv.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/TranscoderRegistry.h"
#include "vornbase/alloc.h"
#include "vornbase/codepage.h"
#include "text_sandbox.h"

namespace {

using namespace Aurel::Platform;

// Each table row becomes a parameter for three tests, which run in a sandboxed child after the
// table files are installed and the registry has found the encoding. Two of them use iconv as the
// reference, always through UTF-16LE: one compares decoding of bytes, the other takes single code
// points to bytes and back. The third leaves iconv out and compares the registry's encoder with
// the code-page routine working on the same table file, parsed directly.
struct Table {
  const char* name;   // as the registry is asked
  const char* iconv;  // the C library's name of the same encoding
  // 1 selects the byte-by-byte decoding test; the round trip skips any character for which iconv
  // gives more bytes than this.
  int maxBytes;
};

// Two registry names may share one iconv name: EUC_KR and KSC5601 are both held against EUC-KR,
// ISO8859-8 and ISO-8859-8-I both against ISO-8859-8.
const Table kTables[] = {
    {"Big5", "BIG5", 2},          {"Big5_HKSCS", "BIG5-HKSCS", 2}, {"EUC_JP", "EUC-JP", 3},
    {"EUC_KR", "EUC-KR", 2},      {"GB2312", "EUC-CN", 2},         {"GBK", "GBK", 2},
    {"ISO8859-2", "ISO-8859-2", 1}, {"ISO8859-3", "ISO-8859-3", 1}, {"ISO8859-4", "ISO-8859-4", 1},
    {"ISO8859-5", "ISO-8859-5", 1}, {"ISO8859-6", "ISO-8859-6", 1}, {"ISO8859-7", "ISO-8859-7", 1},
    {"ISO8859-8", "ISO-8859-8", 1}, {"ISO-8859-8-I", "ISO-8859-8", 1}, {"ISO8859-9", "ISO-8859-9", 1},
    {"ISO8859-10", "ISO-8859-10", 1}, {"ISO8859-11", "ISO-8859-11", 1}, {"ISO8859-13", "ISO-8859-13", 1},
    {"ISO8859-14", "ISO-8859-14", 1}, {"ISO8859-15", "ISO-8859-15", 1}, {"ISO8859-16", "ISO-8859-16", 1},
    {"JOHAB", "JOHAB", 2},        {"KOI8_R", "KOI8-R", 1},         {"KOI8_U", "KOI8-U", 1},
    {"KSC5601", "EUC-KR", 2},     {"Shift_JIS", "SHIFT_JIS", 2},   {"TIS620", "TIS-620", 1},
    {"windows-874", "CP874", 1},  {"windows-949", "CP949", 2},     {"windows-1250", "CP1250", 1},
    {"windows-1251", "CP1251", 1}, {"windows-1253", "CP1253", 1},  {"windows-1254", "CP1254", 1},
    {"windows-1255", "CP1255", 1}, {"windows-1256", "CP1256", 1},  {"windows-1257", "CP1257", 1},
    {"windows-1258", "CP1258", 1}, {"cp864", "IBM864", 1},
};

// Googletest finds this by argument lookup and prints a failing parameter by its name instead of
// as raw bytes.
void PrintTo(const Table& table, std::ostream* os) { *os << table.name; }

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  // iconv_open reports failure as -1 cast to iconv_t, not as null; the destructor must not close
  // such a value.
  bool ok() const { return cd_ != iconv_t(-1); }
  // Converts until the end or the first sequence it refuses; answers the
  // output and sets *used to the input bytes taken.
  std::string run(const void* data, size_t size, size_t* used) {
    // Null arguments put the descriptor back into its initial state, so a sequence refused in one
    // run cannot affect the next.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // Ample room, so that a stop means refused input and not a full buffer: one input byte gets 20
    // bytes of output.
    std::string out(size * 4 + 16, '\0');
    char* in = static_cast<char*>(const_cast<void*>(data));
    size_t inLeft = size;
    char* o = out.data();
    size_t outLeft = out.size();
    // Even when iconv fails it has moved the pointers and counts past what it converted, so the
    // output and *used stay valid for the part before the refusal. The flush is made only after a
    // full conversion.
    if (iconv(cd_, &in, &inLeft, &o, &outLeft) != size_t(-1)) {
      iconv(cd_, nullptr, nullptr, &o, &outLeft);  // what a composing decoder holds back
    }
    *used = size - inLeft;
    out.resize(out.size() - outLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

std::u16string fromUtf16Le(const std::string& bytes) {
  std::u16string s;
  // Writing i + 1 < size keeps an empty string from wrapping around and leaves out an odd last
  // byte.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The casts to uint8_t prevent sign extension of bytes from 0x80 up: AC 20 gives 0xAC | 0x20
    // << 8 = 0x20AC.
    s.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
  }
  return s;
}

class CodePageTableFile : public ::testing::TestWithParam<Table> {};

// Boots with the build's table files in "/sys/"; answers the table's record.
TranscoderEncoding bootWithTables(const Table& table, std::string* top = nullptr) {
  // The order matters: the sandbox supplies the folder the tables are installed in, and the lookup
  // comes once they are there. The lookup is checked with EXPECT because ASSERT cannot be used in
  // a function that returns a value.
  std::string fs = texttest::bootSandbox();
  texttest::installTables(fs);
  if (top != nullptr) *top = fs;
  TranscoderEncoding record;
  EXPECT_TRUE(TranscoderRegistry::getInstance()->getEncoding(table.name, &record)) << table.name;
  return record;
}

// Byte sequences of single characters that iconv decodes back to the code
// point it encoded them from.
std::vector<std::string> characterPool(const Table& table, std::mt19937& random) {
  Iconv enc(table.iconv, "UTF-16LE");
  Iconv dec("UTF-16LE", table.iconv);
  std::vector<std::string> pool;
  // The limit on tries ends the search for an encoding with few characters; the pool may then hold
  // fewer than 2000 entries, and the same character may be in it more than once.
  for (int tries = 0; tries < 20000 && pool.size() < 2000; ++tries) {
    // Gives 0x80 to 0xFFFF. ASCII is left out here because the decoding test mixes in letters
    // itself, and surrogates are skipped since one alone is no character.
    uint32_t u = 0x80 + random() % (0x10000 - 0x80);
    if (u >= 0xD800 && u < 0xE000) continue;
    const uint8_t le[2] = {uint8_t(u), uint8_t(u >> 8)};
    size_t used = 0;
    std::string bytes = enc.run(le, 2, &used);
    if (used != 2 || bytes.empty()) continue;
    std::u16string back = fromUtf16Le(dec.run(bytes.data(), bytes.size(), &used));
    // Keeps out characters that iconv encodes to a substitute, which would decode to another code
    // point.
    if (back == std::u16string(1, char16_t(u))) pool.push_back(bytes);
  }
  return pool;
}

std::u16string decodeOurs(TranscoderRegistry* registry, const char* name, const std::string& in) {
  // One unit more than there are input bytes; the unused rest is cut off by the count produced.
  std::u16string out(in.size() + 1, u'\0');
  int32_t consumed = 0, produced = 0;
  int32_t status = registry->decode(name, reinterpret_cast<const uint8_t*>(in.data()), 0,
                                    int32_t(in.size()), out.data(), 0, int32_t(out.size()), &consumed,
                                    &produced);
  // Every other status is accepted, so input that is malformed or cut short still yields the units
  // produced for comparison.
  EXPECT_NE(status, 3);
  out.resize(size_t(produced));
  return out;
}

TEST_P(CodePageTableFile, DecodesLikeIconv) {
  const Table table = GetParam();
  texttest::inChild([table] {
    bootWithTables(table);
    TranscoderRegistry* registry = TranscoderRegistry::getInstance();
    Iconv dec("UTF-16LE", table.iconv);
    ASSERT_TRUE(dec.ok()) << table.iconv;
    if (table.maxBytes == 1) {
      // Every byte alone: iconv's character, or "?" where iconv has none.
      for (int b = 0; b < 256; ++b) {
        std::string in(1, char(b));
        size_t used = 0;
        std::u16string theirs = fromUtf16Le(dec.run(in.data(), 1, &used));
        std::u16string ours = decodeOurs(registry, table.name, in);
        // A lone lead or unassigned byte leaves used at 0, and so falls to the "?" branch.
        if (used == 1 && theirs.size() == 1) {
          EXPECT_EQ(ours, theirs) << table.name << " byte " << std::hex << b;
        } else {
          EXPECT_EQ(ours, u"?") << table.name << " byte " << std::hex << b;
        }
      }
      return;
    }
    // Runs of characters and ASCII with now and then a random byte: alike
    // up to where iconv stops, and beyond what converted alike only "?" for
    // what the table cannot hold (iconv gives several units there).
    std::mt19937 random(uint32_t(std::hash<std::string>()(table.name)));
    std::vector<std::string> pool = characterPool(table, random);
    // Also guards the remainder by pool.size() below, which an empty pool would turn into a
    // division by zero.
    ASSERT_GT(pool.size(), 100u);
    int compared = 0;
    for (int round = 0; round < 400; ++round) {
      std::string in;
      for (int k = 0; k < 24; ++k) {
        if (random() % 6 == 0) {
          in += char('a' + random() % 26);
        } else {
          in += pool[random() % pool.size()];
        }
      }
      // Rounds 0, 3, 6 and so on get the stray byte. The position is below the size, so it lands
      // before the last byte and can throw the following characters out of step.
      if (round % 3 == 0) in.insert(in.begin() + random() % in.size(), char(random() % 256));
      std::u16string ours = decodeOurs(registry, table.name, in);
      size_t used = 0;
      std::u16string theirs = fromUtf16Le(dec.run(in.data(), in.size(), &used));
      size_t same = 0;
      while (same < ours.size() && same < theirs.size() && ours[same] == theirs[same]) ++same;
      compared += int(same);
      // All of iconv's output was matched. Ours may be longer, because iconv stops at a bad
      // sequence where the registry can go on.
      if (same == theirs.size()) continue;
      // From here the two differ inside iconv's output. If ours is "ab?c" and iconv's "abXY", same
      // is 2 and ours[2] must be "?"; units after the first difference are not compared.
      ASSERT_LT(same, ours.size()) << table.name << " stopped before iconv, round " << round;
      EXPECT_EQ(ours[same], u'?') << table.name << " round " << round << " unit " << same << ": ours "
                                  << std::hex << int(ours[same]) << " iconv " << int(theirs[same]);
    }
    // Asks for more than 3200 equal units, on average over 8 a round, so that early "?" results
    // cannot let the test pass with little compared.
    EXPECT_GT(compared, 400 * 8);
  });
}

TEST_P(CodePageTableFile, MappedCodePointsRoundTrip) {
  const Table table = GetParam();
  texttest::inChild([table] {
    TranscoderEncoding record = bootWithTables(table);
    TranscoderRegistry* registry = TranscoderRegistry::getInstance();
    Iconv enc(table.iconv, "UTF-16LE");
    Iconv dec("UTF-16LE", table.iconv);
    ASSERT_TRUE(enc.ok());
    int mapped = 0;
    for (uint32_t u = 0x80; u < 0x10000; ++u) {
      if (u >= 0xD800 && u < 0xE000) continue;
      const uint8_t le[2] = {uint8_t(u), uint8_t(u >> 8)};
      size_t used = 0;
      std::string theirs = enc.run(le, 2, &used);
      // Skips what iconv refuses, what gives no bytes, and what is longer than the table's
      // characters.
      if (used != 2 || theirs.empty() || int(theirs.size()) > table.maxBytes) continue;
      // Only what iconv maps both ways (not its one-way fallbacks).
      if (fromUtf16Le(dec.run(theirs.data(), theirs.size(), &used)) != std::u16string(1, char16_t(u))) {
        continue;
      }
      const char16_t unit = char16_t(u);
      uint8_t ours[8] = {};
      int32_t consumed = 0, produced = 0;
      ASSERT_EQ(registry->encodeWithState(nullptr, &unit, 0, 1, ours, 0, 8, &consumed, &produced,
                                          &record),
                0);
      ASSERT_EQ(std::string(reinterpret_cast<char*>(ours), size_t(produced)), theirs)
          << table.name << " U+" << std::hex << u;
      char16_t back[4] = {};
      // produced is passed by value as the input length and by address as the result: the call
      // gets the encoder's byte count, then overwrites it with the number of units.
      ASSERT_EQ(registry->decodeWithState(nullptr, ours, 0, produced, back, 0, 4, &consumed, &produced,
                                          &record),
                0);
      ASSERT_EQ(produced, 1) << table.name << " U+" << std::hex << u;
      ASSERT_EQ(back[0], unit) << table.name << " U+" << std::hex << u;
      ++mapped;
    }
    // The loop skips unmapped code points silently, so this floor makes sure that it tested
    // something.
    EXPECT_GT(mapped, 60) << table.name;
  });
}

// The registry encodes through a table of codes by unit; it must answer what
// the text base's code-page routine answers, for every unit and capacity.
class MallocAllocator final : public VornBase::MAllocator {
 public:
  void* Alloc(uint32_t size) override { return std::malloc(size); }
  void Free(void* p) override { std::free(p); }
};

TEST_P(CodePageTableFile, EncodesLikeTheCodePageRoutine) {
  const Table table = GetParam();
  texttest::inChild([table] {
    std::string top;
    TranscoderEncoding record = bootWithTables(table, &top);
    TranscoderRegistry* registry = TranscoderRegistry::getInstance();
    MallocAllocator allocator;
    // The directly parsed table takes its memory from this allocator, so it is set before the
    // parse and kept until that table is gone.
    VornBase::MAllocator* previous = VornBase::SetAllocator(&allocator);
    std::string file;
    for (const auto& entry : std::filesystem::directory_iterator(top + "/sys")) {
      if (!entry.is_regular_file()) continue;
      std::string bytes = texttest::readHostFile(entry.path().string());
      // Byte 23 holds the length of the name that starts at byte 24. Comparing the length too
      // keeps Big5 (4) from matching the file of Big5_HKSCS (10).
      if (bytes.size() > 24 && uint8_t(bytes[23]) == std::strlen(table.name) &&
          bytes.compare(24, std::strlen(table.name), table.name) == 0) {
        file = bytes;
      }
    }
    ASSERT_FALSE(file.empty());
    {
      VornBase::TCodePageTable parsed;
      ASSERT_EQ(parsed.ParseFile(reinterpret_cast<const uint8_t*>(file.data()), uint32_t(file.size())), 0);
      std::u16string all;
      // All units from 1 to 0xFFFF, lone surrogates and unmapped ones included, since both
      // encoders must also agree on what they do with those.
      for (uint32_t u = 1; u < 0x10000; ++u) all.push_back(char16_t(u));
      std::vector<uint8_t> want(all.size() * 4), got(all.size() * 4);
      // The first capacity holds four bytes for each unit; the small ones make the encoder stop
      // early, where the units taken must agree as well as the bytes written.
      for (int32_t capacity : {int32_t(want.size()), 1, 2, 3, 301, 4097}) {
        int32_t wantUsed = 0, gotUsed = 0, gotBytes = 0;
        int32_t wantBytes = VornBase::EncodeWithCodePageTable(record.id, all.data(), int32_t(all.size()),
                                                              want.data(), capacity, &wantUsed, &parsed);
        registry->encodeWithState(nullptr, all.data(), 0, int32_t(all.size()), got.data(), 0, capacity,
                                  &gotUsed, &gotBytes, &record);
        ASSERT_EQ(gotUsed, wantUsed) << table.name << " capacity " << capacity;
        ASSERT_EQ(gotBytes, wantBytes) << table.name << " capacity " << capacity;
        // Only the first wantBytes count: both buffers are reused, and past that point they still
        // hold bytes from the earlier, larger capacity.
        ASSERT_EQ(std::memcmp(got.data(), want.data(), size_t(wantBytes)), 0) << table.name;
      }
      // The length query must agree with the routine called without an output buffer.
      EXPECT_EQ(registry->encodedLengthWithState(nullptr, all.data(), 0, int32_t(all.size()), &record),
                VornBase::EncodeWithCodePageTable(record.id, all.data(), int32_t(all.size()), nullptr, 0,
                                                  nullptr, &parsed));
    }
    // Comes after the inner block, so parsed has been destroyed while its allocator was still in
    // place, and before the allocator, a local, goes away.
    VornBase::SetAllocator(previous);
  });
}

INSTANTIATE_TEST_SUITE_P(AllTables, CodePageTableFile, ::testing::ValuesIn(kTables),
                         [](const ::testing::TestParamInfo<Table>& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // windows-1250 becomes windows_1250. Names in the table must stay
                           // distinct after this change.
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p) {
                             n += (std::isalnum(uint8_t(*p)) ? *p : '_');
                           }
                           return n;
                         });

}  // namespace
