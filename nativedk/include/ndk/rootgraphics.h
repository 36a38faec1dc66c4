// The root graphics driver "/dev/rootGraphics": the LCD description, the
// display-processor blit records and the driver's operations.
// Used by the root task's blitters and EGL layer and by the simulated driver.
//
// Call forms (sim::kernel::CallArgs positions):
//   10 LCD configuration   in[0] display id; buf[0] the 28-byte LcdConfig, filled
//   11 display id          in[0] DisplayType; out[0] the id (low byte)
//   15 copy RGB565, 16 convert ARGB8888 to RGB565, 17 scaled copy RGB565:
//                          in[0] source address, in[1] destination address;
//                          buf[0] the record (RasterCopy7kmdp2Config, 40 bytes, or
//                          RasterStretchBltC16_7kmdp2Config, 36 bytes); the driver
//                          writes its answer into `result` (1: done)
//   18, 19, 20 the asynchronous forms of 15, 16, 17: as those, with the whole
//                          asynchronous record (48 or 44 bytes); the driver posts
//                          `sem` through "/dev/Semaphore" when `passedSemaphore`
//                          is set and the operation is done
//   21 finish              in[0] 0; returns when every queued operation is done
// Strides and x offsets are in pixels of the buffer they describe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ndk {

// Display types and the 8-bit display id the driver gives for one.
constexpr int32_t PRIMARY_DISPLAY = -1;
constexpr int32_t AUXILLARY_DISPLAY = -2;
constexpr int32_t TVOUT_DISPLAY = -3;
using DisplayId_t = uint8_t;

// LCD types (low five bits) and flags of LcdConfig::LcdType.
constexpr uint16_t BASE_LCD_TYPE_MASK = 0x001F;
constexpr uint16_t COLUMNWISE_MONOCHROME_LCD = 0x01;
constexpr uint16_t ROWWISE_4BIT_GREYSCALE = 0x02;
constexpr uint16_t ROWWISE_16BIT_COLOUR = 0x03;
constexpr uint16_t ROWWISE_16BIT_COLOUR_WITH_W100 = 0x04;
constexpr uint16_t COLUMNWISE_2BIT_GREYSCALE_LCD = 0x05;
constexpr uint16_t DYNAMIC_LCD = 0x06;
constexpr uint16_t ROWWISE_3BIT_GREYSCALE = 0x07;
constexpr uint16_t SEVEN_SEGMENT = 0x08;
constexpr uint16_t ROWWISE_24BIT_COLOUR = 0x09;
constexpr uint16_t DISPLAY_SUPPORTS_RES_CHANGE_MASK = 0x2000;
constexpr uint16_t LCD_REQUIRES_BACKLIGHT_MASK = 0x4000;
constexpr uint16_t NO_SUBPIXEL_MASK = 0x8000;

struct LcdConfig {
  uint16_t LcdType;
  uint16_t contrastRange;
  uint16_t width;
  uint16_t height;
  uint16_t depth;
  uint8_t systemFontHeight;
  uint8_t reserved;
  uint32_t frontBuffer;  // address of the front buffer
  uint32_t widthInMicrons;
  uint32_t heightInMicrons;
  uint32_t frontBufferFormat;  // a BitMap type code (ndk/bitmap.h)
};
static_assert(sizeof(LcdConfig) == 28);
static_assert(offsetof(LcdConfig, depth) == 8);
static_assert(offsetof(LcdConfig, systemFontHeight) == 10);
static_assert(offsetof(LcdConfig, frontBuffer) == 12);
static_assert(offsetof(LcdConfig, frontBufferFormat) == 24);

// Operations.
constexpr uint32_t RG_LCD_CONFIG = 10;
constexpr uint32_t RG_DISPLAY_ID = 11;
constexpr uint32_t RG_MDP_COPY = 15;
constexpr uint32_t RG_MDP_CONVERT = 16;
constexpr uint32_t RG_MDP_STRETCH = 17;
constexpr uint32_t RG_MDP_COPY_ASYNC = 18;
constexpr uint32_t RG_MDP_CONVERT_ASYNC = 19;
constexpr uint32_t RG_MDP_STRETCH_ASYNC = 20;
constexpr uint32_t RG_FINISH = 21;

enum img_rot_enum : int32_t {
  IMG_NOROT = 0,
  IMG_ROT90 = 1,
  IMG_ROT180 = 2,
  IMG_ROT270 = 3,
  IMG_NOROT_XREF = 4,
  IMG_NOROT_YREF = 5,
  IMG_ROT90_XREF = 6,
  IMG_ROT90_YREF = 7,
  IMG_ROT180_XREF = 8,
  IMG_ROT180_YREF = 9,
  IMG_ROT270_XREF = 10,
  IMG_ROT270_YREF = 11,
  IMG_ROT_MAX = 12,
};

struct RasterCopy7kmdp2Config {
  uint32_t result;  // 1 before the call; 1 from the driver means done
  uint32_t srcStride;
  uint32_t srcx;
  uint32_t dstStride;
  uint32_t dstx;
  uint32_t width;
  uint32_t height;
  int32_t alpha;  // BOOL
  uint32_t alpha_val;
  int32_t rotation;  // img_rot_enum
};
static_assert(sizeof(RasterCopy7kmdp2Config) == 40);

struct RasterCopy7kmdp2AsynchConfig {
  RasterCopy7kmdp2Config config;
  int32_t passedSemaphore;  // BOOL
  uint32_t sem;             // the semaphore's handle (sem_t's first word)
};
static_assert(sizeof(RasterCopy7kmdp2AsynchConfig) == 48);
static_assert(offsetof(RasterCopy7kmdp2AsynchConfig, sem) == 44);

struct RasterStretchBltC16_7kmdp2Config {
  uint32_t result;
  uint32_t srcStride;
  uint32_t src_x;
  uint32_t src_dx;  // source width
  uint32_t src_dy;  // source height
  uint32_t dstStride;
  uint32_t dst_x;
  uint32_t dst_dx;
  uint32_t dst_dy;
};
static_assert(sizeof(RasterStretchBltC16_7kmdp2Config) == 36);

struct RasterStretchBltC16_7kmdp2AsynchConfig {
  RasterStretchBltC16_7kmdp2Config config;
  int32_t passedSemaphore;
  uint32_t sem;
};
static_assert(sizeof(RasterStretchBltC16_7kmdp2AsynchConfig) == 44);
static_assert(offsetof(RasterStretchBltC16_7kmdp2AsynchConfig, sem) == 40);

}  // namespace ndk
