// How the encrypted database-file layer learns a file's key: a hook that
// it asks with the file's 8-bit path each time it opens a file (a key of
// newly allocated bytes, its length and a 32-bit value come back; a
// negative result refuses the open), and a hook that releases the key
// buffer the first one handed out.
#pragma once

#include <cstdint>

namespace Aurel::Platform {

using EncryptionInfoHook = int (*)(const char* path, uint8_t** key, int32_t* keyLength, int32_t* value);
using EncryptionInfoReleaseHook = void (*)(uint8_t* key);

void setEncryptionInfoHook(EncryptionInfoHook hook);
void setEncryptionInfoReleaseHook(EncryptionInfoReleaseHook hook);
// The installed hooks (null when none is installed).
EncryptionInfoHook encryptionInfoHook();
EncryptionInfoReleaseHook encryptionInfoReleaseHook();

}  // namespace Aurel::Platform
