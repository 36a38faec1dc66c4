// libFuzzer target: the environment and argument blocks the root task hands
// the program, as the runtime's start-up takes them apart. The input is cut
// in two at its first byte's share: an environment block and an argument
// block, each of NUL-terminated strings of any bytes (ended by an empty
// one, which the target adds). Every value getenv gives for the names the
// host reads (HEAP_LIMIT, TILE_NUMBER, TMPDIR, ...) and for names of the
// input lies inside the block, right after "NAME="; the argument table has
// at most its room, ends with a null, and each entry lies inside its block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nativedk/runtime.h"

#define CHECK(c)            \
  do {                      \
    if (!(c)) std::abort(); \
  } while (0)

namespace {

std::string g_env, g_args;
thread_local int t_errno = 0;

void quietLog(unsigned, const char*, va_list) {}
void quietPrint(unsigned, const char*) {}
char** env() { return g_env.empty() ? nullptr : reinterpret_cast<char**>(g_env.data()); }
char** args() { return g_args.empty() ? nullptr : reinterpret_cast<char**>(g_args.data()); }
uint32_t tls(uint32_t) { return uint32_t(reinterpret_cast<uintptr_t>(&t_errno)); }

ndk::_u2r_thunk_table g_table;

bool inside(const char* p, const std::string& block) {
  return p >= block.data() && p < block.data() + block.size();
}

void checkValue(const char* name) {
  const char* v = ndk::rt::getenv(name);
  if (!v) return;
  const size_t n = std::strlen(name);
  CHECK(inside(v, g_env) && v - g_env.data() >= ptrdiff_t(n + 1));
  CHECK(v[-1] == '=' && std::memcmp(v - 1 - n, name, n) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::memset(static_cast<void*>(&g_table), 0, sizeof g_table);
  g_table.log_vprintf = quietLog;
  g_table.log_print = quietPrint;
  g_table.thread_get_env = env;
  g_table.thread_get_args = args;
  g_table.USYSLIB_TlsGetAddr = tls;
  ndk::rt::bind_service_table(&g_table);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t cut = 1 + (size - 1) * data[0] / 256;
  const char* bytes = reinterpret_cast<const char*>(data);
  // An absent block now and then; else the bytes with the ending the root
  // task always gives.
  g_env = data[0] & 1 ? std::string() : std::string(bytes + 1, cut - 1) + std::string(2, '\0');
  g_args = data[0] & 2 ? std::string() : std::string(bytes + cut, size - cut) + std::string(2, '\0');
  ndk::rt::_getenv_init();
  for (const char* name : {"HEAP_LIMIT", "TILE_NUMBER", "TMPDIR", "HOME", "", "="}) checkValue(name);
  // Names the input holds: the text before each '=' of the block.
  for (size_t at = 0; at < g_env.size();) {
    const char* entry = g_env.data() + at;
    const size_t len = std::strlen(entry);
    if (const char* eq = static_cast<const char*>(std::memchr(entry, '=', len)))
      checkValue(std::string(entry, size_t(eq - entry)).c_str());
    at += len + 1;
  }
  ndk::rt::ArgvResult a = ndk::rt::__ARM_get_argv();
  CHECK(a.argc >= 0 && a.argv && a.argv[a.argc] == nullptr);
  for (int i = 0; i < a.argc; ++i) CHECK(inside(a.argv[i], g_args) && *a.argv[i] != 0);
  ndk::rt::reset_runtime_state();
  return 0;
}
