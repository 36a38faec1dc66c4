// The peer's codec of the page and data bridges, driven by the host's
// message table (webkit/BridgeMessages.h): a payload of a row is encoded
// from field values given by name, and decoded into named values; both
// read and write the wire as the table says, so that the peer checks the
// host against the table and not against the host's own code.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "webkit/BridgeMessages.h"

namespace sim::peer {

namespace msg = Aurel::Bridge::Messages;

struct Value {
  enum class Type { null, integer, real, text, bytes, list };
  Type type = Type::null;
  int64_t integer = 0;
  double real = 0.0;
  std::u16string text;         // an 8-bit text keeps one byte per unit
  std::vector<uint8_t> bytes;
  std::vector<Value> items;

  static Value null() { return {}; }
  static Value of(int64_t v) {
    Value x;
    x.type = Type::integer;
    x.integer = v;
    return x;
  }
  static Value ofReal(double v) {
    Value x;
    x.type = Type::real;
    x.real = v;
    return x;
  }
  static Value ofText(const std::u16string& t) {
    Value x;
    x.type = Type::text;
    x.text = t;
    return x;
  }
  static Value ofText8(const std::string& t) { return ofText(std::u16string(t.begin(), t.end())); }
  static Value ofBytes(std::vector<uint8_t> b) {
    Value x;
    x.type = Type::bytes;
    x.bytes = std::move(b);
    return x;
  }
  static Value ofList(std::vector<Value> items) {
    Value x;
    x.type = Type::list;
    x.items = std::move(items);
    return x;
  }
  bool isNull() const { return type == Type::null; }
  // The text as 8-bit characters (each unit's low byte).
  std::string text8() const;
  // Equality as the scenario's checks mean it (an integer equals a real of
  // the same value).
  bool operator==(const Value& other) const;
  // As the scenario language writes it: 12, 1.5, "text", null, hex:0a0b, [..].
  std::string show() const;
};

using Fields = std::vector<std::pair<std::string, Value>>;

// The value of `name` in fields (null when absent).
const Value* field(const Fields& fields, const std::string& name);

// A typed value appended after a self-reading row's fields.
struct TailValue {
  msg::Kind kind;
  Value value;
};

// Encodes the fields (or the reply) of `row` from `values`; a field
// without a value is 0, a null text or a null array. `tail` follows.
// False (with `error`) when a value does not suit its field's kind.
bool encode(const msg::Row& row, bool reply, const Fields& values, const std::vector<TailValue>& tail,
            std::vector<uint8_t>* out, std::string* error);

// Decodes a payload of `row` (its reply when `reply`); the rest that a
// self-reading row leaves, if any, is the field "+rest" (bytes).
Fields decode(const msg::Row& row, bool reply, const uint8_t* data, size_t size);

// "name=value ..." of decoded fields.
std::string show(const Fields& fields);

// ---- values as scenarios write them --------------------------------------------

// Named values a scenario kept ($name).
using Vars = std::map<std::string, Value>;
// Splits a line at blanks outside quotes and brackets ('#' starts a comment).
bool splitWords(const std::string& line, std::vector<std::string>* out, std::string* error);
// One value: 12, -3, 0x1f, 1.5, "text", null, hex:0a0b, [a, b], $name (from
// `question`'s fields first, then from `vars`).
bool parseValue(const std::string& text, const Vars& vars, const Fields* question, Value* out, std::string* error);
// The words name=value from `from` on, then after a word "+" the typed
// values of a tail (u8:1 i16:2 i32:3 i64:4 f64:1.5 str8:"a" str16:"b").
bool parseFields(const std::vector<std::string>& words, size_t from, const Vars& vars, const Fields* question,
                 Fields* fields, std::vector<TailValue>* tail, std::string* error);

// The row of a name or a code ("0x1003") on a channel in a direction.
const msg::Row* findRow(int channel, msg::Direction direction, const std::string& nameOrCode);

}  // namespace sim::peer
