// What the EGL layer needs of the LCD and of the native windows, behind one
// small table of functions: by default the root task's own LCD queries and
// window table; tests may put a display of their own in its place.
#pragma once

#include <cstdint>

namespace root::eglenv {

struct Lcd {
  uint16_t width, height, depth;
  uint32_t frontBuffer;
  uint32_t widthInMicrons, heightInMicrons;
  uint32_t frontBufferFormat;
};

struct Env {
  // The primary display's id; false when there is none.
  bool (*primaryDisplayId)(uint8_t* id);
  // The LCD description of a display id, zeroed when it cannot be read.
  void (*lcdConfig)(uint8_t id, Lcd* out);
  // Empties the native-window table.
  void (*clearWindowTable)();
  // The record of a live window of `display` that no EGL surface uses, its
  // level set to 0; null when the window fails that check.
  void* (*checkSetLevelWindow)(void* window, uint8_t display);
  // The live record of a window handle, or null.
  void* (*translateWindow)(void* window);
  // Size of a window record, and its flag "used by an EGL surface".
  void (*windowSize)(void* record, int32_t* width, int32_t* height);
  void (*setWindowBound)(void* record, bool bound);
};

const Env& env();
// Replaces the table (null restores the default); returns the previous one.
const Env* setEnv(const Env* replacement);

}  // namespace root::eglenv
