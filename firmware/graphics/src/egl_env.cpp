// The LCD and native-window functions the EGL layer uses by default.
#include "egl_env.h"

namespace root::eglenv {

namespace {

bool noDisplay(uint8_t*) { return false; }
void noLcd(uint8_t, Lcd* out) { *out = Lcd{}; }
void nothing() {}
void* noWindow(void*, uint8_t) { return nullptr; }
void* noTranslation(void*) { return nullptr; }
void noSize(void*, int32_t* w, int32_t* h) { *w = *h = 0; }
void noBound(void*, bool) {}

const Env kDefault = {noDisplay, noLcd, nothing, noWindow, noTranslation, noSize, noBound};
const Env* g_env = &kDefault;

}  // namespace

const Env& env() { return *g_env; }

const Env* setEnv(const Env* replacement) {
  const Env* previous = g_env;
  g_env = replacement ? replacement : &kDefault;
  return previous;
}

}  // namespace root::eglenv
