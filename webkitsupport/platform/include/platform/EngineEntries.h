// The platform's operations in the shapes the web engine calls them in at
// its fixed entry points: scalar arguments and out-pointers only (records
// and objects are never passed or returned by value across the engine's
// boundary). The host's entry table (players/webkit) lists them beside the
// operations that already have those shapes.
#pragma once

#include <cstdint>

#include "platform/Graphics.h"

namespace Aurel::Platform::Entries {

// Buffers.
Graphics::Buffer* createBuffer(int32_t width, int32_t height, int32_t type);
uint32_t strideFor(int32_t width, int32_t format);
int32_t resizeWrapper(Graphics::Buffer* buffer, int32_t width, int32_t height);
// The buffer's data, size, stride and format (each out-pointer may be null).
void describe(const Graphics::Buffer* buffer, uint8_t** data, int32_t* width, int32_t* height, int32_t* stride,
              int32_t* format);
void clearToWhite(Graphics::Buffer* buffer);
void fillRect(Graphics::Buffer* buffer, int32_t x, int32_t y, int32_t width, int32_t height, uint8_t red,
              uint8_t green, uint8_t blue);
void copyFrom(Graphics::Buffer* to, int32_t x, int32_t y, const Graphics::Buffer* source, int32_t sx, int32_t sy,
              int32_t width, int32_t height);
void stretchFrom(Graphics::Buffer* to, int32_t x, int32_t y, int32_t width, int32_t height,
                 const Graphics::Buffer* source, int32_t sx, int32_t sy, int32_t sourceWidth, int32_t sourceHeight);
void blendMask(Graphics::Buffer* to, int32_t x, int32_t y, const Graphics::Buffer* second,
               const Graphics::Buffer* mask, int32_t mx, int32_t my, int32_t width, int32_t height);
void copyFromScreen(Graphics::Buffer* to, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t width,
                    int32_t height);

// The root task's service table, through which the engine reaches EGL and
// OpenVG.
const void* serviceTable();

}  // namespace Aurel::Platform::Entries
