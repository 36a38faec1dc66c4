// The peer's codec: values as scenarios write them, every row's payload
// written and read back by the table, and payloads the walker reads short.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/peer_codec.h"

namespace {

using sim::peer::Fields;
using sim::peer::Value;
namespace msg = Aurel::Bridge::Messages;

// Checks the codec in both directions, text to Value and back and named fields to payload bytes
// and back, and then its handling of short and unsuitable input. The row table drives the round
// trip: sample() makes a value for a field's kind, encode() writes the row and decode() reads it
// again. Values are compared by what show() prints, so two values count as equal when they print
// alike. Calls that can fail return false and leave the reason in error.
TEST(PeerCodec, ValuesAsScenariosWriteThem) {
  struct Case {
    const char* text;
    std::string shown;
  };
  // Each pair is the text parsed and the text shown. They differ where the notation has several
  // forms: 0x1f is shown as 31, and $v as the value of the variable.
  const Case kCases[] = {
      {"12", "12"},          {"-3", "-3"},           {"0x1f", "31"},
      {"1.5", "1.5"},        {"null", "null"},       {"\"a\\x01\\u20acb\"", "\"a\\x01\\u20acb\""},
      {"hex:0aff", "hex:0aff"}, {"hex:", "hex:"},    {"[1, \"x\", [2]]", "[1, \"x\", [2]]"},
      {"[]", "[]"},          {"$v", "7"},
  };
  sim::peer::Vars vars{{"v", Value::of(7)}};
  for (const Case& c : kCases) {
    Value v;
    std::string error;
    ASSERT_TRUE(sim::peer::parseValue(c.text, vars, nullptr, &v, &error)) << c.text << ": " << error;
    EXPECT_EQ(v.show(), c.shown) << c.text;
  }
  Value v;
  std::string error;
  // Three refusals: a variable that vars does not hold, a number with a letter after it, and a
  // quote that is never closed.
  EXPECT_FALSE(sim::peer::parseValue("$missing", vars, nullptr, &v, &error));
  EXPECT_FALSE(sim::peer::parseValue("12x", vars, nullptr, &v, &error));
  std::vector<std::string> words;
  EXPECT_FALSE(sim::peer::splitWords("send x text=\"open", &words, &error));
}

// A value of each kind that a row's field could hold.
Value sample(msg::Kind k, int i) {
  switch (k) {
    // The numbers are chosen to expose a wrong width or sign. i % 200 stays within a byte, 40000
    // is too large for a signed 16-bit value, 3000000000 for a signed 32-bit one, and -5000000000
    // does not fit in 32 bits.
    case msg::Kind::u8: return Value::of(i % 200);
    case msg::Kind::i16: return Value::of(-i);
    case msg::Kind::u16: return Value::of(40000 + i);
    case msg::Kind::u32: return Value::of(3000000000ll + i);
    case msg::Kind::i32: return Value::of(100000 + i);
    case msg::Kind::i64: return Value::of(-5000000000ll - i);
    // A quarter is exact in binary, so the value prints the same after the round trip.
    case msg::Kind::f64: return Value::ofReal(i + 0.25);
    case msg::Kind::str8: return Value::ofText8("t" + std::to_string(i));
    case msg::Kind::str16: return Value::ofText(u"\u20ac" + std::u16string(1, char16_t('a' + i % 26)));
    case msg::Kind::bytes:
    // The zero in the middle would cut the value short if the bytes were treated as a C string.
    case msg::Kind::bytesN: return Value::ofBytes({uint8_t(i), 0, 0xff});
    case msg::Kind::rect: return Value::ofList({Value::of(1), Value::of(2), Value::of(3), Value::of(i)});
    case msg::Kind::i32s:
    case msg::Kind::i32sN: return Value::ofList({Value::of(i), Value::of(-i)});
    case msg::Kind::str8s: return Value::ofList({Value::ofText8("a"), Value::null()});
    case msg::Kind::str16s:
    // Null and the empty string stand side by side because they must stay distinct after reading
    // back.
    case msg::Kind::str16sN: return Value::ofList({Value::ofText(u"b"), Value::null(), Value::ofText(u"")});
    // The request kinds end up here too; the caller drops their rows, so the null is never
    // written.
    default: return Value::null();
  }
}

TEST(PeerCodec, EveryRowsPayloadReadsBackAsItWasWritten) {
  int rows = 0;
  for (const msg::Row& r : msg::kRows) {
    for (bool reply : {false, true}) {
      const msg::Field* fields = reply ? r.reply : r.fields;
      Fields values;
      bool writable = true;
      int i = 0;
      // The field arrays have no length; an entry of kind end closes them.
      for (const msg::Field* f = fields; f->kind != msg::Kind::end; ++f, ++i) {
        if (f->kind == msg::Kind::request || f->kind == msg::Kind::requestList) writable = false;
        // These kinds get no value from the caller, so encode() has to produce their bytes by
        // itself.
        if (f->kind == msg::Kind::zero || f->kind == msg::Kind::count) continue;
        values.emplace_back(f->name, sample(f->kind, i));
      }
      if (!writable) continue;
      std::vector<uint8_t> bytes;
      std::string error;
      ASSERT_TRUE(sim::peer::encode(r, reply, values, {}, &bytes, &error)) << r.name << ": " << error;
      const Fields back = sim::peer::decode(r, reply, bytes.data(), bytes.size());
      // Going by the names that were written leaves out any extra fields that decode() reports.
      for (const auto& [name, value] : values) {
        const Value* got = sim::peer::field(back, name);
        ASSERT_NE(got, nullptr) << r.name << "." << name;
        EXPECT_EQ(got->show(), value.show()) << r.name << "." << name;
      }
      ++rows;
    }
  }
  // A row counts once for its fields and once for its reply. The floor keeps the test from passing
  // when the table is empty or nearly all rows were skipped.
  EXPECT_GT(rows, 200);
}

TEST(PeerCodec, AShortPayloadReadsAsZerosAndACountPastTheEndAsNull) {
  const msg::Row* row = msg::find(5, msg::Direction::out, 0x903);  // peer page id, str16
  ASSERT_NE(row, nullptr);
  // The first four bytes are the page id 7, low byte first. What follows announces far more text
  // than the one character left, so the text reads as null.
  const std::vector<uint8_t> cut = {7, 0, 0, 0, 2, 0xff, 0xff, 0, 0, 'a', 0};
  EXPECT_EQ(sim::peer::show(sim::peer::decode(*row, false, cut.data(), cut.size())), "peerPageId=7 text=null");
  // With a length of 2 just the bytes 7 and 0 are there; the two missing bytes count as 0, and the
  // id is still 7.
  EXPECT_EQ(sim::peer::show(sim::peer::decode(*row, false, cut.data(), 2)), "peerPageId=7 text=null");  // the rest reads as 0
  EXPECT_EQ(sim::peer::show(sim::peer::decode(*row, false, cut.data(), 0)), "peerPageId=0 text=null");
  // Self-reading rows leave what follows their fields.
  const msg::Row* settings = msg::find(5, msg::Direction::in, 0x206);
  // The first four bytes give playerId 1. The row declares nothing for the two nines, so they are
  // shown as the rest.
  const std::vector<uint8_t> list = {1, 0, 0, 0, 9, 9};
  EXPECT_EQ(sim::peer::show(sim::peer::decode(*settings, false, list.data(), list.size())),
            "playerId=1 +rest=hex:0909");
}

TEST(PeerCodec, ValuesThatDoNotSuitTheirFieldsAreRefused) {
  const msg::Row* row = msg::find(5, msg::Direction::in, 0x202);
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(sim::peer::encode(*row, false, {{"nosuch", Value::of(1)}}, {}, &bytes, &error));
  EXPECT_NE(error.find("no field nosuch"), std::string::npos);
  // Here the name is right but the type is not: a number for a text field, then text for a number
  // field.
  EXPECT_FALSE(sim::peer::encode(*row, false, {{"url", Value::of(1)}}, {}, &bytes, &error));
  EXPECT_FALSE(sim::peer::encode(*row, false, {{"playerId", Value::ofText8("x")}}, {}, &bytes, &error));
  // findRow() takes either the code in hex or the row's name. The lookup is bound to the channel,
  // so the same name on channel 7 finds nothing.
  EXPECT_EQ(sim::peer::findRow(5, msg::Direction::in, "0x202"), row);
  EXPECT_EQ(sim::peer::findRow(5, msg::Direction::in, "playerCmdLoadHandler"), row);
  EXPECT_EQ(sim::peer::findRow(7, msg::Direction::in, "playerCmdLoadHandler"), nullptr);
}

}  // namespace
