// The peer's DOM member codec over the rows of the DOM table.
#include "sim/peer_dom.h"

#include <cstring>

namespace sim::peer {
namespace {

using Dom::Kind;

// Appends the low n bytes of v, lowest first, so raw(out, 0x1234, 2) adds 0x34 and then 0x12.
// Higher bytes are dropped, which lets a negative number go out in two's complement at any width.
void raw(std::vector<uint8_t>* out, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

bool isNumber(const Value& v) { return v.type == Value::Type::integer || v.type == Value::Type::real; }

// A float argument: a real is converted, an integer is the bit pattern.
uint32_t floatBits(const Value& v) {
  if (v.type == Value::Type::integer) return uint32_t(v.integer);
  const float f = float(v.real);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// Reads little-endian numbers, the reverse of raw. Bytes past the end count as zero and the
// position still moves on, so a short reply decodes without an out-of-range read.
class In {
 public:
  In(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  uint64_t take(size_t k) {
    uint64_t v = 0;
    for (size_t i = 0; i < k; ++i)
      if (at_ + i < n_) v |= uint64_t(d_[at_ + i]) << (8 * i);
    at_ += k;
    return v;
  }
  // A short read can leave at_ beyond n_, and the unsigned subtraction would then wrap.
  size_t left() const { return at_ < n_ ? n_ - at_ : 0; }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t at_ = 0;
};

int64_t signExtend(uint64_t v, size_t bytes) {
  // Copies the top bit of a bytes-wide number upwards: 0xFFFE in two bytes becomes -2, while
  // 0x7FFE stays 32766. Eight bytes need no filling, and shifting by 64 would be undefined.
  if (bytes < 8 && (v >> (8 * bytes - 1)) & 1) v |= ~uint64_t(0) << (8 * bytes);
  return int64_t(v);
}

}  // namespace

// A trailing "=" asks for the setter: "title=" looks up "title" with setter true, and plain
// "title" looks it up with false.
const Dom::MemberRow* findMember(const std::string& name) {
  const bool setter = !name.empty() && name.back() == '=';
  return Dom::memberByName((setter ? name.substr(0, name.size() - 1) : name).c_str(), setter);
}

// Writes the target and then each argument in row order, with no tags between them. On false, out
// may already hold the target and earlier arguments, so the caller must discard it.
bool encodeMember(const Dom::MemberRow& row, uint32_t target, const std::vector<Value>& args,
                  std::vector<uint8_t>* out, std::string* error) {
  if (args.size() != row.argc) {
    if (error) *error = std::string(row.name) + " takes " + std::to_string(row.argc) + " arguments";
    return false;
  }
  raw(out, target, 4);
  for (size_t i = 0; i < row.argc; ++i) {
    const Value& v = args[i];
    const Kind k = row.args[i].kind;
    auto wrong = [&](const char* what) {
      if (error) *error = "argument " + std::to_string(i + 1) + ": " + what;
      return false;
    };
    // A null text is a single 0 byte. Any other is a 2, a count of 16-bit units and the units
    // themselves, so an empty text stays distinct from null.
    if (k == Kind::str) {
      if (v.isNull()) {
        raw(out, 0, 1);
        continue;
      }
      if (v.type != Value::Type::text) return wrong("a text is needed");
      raw(out, 2, 1);
      raw(out, uint32_t(v.text.size()), 4);
      for (char16_t c : v.text) raw(out, c, 2);
      continue;
    }
    if (!v.isNull() && !isNumber(v)) return wrong("a number is needed");
    // A real loses its fraction here (2.9 gives 2). The f32 case goes back to v instead, so it
    // keeps the fraction.
    const int64_t n = v.type == Value::Type::real ? int64_t(v.real) : v.integer;
    switch (k) {
      case Kind::boolean: raw(out, n != 0, 1); break;
      case Kind::u16:
      case Kind::i16: raw(out, uint64_t(n), 2); break;
      case Kind::f32: raw(out, floatBits(v), 4); break;
      case Kind::u64: raw(out, uint64_t(n), 8); break;
      default: raw(out, uint64_t(n), 4); break;  // i32, objects, listeners, filters
    }
  }
  return true;
}

Fields decodeMemberReply(const Dom::MemberRow& row, const uint8_t* data, size_t size) {
  Fields out;
  In in(data, size);
  const uint64_t flag = in.take(1);
  out.emplace_back("exception", Value::of(int64_t(flag)));
  // After an exception only a code is read; any further bytes end up in "+rest".
  if (flag) {
    out.emplace_back("code", Value::of(signExtend(in.take(4), 4)));
    return out;
  }
  switch (row.result.kind) {
    case Kind::none: break;
    case Kind::str: {
      const uint64_t width = in.take(1);
      if (width == 0) {
        out.emplace_back("result", Value::null());
        break;
      }
      const int64_t n = signExtend(in.take(4), 4);
      std::u16string text;
      // The count comes from the reply, so the loop also stops once less than one whole unit is
      // left. A negative count gives an empty text.
      for (int64_t i = 0; i < n && in.left() >= width; ++i) text.push_back(char16_t(in.take(width)));
      out.emplace_back("result", Value::ofText(text));
      break;
    }
    case Kind::boolean: out.emplace_back("result", Value::of(int64_t(in.take(1)))); break;
    case Kind::u16: out.emplace_back("result", Value::of(int64_t(in.take(2)))); break;
    case Kind::i16: out.emplace_back("result", Value::of(signExtend(in.take(2), 2))); break;
    case Kind::i32: out.emplace_back("result", Value::of(signExtend(in.take(4), 4))); break;
    case Kind::f32: {
      const uint32_t bits = uint32_t(in.take(4));
      float f;
      std::memcpy(&f, &bits, 4);
      out.emplace_back("result", Value::ofReal(double(f)));
      break;
    }
    case Kind::u64: out.emplace_back("result", Value::of(int64_t(in.take(8)))); break;
    case Kind::object:
    case Kind::listener:
    case Kind::filter:
      out.emplace_back("result", Value::of(int64_t(in.take(4))));
      out.emplace_back("type", Value::of(int64_t(in.take(2))));
      break;
  }
  // Bytes the row's result kind did not consume are kept, so a mismatch between row and reply
  // shows up in the output.
  if (in.left()) out.emplace_back("+rest", Value::ofBytes(std::vector<uint8_t>(data + (size - in.left()), data + size)));
  return out;
}

}  // namespace sim::peer
