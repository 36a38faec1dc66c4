// The LCD and the display processor, reached through "/dev/rootGraphics":
// LCD queries, hardware copies (synchronous and asynchronous), the scaled
// copy with its software path, and the wait for queued hardware work.
// Used by the blitters' hardware paths and the EGL layer's window surfaces.
//
// Each thread opens the driver for itself on its first call and keeps the
// handle in its thread-local slot 22.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ndk/rootgraphics.h"
#include "ndk/semaphore.h"

namespace root {

using BOOL = int;

// The calling thread's driver handle, or -1 (logged).
int getGraphicsHandle();

// Display id of a display type (ndk::PRIMARY_DISPLAY...): true and the id in
// *pDisplayId (the whole word: the id zero-extended), or false.
int LcdGetDisplayId(int type, uint32_t* pDisplayId);
// The LCD description of a display, in one record shared by all threads and
// overwritten by each call; zeroed when the driver cannot answer. Never null.
ndk::LcdConfig* LcdGetLcdConfigPtr(uint8_t displayId);
void LcdUpdateInt(uint32_t displayId, int x, int y, int width, int height);  // does nothing
void UpdateLcd(void* buf, int stride, int width, int height);                // does nothing
void RootGraphicsIoctl(uint32_t cmd, void* pData, uint32_t dataSize);        // disabled: logs
void* memalign(size_t alignment, size_t n);                                  // refused: logs, null

// Display-processor requests: the record's `result` (1: done), 0 with no
// handle or a failed call.
BOOL RasterCopyC16_7kmdp2(const uint16_t* src, uint32_t srcStride, uint32_t srcx, uint16_t* dst,
                          uint32_t dstStride, uint32_t dstx, uint32_t width, uint32_t height,
                          int32_t rotation);
BOOL RasterCopyARGB8888ToRGB565_7kmdp2(const uint32_t* src, uint32_t srcStride, uint32_t srcx,
                                       uint16_t* dst, uint32_t dstStride, uint32_t dstx,
                                       uint32_t width, uint32_t height, BOOL alpha,
                                       uint32_t alpha_val, int32_t rotation);
BOOL RasterStretchBltC16_7kmdp2(const uint16_t* src, uint32_t srcStride, uint32_t src_x,
                                uint32_t src_dx, uint32_t src_dy, uint16_t* dst,
                                uint32_t dstStride, uint32_t dst_x, uint32_t dst_dx,
                                uint32_t dst_dy);
// Asynchronous requests: the record's `result` (0 when queued), 50 with no
// handle, 34 when the driver call fails.
int RasterCopyC16_7kmdp2_async(const uint16_t* src, uint32_t srcStride, uint32_t srcx, uint16_t* dst,
                               uint32_t dstStride, uint32_t dstx, uint32_t width, uint32_t height,
                               BOOL passedSemaphore, uint32_t sem);
int RasterCopyARGB8888ToRGB565_7kmdp2_async(const uint32_t* src, uint32_t srcStride, uint32_t srcx,
                                            uint16_t* dst, uint32_t dstStride, uint32_t dstx,
                                            uint32_t width, uint32_t height, BOOL passedSemaphore,
                                            uint32_t sem);
int RasterStretchBltC16_7kmdp2_async(const uint16_t* src, uint32_t srcStride, uint32_t src_x,
                                     uint32_t src_dx, uint32_t src_dy, uint16_t* dst,
                                     uint32_t dstStride, uint32_t dst_x, uint32_t dst_dx,
                                     uint32_t dst_dy, BOOL passedSemaphore, uint32_t sem);

// Service-table members (slots 425, 427-430).
void RasterStretchBltC16(const uint16_t* src, uint32_t srcStride, uint32_t srcx, uint32_t srcWidth,
                         uint32_t srcHeight, uint16_t* dst, uint32_t dstStride, uint32_t dstx,
                         uint32_t dstWidth, uint32_t dstHeight);
// 0 when queued (the semaphore, when given, is posted when done), 34 for
// invalid arguments (nothing queued), 50 without a driver.
int RasterCopyC16_async(const uint16_t* src, uint32_t srcStride, uint32_t srcx, uint16_t* dst,
                        uint32_t dstStride, uint32_t dstx, uint32_t width, uint32_t height,
                        ndk::sem_t* pSem);
int RasterStretchBltC16_async(const uint16_t* src, uint32_t srcStride, uint32_t src_x, uint32_t src_dx,
                              uint32_t src_dy, uint16_t* dst, uint32_t dstStride, uint32_t dst_x,
                              uint32_t dst_dx, uint32_t dst_dy, ndk::sem_t* pSem);
int RasterCopyARGB8888ToRGB565_async(const uint32_t* src, uint32_t srcStride, uint32_t srcx,
                                     uint16_t* dst, uint32_t dstStride, uint32_t dstx, uint32_t width,
                                     uint32_t height, ndk::sem_t* pSem);
// Returns when the hardware has done every queued asynchronous request.
void RasterFinish();

// Copy-path cut-offs in pixels (width x height): at or above them
// RasterCopyC16 asks the hardware.
constexpr uint32_t rasterCopyC16_MDP_ASM_cutoff = 44000;
constexpr uint32_t rasterCopyC16_MDP_ASM_cutoff_odd_dest_or_dest = 21000;

}  // namespace root
