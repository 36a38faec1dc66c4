// The LCD and native-window functions the EGL layer uses by default: the
// root task's LCD queries over "/dev/rootGraphics" and its window table.
#include "egl_env.h"

#include "graphics/lcd.h"
#include "graphics/native.h"

namespace root::eglenv {

namespace {

constexpr int PRIMARY_DISPLAY = -1;

bool primary(uint8_t* id) {
  uint32_t value = 0;
  if (!LcdGetDisplayId(PRIMARY_DISPLAY, &value)) return false;
  *id = uint8_t(value);
  return true;
}

void lcd(uint8_t id, Lcd* out) {
  // The record is shared by all callers: its fields are copied at once.
  const ndk::LcdConfig c = *LcdGetLcdConfigPtr(id);
  *out = Lcd{c.width, c.height, c.depth, c.frontBuffer, c.widthInMicrons, c.heightInMicrons, c.frontBufferFormat};
}

void* checkSetLevel(void* window, uint8_t display) {
  NativeWindowAttrib attrib{display, {0, 0, 0}};
  NativeWindowType handle = NativeWindowType(uintptr_t(window));
  if (NativeCheckSetLevelWindowInt(handle, &attrib, 0) != WIN_SUCCESS) return nullptr;
  return NativeTranslateHandleInt(handle);
}

void* translate(void* window) { return NativeTranslateHandleInt(NativeWindowType(uintptr_t(window))); }

void size(void* record, int32_t* width, int32_t* height) {
  auto* w = static_cast<NativeWindow*>(record);
  *width = w->windowSize.width;
  *height = w->windowSize.height;
}

void bound(void* record, bool value) { static_cast<NativeWindow*>(record)->boundToEGLSurface = value ? 1 : 0; }

const Env kDefault = {primary, lcd, NativeClearWindowTableInt, checkSetLevel, translate, size, bound};
const Env* g_env = &kDefault;

}  // namespace

const Env& env() { return *g_env; }

const Env* setEnv(const Env* replacement) {
  const Env* previous = g_env;
  g_env = replacement ? replacement : &kDefault;
  return previous;
}

}  // namespace root::eglenv
