// The root task's bitmap record, EGL's native pixmap type and the format of
// EGL's own back buffers, shared with native programs; and its type codes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ndk {

// BitMapType codes. The small codes are built from bits; the larger ones are
// multiples of 0x400.
constexpr uint32_t BITMAP_DEPTH_MASK = 0x07;
constexpr uint32_t BITMAP_COLOUR_MASK = 0x60;
constexpr uint32_t COLOUR_BITMAP = 0x40;
constexpr uint32_t COLOUR_YUV_BITMAP = 0x20;
constexpr uint32_t BITMAP_ORIENTATION_MASK = 0x80;
constexpr uint32_t ROWWISE_BITMAP = 0x80;
constexpr uint32_t COLUMNWISE_BITMAP = 0x00;
constexpr uint32_t JPEG_ENCODED_BITMAP = 0x100;
constexpr uint32_t BITMAP_BYTES_SWAPPED = 0x200;

enum BitMapType : uint32_t {
  BMT_1BPP_GREY_CW = 1,
  BMT_1BPP_GREY = 129,
  BMT_2BPP_GREY_CW = 2,
  BMT_2BPP_GREY = 130,
  BMT_4BPP_GREY_CW = 3,
  BMT_4BPP_GREY = 131,
  BMT_16BPP_RGB565_CW = 69,
  BMT_16BPP_RGB565 = 197,
  BMT_16BPP_YUV422_CW = 37,
  BMT_16BPP_YUV422 = 165,
  BMT_1BPP_GREY_ORTHO = 19456,
  BMT_8BPP_GREY = 20480,
  BMT_16BPP_RGB565_SW = 1024,
  BMT_20BPP_RGB_A_565_4_P2 = 2048,
  BMT_20BPP_RGB_A_565_4_PMA_P2 = 3072,
  BMT_24BPP_RGB_A_565_8_P2 = 21504,
  BMT_32BPP_XRGB8888 = 5120,
  BMT_32BPP_RGBX8888 = 6144,
  BMT_32BPP_ARGB8888 = 7168,
  BMT_32BPP_RGBA8888 = 8192,
  BMT_32BPP_ARGB8888_PMA = 9216,
  BMT_32BPP_RGBA8888_PMA = 10240,
  BMT_24BPP_YUV444 = 11264,
  BMT_24BPP_YUV444_P3 = 12288,
  BMT_16BPP_YUV422_P3 = 13312,
  BMT_16BPP_YUV422_SW = 14336,
  BMT_16BPP_YUV422_SW_P3 = 15360,
  BMT_12BPP_YUV420 = 16384,
  BMT_12BPP_YUV420_P3 = 17408,
  BMT_12BPP_YUV420_SW_P3 = 18432,
  BMT_12BPP_YUV420_P2 = 22528,
  BMT_24BPP_RGB888 = 4096,
};

struct BitMapPlane {
  void* data;
  uint16_t stride;
  uint16_t padding;
};
static_assert(sizeof(BitMapPlane) == 8);

struct BitMap {
  uint32_t bType;  // a BitMapType code
  uint16_t wide;
  uint16_t high;
  void* data;
  uint16_t stride;  // bytes from one row to the next
  uint16_t padding;
  BitMapPlane plane[3];  // further planes of the P2 and P3 formats
};
static_assert(sizeof(BitMap) == 40);
static_assert(offsetof(BitMap, wide) == 4);
static_assert(offsetof(BitMap, high) == 6);
static_assert(offsetof(BitMap, data) == 8);
static_assert(offsetof(BitMap, stride) == 12);
static_assert(offsetof(BitMap, plane) == 16);

}  // namespace ndk
