// Strings, shared buffers, UTF conversions and text iteration.
#include "vornbase/strings.h"

#include <cstring>

namespace VornBase {

namespace {

inline bool IsHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
// A 4-byte width is accepted for sources alone; buffers being written hold 1-byte or 2-byte units.
inline bool WidthOk(int32_t destinationWidth, int32_t sourceWidth) {
  return (destinationWidth == 1 || destinationWidth == 2) &&
         (sourceWidth == 1 || sourceWidth == 2 || sourceWidth == 4);
}

// Normalises [start, end) against a length.
inline void NormaliseRange(int32_t length, int32_t* start, int32_t* end) {
  // The order of these clamps gives 0 <= start <= end <= length for any input. With length 5,
  // start 7 and end 2 both become 5, an empty range at the end, so the replacement turns into an
  // append.
  if (*start < 0) *start = 0;
  if (*start > length) *start = length;
  if (*end < *start) *end = *start;
  if (*end > length) *end = length;
}

// Both ranges are half-open, so blocks that merely touch do not overlap. The addresses are
// compared as integers because ordering pointers into unrelated objects is not defined by the
// language.
inline bool Overlaps(const void* a, uint32_t aBytes, const void* b, uint32_t bBytes) {
  const uintptr_t x = uintptr_t(a), y = uintptr_t(b);
  return x < y + bBytes && y < x + aBytes;
}

// A private copy of a source that lies inside the buffer being changed.
struct TSourceCopy {
  // Freed when the holder goes out of scope, so the holder has to be declared where it outlives
  // the last read of the copied source.
  void* iCopy = nullptr;
  ~TSourceCopy() { VornBase::Free(iCopy); }
  const void* Take(const void* source, uint32_t bytes) {
    iCopy = VornBase::Alloc(bytes);
    if (iCopy != nullptr) std::memcpy(iCopy, source, bytes);
    return iCopy;
  }
};

}  // namespace

// ---- code units ----

void ConvertCodeUnits(void* destination, const void* source, int32_t count,
                      int32_t destinationWidth, int32_t sourceWidth) {
  if (count <= 0) return;
  // Equal widths go through memmove and so tolerate overlap. The converting loop below does not:
  // widening in place would overwrite source units before they are read.
  if (destinationWidth == sourceWidth) {
    std::memmove(destination, source, size_t(count) * size_t(sourceWidth));
    return;
  }
  uint8_t* d = static_cast<uint8_t*>(destination);
  const uint8_t* s = static_cast<const uint8_t*>(source);
  for (int32_t i = 0; i < count; ++i) {
    uint32_t v = 0;
    if (sourceWidth == 1) {
      v = s[i];
    } else if (sourceWidth == 2) {
      uint16_t u;
      // Units are moved with memcpy because neither pointer has to be aligned for its width.
      std::memcpy(&u, s + 2 * i, 2);
      v = u;
    } else {
      std::memcpy(&v, s + 4 * i, 4);
    }
    if (destinationWidth == 1) {
      // Narrowing keeps the low bits and does no encoding: 0x20AC stored at width 1 becomes 0xAC.
      d[i] = uint8_t(v);
    } else if (destinationWidth == 2) {
      const uint16_t u = uint16_t(v);
      std::memcpy(d + 2 * i, &u, 2);
    } else {
      std::memcpy(d + 4 * i, &v, 4);
    }
  }
}

// Lengths, positions and capacity count destination units, not bytes. When the result does not
// fit, the inserted text is cut and the tail is kept, and KErrTruncated is returned although the
// buffer has been changed. With capacity 8 and length 6, replacing [2, 4) by 5 units keeps 4,
// copies 4 and ends at length 8.
int32_t ReplaceInFixedBuffer(void* buffer, int32_t* length, int32_t capacity, int32_t start,
                             int32_t end, const void* source, int32_t sourceLength,
                             int32_t destinationWidth, int32_t sourceWidth) {
  if (!WidthOk(destinationWidth, sourceWidth)) return KErrUnitWidth;
  if (sourceLength < 0 || (source == nullptr && sourceLength > 0)) return KErrArgument;
  const int32_t len = *length;
  NormaliseRange(len, &start, &end);
  const int32_t keep = len - (end - start);
  int32_t copied = sourceLength;
  int32_t result = 0;
  // The sum is taken in 64 bits because two large int32_t lengths could overflow.
  if (int64_t(keep) + sourceLength > capacity) {
    copied = capacity - keep;
    if (copied < 0) copied = 0;
    result = KErrTruncated;
  }
  const int32_t newLength = keep + copied;
  uint8_t* data = static_cast<uint8_t*>(buffer);
  const int32_t w = destinationWidth;
  TSourceCopy copy;
  // The source is checked against the whole capacity, since moving the tail or clearing the end
  // could alter it before it is read. A failed copy returns here with the buffer still untouched.
  if (copied > 0 && Overlaps(source, uint32_t(copied) * uint32_t(sourceWidth), buffer, uint32_t(capacity) * uint32_t(w))) {
    source = copy.Take(source, uint32_t(copied) * uint32_t(sourceWidth));
    if (source == nullptr) return KErrNoMemory;
  }
  // The tail moves to its final place before the new text is written, otherwise a longer insertion
  // would overwrite it. Old and new tail positions can overlap, hence memmove.
  std::memmove(data + (start + copied) * w, data + end * w, size_t(len - end) * size_t(w));
  // After shrinking, the units between the new and the old length are zeroed so that no old text
  // remains there.
  if (newLength < len) std::memset(data + newLength * w, 0, size_t(len - newLength) * size_t(w));
  ConvertCodeUnits(data + start * w, source, copied, w, sourceWidth);
  *length = newLength;
  return result;
}

// ---- TSharedBuffer ----

uint32_t TSharedBuffer::CapacityFor(uint32_t bytes) {
  // Zero means the request is too large. The bound also keeps the doubling below from shifting the
  // bit out of c, which would leave it at 0 and the loop without an end.
  if (bytes > 0x40000000u) return 0;
  // Rounds up to a power of two, at least 32: 33 bytes give 64, and 64 bytes stay 64.
  uint32_t c = 32;
  while (c < bytes) c <<= 1;
  return c;
}

// Header and data share one allocation, with iData pointing just past the header, so a single Free
// releases both. The caller receives the first reference. The capacity is not stored; Replace
// works it out again from the length.
TSharedBuffer* TSharedBuffer::Create(uint32_t bytes) {
  const uint32_t capacity = CapacityFor(bytes);
  if (capacity == 0) return nullptr;
  TSharedBuffer* b = static_cast<TSharedBuffer*>(VornBase::Alloc(capacity + uint32_t(sizeof(TSharedBuffer))));
  if (b == nullptr) return nullptr;
  b->iRefCount = 1;
  b->iData = reinterpret_cast<uint8_t*>(b + 1);
  return b;
}

// Drops one reference and frees the block with the last one. Null is accepted because empty
// strings have no buffer.
void TSharedBuffer::Release(TSharedBuffer* buffer) {
  if (buffer == nullptr) return;
  if (--buffer->iRefCount <= 0) VornBase::Free(buffer);
}

// Copy-on-write replacement of [start, end). The length passed in must be the one the buffer was
// last given, because the current capacity is derived from it. On every error *buffer and *length
// keep their old values.
int32_t TSharedBuffer::Replace(TSharedBuffer** buffer, int32_t* length, int32_t start, int32_t end,
                               const void* source, int32_t sourceLength, int32_t w,
                               int32_t sourceWidth) {
  if (!WidthOk(w, sourceWidth)) return KErrUnitWidth;
  if (sourceLength < 0 || (source == nullptr && sourceLength > 0)) return KErrArgument;
  const int32_t len = *length;
  NormaliseRange(len, &start, &end);
  // Computed in 64 bits so that a result beyond the int32_t range is detected instead of wrapping.
  const int64_t h64 = int64_t(len) - (end - start) + sourceLength;
  uint32_t newBytes;
  if (h64 > 0x7fffffff || !CheckedMulSize(uint32_t(h64), uint32_t(w), &newBytes))
    return KErrNoMemory;
  const int32_t h = int32_t(h64);
  TSharedBuffer* old = *buffer;
  // An empty result is represented by a null buffer, so the old reference is given up and nothing
  // is allocated.
  if (h == 0) {
    Release(old);
    *buffer = nullptr;
    *length = 0;
    return 0;
  }
  const uint32_t newCapacity = CapacityFor(newBytes);
  if (newCapacity == 0) return KErrNoMemory;
  TSourceCopy copy;
  const uint32_t sourceBytes = uint32_t(sourceLength) * uint32_t(sourceWidth);
  // Text may be inserted into itself. Moving the tail would then change the source before it is
  // converted, so it is copied out first.
  if (old != nullptr && sourceLength > 0 &&
      Overlaps(source, sourceBytes, old->iData, CapacityFor(uint32_t(len) * uint32_t(w)))) {
    source = copy.Take(source, sourceBytes);
    if (source == nullptr) return KErrNoMemory;
  }
  const int32_t tail = len - end;
  // Writing in place needs a sole owner and an unchanged capacity class. At width 2, 20 units take
  // 40 bytes and sit in 64; growing to 32 units still fits, while 33 need 66 bytes and a new
  // 128-byte buffer. Shrinking to 16 units also reallocates, to 32 bytes, which keeps capacity and
  // length in step.
  if (old != nullptr && old->iRefCount <= 1 && CapacityFor(uint32_t(len) * uint32_t(w)) == newCapacity) {
    // A replacement of equal length leaves the tail where it is.
    if (sourceLength != end - start)
      std::memmove(old->iData + (start + sourceLength) * w, old->iData + end * w, size_t(tail) * size_t(w));
    ConvertCodeUnits(old->iData + start * w, source, sourceLength, w, sourceWidth);
  } else {
    TSharedBuffer* fresh = Create(newBytes);
    if (fresh == nullptr) return KErrNoMemory;
    if (old != nullptr) {
      // The prefix and the tail are copied around a gap of sourceLength units, which the
      // conversion below fills.
      std::memcpy(fresh->iData, old->iData, size_t(start) * size_t(w));
      std::memcpy(fresh->iData + (start + sourceLength) * w, old->iData + end * w, size_t(tail) * size_t(w));
    }
    ConvertCodeUnits(fresh->iData + start * w, source, sourceLength, w, sourceWidth);
    // The old buffer is released after its contents have been copied, as this may be its last
    // reference.
    Release(old);
    *buffer = fresh;
  }
  *length = h;
  return 0;
}

// Gives the caller a buffer no other string shares, copying it when the count is above one. The
// copy is created for the same byte count, so it has the capacity Replace later derives from the
// length. A null buffer succeeds and stays null.
int32_t TSharedBuffer::MakeUnique(TSharedBuffer** buffer, int32_t length, int32_t width) {
  TSharedBuffer* old = *buffer;
  if (old == nullptr || old->iRefCount <= 1) return 0;
  uint32_t bytes;
  if (length < 0 || !CheckedMulSize(uint32_t(length), uint32_t(width), &bytes)) return KErrNoMemory;
  TSharedBuffer* fresh = Create(bytes);
  if (fresh == nullptr) return KErrNoMemory;
  std::memcpy(fresh->iData, old->iData, bytes);
  Release(old);
  *buffer = fresh;
  return 0;
}

bool TSharedBuffer::Equals(const TSharedBuffer* a, int32_t aLength, const TSharedBuffer* b,
                           int32_t bLength) {
  if (a == b) return true;
  if (aLength != bLength) return false;
  if (aLength == 0) return true;
  if (a == nullptr || b == nullptr) return false;
  return std::memcmp(a->iData, b->iData, size_t(aLength)) == 0;
}

// ---- TString ----

uint32_t TString::Hash() const { return ElfHash(Data(), uint32_t(iLength) * 2); }

// An object that is not a TString, or a null pointer, is simply unequal. The comparison respects
// case, which matches Hash working on the raw units.
int32_t TString::Equals(const MHashable* other) const {
  const TString* o = dynamic_cast<const TString*>(other);
  if (o == nullptr) return 0;
  return Compare(*o, false) == 0 ? 1 : 0;
}

int32_t TString::Compare(const TString& other, bool ignoreCase) const {
  const char16_t* a = Data();
  const char16_t* b = other.Data();
  return CompareText(a, a + iLength, 2, b, b + other.iLength, 2, ignoreCase);
}

int32_t TString::CompareUtf16(const char16_t* text, bool ignoreCase) const {
  const char16_t* a = Data();
  return CompareText(a, a + iLength, 2, text, text + TextLength(text), 2, ignoreCase);
}

int32_t TString::CompareUtf8(const char* text, bool ignoreCase) const {
  const char16_t* a = Data();
  // Null text compares like an empty string.
  const size_t n = text ? std::strlen(text) : 0;
  return CompareText(a, a + iLength, 2, text, text + n, 1, ignoreCase);
}

// Runs the conversion twice, first without a destination to measure and then into an array of
// exactly that size plus the terminator. The caller owns the returned array; null means the
// allocation failed.
char* TString::ToUtf8() const {
  const int32_t n = Utf16ToUtf8(Data(), iLength, nullptr, 0, nullptr);
  char* out = NewArray<char>(uint32_t(n) + 1);
  if (out == nullptr) return nullptr;
  Utf16ToUtf8(Data(), iLength, reinterpret_cast<uint8_t*>(out), n, nullptr);
  out[n] = 0;
  return out;
}

// Skips leading spaces, takes one optional sign and stops at the first character that is not a
// digit of the radix. Text without digits gives 0, as does a radix below 2. "-1f" in radix 16 goes
// through 1 and 31 to -31.
int32_t TString::ToInteger(int32_t radix) const {
  if (radix < 2) return 0;
  const char16_t* p = Data();
  int32_t i = 0;
  while (i < iLength && p[i] == u' ') ++i;
  bool negative = false;
  if (i < iLength && (p[i] == u'-' || p[i] == u'+')) negative = p[i++] == u'-';
  uint32_t value = 0;  // wraps like the handset's arithmetic, without overflow checks
  for (; i < iLength; ++i) {
    const uint32_t u = p[i];
    uint32_t digit;
    // Letters count from 10: 'a' is 97 - 87 and 'A' is 65 - 55. Characters just after 'Z' or 'z'
    // yield 36 or more, so for radixes up to 36 the check below ends the number there.
    if (u >= 'a')
      digit = u - 87;
    else if (u >= 'A')
      digit = u - 55;
    else if (u >= '0' && u <= '9')
      digit = u - 48;
    else
      break;
    if (digit >= uint32_t(radix)) break;
    value = value * uint32_t(radix) + digit;
  }
  // Negating in unsigned arithmetic avoids signed overflow, so "-2147483648" in radix 10 comes out
  // as the smallest int32_t.
  return int32_t(negative ? 0u - value : value);
}

// Source width 1 turns each byte into one unit without UTF-8 decoding, so byte 0xE9 becomes
// U+00E9. Null text empties the string.
int32_t TString::SetLatin1(const char* text) {
  return Replace(0, iLength, text, text ? int32_t(std::strlen(text)) : 0, 1);
}

// ---- TText ----

TText::TText(const char16_t* zeroTerminated) : iText(zeroTerminated) { iLength = TextLength(zeroTerminated); }

// The text is a view that cannot be changed, so helpers that write through TString, such as
// AppendUtf8, get this error back.
int32_t TText::Replace(int32_t, int32_t, const void*, int32_t, int32_t) { return KErrReadOnly; }

char16_t* TText::WritableData(int32_t* err) {
  if (err) *err = KErrReadOnly;
  return nullptr;
}

// Narrows the view by moving its start and reducing its length; the characters themselves are not
// written. After trimming the end, iLength marks where the text stops, not a zero unit. Only
// U+0020 is removed.
void TText::Trim(bool leading, bool trailing) {
  if (iText == nullptr) return;
  if (leading)
    while (iLength > 0 && *iText == u' ') {
      ++iText;
      --iLength;
    }
  if (trailing)
    while (iLength > 0 && iText[iLength - 1] == u' ') --iLength;
}

// ---- CString ----

CString::CString(const CString& other) : TString(other), iBuffer(other.iBuffer) {
  // Copies share the buffer, and the text is duplicated when one of them is about to be changed.
  if (iBuffer) ++iBuffer->iRefCount;
}

CString& CString::operator=(const CString& other) {
  if (this == &other) return *this;
  // The new reference is counted before the old one is dropped. If both strings already share a
  // buffer with count 2, it goes to 3 and back to 2.
  if (other.iBuffer) ++other.iBuffer->iRefCount;
  TSharedBuffer::Release(iBuffer);
  iBuffer = other.iBuffer;
  iLength = other.iLength;
  return *this;
}

CString::~CString() { TSharedBuffer::Release(iBuffer); }

// Null for an empty string. The units carry no terminator either, since Replace stores none, so
// readers have to go by iLength.
const char16_t* CString::Data() const {
  return iBuffer ? reinterpret_cast<const char16_t*>(iBuffer->iData) : nullptr;
}

int32_t CString::Replace(int32_t start, int32_t end, const void* source, int32_t sourceLength,
                         int32_t sourceWidth) {
  return TSharedBuffer::Replace(&iBuffer, &iLength, start, end, source, sourceLength, 2, sourceWidth);
}

// Detaches from other strings first, so that writing through the pointer does not change them.
// Null with error 0 means the string is empty; null with an error means the copy failed. A later
// Replace can move the text and leave the pointer stale.
char16_t* CString::WritableData(int32_t* err) {
  const int32_t r = TSharedBuffer::MakeUnique(&iBuffer, iLength, 2);
  if (err) *err = r;
  if (r != 0 || iBuffer == nullptr) return nullptr;
  return reinterpret_cast<char16_t*>(iBuffer->iData);
}

// ---- small helpers ----

void TAppendUtf16::Clear() { iTarget->Replace(0, iTarget->iLength, nullptr, 0, 2); }

// The unit may lie in the target's own text, as the shared buffer's Replace copies an overlapping
// source first.
int32_t TAppendUtf16::Append(const char16_t& unit) {
  return iTarget->Replace(iTarget->iLength, iTarget->iLength, &unit, 1, 2);
}

// Exact match of both words and every unit, without case folding. The length test comes before
// memcmp because Data() can be null for empty text.
bool TKeyedString::Equals(const TKeyedString& other) const {
  if (iWord0 != other.iWord0 || iWord1 != other.iWord1) return false;
  if (iText.iLength != other.iText.iLength) return false;
  return iText.iLength == 0 ||
         std::memcmp(iText.Data(), other.iText.Data(), size_t(iText.iLength) * 2) == 0;
}

void ClearWord(void* element) { static_cast<int32_t*>(element)[0] = 0; }

// Word 0 keeps its value; the element must have at least 16 bytes.
void ZeroWords1To3(void* element) {
  int32_t* w = static_cast<int32_t*>(element);
  w[1] = w[2] = w[3] = 0;
}

// Every word of the 80-byte record except words 0 and 3.
void ClearRecord80(void* element) {
  int32_t* w = static_cast<int32_t*>(element);
  w[1] = w[2] = 0;
  for (int i = 4; i < 20; ++i) w[i] = 0;
}

// ---- text routines ----

int32_t TextLength(const char16_t* text) {
  if (text == nullptr) return 0;
  int32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Decodes one character and advances the cursor, returning 0, KErrUtf8 with 0xFFFF in out, or
// KErrEnd. Outside an empty range it consumes at least one byte even on error, so loops over
// malformed text still end. E2 82 AC builds up 0x2, 0x82 and then 0x20AC.
int32_t DecodeUtf8(const uint8_t** cursor, const uint8_t* end, int32_t* out) {
  const uint8_t* c = *cursor;
  if (c >= end) {
    *out = -1;
    return KErrEnd;
  }
  const uint8_t lead = *c++;
  if (lead < 0x80) {
    *cursor = c;
    *out = lead;
    return 0;
  }
  // 0x80-0xBF cannot start a character, 0xC0 and 0xC1 only start overlong
  // forms and 0xF8 and above are not UTF-8: each is one malformed
  // character together with the continuation bytes that follow it.
  if (lead < 0xC2 || lead >= 0xF8) {
    while (c < end && (*c & 0xC0) == 0x80) ++c;
    *cursor = c;
    *out = 0xFFFF;
    return KErrUtf8;
  }
  int32_t n;
  // minimum is the smallest value that needs this sequence length. E0 80 80 decodes to 0, which is
  // below 0x800 and therefore rejected as overlong.
  uint32_t value, minimum;
  if (lead < 0xE0) {
    n = 1, value = lead & 0x1F, minimum = 0x80;
  } else if (lead < 0xF0) {
    n = 2, value = lead & 0x0F, minimum = 0x800;
  } else {
    n = 3, value = lead & 0x07, minimum = 0x10000;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (c >= end) {
      *cursor = c;  // incomplete: consumed, out unchanged
      return KErrEnd;
    }
    // In E2 41 the first call reports 0xFFFF and the next one still delivers 0x41.
    if ((*c & 0xC0) != 0x80) {
      *cursor = c;  // the cursor stays on the byte that broke the sequence
      *out = 0xFFFF;
      return KErrUtf8;
    }
    value = (value << 6) | (*c++ & 0x3F);
  }
  *cursor = c;
  // Overlong forms and values beyond U+10FFFF are malformed; encoded
  // surrogates are delivered as they are.
  if (value < minimum || value >= 0x110000) {
    *out = 0xFFFF;
    return KErrUtf8;
  }
  *out = int32_t(value);
  return 0;
}

// An unpaired surrogate is returned as its own value, not as an error; KErrEnd is the sole
// failure. D83D DE00 gives 0x3D * 1024 + 0x200 + 0x10000 = 0x1F600.
int32_t DecodeUtf16(const char16_t** cursor, const char16_t* end, int32_t* out) {
  const char16_t* c = *cursor;
  if (c >= end) {
    *out = -1;
    return KErrEnd;
  }
  uint32_t u = *c++;
  if (IsHigh(u) && c < end && IsLow(*c)) u = (u - 0xD800) * 1024 + (*c++ - 0xDC00) + 0x10000;
  *cursor = c;
  *out = int32_t(u);
  return 0;
}

namespace {

// Reads one code point of a text of the given width; -1 when exhausted.
int32_t ReadCodePoint(const uint8_t** p, const uint8_t* end, int32_t width) {
  if (*p >= end) return -1;
  int32_t c;
  if (width == 1) {
    // An incomplete last sequence counts as the end of the text; malformed ones arrive as 0xFFFF.
    if (DecodeUtf8(p, end, &c) == KErrEnd) return -1;
    return c;
  }
  if (width == 2) {
    const char16_t* q = reinterpret_cast<const char16_t*>(*p);
    if (end - *p < 2) {
      *p = end;
      return -1;
    }
    // The end is rounded down to a whole number of units, so an odd last byte is not read as half
    // a unit.
    DecodeUtf16(&q, reinterpret_cast<const char16_t*>(end - ((end - *p) & 1)), &c);
    *p = reinterpret_cast<const uint8_t*>(q);
    return c;
  }
  if (end - *p < 4) {
    *p = end;
    return -1;
  }
  std::memcpy(&c, *p, 4);
  *p += 4;
  return c;
}

}  // namespace

// Compares code point by code point, so texts of different widths can be compared directly, and
// U+10000 sorts after U+FFFF although its first surrogate is the smaller unit. An exhausted text
// reads as -1 and sorts first: "ab" against "abc" gives -1 - 99 = -100.
int32_t CompareText(const void* a, const void* aEnd, int32_t aWidth, const void* b,
                    const void* bEnd, int32_t bWidth, bool ignoreCase) {
  if (a == b && aEnd == bEnd && aWidth == bWidth) return 0;
  const uint8_t* pa = static_cast<const uint8_t*>(a);
  const uint8_t* pb = static_cast<const uint8_t*>(b);
  const uint8_t* ea = static_cast<const uint8_t*>(aEnd);
  const uint8_t* eb = static_cast<const uint8_t*>(bEnd);
  if (pa == nullptr) ea = pa;
  if (pb == nullptr) eb = pb;
  for (;;) {
    int32_t ca = ReadCodePoint(&pa, ea, aWidth);
    int32_t cb = ReadCodePoint(&pb, eb, bWidth);
    if (ca != cb) {
      // Folding is tried when the code points differ and both are real, so the end marker -1 is
      // not passed to ToLower.
      if (ignoreCase && ca >= 0 && cb >= 0) {
        ca = ToLower(ca);
        cb = ToLower(cb);
        if (ca != cb) return ca - cb;
      } else {
        return ca - cb;
      }
    } else if (ca < 0) {
      return 0;
    }
  }
}

// With a null destination this measures, ignoring capacity. Otherwise it stops before the first
// character that does not fit whole. Returns the bytes written or needed, adds no terminator, and
// encodes an unpaired surrogate as three bytes.
int32_t Utf16ToUtf8(const char16_t* source, int32_t units, uint8_t* destination, int32_t capacity,
                    int32_t* consumed) {
  int32_t written = 0;
  const char16_t* p = source;
  const char16_t* end = source + (units > 0 ? units : 0);
  while (p < end) {
    const char16_t* q = p;
    int32_t c;
    DecodeUtf16(&q, end, &c);
    const uint32_t cp = uint32_t(c);
    const int32_t n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (destination != nullptr) {
      if (int64_t(written) + n > capacity) break;
      uint8_t* d = destination + written;
      switch (n) {
        case 1: d[0] = uint8_t(cp); break;
        case 2: d[0] = uint8_t(0xC0 | (cp >> 6)); d[1] = uint8_t(0x80 | (cp & 0x3F)); break;
        case 3:
          d[0] = uint8_t(0xE0 | (cp >> 12));
          d[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
          d[2] = uint8_t(0x80 | (cp & 0x3F));
          break;
        default:
          d[0] = uint8_t(0xF0 | (cp >> 18));
          d[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
          d[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
          d[3] = uint8_t(0x80 | (cp & 0x3F));
          break;
      }
    }
    written += n;
    // The position advances once the character is stored, so consumed excludes one that did not
    // fit and a caller can resume there.
    p = q;
  }
  if (consumed) *consumed = int32_t(p - source);
  return written;
}

// Counterpart of Utf16ToUtf8 with the same measuring mode and stopping rule. Malformed input
// becomes 0xFFFF units and the conversion goes on. Through consumed, a caller can keep an
// incomplete tail and prepend it to the next bytes.
int32_t Utf8ToUtf16(const uint8_t* source, int32_t bytes, char16_t* destination, int32_t capacity,
                    int32_t* consumed) {
  int32_t written = 0;
  const uint8_t* p = source;
  const uint8_t* end = source + (bytes > 0 ? bytes : 0);
  while (p < end) {
    const uint8_t* q = p;
    int32_t c;
    // An incomplete last sequence stays unconsumed.
    if (DecodeUtf8(&q, end, &c) == KErrEnd) break;
    const int32_t n = c >= 0x10000 ? 2 : 1;
    if (destination != nullptr) {
      if (int64_t(written) + n > capacity) break;
      if (n == 1) {
        destination[written] = char16_t(c);
      } else {
        // For U+1F600 the offset 0xF600 splits into 0x3D and 0x200, giving D83D DE00.
        destination[written] = char16_t(0xD800 + ((c - 0x10000) >> 10));
        destination[written + 1] = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
      }
    }
    written += n;
    p = q;
  }
  if (consumed) *consumed = int32_t(p - source);
  return written;
}

int32_t AppendUtf8(TString& string, const uint8_t* bytes, int32_t length) {
  const uint8_t* p = bytes;
  const uint8_t* end = bytes + (length > 0 ? length : 0);
  while (p < end) {
    int32_t c;
    // An incomplete last sequence is dropped and the call still returns 0.
    if (DecodeUtf8(&p, end, &c) == KErrEnd) break;
    char16_t units[2];
    int32_t n = 1;
    if (c >= 0x10000) {
      units[0] = char16_t(0xD800 + ((c - 0x10000) >> 10));
      units[1] = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
      n = 2;
    } else {
      units[0] = char16_t(c);
    }
    // Each character is a separate Replace, so after an error the characters appended earlier
    // remain in the string.
    const int32_t r = string.Replace(string.iLength, string.iLength, units, n, 2);
    if (r != 0) return r;
  }
  return 0;
}

uint32_t ElfHash(const void* bytes, uint32_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint32_t h = 0;
  for (uint32_t i = 0; i < length; ++i) {
    h = (h << 4) + p[i];
    // The top four bits are folded into bits 4 to 7 and then cleared, which keeps the hash below
    // 0x10000000 and the next shift from losing bits. Bytes 0x61 0x62 give 0x610 + 0x62 = 0x672.
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

// On success *outBuffer is either the caller's buffer or a larger heap block; the caller must
// compare the pointers and free the latter. On failure it is null with count 0. No terminator is
// added.
int32_t CollectUtf16(MIter<int32_t>* iterator, char16_t* buffer, int32_t capacity,
                     char16_t** outBuffer, int32_t* outCount, int32_t maximum) {
  char16_t* buf = buffer;
  int32_t cap = buffer != nullptr && capacity > 0 ? capacity : 0;
  bool owned = false;
  int32_t count = 0;
  if (maximum < 0) maximum = 0;
  auto fail = [&](int32_t err) {
    // The caller's own buffer must not be freed, so owned records whether buf was allocated here.
    if (owned) VornBase::Free(buf);
    *outBuffer = nullptr;
    *outCount = 0;
    return err;
  };
  // A pair that would cross the maximum ends the loop after it has been read from the iterator, so
  // it is missing from the result.
  while (count < maximum) {
    int32_t c;
    const int32_t r = iterator->Next(&c);
    if (r == KErrEnd) break;
    if (r != 0) return fail(r);
    char16_t units[2];
    int32_t n = 1;
    if (c >= 0x10000 && c <= 0x10FFFF) {
      units[0] = char16_t(0xD800 + ((c - 0x10000) >> 10));
      units[1] = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
      n = 2;
    } else {
      units[0] = (c < 0 || c > 0x10FFFF) ? char16_t(0xFFFF) : char16_t(c);
    }
    // Never hand out half a surrogate pair at the maximum.
    if (count + n > maximum) break;
    if (count + n > cap) {
      // Always grows, also from an empty or one-unit buffer.
      int64_t grown = int64_t(cap) * 2;
      // Room for two more units is required because the pending character may be a pair. Capacity
      // 256 grows to 512, while 0 and 1 go to 16.
      if (grown < int64_t(cap) + 2) grown = int64_t(cap) + 2;
      if (grown < 16) grown = 16;
      if (grown > int64_t(KMaxAllocBytes / 2)) return fail(KErrNoMemory);
      char16_t* fresh = NewArray<char16_t>(uint32_t(grown));
      if (fresh == nullptr) return fail(KErrNoMemory);
      if (count > 0) std::memcpy(fresh, buf, size_t(count) * 2);
      if (owned) VornBase::Free(buf);
      buf = fresh;
      cap = int32_t(grown);
      owned = true;
    }
    for (int32_t i = 0; i < n; ++i) buf[count++] = units[i];
  }
  *outBuffer = buf;
  *outCount = count;
  return 0;
}

// Texts of up to 256 units stay on the stack. The units are valid during the callback alone, and
// the callback is not called if reading the iterator fails.
int32_t WithUtf16Text(MUtf16Callback* callback, MIter<int32_t>* iterator) {
  char16_t stackBuffer[256];
  char16_t* units = nullptr;
  int32_t count = 0;
  const int32_t err = CollectUtf16(iterator, stackBuffer, 256, &units, &count, 0x7fffffff);
  if (err != 0) return err;
  const int32_t r = callback->Call(units, count);
  // A pointer other than the stack buffer means CollectUtf16 allocated the text, and it is freed
  // here.
  if (units != stackBuffer) VornBase::Free(units);
  return r;
}

// ---- TTextIterator ----

int32_t TTextIterator::Next(int32_t* out) {
  if (iCurrent >= iEnd) return KErrEnd;
  return DecodeUtf16(&iCurrent, iEnd, out);
}

int32_t TTextIterator::Current(int32_t* out) {
  // Decoding advances a local copy, so the iterator's position stays put.
  const char16_t* c = iCurrent;
  if (c >= iEnd) return KErrEnd;
  return DecodeUtf16(&c, iEnd, out);
}

// Steps back over a whole pair, mirroring Next. With units 0041 D83D DE00 and the position at 3,
// it returns 0x1F600 and moves to 1.
int32_t TTextIterator::Previous(int32_t* out) {
  if (iCurrent <= iStart) return KErrEnd;
  uint32_t u = iCurrent[-1];
  // The bounds test comes before the read of the unit two back, which would otherwise lie before
  // iStart when a low surrogate is the first unit.
  if (IsLow(u) && iCurrent - 2 >= iStart && IsHigh(iCurrent[-2])) {
    u = (uint32_t(iCurrent[-2]) - 0xD800) * 1024 + (u - 0xDC00) + 0x10000;
    iCurrent -= 2;
  } else {
    iCurrent -= 1;
  }
  *out = int32_t(u);
  return 0;
}

// Positions count units, and Length() itself is allowed as the end. A position inside a pair is
// accepted; Next then returns the low surrogate alone.
int32_t TTextIterator::SetPosition(int32_t position) {
  if (position < 0 || position > Length()) return KErrPosition;
  iCurrent = iStart + position;
  return 0;
}

}  // namespace VornBase
