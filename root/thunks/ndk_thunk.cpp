// The root task's service table: filled from the list in ndk_thunk_defs.h,
// in two passes (the thread pass once the thread table is ready).
#include <type_traits>

#include "graphics/blit.h"
#include "graphics/egl.h"
#include "graphics/lcd.h"
#include "root/files.h"
#include "root/gles.h"
#include "root/heap.h"
#include "root/log.h"
#include "root/messages.h"
#include "root/pthread.h"
#include "root/sem.h"
#include "root/shm.h"
#include "root/startup.h"
#include "root/sysquery.h"
#include "root/thunks.h"
#include "root/time.h"
#include "sim/kernel.h"
#include "sim/openvg.h"

namespace root {

ndk::_u2r_thunk_table u2r_table;
ndk::_u2r_thunk_table* p_u2r_table = &u2r_table;

namespace {

// What each pass stores for a row, by the kind of its last column; the
// thread pass leaves the other rows alone.
#define NDK_FIRST_PASS_FN(f) (f)
#define NDK_FIRST_PASS_THREAD_FN(f) (f)
#define NDK_FIRST_PASS_THREAD_FN_AFTER(g, f) (g)
#define NDK_THREAD_PASS_FN(f) nullptr
#define NDK_THREAD_PASS_THREAD_FN(f) (f)
#define NDK_THREAD_PASS_THREAD_FN_AFTER(g, f) (f)

// The slot takes exactly its member's type.
template <typename F>
void store(F& slot, std::type_identity_t<F> function) {
  slot = function;
}
template <typename F>
void store(F&, std::nullptr_t) {}

}  // namespace

void* user_perthread_libspace() { return nullptr; }

void init_thunks() {
#define NDK_THUNK_FIRST(slot, result, member, params, function) \
  store(p_u2r_table->member, NDK_FIRST_PASS_##function);
  NDK_THUNK_DEFS(NDK_THUNK_FIRST)
#undef NDK_THUNK_FIRST
}

void init_pthread_thunks() {
  init_thread_table();
  startup::clear_profiling_block();
#define NDK_THUNK_THREAD(slot, result, member, params, function) \
  store(p_u2r_table->member, NDK_THREAD_PASS_##function);
  NDK_THUNK_DEFS(NDK_THUNK_THREAD)
#undef NDK_THUNK_THREAD
  create_thread_sync();
}

void init_all_thunks() {
  init_thunks();
  init_pthread_thunks();
}

namespace thunks {

void* platform_perthread_libspace() { return sim::kernel::tls_libspace(); }

uint32_t platform_TlsGetAddr(uint32_t index) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sim::kernel::tls_addr(index)));
}

}  // namespace thunks

}  // namespace root
