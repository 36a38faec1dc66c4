// Logging, argument checks and the word-wide run kernels shared by the
// blitters.
#include "blit_internal.h"

#include <cstdarg>
#include <emmintrin.h>

#include <root/log.h>

namespace root::blit {

void log(unsigned level, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  root::log_vprintf(level, format, ap);
  va_end(ap);
}

// Finds the first failing rule, then logs the arguments before the verdict. Calls with zero width
// or height pass once pointers and strides are in order.
bool check_a(const char* name, const void* src, std::uint32_t srcStride, std::uint32_t srcx,
             unsigned srcBits, const void* dst, std::uint32_t dstStride, std::uint32_t dstx,
             unsigned dstBits, std::uint32_t width, std::uint32_t height) {
  // Null means accepted. Each text is later used as a format with the name as its one argument, so
  // a new one must hold exactly one %s.
  const char* verdict = nullptr;
  // This test must precede the width test, whose subtractions are unsigned: stride 100 with x 120
  // would wrap to 4294967276 and let almost any width through.
  if (!src || !dst || dstx > dstStride || srcx > srcStride)
    verdict = "Invalid parameters for %s API";
  else if (srcStride - srcx < width || dstStride - dstx < width)
    verdict = "Invalid width %s API!";
  else if (width && height &&
           (!extent_ok(src, srcStride, srcx, width, height, srcBits) ||
            !extent_ok(dst, dstStride, dstx, width, height, dstBits)))
    verdict = "Invalid parameters for %s API";
  if (!verdict) return true;
  // Values are printed as signed, so a size of 0xFFFFFFFF appears as -1 in the log.
  log(1, "%s: srcStride=%d srcx=%d dstStride=%d dstx=%d", name, i(srcStride), i(srcx),
      i(dstStride), i(dstx));
  log(1, "%s: width=%d height=%d", name, i(width), i(height));
  log(1, verdict, name);
  return false;
}

bool check_b(const char* name, const void* dst, std::uint32_t dstStride, std::uint32_t dstx,
             unsigned dstBits, std::uint32_t width, std::uint32_t height, bool hasColour,
             std::uint32_t colour) {
  const char* verdict = nullptr;
  if (!dst || dstx > dstStride)
    verdict = "Invalid parameters for %s API";
  else if (dstStride - dstx < width)
    verdict = "Invalid width for %s API";
  else if (width && height && !extent_ok(dst, dstStride, dstx, width, height, dstBits))
    verdict = "Invalid parameters for %s API";
  if (!verdict) return true;
  // The colour is printed as signed too: 0xFF000000 reads as -16777216.
  if (hasColour)
    log(1, "%s: dstStride=%d dstx=%d width=%d height=%d colour=%d", name, i(dstStride), i(dstx),
        i(width), i(height), i(colour));
  else
    log(1, "%s: dstStride=%d dstx=%d width=%d height=%d", name, i(dstStride), i(dstx), i(width),
        i(height));
  log(1, verdict, name);
  return false;
}

bool check_planes(const char* name, const Plane* planes, int count) {
  for (int n = 0; n < count; ++n) {
    const Plane& pl = planes[n];
    // Skipping empty planes lets them carry a null pointer and keeps rows - 1 below from wrapping.
    if (pl.rows == 0 || pl.cols == 0) continue;
    bool ok = pl.p && pl.stride <= kMaxSigned && pl.x <= kMaxSigned && pl.rows <= kMaxSigned &&
              pl.cols <= kMaxSigned;
    if (ok) {
      std::uint64_t stride = std::uint64_t(pl.stride) * pl.unit;
      std::uint64_t end = std::uint64_t(pl.x) + pl.cols;
      if (end > stride) ok = false;
      // The last row counts only up to its last element, so a buffer may end right there. Stride
      // 10, x 2, 4 columns and 3 rows give 2 * 10 + 6 = 26 elements, or 52 bytes at 16 bits.
      std::uint64_t elems = std::uint64_t(pl.rows - 1) * stride + end;
      std::uint64_t bytes = (elems * pl.bits + 7) / 8;
      // An extent ending exactly at 4 GiB is still accepted.
      if (std::uint64_t(addr(pl.p)) + bytes > (std::uint64_t(1) << 32)) ok = false;
    }
    if (!ok) {
      log(1, "Invalid parameters for %s API", name);
      return false;
    }
  }
  return true;
}

// Word-wide runs: a leading halfword or word up to 16-byte alignment, then
// aligned 64-byte SSE2 groups, 16-byte stores, words and a trailing halfword.
namespace {

// Long runs of one word are stored with the string instruction, which the
// processor turns into full-line writes.
constexpr std::size_t kStringStoreWords = 256;

inline void store_words(std::uint32_t* p, std::size_t n, std::uint32_t v) {
#if defined(__i386__) || defined(__x86_64__)
  // The instruction advances the pointer and counts n down, hence the read-write operands; the
  // memory clobber stops the compiler from keeping stale copies of the filled words.
  asm volatile("rep stosl" : "+D"(p), "+c"(n) : "a"(v) : "memory");
#else
  for (std::size_t k = 0; k < n; ++k) p[k] = v;
#endif
}

// Fills of up to a few hundred elements: unaligned 16-byte stores at both
// ends of the run and aligned ones between them; the stores may overlap,
// which a fill allows.
template <typename T>
inline void fill_short(T* p, std::size_t n, std::uint32_t v32) {
  // Elements per 16-byte store: 8 halfwords or 4 words. Callers must pass n of at least k, or the
  // store at the end would begin before p.
  constexpr std::size_t k = 16 / sizeof(T);
  const __m128i v = _mm_set1_epi32(int(v32));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - k), v);
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(p + n);
  // First aligned address above p. With p = 0x1006 and 20 halfwords, the end is 0x102E: the head
  // covers up to 0x1015, one aligned store covers 0x1010 to 0x101F, and the tail covers 0x101E to
  // 0x102D.
  std::uintptr_t q = (reinterpret_cast<std::uintptr_t>(p) + 16) & ~std::uintptr_t(15);
  for (; q + 16 <= end; q += 16) _mm_store_si128(reinterpret_cast<__m128i*>(q), v);
}

template <bool Xor>
inline void run16(std::uint16_t* p, std::size_t n, std::uint32_t v32) {
  if (n == 0) return;
  // XOR must not come here: where stores overlap, pixels would be flipped twice and so restored.
  if (!Xor && n >= 8 && n < 2 * kStringStoreWords) {
    fill_short(p, n, v32);
    return;
  }
  if (reinterpret_cast<std::uintptr_t>(p) & 2) {
    *p = Xor ? std::uint16_t(*p ^ v32) : std::uint16_t(v32);
    ++p;
    --n;
  }
  // The length is tested again because the leading halfword may have used one: 512 pixels from a
  // misaligned start leave 511, which go through the aligned loops.
  if (!Xor && n >= 2 * kStringStoreWords && !(reinterpret_cast<std::uintptr_t>(p) & 3)) {
    store_words(reinterpret_cast<std::uint32_t*>(p), n / 2, v32);
    if (n & 1) p[n - 1] = std::uint16_t(v32);
    return;
  }
  // If the run ends before alignment is reached, at most one pixel is left, so none of the aligned
  // stores below execute.
  while (n >= 2 && (reinterpret_cast<std::uintptr_t>(p) & 15)) {
    store32(p, Xor ? load32(p) ^ v32 : v32);
    p += 2;
    n -= 2;
  }
  const __m128i v = _mm_set1_epi32(int(v32));
  __m128i* q = reinterpret_cast<__m128i*>(p);
  // A group is 32 pixels. An aligned XOR of 45 pixels takes one group, one 16-byte store, two
  // words and a final halfword.
  std::size_t blocks = n / 32;
  for (std::size_t b = 0; b < blocks; ++b, q += 4) {
    if (Xor) {
      __m128i a0 = _mm_load_si128(q), a1 = _mm_load_si128(q + 1);
      __m128i a2 = _mm_load_si128(q + 2), a3 = _mm_load_si128(q + 3);
      _mm_store_si128(q, _mm_xor_si128(a0, v));
      _mm_store_si128(q + 1, _mm_xor_si128(a1, v));
      _mm_store_si128(q + 2, _mm_xor_si128(a2, v));
      _mm_store_si128(q + 3, _mm_xor_si128(a3, v));
    } else {
      _mm_store_si128(q, v);
      _mm_store_si128(q + 1, v);
      _mm_store_si128(q + 2, v);
      _mm_store_si128(q + 3, v);
    }
  }
  n -= blocks * 32;
  while (n >= 8) {
    _mm_store_si128(q, Xor ? _mm_xor_si128(_mm_load_si128(q), v) : v);
    ++q;
    n -= 8;
  }
  p = reinterpret_cast<std::uint16_t*>(q);
  while (n >= 2) {
    store32(p, Xor ? load32(p) ^ v32 : v32);
    p += 2;
    n -= 2;
  }
  if (n) *p = Xor ? std::uint16_t(*p ^ v32) : std::uint16_t(v32);
}

template <bool Xor>
inline void run32(std::uint32_t* p, std::size_t n, std::uint32_t v32) {
  // A pointer that is not 4-byte aligned never reaches 16-byte alignment:
  // it is served word by word with unaligned accesses.
  if (reinterpret_cast<std::uintptr_t>(p) & 3) {
    for (std::size_t k = 0; k < n; ++k) store32(p + k, Xor ? load32(p + k) ^ v32 : v32);
    return;
  }
  if (!Xor && n >= kStringStoreWords) {
    store_words(p, n, v32);
    return;
  }
  // Alignment to 4 bytes, settled above, matters here: the aligned stores inside fill_short would
  // otherwise lay the colour down shifted by some bytes.
  if (!Xor && n >= 4) {
    fill_short(p, n, v32);
    return;
  }
  // Fills get this far only with fewer than 4 words; longer work from here on is XOR.
  while (n && (reinterpret_cast<std::uintptr_t>(p) & 15)) {
    *p = Xor ? *p ^ v32 : v32;
    ++p;
    --n;
  }
  const __m128i v = _mm_set1_epi32(int(v32));
  __m128i* q = reinterpret_cast<__m128i*>(p);
  std::size_t blocks = n / 16;
  for (std::size_t b = 0; b < blocks; ++b, q += 4) {
    if (Xor) {
      __m128i a0 = _mm_load_si128(q), a1 = _mm_load_si128(q + 1);
      __m128i a2 = _mm_load_si128(q + 2), a3 = _mm_load_si128(q + 3);
      _mm_store_si128(q, _mm_xor_si128(a0, v));
      _mm_store_si128(q + 1, _mm_xor_si128(a1, v));
      _mm_store_si128(q + 2, _mm_xor_si128(a2, v));
      _mm_store_si128(q + 3, _mm_xor_si128(a3, v));
    } else {
      _mm_store_si128(q, v);
      _mm_store_si128(q + 1, v);
      _mm_store_si128(q + 2, v);
      _mm_store_si128(q + 3, v);
    }
  }
  n -= blocks * 16;
  while (n >= 4) {
    _mm_store_si128(q, Xor ? _mm_xor_si128(_mm_load_si128(q), v) : v);
    ++q;
    n -= 4;
  }
  p = reinterpret_cast<std::uint32_t*>(q);
  for (std::size_t k = 0; k < n; ++k) p[k] = Xor ? p[k] ^ v32 : v32;
}

}  // namespace

// Both halves of the colour must match because word stores cover two pixels while single ones take
// the low half: 0xF800F800 gives an even fill, 0xF800001F would alternate.
void fill16_run(std::uint16_t* p, std::size_t n, std::uint32_t c32) { run16<false>(p, n, c32); }
void xor16_run(std::uint16_t* p, std::size_t n, std::uint32_t x32) { run16<true>(p, n, x32); }
void fill32_run(std::uint32_t* p, std::size_t n, std::uint32_t c) { run32<false>(p, n, c); }
// Applying the same pattern to the same run a second time restores the original words.
void xor32_run(std::uint32_t* p, std::size_t n, std::uint32_t x) { run32<true>(p, n, x); }

}  // namespace root::blit
