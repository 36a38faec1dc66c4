// "/dev/OpenGL": records the forwarded OpenGL ES calls and answers queries.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "ndk/devices.h"
#include "ndk/errno.h"
#include "ndk/opengl.h"
#include "sim/kernel.h"
#include "sim/opengl_driver.h"

namespace sim::drivers {
namespace opengl {
namespace {

// Simulates an OpenGL ES driver that draws nothing: it records the forwarded calls and answers
// queries from a little tracked state. register_opengl creates one State, publishes it through
// g_current and gives the same shared pointer to the driver, so the free functions and the
// driver's call path work on one object. Those functions use current() without a null check, so
// registration has to come first. Registering again installs a fresh State, while an earlier
// driver keeps its own.
struct State {
  std::mutex lock;
  CallRecorder recorder;
  uint32_t error = 0;
  bool fail = false;
  std::set<uint32_t> enabled;
  std::set<uint32_t> textures, buffers;
  uint32_t nextName = 1;
};

// Guards only the pointer below; the contents of a State are guarded by its own lock.
std::mutex g_current_lock;
std::shared_ptr<State> g_current;

std::shared_ptr<State> current() {
  std::lock_guard<std::mutex> g(g_current_lock);
  return g_current;
}

const char* string_of(uint32_t name) {
  switch (name) {
    case 0x1F00: return "ndk simulation";
    case 0x1F01: return "recording OpenGL ES driver";
    case 0x1F02: return "OpenGL ES-CM 1.1";
    case 0x1F03: return "GL_OES_byte_coordinates GL_OES_fixed_point";
    default: return nullptr;
  }
}

void zero(kernel::CallBuffer& b) {
  if (b.data && b.length) memset(b.data, 0, b.length);
}

class OpenGLDriver : public kernel::Driver {
 public:
  explicit OpenGLDriver(std::shared_ptr<State> st) : st_(std::move(st)) {}

  int open(const char*, uint32_t, uint32_t, void** state) override {
    st_->recorder.opened();
    *state = nullptr;
    return 0;
  }

  int call(void*, uint32_t op, kernel::CallArgs& a) override {
    State& st = *st_;
    std::lock_guard<std::mutex> g(st.lock);
    // The range check comes before recording, so a rejected operation leaves no entry in the
    // recorder.
    if (op < ndk::GLES_FIRST_OP || op >= ndk::GLES_OP_END) {
      kernel::set_last_error(ndk::NDK_EINVAL);
      return -1;
    }
    // Recording precedes the failure switch, so calls that are made to fail still show up in
    // calls().
    st.recorder.record(op, a);
    if (st.fail) {
      kernel::set_last_error(ndk::NDK_EIO);
      return -1;
    }
    auto result = [&](uint32_t v) {
      if (a.out[0]) *a.out[0] = v;
    };
    switch (op) {
      case ndk::GLOP_glEnable: st.enabled.insert(a.in[0]); break;
      case ndk::GLOP_glDisable: st.enabled.erase(a.in[0]); break;
      case ndk::GLOP_glIsEnabled: result(st.enabled.count(a.in[0]) ? 1 : 0); break;
      case ndk::GLOP_glGetError:
        result(st.error);
        // Reading clears the error: after set_error(5) the first query answers 5 and the next one
        // 0.
        st.error = 0;
        break;
      case ndk::GLOP_glGenTextures:
      case ndk::GLOP_glGenBuffers: {
        // The out buffer is the last one passed.
        kernel::CallBuffer& b = a.buf[1].data ? a.buf[1] : a.buf[0];
        auto& names = op == ndk::GLOP_glGenTextures ? st.textures : st.buffers;
        // Only whole 4-byte names are written: a length of 10 yields two names and leaves the last
        // two bytes alone. Textures and buffers draw on one counter, so two textures and then a
        // buffer get 1, 2 and 3 in a fresh State.
        for (uint32_t i = 0; i + 4 <= b.length; i += 4) {
          const uint32_t n = st.nextName++;
          names.insert(n);
          memcpy(static_cast<uint8_t*>(b.data) + i, &n, 4);
        }
        break;
      }
      case ndk::GLOP_glIsTexture: result(st.textures.count(a.in[0]) ? 1 : 0); break;
      case ndk::GLOP_glIsBuffer: result(st.buffers.count(a.in[0]) ? 1 : 0); break;
      case ndk::GLOP_glGetPointerv: result(0); break;
      case ndk::GLOP_glGetString: {
        const char* s = string_of(a.in[0]);
        if (!s || !a.buf[0].data || a.buf[0].length == 0) {
          kernel::set_last_error(ndk::NDK_EINVAL);
          return -1;
        }
        auto* out = static_cast<char*>(a.buf[0].data);
        // One byte is held back for the terminator, because strncpy adds none when the text fills
        // its count. A 4-byte buffer asking for 0x1F02 receives "Ope" and a zero.
        strncpy(out, s, a.buf[0].length - 1);
        out[a.buf[0].length - 1] = 0;
        break;
      }
      case ndk::GLOP_glGetClipPlanef: case ndk::GLOP_glGetClipPlanex:
      case ndk::GLOP_glGetFloatv: case ndk::GLOP_glGetFixedv: case ndk::GLOP_glGetIntegerv:
      case ndk::GLOP_glGetBooleanv:
        zero(a.buf[0]);
        break;
      case ndk::GLOP_glGetLightfv: case ndk::GLOP_glGetLightxv: case ndk::GLOP_glGetMaterialfv:
      case ndk::GLOP_glGetMaterialxv: case ndk::GLOP_glGetTexEnvfv: case ndk::GLOP_glGetTexEnviv:
      case ndk::GLOP_glGetTexEnvxv: case ndk::GLOP_glGetTexParameterfv:
      case ndk::GLOP_glGetTexParameteriv: case ndk::GLOP_glGetTexParameterxv:
      case ndk::GLOP_glGetBufferParameteriv: case ndk::GLOP_glReadPixels:
        // These queries carry their answer in the second buffer, unlike the group above.
        zero(a.buf[1]);
        break;
      // Other operations in range have no effect beyond being recorded, and succeed.
      default:
        break;
    }
    return 0;
  }

 private:
  std::shared_ptr<State> st_;
};

}  // namespace

std::vector<Call> calls() { return current()->recorder.calls(); }
void clear_calls() { current()->recorder.clear(); }
unsigned open_count() { return current()->recorder.opens(); }

void set_error(uint32_t glError) {
  // The local shared pointer keeps this State alive while its lock is held, even if a new
  // registration replaces g_current meanwhile.
  auto st = current();
  std::lock_guard<std::mutex> g(st->lock);
  st->error = glError;
}

void set_fail_calls(bool fail) {
  auto st = current();
  std::lock_guard<std::mutex> g(st->lock);
  st->fail = fail;
}

}  // namespace opengl

void register_opengl() {
  auto st = std::make_shared<opengl::State>();
  {
    std::lock_guard<std::mutex> g(opengl::g_current_lock);
    opengl::g_current = st;
  }
  kernel::register_driver(ndk::DEV_OPENGL, std::make_shared<opengl::OpenGLDriver>(st));
}

}  // namespace sim::drivers
