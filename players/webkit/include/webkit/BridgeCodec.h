// Walks a payload of the page or data bridge by its row of the message
// table (webkit/BridgeMessages.h) and reports each field to a sink: the
// host's protocol trace and the peer's decoder both read payloads this way.
// It reads as the host's data-list reader does: values past the end read as
// zero, and a count that claims more than the payload holds gives a null
// value and moves to the end.
//
// A sink offers:
//   void integer(const char* name, int64_t value);
//   void real(const char* name, double value);
//   void text(const char* name, int width, const uint8_t* units, int32_t count);  // count -1: null
//   void bytes(const char* name, const uint8_t* data, int32_t count);          // count < 0: null
//   void beginList(const char* name, int32_t count);                           // count < 0: null
//   void endList();
//   void rest(const uint8_t* data, size_t size);  // what a self-reading or DOM row leaves to its action
// Elements of a list are reported with a null name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "webkit/BridgeMessages.h"

namespace Aurel::Bridge::Messages {

class PayloadCursor {
 public:
  PayloadCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
  size_t position() const { return pos_; }
  const uint8_t* here() const { return data_ + (pos_ < size_ ? pos_ : size_); }
  // True once a value ran past the end or a count was refused.
  bool short_() const { return short_value_; }

  uint64_t unsignedValue(size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
      if (pos_ + i < size_) v |= uint64_t(data_[pos_ + i]) << (8 * i);
    if (pos_ + n > size_) short_value_ = true;
    pos_ += n;
    return v;
  }
  int64_t signedValue(size_t n) {
    uint64_t v = unsignedValue(n);
    if (n < 8 && (v >> (8 * n - 1)) & 1) v |= ~uint64_t(0) << (8 * n);
    return int64_t(v);
  }
  double real() {
    uint64_t bits = unsignedValue(8);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  // True when `count` units of `width` bytes follow; otherwise moves to
  // the end.
  bool fits(int32_t count, size_t width) {
    if (uint64_t(uint32_t(count)) * width <= remaining()) return true;
    short_value_ = true;
    if (pos_ < size_) pos_ = size_;
    return false;
  }
  void skip(size_t n) { pos_ += n; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool short_value_ = false;
};

namespace detail {

template <typename Sink>
void walkText(PayloadCursor& c, const char* name, Sink& sink) {
  const int width = int(c.unsignedValue(1));
  if (width == 0) return sink.text(name, 1, nullptr, -1);
  const int32_t n = int32_t(c.signedValue(4));
  const size_t unit = width == 2 ? 2 : 1;
  if (n < 0 || !c.fits(n, unit)) return sink.text(name, int(unit), nullptr, -1);
  const uint8_t* p = c.here();
  c.skip(size_t(n) * unit);
  sink.text(name, int(unit), p, n);
}

template <typename Sink>
void walkBytes(PayloadCursor& c, const char* name, Sink& sink) {
  const int32_t n = int32_t(c.signedValue(4));
  if (n < 0 || !c.fits(n, 1)) return sink.bytes(name, nullptr, n < 0 ? n : -1);
  const uint8_t* p = c.here();
  c.skip(size_t(n));
  sink.bytes(name, p, n);
}

// A network request as the browser connection stream writes it: url,
// method, flags, target type, time-out, headers ended by a null name, and
// the body in its simple form (one byte array) or its list form (tagged
// parts ended by 0).
template <typename Sink>
void walkRequest(PayloadCursor& c, bool list, Sink& sink) {
  walkText(c, "url", sink);
  walkText(c, "method", sink);
  sink.integer("flags", c.signedValue(4));
  sink.integer("targetType", c.signedValue(4));
  sink.real("timeout", c.real());
  sink.beginList("headers", 0);
  while (c.remaining()) {
    if (c.here()[0] == 0) {
      c.skip(1);
      break;
    }
    walkText(c, nullptr, sink);
    walkText(c, nullptr, sink);
  }
  sink.endList();
  if (!list) return walkBytes(c, "body", sink);
  sink.beginList("body", 0);
  while (c.remaining()) {
    const int32_t tag = int32_t(c.signedValue(4));
    if (tag == 1) {
      walkBytes(c, nullptr, sink);
    } else if (tag == 2) {
      walkText(c, nullptr, sink);
    } else {
      break;
    }
  }
  sink.endList();
}

}  // namespace detail

// Reports the fields of a payload of `row` (its reply when `reply`).
template <typename Sink>
void walkPayload(const Row& row, bool reply, const uint8_t* data, size_t size, Sink& sink) {
  PayloadCursor c(data, size);
  for (const Field* f = reply ? row.reply : row.fields; f->kind != Kind::end; ++f) {
    switch (f->kind) {
      case Kind::u8: sink.integer(f->name, int64_t(c.unsignedValue(1))); break;
      case Kind::i16: sink.integer(f->name, c.signedValue(2)); break;
      case Kind::u16: sink.integer(f->name, int64_t(c.unsignedValue(2))); break;
      case Kind::u32: sink.integer(f->name, int64_t(c.unsignedValue(4))); break;
      case Kind::i32:
      case Kind::zero: sink.integer(f->name, c.signedValue(4)); break;
      case Kind::i64: sink.integer(f->name, c.signedValue(8)); break;
      case Kind::f64: sink.real(f->name, c.real()); break;
      case Kind::str8:
      case Kind::str16: detail::walkText(c, f->name, sink); break;
      case Kind::bytes:
      case Kind::bytesN: detail::walkBytes(c, f->name, sink); break;
      case Kind::rect:
        sink.beginList(f->name, 4);
        for (int i = 0; i < 4; ++i) sink.integer(nullptr, c.signedValue(4));
        sink.endList();
        break;
      case Kind::i32s:
      case Kind::i32sN: {
        const int32_t n = int32_t(c.signedValue(4));
        if (n < 0 || !c.fits(n, 4)) {
          sink.beginList(f->name, n < 0 ? n : -1);
        } else {
          sink.beginList(f->name, n);
          for (int32_t i = 0; i < n; ++i) sink.integer(nullptr, c.signedValue(4));
        }
        sink.endList();
        break;
      }
      case Kind::str8s:
      case Kind::str16s:
      case Kind::str16sN: {
        const int32_t n = int32_t(c.signedValue(4));
        if (n < 0 || !c.fits(n, 1)) {
          sink.beginList(f->name, n < 0 ? n : -1);
        } else {
          sink.beginList(f->name, n);
          for (int32_t i = 0; i < n; ++i) detail::walkText(c, nullptr, sink);
        }
        sink.endList();
        break;
      }
      case Kind::request:
      case Kind::requestList:
        sink.beginList(f->name, 1);
        detail::walkRequest(c, f->kind == Kind::requestList, sink);
        sink.endList();
        break;
      case Kind::count:
      case Kind::end: break;
    }
  }
  if (!reply && (row.form == Form::selfReading || row.form == Form::dom)) sink.rest(c.here(), c.remaining());
}

}  // namespace Aurel::Bridge::Messages
