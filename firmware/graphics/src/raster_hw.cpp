// The LCD queries and the display processor: hardware copies, the scaled
// copy with its software bilinear path, asynchronous requests and finish.
#include <cstring>

#include "blit_internal.h"
#include "graphics/lcd.h"
#include "ndk/devices.h"
#include "ndk/tls.h"
#include "raster_hw.h"
#include "sim/kernel.h"

namespace root {

using blit::i;
using blit::log;
namespace k = sim::kernel;

namespace {

// The value of tls_get that is treated as a failed read of the slot.
constexpr uint32_t kUnreadable = 0xFFFFFFFFu;
constexpr int kNoDevice = 50;  // ENODEV
constexpr int kInvalid = 34;   // EINVAL

ndk::LcdConfig lcdConfig;  // the last answer of the LCD query, shared by all threads

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A request with a record: source and destination addresses as words, the
// record as the buffer (filled back by the driver).
int request(int handle, uint32_t op, const void* src, const void* dst, void* record, uint32_t length) {
  k::CallArgs a;
  a.in[0] = uint32_t(addr(src));
  a.in[1] = uint32_t(addr(dst));
  a.buf[0].data = record;
  a.buf[0].length = length;
  return k::driver_call(handle, op, a);
}

}  // namespace

// Keeps one driver handle per thread in a TLS slot. The first call on a thread opens the driver
// and stores the handle, and later calls return the stored one. A slot of 0 means nothing has been
// opened yet. On failure it returns -1 and leaves nothing stored, so the next call tries again.
int getGraphicsHandle() {
  const uint32_t slot = k::tls_get(ndk::IDX_THREAD_ROOT_GRAPHICS);
  // As an int this value is -1 too, so without the test the nonzero check below would give the
  // same answer, but with no log line.
  if (slot == kUnreadable) {
    log(0, "USYSLIB_TlsGet() failed for graphics driver.");
    return -1;
  }
  if (slot != 0) return int(slot);
  const int handle = k::driver_open(ndk::DEV_ROOT_GRAPHICS, 0, 0);
  if (handle == -1) {
    log(0, "Failed to open graphics driver");
    return -1;
  }
  // A handle that cannot be stored is closed at once. If it stayed open, every later call on this
  // thread would find the slot empty and open another.
  if (k::tls_set(ndk::IDX_THREAD_ROOT_GRAPHICS, uint32_t(handle)) != 0) {
    k::driver_close(handle);
    log(0, "Failed set graphics handle in TLS");
    return -1;
  }
  return handle;
}

// Returns 1 on success and 0 on failure. The output is written only on success, and a null
// pDisplayId is accepted when just the outcome matters.
int LcdGetDisplayId(int type, uint32_t* pDisplayId) {
  const int h = getGraphicsHandle();
  if (h == -1) return 0;
  uint32_t out = 0;
  if (k::driver_call_words(h, ndk::RG_DISPLAY_ID, uint32_t(type), 0, 0, &out) != 0) {
    log(0, "LcdGetDisplayId() failed.");
    return 0;
  }
  // Only the low byte is the id, which is also the width LcdGetLcdConfigPtr takes: an answer of
  // 0x0102 gives 2.
  if (pDisplayId) *pDisplayId = out & 0xFF;
  return 1;
}

// Never returns null: a failure shows as a record of zeros. Every call returns the same address,
// so the next call on any thread replaces what an earlier caller sees through its pointer. Copy
// out the fields that must last.
ndk::LcdConfig* LcdGetLcdConfigPtr(uint8_t displayId) {
  const int h = getGraphicsHandle();
  // The driver fills a local record, so a failed call cannot leave a half-written answer in the
  // shared one.
  ndk::LcdConfig answer{};
  if (h == -1 ||
      k::driver_call_buffer(h, ndk::RG_LCD_CONFIG, displayId, &answer, sizeof answer) != 0) {
    log(0, "LcdGetLcdConfigPtr() failed.");
    memset(&lcdConfig, 0, sizeof lcdConfig);
    return &lcdConfig;
  }
  lcdConfig = answer;
  return &lcdConfig;
}

// This and UpdateLcd have empty bodies: calls are accepted and change nothing.
void LcdUpdateInt(uint32_t, int, int, int, int) {}
void UpdateLcd(void*, int, int, int) {}

// Logs and returns without calling the driver, and gives the caller no sign of failure.
void RootGraphicsIoctl(uint32_t, void*, uint32_t) {
  log(0, "RootGraphicsIoctl() is disabled when not in test mode.");
}

// Ignores size and alignment and refuses every request, so callers must handle null.
void* memalign(size_t, size_t) {
  log(0, "memalign() called. Executable memory is not supported!");
  return nullptr;
}

// ---- synchronous requests

BOOL RasterCopyC16_7kmdp2(const uint16_t* src, uint32_t srcStride, uint32_t srcx, uint16_t* dst,
                          uint32_t dstStride, uint32_t dstx, uint32_t width, uint32_t height,
                          int32_t rotation) {
  const int h = getGraphicsHandle();
  if (h == -1) return 0;
  // The two zeros before rotation sit where RasterCopyARGB8888ToRGB565_7kmdp2 puts alpha and
  // alpha_val in the same record, so a plain copy passes none.
  ndk::RasterCopy7kmdp2Config c{1, srcStride, srcx, dstStride, dstx, width, height, 0, 0, rotation};
  if (request(h, ndk::RG_MDP_COPY, src, dst, &c, sizeof c) != 0) {
    log(0, "RasterCopyC16_7kmdp2() failed.");
    return 0;
  }
  // Success has two stages: the request must be accepted, and then the result the driver wrote
  // back into the record decides. The callers in hw compare with 1, so any other value counts as a
  // failure there.
  return BOOL(c.result);
}

// Same record and same two-stage outcome as RasterCopyC16_7kmdp2, but with its own operation code
// and with the alpha values passed on. Pointers and sizes are not checked here, so that is the
// caller's job.
BOOL RasterCopyARGB8888ToRGB565_7kmdp2(const uint32_t* src, uint32_t srcStride, uint32_t srcx,
                                       uint16_t* dst, uint32_t dstStride, uint32_t dstx,
                                       uint32_t width, uint32_t height, BOOL alpha,
                                       uint32_t alpha_val, int32_t rotation) {
  const int h = getGraphicsHandle();
  if (h == -1) return 0;
  ndk::RasterCopy7kmdp2Config c{1, srcStride, srcx, dstStride, dstx, width, height, alpha, alpha_val, rotation};
  if (request(h, ndk::RG_MDP_CONVERT, src, dst, &c, sizeof c) != 0) {
    log(0, "RasterCopyARGB8888ToRGB565_7kmdp2() failed.");
    return 0;
  }
  return BOOL(c.result);
}

// Uses a record of its own because source and destination sizes differ. The scale range is not
// tested here; RasterStretchBltC16 and RasterStretchBltC16_async test it before they send
// anything.
BOOL RasterStretchBltC16_7kmdp2(const uint16_t* src, uint32_t srcStride, uint32_t src_x,
                                uint32_t src_dx, uint32_t src_dy, uint16_t* dst,
                                uint32_t dstStride, uint32_t dst_x, uint32_t dst_dx,
                                uint32_t dst_dy) {
  const int h = getGraphicsHandle();
  if (h == -1) return 0;
  ndk::RasterStretchBltC16_7kmdp2Config c{1, srcStride, src_x, src_dx, src_dy, dstStride, dst_x, dst_dx, dst_dy};
  if (request(h, ndk::RG_MDP_STRETCH, src, dst, &c, sizeof c) != 0) {
    log(0, "RasterStretchBltC16_7kmdp2() failed.");
    return 0;
  }
  return BOOL(c.result);
}

// ---- asynchronous requests: the whole record goes to the driver, so that
// it sees the semaphore to post.

namespace {

// Common body of the two asynchronous copies, which differ only in operation code and failure
// text. Returns kNoDevice without a handle, kInvalid when the request is refused, and otherwise
// the result from the record. These are error numbers, unlike the 1 for success of the synchronous
// members.
int copy_async(uint32_t op, const char* failure, const void* src, uint32_t srcStride, uint32_t srcx,
               uint16_t* dst, uint32_t dstStride, uint32_t dstx, uint32_t width, uint32_t height,
               BOOL passedSemaphore, uint32_t sem) {
  const int h = getGraphicsHandle();
  if (h == -1) return kNoDevice;
  // Rotation is fixed to none and the alpha fields to 0, since the asynchronous members offer
  // neither. passedSemaphore tells the driver whether sem counts, as the callers here send 0 for
  // both when there is no semaphore.
  ndk::RasterCopy7kmdp2AsynchConfig c{{1, srcStride, srcx, dstStride, dstx, width, height, 0, 0, ndk::IMG_NOROT},
                                      passedSemaphore,
                                      sem};
  if (request(h, op, src, dst, &c, sizeof c) != 0) {
    log(0, "%s", failure);
    return kInvalid;
  }
  return int(c.config.result);
}

}  // namespace

int RasterCopyC16_7kmdp2_async(const uint16_t* src, uint32_t srcStride, uint32_t srcx, uint16_t* dst,
                               uint32_t dstStride, uint32_t dstx, uint32_t width, uint32_t height,
                               BOOL passedSemaphore, uint32_t sem) {
  return copy_async(ndk::RG_MDP_COPY_ASYNC, "RasterCopyC16_7kmdp2_async() failed.", src, srcStride, srcx,
                    dst, dstStride, dstx, width, height, passedSemaphore, sem);
}

int RasterCopyARGB8888ToRGB565_7kmdp2_async(const uint32_t* src, uint32_t srcStride, uint32_t srcx,
                                            uint16_t* dst, uint32_t dstStride, uint32_t dstx,
                                            uint32_t width, uint32_t height, BOOL passedSemaphore,
                                            uint32_t sem) {
  return copy_async(ndk::RG_MDP_CONVERT_ASYNC, "RasterCopyARGB8888ToRGB565_7kmdp2_async() failed.", src,
                    srcStride, srcx, dst, dstStride, dstx, width, height, passedSemaphore, sem);
}

// Follows the same steps and return values as copy_async, but cannot share it because the stretch
// record has a different layout.
int RasterStretchBltC16_7kmdp2_async(const uint16_t* src, uint32_t srcStride, uint32_t src_x,
                                     uint32_t src_dx, uint32_t src_dy, uint16_t* dst,
                                     uint32_t dstStride, uint32_t dst_x, uint32_t dst_dx,
                                     uint32_t dst_dy, BOOL passedSemaphore, uint32_t sem) {
  const int h = getGraphicsHandle();
  if (h == -1) return kNoDevice;
  ndk::RasterStretchBltC16_7kmdp2AsynchConfig c{
      {1, srcStride, src_x, src_dx, src_dy, dstStride, dst_x, dst_dx, dst_dy}, passedSemaphore, sem};
  if (request(h, ndk::RG_MDP_STRETCH_ASYNC, src, dst, &c, sizeof c) != 0) {
    log(0, "RasterStretchBltC16_7kmdp2_async() failed.");
    return kInvalid;
  }
  return int(c.config.result);
}

// ---- the copy members' path choice

namespace hw {

// The decision rests on two things: bit 4 of each base address and the number of pixels. srcx and
// dstx play no part in it, though they do move the first pixel.
bool copy_c16_by_hardware(const uint16_t* src, uint32_t srcStride, uint32_t srcx, uint16_t* dst,
                          uint32_t dstStride, uint32_t dstx, uint32_t width, uint32_t height) {
  // Bit 4 tells which half of a 32-byte block the address lies in: it is set for 0x1010 and clear
  // for 0x1020.
  const bool srcBit = addr(src) & 16, dstBit = addr(dst) & 16;
  // Widened before multiplying, because 65536 by 65536 would wrap to 0 in 32 bits and look like a
  // tiny copy.
  const uint64_t pixels = uint64_t(width) * height;
  // When just one address has the bit set, the separate cutoff for that case applies.
  const uint64_t cutoff =
      srcBit != dstBit ? rasterCopyC16_MDP_ASM_cutoff_odd_dest_or_dest : rasterCopyC16_MDP_ASM_cutoff;
  // With the bit set in both addresses the hardware is not used at any size. Otherwise the copy
  // must reach the cutoff, and a copy of exactly that many pixels qualifies.
  if (!(srcBit && dstBit) && pixels >= cutoff) {
    log(2, "RasterCopyC16: Invoking MDP.");
    if (RasterCopyC16_7kmdp2(src, srcStride, srcx, dst, dstStride, dstx, width, height, ndk::IMG_NOROT) == 1)
      return true;
    log(2, "RasterCopyC16: MDP failed. Invoking software copy.");
    // A failed hardware copy gives the same answer as a copy that was never tried: the caller does
    // the whole rectangle in software.
    return false;
  }
  log(2, "RasterCopyC16: ASM should be faster than MDP, src: %x dest: %x, w: %d h: %d",
      unsigned(addr(src)), unsigned(addr(dst)), i(width), i(height));
  return false;
}

// Unlike the RGB565 copy there is no cutoff, so even a single pixel is offered to the hardware
// first. Alpha is passed as 0 and 0, and rotation as none.
bool convert_by_hardware(const uint32_t* src, uint32_t srcStride, uint32_t srcx, uint16_t* dst,
                         uint32_t dstStride, uint32_t dstx, uint32_t width, uint32_t height) {
  log(2, "Invoking MDP RasterARGBTo565Copy.");
  if (RasterCopyARGB8888ToRGB565_7kmdp2(src, srcStride, srcx, dst, dstStride, dstx, width, height, 0, 0,
                                        ndk::IMG_NOROT) == 1)
    return true;
  log(2, "RasterARGBTo565Copy: MDP failed. Invoking software copy.");
  return false;
}

}  // namespace hw

// ---- the scaled copy

namespace {

// Both scales within [0.25, 4.0], in single precision.
bool scale_ok(uint32_t srcW, uint32_t srcH, uint32_t dstW, uint32_t dstH) {
  // Divides by the source sizes, so callers must have rejected zeros. Both limits are included:
  // 100 to 25 pixels gives 0.25 and passes, while 100 to 401 gives 4.01 and fails. Each direction
  // is tested by itself.
  const float xs = float(dstW) / float(srcW), ys = float(dstH) / float(srcH);
  return xs >= 0.25f && xs <= 4.0f && ys >= 0.25f && ys <= 4.0f;
}

// Widens five bits to eight by repeating the top bits below, so that the full range is reached: 31
// becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
inline uint32_t r8(uint16_t p) { uint32_t r = p >> 11; return (r << 3) | (r >> 2); }
// Green has six bits, so only two are repeated: 63 becomes 252 | 3 = 255.
inline uint32_t g8(uint16_t p) { uint32_t g = (p >> 5) & 0x3F; return (g << 2) | (g >> 4); }
inline uint32_t b8(uint16_t p) { uint32_t b = p & 0x1F; return (b << 3) | (b >> 2); }

// Bilinear scaling in 16.16 fixed point, positions from the pixels' corners.
void stretch_software(const uint16_t* src, uint32_t srcStride, uint32_t srcWidth, uint32_t srcHeight,
                      uint16_t* dst, uint32_t dstStride, uint32_t dstWidth, uint32_t dstHeight) {
  // Source pixels per destination pixel, with 16 fraction bits. Going from 100 to 200 pixels gives
  // 32768, half a pixel per step. The 64-bit shift is needed because a width of 65536 would
  // already overflow 32 bits. Both destination sizes must be nonzero.
  const uint32_t incX = uint32_t((uint64_t(srcWidth) << 16) / dstWidth);
  const uint32_t incY = uint32_t((uint64_t(srcHeight) << 16) / dstHeight);
  uint32_t posY = 0;
  for (uint32_t y = 0; y < dstHeight; ++y, posY += incY) {
    const uint32_t iy = posY >> 16, fy = posY & 0xFFFF, ify = 0xFFFF - fy;
    uint32_t row1 = iy, row2 = iy + 1;
    // The last source row has no row below it. Using it twice makes the vertical blend neutral and
    // keeps s2 inside the image.
    if (iy >= srcHeight - 1) row1 = row2 = srcHeight - 1;
    const uint16_t* s1 = src + size_t(row1) * srcStride;
    const uint16_t* s2 = src + size_t(row2) * srcStride;
    uint16_t* d = dst + size_t(y) * dstStride;
    uint16_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    // A column that a 16-bit ix cannot equal, so no pixels from the row before are reused.
    uint32_t lastIx = 0xFFFFFFFFu;
    uint32_t posX = 0;
    for (uint32_t x = 0; x < dstWidth; ++x, posX += incX) {
      const uint32_t ix = posX >> 16, fx = posX & 0xFFFF, ifx = 0xFFFF - fx;
      // When enlarging, neighbouring destination pixels often fall between the same source pixels,
      // so the four corners are read again only when the column changes. Column 0 is read every
      // time.
      if (ix != lastIx || ix == 0) {
        c0 = s1[ix];
        c2 = s2[ix];
        // The last column has no right neighbour, so it stands in for its own and nothing past the
        // source width is read.
        if (ix >= srcWidth - 1) {
          c1 = c0;
          c3 = c2;
        } else {
          c1 = s1[ix + 1];
          c3 = s2[ix + 1];
        }
        lastIx = ix;
      }
      // Rounded area weights of the four corners. The largest product, 65535 * 65535 + 32768,
      // still fits in 32 bits. Halfway in both directions, fx and fy are 32768 and the weights
      // come out as 16383, 16384, 16384 and 16384.
      const uint32_t w0 = (ifx * ify + 32768) >> 16, w1 = (fx * ify + 32768) >> 16;
      const uint32_t w2 = (ifx * fy + 32768) >> 16, w3 = (fx * fy + 32768) >> 16;
      // Exactly on a source pixel w0 is 65534, not 65536, and the rounding term makes up for it:
      // 255 * 65534 + 32768 shifted down by 16 is still 255.
      const uint32_t r = ((r8(c0) * w0 + r8(c1) * w1 + r8(c2) * w2 + r8(c3) * w3 + 32768) >> 16) & 0xFF;
      const uint32_t g = ((g8(c0) * w0 + g8(c1) * w1 + g8(c2) * w2 + g8(c3) * w3 + 32768) >> 16) & 0xFF;
      const uint32_t b = ((b8(c0) * w0 + b8(c1) * w1 + b8(c2) * w2 + b8(c3) * w3 + 32768) >> 16) & 0xFF;
      // Narrowing drops the bits that r8, g8 and b8 repeated, so a pixel that was not blended gets
      // its original value back.
      d[x] = uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    }
  }
}

void log_strides(const char* prefix, uint32_t srcStride, uint32_t srcx, uint32_t dstStride, uint32_t dstx) {
  log(1, "%s: srcStride=%d srcx=%d dstStride=%d dstx=%d", prefix, i(srcStride), i(srcx), i(dstStride), i(dstx));
}

}  // namespace

void RasterStretchBltC16(const uint16_t* src, uint32_t srcStride, uint32_t srcx, uint32_t srcWidth,
                         uint32_t srcHeight, uint16_t* dst, uint32_t dstStride, uint32_t dstx,
                         uint32_t dstWidth, uint32_t dstHeight) {
  log(1, "RasterStretchBltC16: src, srcStride, srcx, srcWidth, srcHeight");
  log(1, "RasterStretchBltC16: dst, dstStride, dstx, dstWidth, dstHeight");
  // Zero sizes must be caught before anything else, since scale_ok divides by the source sizes and
  // stretch_software by the destination sizes.
  if (!src || !dst || !srcWidth || !srcHeight || !dstWidth || !dstHeight) {
    log_strides("RasterStretchBltC16", srcStride, srcx, dstStride, dstx);
    log(1, "RasterStretchBltC16: dw=%d dh=%d, sw=%d sh=%d", i(dstWidth), i(dstHeight), i(srcWidth), i(srcHeight));
    log(1, "Invalid parameters for RasterStretchBltC16 API");
    return;
  }
  const char* problem = nullptr;
  // The offsets are compared before the subtractions that follow. With a stride of 10 and srcx 12
  // the difference would wrap to 4294967294 and any width would seem to fit.
  if (dstx > dstStride || srcx > srcStride)
    problem = "RasterStretchBltC16: coordinates should not exceed strides";
  else if (srcStride - srcx < srcWidth || dstStride - dstx < dstWidth)
    problem = "RasterStretchBltC16: working area is over the limit";
  else if (!blit::extent_ok(src, srcStride, srcx, srcWidth, srcHeight, 16) ||
           !blit::extent_ok(dst, dstStride, dstx, dstWidth, dstHeight, 16))
    // Rows that fit their stride but run past the end of the address space.
    problem = "RasterStretchBltC16: working area is over the limit";
  if (problem) {
    log(1, "%s", problem);
    log_strides("RasterStretchBltC16", srcStride, srcx, dstStride, dstx);
    log(1, "RasterStretchBltC16: srcWidth=%d srcHeight=%d dstWidth=%d dstHeight=%d", i(srcWidth),
        i(srcHeight), i(dstWidth), i(dstHeight));
    return;
  }
  // The scale limits only the hardware. A scale outside them is not an error here and goes to the
  // software path.
  if (scale_ok(srcWidth, srcHeight, dstWidth, dstHeight)) {
    log(2, "RasterStretchBltC16: Invoking MDP.");
    if (RasterStretchBltC16_7kmdp2(src, srcStride, srcx, srcWidth, srcHeight, dst, dstStride, dstx, dstWidth,
                                   dstHeight) == 1)
      return;
  } else {
    log(2, "RasterStretchBltC16: Failed scale check.");
    log(1, "The scale factor must be between 0.25 and 4.0 for MDP.");
  }
  // Reached after a refused request and also after a failed scale check, so this message appears
  // in both cases.
  log(2, "RasterStretchBltC16: MDP failed. Invoking software copy.");
  // The offsets are added here because stretch_software takes the first pixel of each rectangle,
  // while the hardware call gets them as separate values.
  stretch_software(src + srcx, srcStride, srcWidth, srcHeight, dst + dstx, dstStride, dstWidth, dstHeight);
}

// ---- asynchronous members

namespace {

bool copy_args_ok(const char* name, const void* src, uint32_t srcStride, uint32_t srcx, const void* dst,
                  uint32_t dstStride, uint32_t dstx, uint32_t width, uint32_t height) {
  // Each text is later used as a format with name as its one argument, so a new message needs
  // exactly one %s. The order matters too: offsets are compared before they are subtracted from
  // the strides.
  const char* problem = nullptr;
  if (!src || !dst)
    problem = "%s: null source or dest";
  else if (dstx > dstStride || srcx > srcStride)
    problem = "%s: left edge of rectangle is past right edge of source or dest buffer";
  else if (srcStride - srcx < width || dstStride - dstx < width)
    problem = "%s: Width extends past right edge of source or dest buffer";
  else if (!width || !height)
    problem = "%s, specified zero height or width";
  if (!problem) return true;
  log(2, problem, name);
  return false;
}

}  // namespace

// Bad arguments return kInvalid before the driver is involved. There is no software fallback, so
// the caller must act on a nonzero driver error itself. Without pSem the request carries no
// semaphore.
int RasterCopyC16_async(const uint16_t* src, uint32_t srcStride, uint32_t srcx, uint16_t* dst,
                        uint32_t dstStride, uint32_t dstx, uint32_t width, uint32_t height, ndk::sem_t* pSem) {
  if (!copy_args_ok("RasterCopyC16_async", src, srcStride, srcx, dst, dstStride, dstx, width, height))
    return kInvalid;
  return RasterCopyC16_7kmdp2_async(src, srcStride, srcx, dst, dstStride, dstx, width, height, pSem ? 1 : 0,
                                    pSem ? pSem->handle : 0);
}

int RasterCopyARGB8888ToRGB565_async(const uint32_t* src, uint32_t srcStride, uint32_t srcx, uint16_t* dst,
                                     uint32_t dstStride, uint32_t dstx, uint32_t width, uint32_t height,
                                     ndk::sem_t* pSem) {
  if (!copy_args_ok("RasterCopyARGB8888ToRGB565_async", src, srcStride, srcx, dst, dstStride, dstx, width,
                    height))
    return kInvalid;
  return RasterCopyARGB8888ToRGB565_7kmdp2_async(src, srcStride, srcx, dst, dstStride, dstx, width, height,
                                                 pSem ? 1 : 0, pSem ? pSem->handle : 0);
}

// Refuses a scale outside the limits, where RasterStretchBltC16 would turn to software. The zero
// test has to stay ahead of scale_ok, which divides by the source sizes.
int RasterStretchBltC16_async(const uint16_t* src, uint32_t srcStride, uint32_t src_x, uint32_t src_dx,
                              uint32_t src_dy, uint16_t* dst, uint32_t dstStride, uint32_t dst_x,
                              uint32_t dst_dx, uint32_t dst_dy, ndk::sem_t* pSem) {
  const char* problem = nullptr;
  if (!src || !dst)
    problem = "RasterStretchBltC16_async: null source or dest";
  else if (!src_dx || !src_dy || !dst_dx || !dst_dy)
    problem = "RasterStretchBltC16_async: zero-sized rectangle specified";
  else if (dst_x > dstStride || src_x > srcStride)
    problem = "RasterStretchBltC16_async: left edge of rectangle is past right edge of source or dest buffer";
  else if (srcStride - src_x < src_dx || dstStride - dst_x < dst_dx)
    problem = "RasterStretchBltC16_async: Width extends past right edge of source or dest buffer";
  else if (!scale_ok(src_dx, src_dy, dst_dx, dst_dy))
    problem = "RasterStretchBltC16_async: scale factor greater than 4 or less than 1/4 in one direction";
  if (problem) {
    log(2, "%s", problem);
    return kInvalid;
  }
  return RasterStretchBltC16_7kmdp2_async(src, srcStride, src_x, src_dx, src_dy, dst, dstStride, dst_x, dst_dx,
                                          dst_dy, pSem ? 1 : 0, pSem ? pSem->handle : 0);
}

// Returns nothing, so a failure is visible only in the log. On a thread that has no handle yet,
// this call opens the driver first.
void RasterFinish() {
  const int h = getGraphicsHandle();
  if (h == -1) return;
  if (k::driver_call_words(h, ndk::RG_FINISH, 0) != 0) log(0, "RasterFinish_7kmdp2() failed.");
}

}  // namespace root
