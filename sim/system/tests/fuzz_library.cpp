// libFuzzer target: library requests as the system side receives them, a
// name field of any bytes and a digest that is the input's own, the right
// one of the file the name would reach if it were joined to the library
// folder as text, or the right one of the library there. The library folder
// holds a real library ("good.so") and a file that is none ("plain.so");
// beside the folder lies "secret.so". Every request is answered with one of
// the request's statuses; a name with a path in it, "." or "..", or one
// without its zero is never looked up; only "good.so" with its own digest
// loads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ndk/errno.h"
#include "ndk/message.h"
#include "sim/kernel.h"
#include "sim/system.h"

namespace k = sim::kernel;
namespace fs = std::filesystem;

#define CHECK(c)            \
  do {                      \
    if (!(c)) std::abort(); \
  } while (0)

namespace {

constexpr uint32_t kId = 0x2C9;
k::QueueHandle g_queue = 0;
std::string g_folder;
uint8_t g_good[64];

uint32_t request(const uint8_t* buffer, uint32_t length) {
  ndk::message_t m{};
  m.Device = ndk::DEVICE_USER_ROOT;
  m.Event = ndk::MSG_DLL_REQUEST;
  m.SubMsg = kId;
  m.Data[0] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer));
  m.Data[1] = length;
  k::QueueHandle sys = k::queue_find(ndk::QUEUE_ID_SYSCTRL);
  CHECK(sys && k::queue_write(sys, &m, sizeof m, true) == int(sizeof m));
  ndk::message_t r{};
  CHECK(k::queue_read(g_queue, &r, sizeof r, 10000) == int(sizeof r));
  CHECK(r.Device == ndk::QUEUE_ID_SYSCTRL && r.Event == ndk::MSG_DLL_REQUEST);
  return r.Data[0];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string base = k::run_folder() + "/fuzz-library";
  g_folder = base + "/lib";
  fs::remove_all(base);
  fs::create_directories(g_folder);
  fs::copy_file(NDK_TEST_LIBRARY, g_folder + "/good.so");
  std::ofstream(g_folder + "/plain.so") << "not a library";
  std::ofstream(base + "/secret.so") << "not a library either";
  if (!sim::system::file_digest(g_folder + "/good.so", g_good)) std::abort();
  ::setenv("NDK_SIM_LIBRARY_PATH", g_folder.c_str(), 1);
  sim::system::start();
  if (k::queue_open(kId, ndk::QUEUE_FLAGS_OWN, 4096, &g_queue) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t how = data[0];
  ++data;
  --size;
  // The request: the name field from the input (the rest zero), then the
  // digest as the first byte says.
  uint8_t buffer[ndk::DLL_REQUEST_SIZE] = {};
  const size_t nameBytes = size < ndk::DLL_REQUEST_NAME_SIZE ? size : ndk::DLL_REQUEST_NAME_SIZE;
  std::memcpy(buffer + ndk::DLL_REQUEST_NAME_OFFSET, data, nameBytes);
  const char* field = reinterpret_cast<const char*>(buffer + ndk::DLL_REQUEST_NAME_OFFSET);
  const size_t length = strnlen(field, ndk::DLL_REQUEST_NAME_SIZE);
  const std::string name(field, length);
  uint8_t* digest = buffer + ndk::DLL_REQUEST_DIGEST_OFFSET;
  switch (how % 3) {
    case 0:  // the input's own
      if (size > nameBytes) std::memcpy(digest, data + nameBytes, std::min<size_t>(64, size - nameBytes));
      break;
    case 1:  // that of the file the name reaches as joined text
      if (!sim::system::file_digest(g_folder + "/" + name, digest)) std::memset(digest, 0, 64);
      break;
    default:
      std::memcpy(digest, g_good, 64);
  }
  // A short request now and then.
  const uint32_t sent = how & 0x80 ? uint32_t(how & 0x7f) * 2 : ndk::DLL_REQUEST_SIZE;
  const uint32_t status = request(buffer, sent);

  CHECK(status == 0 || status == uint32_t(ndk::NDK_EINVAL) || status == uint32_t(ndk::NDK_ENOENT) ||
        status == uint32_t(ndk::NDK_ENOEXEC));
  if (sent < ndk::DLL_REQUEST_SIZE || length == ndk::DLL_REQUEST_NAME_SIZE) CHECK(status == uint32_t(ndk::NDK_EINVAL));
  const bool plain = !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
  if (!plain && status != uint32_t(ndk::NDK_EINVAL)) CHECK(status == uint32_t(ndk::NDK_ENOENT));
  if (status == 0) CHECK(name == "good.so" && std::memcmp(digest, g_good, 64) == 0);
  return 0;
}
