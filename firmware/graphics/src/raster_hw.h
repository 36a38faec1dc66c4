// The hardware side of the copy and conversion members (raster_hw.cpp).
#pragma once

#include <cstdint>

namespace root::hw {

// Chooses between the display processor and the kernel for an RGB565 copy
// that passed its checks (width and height above 0), logging the choice:
// true when the hardware did the copy, false when the caller must copy.
bool copy_c16_by_hardware(const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,
                          std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                          std::uint32_t width, std::uint32_t height);
// The same for the ARGB8888 to RGB565 conversion: the hardware is always
// asked first.
bool convert_by_hardware(const std::uint32_t* src, std::uint32_t srcStride, std::uint32_t srcx,
                         std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                         std::uint32_t width, std::uint32_t height);

}  // namespace root::hw
