// Host names to their ASCII form with Punycode labels.
#include "platform/HostToASCII.h"

#include <cstring>

namespace Aurel::Platform {
namespace {

// Turns a UTF-16 host name into ASCII, one label at a time. hostToASCII cuts the host at dots,
// copies a label of plain ASCII as it stands, and gives one with other characters to
// encodePunycode, writing "xn--" in front of the result. The output moves through a cursor and a
// count of remaining room that change together, so a short buffer cuts the text off instead of
// being overrun. The encoder reads the label through nextCodePoint, and uses digit and adapt to
// write each insertion as a number of variable length. No state outlives a call.
constexpr uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr uint32_t kInitialBias = 72, kInitialN = 128;
constexpr uint32_t kMaxInt = 0xFFFFFFFFu;

// Each label is encoded here first.
constexpr int32_t kWorkBuffer = 64;

uint32_t adapt(uint32_t delta, uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta >> 1;
  delta += delta / points;
  uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

char digit(uint32_t d) { return char(d < 26 ? 'a' + d : '0' + (d - 26)); }

// The code point at units[*i], advancing *i; -1 for a lone surrogate.
int32_t nextCodePoint(const char16_t* units, int32_t count, int32_t* i) {
  uint32_t u = units[(*i)++];
  if (u < 0xD800 || u >= 0xE000) return int32_t(u);
  // The pair joins into one code point: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600. A high surrogate at the very end fails the count test and falls through to -1.
  if (u < 0xDC00 && *i < count && units[*i] >= 0xDC00 && units[*i] < 0xE000) {
    return int32_t(0x10000 + ((u - 0xD800) << 10) + (units[(*i)++] - 0xDC00));
  }
  return -1;
}

}  // namespace

void appendBounded(char** cursor, int32_t* room, const char* bytes, int32_t count) {
  int32_t n = count < *room ? count : *room;
  if (n <= 0) return;
  std::memcpy(*cursor, bytes, size_t(n));
  *cursor += n;
  *room -= n;
}

int32_t encodePunycode(int32_t count, const char16_t* units, int32_t* capacity, char* output) {
  const uint32_t maxOut = *capacity > 0 ? uint32_t(*capacity) : 0;
  uint32_t out = 0;
  uint32_t points = 0;
  // Basic code points first, in order; every one keeps room for the
  // delimiter.
  for (int32_t i = 0; i < count;) {
    int32_t cp = nextCodePoint(units, count, &i);
    if (cp < 0) return kPunycodeOverflow;
    ++points;
    if (cp < 0x80) {
      // Two free bytes are needed, one for this character and one for the "-" that is written
      // after the loop without a check of its own.
      if (maxOut - out < 2) return kPunycodeNoRoom;
      output[out++] = char(cp);
    }
  }
  const uint32_t basic = out;
  uint32_t handled = basic;
  if (basic > 0) output[out++] = '-';
  uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  while (handled < points) {
    uint32_t m = kMaxInt;
    for (int32_t i = 0; i < count;) {
      // The first pass has already turned away lone surrogates, so -1 cannot reach this cast and
      // pass for a huge code point.
      uint32_t cp = uint32_t(nextCodePoint(units, count, &i));
      if (cp >= n && cp < m) m = cp;
    }
    if (m - n > (kMaxInt - delta) / (handled + 1)) return kPunycodeOverflow;
    delta += (m - n) * (handled + 1);
    n = m;
    for (int32_t i = 0; i < count;) {
      uint32_t cp = uint32_t(nextCodePoint(units, count, &i));
      if (cp < n && ++delta == 0) return kPunycodeOverflow;
      if (cp != n) continue;
      // For "bücher" the basic part is "bcher-" and delta is (252 - 128) * 6 = 744, plus 1 for the
      // "b" before the "ü". With q = 745 the digits are 10, 21 and 0, which are written as "kva".
      uint32_t q = delta;
      for (uint32_t k = kBase;; k += kBase) {
        if (out >= maxOut) return kPunycodeNoRoom;
        uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
        if (q < t) break;
        output[out++] = digit(t + (q - t) % (kBase - t));
        q = (q - t) / (kBase - t);
      }
      // The loop tests for room before it can break, so this last digit has a free byte.
      output[out++] = digit(q);
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  *capacity = int32_t(out);
  return kPunycodeDone;
}

int32_t hostToASCII(const char16_t* host, int32_t count, char* output, int32_t capacity) {
  if (host == nullptr || output == nullptr || count <= 0 || capacity <= 0) return 0;
  char* cursor = output;
  int32_t room = capacity;
  int32_t i = 0;
  while (i < count) {
    // The first unit always belongs to the label, a leading "." included.
    int32_t end = i + 1;
    while (end < count && host[end] != u'.') ++end;
    bool ascii = true;
    for (int32_t k = i; k < end && ascii; ++k) ascii = host[k] <= 127;
    if (ascii) {
      for (int32_t k = i; k < end && room > 0; ++k, --room) *cursor++ = char(host[k]);
    } else {
      appendBounded(&cursor, &room, "xn--", 4);
      char work[kWorkBuffer];
      int32_t length = kWorkBuffer;
      if (encodePunycode(end - i, host + i, &length, work) == kPunycodeDone) {
        appendBounded(&cursor, &room, work, length);
      }
    }
    if (end >= count || room == 0) break;
    appendBounded(&cursor, &room, ".", 1);
    i = end + 1;
  }
  // The count of bytes written; no terminating zero is added, so the caller must go by this
  // length.
  return capacity - room;
}

}  // namespace Aurel::Platform
