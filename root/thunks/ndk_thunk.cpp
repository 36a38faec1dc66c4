// The root task's service table: filled once from the list in
// ndk_thunk_defs.h.
#include <cstdint>
#include <type_traits>

#include "ndk/errno.h"
#include "root/log.h"
#include "root/messages.h"
#include "root/startup.h"
#include "root/sysquery.h"
#include "root/thunks.h"
#include "sim/kernel.h"

// The services' own headers, so that rows can name their functions.
#if __has_include("root/files.h")
#include "root/files.h"
#endif
#if __has_include("root/heap.h")
#include "root/heap.h"
#endif
#if __has_include("root/sem.h")
#include "root/sem.h"
#endif
#if __has_include("root/shm.h")
#include "root/shm.h"
#endif
#if __has_include("root/time.h")
#include "root/time.h"
#endif
#if __has_include("root/pthread.h")
#include "root/pthread.h"
#endif
#if __has_include("root/graphics.h")
#include "root/graphics.h"
#endif
#if __has_include("graphics/blit.h")
#include "graphics/blit.h"
#endif
#if __has_include("graphics/egl.h")
#include "graphics/egl.h"
#endif

namespace root {

ndk::_u2r_thunk_table u2r_table;
ndk::_u2r_thunk_table* p_u2r_table = &u2r_table;

namespace {

// What a stub gives back, by result type.
template <typename R>
R stub_failure() {
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else if constexpr (std::is_floating_point_v<R>) {
    return R(0);
  } else if constexpr (std::is_signed_v<R>) {
    sim::kernel::set_last_error(ndk::NDK_ENOSYS);
    return R(-1);
  } else {
    sim::kernel::set_last_error(ndk::NDK_ENOSYS);
    return R(0);
  }
}

template <unsigned Slot>
void log_unavailable() {
  root::log_printf(0, "%s (slot %u) is not yet available", ndk::kThunkNames[Slot], Slot);
}

template <unsigned Slot, typename F>
struct Stub;
template <unsigned Slot, typename R, typename... A>
struct Stub<Slot, R (*)(A...)> {
  static R call(A...) {
    log_unavailable<Slot>();
    return stub_failure<R>();
  }
};
template <unsigned Slot, typename R, typename... A>
struct Stub<Slot, R (*)(A..., ...)> {
  static R call(A..., ...) {
    log_unavailable<Slot>();
    return stub_failure<R>();
  }
};

template <unsigned Slot, typename F>
constexpr F pick(std::nullptr_t) {
  return &Stub<Slot, F>::call;
}
template <unsigned Slot, typename F>
constexpr F pick(F f) {
  return f;
}

#define NDK_IMPL_STUB nullptr
#define NDK_IMPL_FN(expr) (expr)

// Every slot's entry as the list gives it.
void store_all(ndk::_u2r_thunk_table* t) {
#define NDK_THUNK_STORE(slot, result, member, params, impl) \
  t->member = pick<slot, ndk::member##_func>(NDK_IMPL_##impl);
  NDK_THUNK_DEFS(NDK_THUNK_STORE)
#undef NDK_THUNK_STORE
}

// Whether a slot's list entry is the stub.
constexpr bool kIsStub[NDK_THUNK_COUNT] = {
#define NDK_STUB_FLAG_STUB true
#define NDK_STUB_FLAG_FN(expr) false
#define NDK_THUNK_STUB_FLAG(slot, result, member, params, impl) NDK_STUB_FLAG_##impl,
    NDK_THUNK_DEFS(NDK_THUNK_STUB_FLAG)
#undef NDK_THUNK_STUB_FLAG
};

}  // namespace

void* user_perthread_libspace() { return nullptr; }

void init_thunks() {
  store_all(p_u2r_table);
  // The first pass stores the root task's null-returning slot 75; the
  // thread pass replaces it with the platform's.
  p_u2r_table->user_perthread_libspace = &root::user_perthread_libspace;
}

void init_pthread_thunks() {
  startup::clear_thread_table();
  startup::clear_profiling_block();
  // The thread functions, slot 75 and slot 359, as the list gives them.
  ndk::_u2r_thunk_table full;
  store_all(&full);
  ndk::_u2r_thunk_table* t = p_u2r_table;
  t->pthread_self = full.pthread_self;
  t->pthread_equal = full.pthread_equal;
  t->pthread_attr_init = full.pthread_attr_init;
  t->pthread_attr_destroy = full.pthread_attr_destroy;
  t->pthread_exit = full.pthread_exit;
  t->pthread_kill = full.pthread_kill;
  t->pthread_mutex_destroy = full.pthread_mutex_destroy;
  t->pthread_mutex_init = full.pthread_mutex_init;
  t->pthread_mutexattr_destroy = full.pthread_mutexattr_destroy;
  t->pthread_mutexattr_init = full.pthread_mutexattr_init;
  t->pthread_mutex_lock = full.pthread_mutex_lock;
  t->pthread_mutex_unlock = full.pthread_mutex_unlock;
  t->pthread_key_create = full.pthread_key_create;
  t->pthread_key_delete = full.pthread_key_delete;
  t->pthread_create = full.pthread_create;
  t->pthread_getspecific = full.pthread_getspecific;
  t->pthread_setspecific = full.pthread_setspecific;
  t->user_perthread_libspace = full.user_perthread_libspace;
  t->rename = full.rename;
  startup::create_thread_sync();
}

void init_openvg_thunks() {}
void init_eglwrap_thunks() {}

void init_all_thunks() {
  init_thunks();
  init_pthread_thunks();
  init_openvg_thunks();
  init_eglwrap_thunks();
}

namespace thunks {

void* platform_perthread_libspace() { return sim::kernel::tls_libspace(); }

uint32_t platform_TlsGetAddr(uint32_t index) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sim::kernel::tls_addr(index)));
}

int mutexattr_gettype_unsupported(const ndk::pthread_mutexattr_t*, int*) { return ndk::NDK_ENOTSUP; }
int mutexattr_settype_unsupported(ndk::pthread_mutexattr_t*, int) { return ndk::NDK_ENOTSUP; }

bool is_stub(unsigned slot) { return slot < NDK_THUNK_COUNT && kIsStub[slot]; }

}  // namespace thunks

}  // namespace root
