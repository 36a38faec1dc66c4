// The peer's codec of the bridges' payloads, by the message table.
#include "sim/peer_codec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "webkit/BridgeCodec.h"

namespace sim::peer {
namespace {

using msg::Kind;

// Turns named values into payload bytes and back, following the rows of the message table, and
// reads the text form in which those values are written. On the way out, splitWords cuts a line
// into words, parseFields and parseValue make values of them, and encode writes them in the row's
// order through put and Out. On the way in, decode lets the table's walker report each field to a
// DecodeSink, which collects them as Fields. Null is kept apart from empty throughout: a null text
// is a single width byte of 0, and a null list or byte string has the length -1.
class Out {
 public:
  explicit Out(std::vector<uint8_t>* buf) : buf_(buf) {}
  void raw(uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) buf_->push_back(uint8_t(v >> (8 * i)));
  }
  void i32(int32_t v) { raw(uint32_t(v), 4); }
  void real(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    raw(bits, 8);
  }
  void text(const Value& v, int width) {
    if (v.isNull()) return raw(0, 1);
    raw(uint8_t(width), 1);
    i32(int32_t(v.text.size()));
    for (char16_t c : v.text) raw(c, size_t(width));
  }
  void bytes(const Value& v) {
    if (v.isNull()) return i32(-1);
    i32(int32_t(v.bytes.size()));
    buf_->insert(buf_->end(), v.bytes.begin(), v.bytes.end());
  }

 private:
  std::vector<uint8_t>* buf_;
};

bool isNumber(const Value& v) { return v.type == Value::Type::integer || v.type == Value::Type::real; }
// A real loses its fraction towards zero: 2.9 becomes 2 and -2.9 becomes -2.
int64_t asInteger(const Value& v) { return v.type == Value::Type::real ? int64_t(v.real) : v.integer; }
double asReal(const Value& v) { return v.type == Value::Type::integer ? double(v.integer) : v.real; }

// Writes one value in the form its kind asks for. A missing value counts as null, so a caller may
// leave fields out. An error names the field, or "+" for a tail value, which has no name.
bool put(Out& out, Kind kind, const Value* given, const char* name, std::string* error) {
  static const Value kNull;
  const Value& v = given ? *given : kNull;
  auto wrong = [&](const char* what) {
    if (error) *error = std::string("field ") + (name ? name : "+") + ": " + what;
    return false;
  };
  switch (kind) {
    case Kind::u8:
    case Kind::i16:
    case Kind::u16:
    case Kind::i32:
    case Kind::u32:
    case Kind::i64: {
      if (!v.isNull() && !isNumber(v)) return wrong("a number is needed");
      const size_t n = kind == Kind::u8 ? 1
                       : kind == Kind::i16 || kind == Kind::u16 ? 2
                       : kind == Kind::i32 || kind == Kind::u32 ? 4
                                                                 : 8;
      // Only the low n bytes are written, so a number too large for its kind is cut: 300 as u8
      // becomes 44.
      out.raw(uint64_t(asInteger(v)), n);
      return true;
    }
    case Kind::f64:
      if (!v.isNull() && !isNumber(v)) return wrong("a number is needed");
      out.real(asReal(v));
      return true;
    // Four zero bytes, whatever value was given.
    case Kind::zero: out.i32(0); return true;
    // Nothing is written here: the list and byte kinds below write their own count ahead of their
    // elements.
    case Kind::count: return true;
    case Kind::str8:
    case Kind::str16:
      if (!v.isNull() && v.type != Value::Type::text) return wrong("a text is needed");
      out.text(v, kind == Kind::str8 ? 1 : 2);
      return true;
    case Kind::bytes:
    case Kind::bytesN:
      if (!v.isNull() && v.type != Value::Type::bytes) return wrong("bytes are needed");
      out.bytes(v);
      return true;
    case Kind::i32s:
    case Kind::i32sN:
    case Kind::rect:
      // A null list is written as -1 and an empty one as 0. A rectangle has no count and so cannot
      // be null on the wire.
      if (v.isNull() && kind != Kind::rect) {
        out.i32(-1);
        return true;
      }
      if (!v.isNull() && v.type != Value::Type::list) return wrong("a list of numbers is needed");
      if (kind == Kind::rect) {
        // Always four numbers: [10, 20] is written as 10, 20, 0, 0, and elements after the fourth
        // are ignored.
        for (size_t i = 0; i < 4; ++i) out.i32(i < v.items.size() ? int32_t(asInteger(v.items[i])) : 0);
        return true;
      }
      out.i32(int32_t(v.items.size()));
      for (const Value& e : v.items) out.i32(int32_t(asInteger(e)));
      return true;
    case Kind::str8s:
    case Kind::str16s:
    case Kind::str16sN:
      if (v.isNull()) {
        out.i32(-1);
        return true;
      }
      if (v.type != Value::Type::list) return wrong("a list of texts is needed");
      out.i32(int32_t(v.items.size()));
      for (const Value& e : v.items) out.text(e, kind == Kind::str8s ? 1 : 2);
      return true;
    case Kind::request:
    case Kind::requestList: return wrong("the peer does not write network requests");
    case Kind::end: return true;
  }
  return true;
}

// Builds named values from the walker's reports.
class DecodeSink {
 public:
  explicit DecodeSink(Fields* out) : out_(out) {}
  void integer(const char* n, int64_t v) { add(n, Value::of(v)); }
  void real(const char* n, double v) { add(n, Value::ofReal(v)); }
  void text(const char* n, int width, const uint8_t* units, int32_t count) {
    // A negative count is how the walker reports a null text; `units` is not touched then.
    if (count < 0) return add(n, Value::null());
    std::u16string t;
    for (int32_t i = 0; i < count; ++i)
      t += width == 2 ? char16_t(units[2 * i] | units[2 * i + 1] << 8) : char16_t(units[i]);
    add(n, Value::ofText(t));
  }
  void bytes(const char* n, const uint8_t* data, int32_t count) {
    if (count < 0) return add(n, Value::null());
    add(n, Value::ofBytes(std::vector<uint8_t>(data, data + count)));
  }
  // Values reported from here on go into this list until its endList, so the two calls must pair
  // up. Lists may nest.
  void beginList(const char* n, int32_t count) {
    stack_.push_back({n ? n : "", count < 0, {}});
  }
  void endList() {
    Open top = std::move(stack_.back());
    // Popped before the add, so that the finished list lands in its parent list, or in the fields
    // if it was the outermost.
    stack_.pop_back();
    add(top.name.c_str(), top.null ? Value::null() : Value::ofList(std::move(top.items)));
  }
  void rest(const uint8_t* data, size_t size) {
    // Bytes left over after the row's fields are kept under the name "+rest", so a payload longer
    // than its row shows up in the result.
    if (size) add("+rest", Value::ofBytes(std::vector<uint8_t>(data, data + size)));
  }

 private:
  struct Open {
    std::string name;
    bool null;
    std::vector<Value> items;
  };
  // Inside a list the name is dropped and only the order of the elements remains.
  void add(const char* n, Value v) {
    if (!stack_.empty()) {
      // Inside a list: elements, or the named parts of a network request.
      stack_.back().items.push_back(std::move(v));
      return;
    }
    out_->emplace_back(n ? n : "", std::move(v));
  }
  Fields* out_;
  std::vector<Open> stack_;
};

// The kinds a tail value may name. Lists, rectangles and byte strings are not among them, so such
// a word is rejected by parseFields.
bool tailKind(const std::string& name, msg::Kind* kind) {
  static const std::pair<const char*, msg::Kind> kKinds[] = {
      {"u8", msg::Kind::u8},   {"u16", msg::Kind::u16},   {"u32", msg::Kind::u32},    {"i16", msg::Kind::i16},
      {"i32", msg::Kind::i32}, {"i64", msg::Kind::i64},   {"f64", msg::Kind::f64},    {"str8", msg::Kind::str8},
      {"str16", msg::Kind::str16},
  };
  for (const auto& [n, k] : kKinds)
    if (name == n) {
      *kind = k;
      return true;
    }
  return false;
}

}  // namespace

// Declared ahead because the two parsers call each other: a list holds values, and a value may be
// a list.
static bool parseListValue(const std::string& t, const Vars& vars, const Fields* question, Value* out, std::string* error);

// Splits at blanks outside quotes and brackets.
bool splitWords(const std::string& text, std::vector<std::string>* out, std::string* error) {
  std::string cur;
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      cur += c;
      // The character after a backslash is taken along unread, so \" does not end the quote. The
      // escape itself stays in the word for parseValue to resolve.
      if (c == '\\' && i + 1 < text.size()) cur += text[++i];
      else if (c == '"') quoted = false;
      continue;
    }
    // A comment starts only where a word could start: "a #b" ends after "a", while "a#b" is one
    // word.
    if (c == '#' && depth == 0 && cur.empty()) break;
    if (c == '"') quoted = true;
    if (c == '[') ++depth;
    if (c == ']') --depth;
    // Blanks inside brackets belong to the word, so g=[1, 2] stays whole.
    if ((c == ' ' || c == '\t') && depth == 0) {
      if (!cur.empty()) out->push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  if (quoted || depth != 0) {
    *error = "unbalanced quote or bracket";
    return false;
  }
  if (!cur.empty()) out->push_back(cur);
  return true;
}

// Tells the form of a value by how it starts: null, $name, a list, hex:, a quoted text, and
// otherwise a number. The checks run in this order, and a word that fits none of them is an error.
bool parseValue(const std::string& t, const Vars& vars, const Fields* question, Value* out, std::string* error) {
  if (t.empty()) {
    *error = "an empty value";
    return false;
  }
  if (t == "null") {
    *out = Value::null();
    return true;
  }
  if (t[0] == '$') {
    const std::string name = t.substr(1);
    // The fields of the question being answered hide a kept variable of the same name; without a
    // question only the variables are searched.
    if (question)
      if (const Value* v = field(*question, name)) {
        *out = *v;
        return true;
      }
    auto it = vars.find(name);
    if (it == vars.end()) {
      *error = "no value named " + t;
      return false;
    }
    *out = it->second;
    return true;
  }
  if (t[0] == '[') return parseListValue(t, vars, question, out, error);
  if (t.rfind("hex:", 0) == 0) {
    std::vector<uint8_t> b;
    // Two digits per byte, from just after the prefix: hex:0a0b gives the bytes 10 and 11.
    for (size_t i = 4; i + 1 < t.size(); i += 2) b.push_back(uint8_t(std::strtoul(t.substr(i, 2).c_str(), nullptr, 16)));
    *out = Value::ofBytes(std::move(b));
    return true;
  }
  if (t[0] == '"') {
    std::u16string s;
    for (size_t i = 1; i + 1 < t.size(); ++i) {
      char c = t[i];
      if (c != '\\') {
        s += char16_t(uint8_t(c));
        continue;
      }
      const char e = t[++i];
      if (e == 'n') s += u'\n';
      else if (e == 't') s += u'\t';
      else if (e == 'x' || e == 'u') {
        const size_t n = e == 'x' ? 2 : 4;
        s += char16_t(std::strtoul(t.substr(i + 1, n).c_str(), nullptr, 16));
        i += n;
      } else {
        // Any other escaped character stands for itself, which covers \" and \\.
        s += char16_t(uint8_t(e));
      }
    }
    *out = Value::ofText(s);
    return true;
  }
  char* end = nullptr;
  // An "e" makes a number real unless it starts with 0x: 1e3 is the real 1000, 0x1e the integer
  // 30.
  const bool real = t.find('.') != std::string::npos || (t.find('e') != std::string::npos && t.find("0x") != 0);
  if (real) {
    const double d = std::strtod(t.c_str(), &end);
    if (end && *end == 0) {
      *out = Value::ofReal(d);
      return true;
    }
  } else {
    // Base 0 follows the C prefixes, so 0x10 is 16 and 010 is 8. The whole word must be used up,
    // so 12ab is refused.
    const long long v = std::strtoll(t.c_str(), &end, 0);
    if (end && *end == 0) {
      *out = Value::of(v);
      return true;
    }
  }
  *error = "cannot read the value " + t;
  return false;
}

static bool parseListValue(const std::string& t, const Vars& vars, const Fields* question, Value* out, std::string* error) {
  std::vector<Value> items;
  std::string cur;
  int depth = 0;
  bool quoted = false;
  auto flush = [&]() -> bool {
    // Empty pieces are skipped, because a comma followed by a blank ends an element twice: [1, 2]
    // has two elements, not three.
    if (cur.empty()) return true;
    Value v;
    if (!parseValue(cur, vars, question, &v, error)) return false;
    items.push_back(std::move(v));
    cur.clear();
    return true;
  };
  // Leaves out the outer brackets. Inner ones are counted, so a nested list reaches parseValue as
  // one piece and is taken apart there.
  for (size_t i = 1; i + 1 < t.size(); ++i) {
    const char c = t[i];
    if (quoted) {
      cur += c;
      if (c == '\\' && i + 2 < t.size()) cur += t[++i];
      else if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    if (c == '[') ++depth;
    if (c == ']') --depth;
    if ((c == ',' || c == ' ') && depth == 0) {
      if (!flush()) return false;
      continue;
    }
    cur += c;
  }
  if (!flush()) return false;
  *out = Value::ofList(std::move(items));
  return true;
}

// "f=v" words into fields and "+ k:v" words into the tail.
bool parseFields(const std::vector<std::string>& words, size_t from, const Vars& vars, const Fields* question,
                     Fields* fields, std::vector<TailValue>* tail, std::string* error) {
  bool inTail = false;
  for (size_t i = from; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "+") {
      inTail = true;
      continue;
    }
    if (inTail) {
      const size_t colon = w.find(':');
      TailValue t;
      if (colon == std::string::npos || !tailKind(w.substr(0, colon), &t.kind)) {
        *error = "a typed value is needed after +: " + w;
        return false;
      }
      if (!parseValue(w.substr(colon + 1), vars, question, &t.value, error)) return false;
      if (tail) tail->push_back(std::move(t));
      continue;
    }
    // Split at the first "=", so the value may contain further ones.
    const size_t eq = w.find('=');
    if (eq == std::string::npos) {
      *error = "name=value is needed: " + w;
      return false;
    }
    Value v;
    if (!parseValue(w.substr(eq + 1), vars, question, &v, error)) return false;
    fields->emplace_back(w.substr(0, eq), std::move(v));
  }
  return true;
}


std::string Value::text8() const {
  std::string s;
  // Keeps the low byte of each unit; units above 0xFF lose their high byte.
  for (char16_t c : text) s += char(uint8_t(c));
  return s;
}

bool Value::operator==(const Value& o) const {
  if (isNumber(*this) && isNumber(o)) {
    // Two integers are compared as integers, since a double cannot hold all of them:
    // 9007199254740993 would equal 9007199254740992. A mixed pair is compared as reals, so 1
    // equals 1.0.
    if (type == Type::integer && o.type == Type::integer) return integer == o.integer;
    return asReal(*this) == asReal(o);
  }
  if (type != o.type) return false;
  switch (type) {
    case Type::null: return true;
    case Type::text: return text == o.text;
    case Type::bytes: return bytes == o.bytes;
    case Type::list: return items == o.items;
    default: return false;
  }
}

// Writes a form that parseValue can read. A real is shown with six significant digits, so it may
// come back slightly different, and 1.0 is shown as 1.
std::string Value::show() const {
  char b[48];
  switch (type) {
    case Type::null: return "null";
    case Type::integer: return std::to_string(integer);
    case Type::real: std::snprintf(b, sizeof b, "%g", real); return b;
    case Type::text: {
      std::string s = "\"";
      for (char16_t c : text) {
        // Quotes, backslashes and characters outside printable ASCII are escaped with exactly the
        // two or four digits parseValue expects, so a digit that follows is not taken into the
        // escape.
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
          s += char(c);
        } else {
          std::snprintf(b, sizeof b, c < 0x100 ? "\\x%02x" : "\\u%04x", unsigned(c));
          s += b;
        }
      }
      return s + "\"";
    }
    case Type::bytes: {
      std::string s = "hex:";
      for (uint8_t c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        s += b;
      }
      return s;
    }
    case Type::list: {
      std::string s = "[";
      for (size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + items[i].show();
      return s + "]";
    }
  }
  return "?";
}

// The first of several fields with the same name wins. The pointer leads into `fields` and holds
// only while that list is not changed.
const Value* field(const Fields& fields, const std::string& name) {
  for (const auto& [n, v] : fields)
    if (n == name) return &v;
  return nullptr;
}

bool encode(const msg::Row& row, bool reply, const Fields& values, const std::vector<TailValue>& tail,
            std::vector<uint8_t>* out, std::string* error) {
  Out o(out);
  const msg::Field* fields = reply ? row.reply : row.fields;
  // Checked before anything is written: put sees only the row's own fields, so a misspelt name
  // would otherwise be dropped in silence and its field sent as null.
  for (const auto& [name, v] : values) {
    bool known = false;
    for (const msg::Field* f = fields; f->kind != Kind::end; ++f) known = known || name == f->name;
    if (!known) {
      if (error) *error = "row " + std::string(row.name) + " has no field " + name;
      return false;
    }
  }
  // The row's order decides the layout, not the order of the values given. Bytes go straight into
  // `out`, so after an error it may hold the fields written so far.
  for (const msg::Field* f = fields; f->kind != Kind::end; ++f)
    if (!put(o, f->kind, field(values, f->name), f->name, error)) return false;
  for (const TailValue& t : tail)
    if (!put(o, t.kind, &t.value, nullptr, error)) return false;
  return true;
}

Fields decode(const msg::Row& row, bool reply, const uint8_t* data, size_t size) {
  Fields out;
  DecodeSink sink(&out);
  // The walker reads the payload and the sink only collects, so the knowledge of the wire's layout
  // stays with the table.
  msg::walkPayload(row, reply, data, size, sink);
  return out;
}

std::string show(const Fields& fields) {
  std::string s;
  // One line such as a=1 b="x", with no blank at either end.
  for (const auto& [n, v] : fields) s += (s.empty() ? "" : " ") + n + "=" + v.show();
  return s;
}

// Text that starts with 0x is taken as a code, all other text as a name. Channel and direction
// must match as well, since they are part of what identifies a row.
const msg::Row* findRow(int channel, msg::Direction direction, const std::string& nameOrCode) {
  if (nameOrCode.size() > 2 && nameOrCode[0] == '0' && (nameOrCode[1] == 'x' || nameOrCode[1] == 'X')) {
    char* end = nullptr;
    const unsigned long code = std::strtoul(nameOrCode.c_str(), &end, 16);
    // The limit matters because of the cast: 0x11003 would otherwise be cut to 0x1003 and find a
    // different row.
    if (end && *end == 0 && code <= 0xFFFF) return msg::find(channel, direction, uint16_t(code));
    return nullptr;
  }
  for (const msg::Row& r : msg::kRows)
    if (r.channel == channel && r.direction == direction && nameOrCode == r.name) return &r;
  return nullptr;
}

}  // namespace sim::peer
