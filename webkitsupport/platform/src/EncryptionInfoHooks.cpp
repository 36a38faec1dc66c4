// The database-file layer's two key hooks.
#include "platform/EncryptionInfoHooks.h"

#include <atomic>

namespace Aurel::Platform {
namespace {
// Holds two hook values shared by all callers, which setters replace and getters read atomically;
// both start null, so a getter returns null until its setter has run.
std::atomic<EncryptionInfoHook> g_hook{nullptr};
std::atomic<EncryptionInfoReleaseHook> g_release{nullptr};
}  // namespace

void setEncryptionInfoHook(EncryptionInfoHook hook) { g_hook.store(hook); }
void setEncryptionInfoReleaseHook(EncryptionInfoReleaseHook hook) { g_release.store(hook); }
EncryptionInfoHook encryptionInfoHook() { return g_hook.load(); }
EncryptionInfoReleaseHook encryptionInfoReleaseHook() { return g_release.load(); }

}  // namespace Aurel::Platform
