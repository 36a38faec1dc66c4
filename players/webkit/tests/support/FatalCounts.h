// For the fuzz targets: whether a payload makes the data-list reader meet a
// count whose bytes exceed the address space. The reader ends the process
// there by design (its overflow line, then the crash routine), as it would
// end the host; such inputs are left out, the rest run. The walk reads as
// the handlers do: the row's fields in order, then what a self-reading
// row's action reads of the rest; values past the end read as zero, and a
// count beyond the payload moves to the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "webkit/BridgeCodec.h"
#include "webkit/BridgeMessages.h"

namespace fuzz_counts {

namespace msg = Aurel::Bridge::Messages;

inline bool exceedsAddressSpace(uint64_t count, size_t size) { return count * size > SIZE_MAX; }

// One string as readString<C> reads it (`wide`: C is char16_t). `length`:
// -1 for a null string.
inline bool stringFatal(msg::PayloadCursor& c, bool wide, int32_t* length = nullptr) {
  if (length) *length = -1;
  const uint64_t width = c.unsignedValue(1);
  if (width == 0) return false;
  const int32_t n = int32_t(c.signedValue(4));
  if (n < 0) return false;
  if (exceedsAddressSpace(uint64_t(n) + 1, wide ? 2 : 1)) return true;
  if (!c.fits(n, width == 2 ? 2 : 1)) return false;
  // An unknown width reads no characters and stays after the count.
  if (width == 1 || width == 2) c.skip(size_t(n) * size_t(width));
  if (length) *length = n;
  return false;
}

// An array of `element`-byte values as readArray reads it.
inline bool arrayFatal(msg::PayloadCursor& c, size_t element) {
  const int32_t n = int32_t(c.signedValue(4));
  if (n < 0) return false;
  if (exceedsAddressSpace(uint64_t(n), element)) return true;
  if (c.fits(n, element)) c.skip(size_t(n) * element);
  return false;
}

// A string array as readStringArray reads it.
inline bool stringArrayFatal(msg::PayloadCursor& c, bool wide) {
  const int32_t n = int32_t(c.signedValue(4));
  if (n < 0) return false;
  if (exceedsAddressSpace(uint64_t(n), sizeof(void*))) return true;
  if (!c.fits(n, 1)) return false;
  for (int32_t i = 0; i < n; ++i)
    if (stringFatal(c, wide)) return true;
  return false;
}

// The attributed-text record of 0x926 after the player id, as the Player
// reads it: rectangle, form, then the data-list reader's attributed string
// (form 2) or the Player's own runs and text (form 1).
inline bool attributedTextFatal(msg::PayloadCursor& c) {
  c.skip(16);
  const uint64_t form = c.unsignedValue(1);
  if (form == 2) {
    if (c.unsignedValue(1) == 0) return false;
    const int32_t runs = int32_t(c.signedValue(4));
    if (runs > 0) {
      if (exceedsAddressSpace(uint64_t(runs), 16)) return true;
      if (c.fits(runs, 16)) c.skip(size_t(runs) * 16);
    }
    return arrayFatal(c, 2);
  }
  if (form == 1) {
    const int32_t runs = int32_t(c.signedValue(4));
    if (runs < 0 || size_t(runs) > c.remaining() / 16) return false;
    c.skip(size_t(runs) * 16);
    return stringFatal(c, true);
  }
  return false;
}

// What the actions of the self-reading rows read after their fields.
inline bool restFatal(const msg::Row& row, msg::PayloadCursor& c) {
  if (row.channel != 5) return false;
  switch (row.code) {
    case 0x211:  // name and value pairs up to an empty name
      for (;;) {
        int32_t length = -1;
        if (stringFatal(c, true, &length)) return true;
        if (length <= 0) return false;
        if (stringFatal(c, true)) return true;
      }
    case 0x304:  // items up to a null one
      for (;;) {
        int32_t length = -1;
        if (stringFatal(c, true, &length)) return true;
        if (length < 0) return false;
      }
    case 0x926: return attributedTextFatal(c);
    default: return false;  // 0x206 reads 8-bit texts only
  }
}

inline bool payloadFatal(const msg::Row& row, const uint8_t* data, size_t size) {
  msg::PayloadCursor c(data, size);
  for (const msg::Field* f = row.fields; f->kind != msg::Kind::end; ++f) {
    switch (f->kind) {
      case msg::Kind::u8: c.skip(1); break;
      case msg::Kind::i16:
      case msg::Kind::u16: c.skip(2); break;
      case msg::Kind::i32:
      case msg::Kind::u32:
      case msg::Kind::zero: c.skip(4); break;
      case msg::Kind::i64:
      case msg::Kind::f64: c.skip(8); break;
      case msg::Kind::rect: c.skip(16); break;
      case msg::Kind::str8:
        if (stringFatal(c, false)) return true;
        break;
      case msg::Kind::str16:
        if (stringFatal(c, true)) return true;
        break;
      case msg::Kind::bytes:
      case msg::Kind::bytesN:
        if (arrayFatal(c, 1)) return true;
        break;
      case msg::Kind::i32s:
      case msg::Kind::i32sN:
        if (arrayFatal(c, 4)) return true;
        break;
      case msg::Kind::str8s:
        if (stringArrayFatal(c, false)) return true;
        break;
      case msg::Kind::str16s:
      case msg::Kind::str16sN:
        if (stringArrayFatal(c, true)) return true;
        break;
      // Requests come only from the host: not walked, left out.
      case msg::Kind::request:
      case msg::Kind::requestList: return true;
      case msg::Kind::count:
      case msg::Kind::end: break;
    }
  }
  return row.form == msg::Form::selfReading && restFatal(row, c);
}

}  // namespace fuzz_counts
