#include "root_services.h"

#include <atomic>

namespace Aurel::Platform {
namespace {
std::atomic<const ndk::_u2r_thunk_table*> g_table{nullptr};
}

void bindRootServices(const ndk::_u2r_thunk_table* table) { g_table.store(table, std::memory_order_release); }
const ndk::_u2r_thunk_table* boundRootServices() { return g_table.load(std::memory_order_acquire); }

namespace rootsvc {

const ndk::_u2r_thunk_table& table() {
  const ndk::_u2r_thunk_table* t = g_table.load(std::memory_order_acquire);
  if (!t) __builtin_trap();  // nothing of the platform runs before the table is bound
  return *t;
}

const char* getenv(const char* name) {
  if (!name) return nullptr;
  // The environment is a block of NUL-terminated "NAME=value" strings ended
  // by an empty string.
  const char* p = reinterpret_cast<const char*>(table().thread_get_env());
  if (!p) return nullptr;
  const size_t n = strlen(name);
  constexpr size_t kBlock = 1024;
  const char* end = p + kBlock;
  while (p < end && *p) {
    const size_t len = strnlen(p, size_t(end - p));
    if (len > n && strncmp(p, name, n) == 0 && p[n] == '=') return p + n + 1;
    p += len + 1;
  }
  return nullptr;
}

}  // namespace rootsvc
}  // namespace Aurel::Platform
