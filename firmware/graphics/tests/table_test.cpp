// The blitter slots of the service table reach the blitters.
#include <gtest/gtest.h>

#include "graphics/blit.h"
#include "root/thunks.h"

namespace {

TEST(BlitterSlots, PointAtTheBlitters) {
  root::init_thunks();
  std::uint16_t px[4] = {};
  root::u2r_table.RasterFillC16(px, 4, 1, 2, 1, 0xBEEF);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 0xBEEF);
  EXPECT_EQ(px[2], 0xBEEF);
  EXPECT_EQ(px[3], 0);
  const std::uint32_t argb = 0xFFFF0000u;
  root::u2r_table.RasterARGB8888ToRGB565Copy(&argb, 1, 0, px, 4, 3, 1, 1);
  EXPECT_EQ(px[3], 0xF800);
}

}  // namespace
