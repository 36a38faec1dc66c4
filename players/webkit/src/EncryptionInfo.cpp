// The database-file layer's key query.
#include "webkit/EncryptionInfo.h"

#include <cstring>

#include "platform/AES.h"
#include "platform/EncryptionInfoHooks.h"
#include "platform/Log.h"
#include "platform/Memory.h"
#include "util/Sync.h"
#include "webkit/AurelBridge.h"
#include "webkit/WaitableObject.h"

namespace Aurel::Runtime {
namespace {

using Answer = Bridge::AurelBridge::UtilGetEncryptionInfo_out;

// How long one wait of an asker off the main thread lasts before it looks
// at its bridge again.
constexpr int kWaitSliceMs = 200;

// A key handed out is preceded by its length, so that it can be
// overwritten when it is released.
constexpr size_t kHeader = 8;

void dropReceived(Answer& a) {
  if (a.bytes && a.count > 0) Aurel::Platform::wipeSecret(a.bytes, size_t(a.count));
  delete[] a.bytes;
  a.bytes = nullptr;
}

bool askOnMainThread(Bridge::AurelBridge* bridge, const char16_t* path, Answer* answer) {
  Platform::log(2, "entering jvmUtilGetEncryptionInfo");
  const bool answered = bridge && bridge->jvmUtilGetEncryptionInfo(path, answer);
  Platform::log(2, "exiting jvmUtilGetEncryptionInfo");
  return answered;
}

bool askOffMainThread(Bridge::AurelBridge* bridge, const char16_t* path, Answer* answer) {
  ThreadWaitableObject<Answer> waitable;
  ThreadWaitableData<Answer>& data = waitable.value();
  bool answered = false;
  // Held from before the question until the wait: the worker cannot store
  // the answer before this thread waits for it.
  data.condition.lock();
  if (bridge && bridge->jvmUtilAsyncGetEncryptionInfo(int32_t(waitable.handle()), path)) {
    Platform::log(2, "waiting for jvmUtilAsyncGetEncryptionInfo");
    while (!waitable.signalled() && bridge->isConnected()) data.condition.waitFor(kWaitSliceMs);
    Platform::log(2, "jvmUtilAsyncGetEncryptionInfo returned");
    answered = true;
  }
  *answer = data.value;
  data.value = Answer();
  waitable.abandon();  // an answer after this is freed by the worker
  data.condition.unlock();
  return answered;
}

}  // namespace

int GetEncryptionInfoFromAurelBridge(const char* path, uint8_t** key, int32_t* keyLength, int32_t* value) {
  Platform::log(2, "ferrystep: GetEncryptionInfoFromAurelBridge entered");
  if (!path || !key || !keyLength || !value) return -1;
  const size_t n = std::strlen(path);
  auto* wide = static_cast<char16_t*>(Platform::allocate(2 * (n + 1)));
  if (!wide) return -1;
  std::memset(wide, 0, 2 * (n + 1));
  for (size_t i = 0; i < n; ++i) wide[i] = char16_t(uint8_t(path[i]));

  Answer answer;
  Bridge::AurelBridge* bridge = Bridge::pageBridge();
  const bool answered = halvern::corlay::isMainThread() ? askOnMainThread(bridge, wide, &answer)
                                                        : askOffMainThread(bridge, wide, &answer);
  Platform::release(wide);
  if (!answered || answer.count <= 0 || !answer.bytes) {
    dropReceived(answer);
    return -1;
  }
  auto* block = static_cast<uint8_t*>(Platform::allocate(kHeader + size_t(answer.count)));
  if (!block) {
    *key = nullptr;
    dropReceived(answer);
    return -1;
  }
  const int32_t length = answer.count;
  std::memcpy(block, &length, sizeof length);
  std::memcpy(block + kHeader, answer.bytes, size_t(length));
  *key = block + kHeader;
  *keyLength = length;
  *value = answer.result;
  dropReceived(answer);
  Platform::log(2, "GetEncryptionInfoFromAurelBridge success");
  return 1;
}

void ReleaseEncryptionInfoFromAurelBridge(uint8_t* key) {
  if (!key) return;
  uint8_t* block = key - kHeader;
  int32_t length = 0;
  std::memcpy(&length, block, sizeof length);
  Aurel::Platform::wipeSecret(block, kHeader + size_t(length > 0 ? length : 0));
  Platform::release(block);
}

void installEncryptionInfoHooks() {
  Platform::setEncryptionInfoHook(&GetEncryptionInfoFromAurelBridge);
  Platform::setEncryptionInfoReleaseHook(&ReleaseEncryptionInfoFromAurelBridge);
}

}  // namespace Aurel::Runtime
