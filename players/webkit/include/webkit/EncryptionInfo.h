// The database-file layer's key hooks as the host answers them: each asks
// the managed-code side for the key of one file over the page bridge.
#pragma once

#include <cstdint>

namespace Aurel::Runtime {

// `path` is the file's 8-bit path. On success the key output receives a
// newly allocated array of `*keyLength` bytes, the value output the
// answer's 32-bit value, and the result is 1; otherwise -1, the outputs
// untouched (the key output null when the caller's copy could not be
// made). On the main thread it asks with the blocking request 0x100; on
// any other thread with message 0x101, waiting for the worker thread to
// hand the answer (0x102) over. Every copy of the key it made or received
// is overwritten before it is freed.
int GetEncryptionInfoFromAurelBridge(const char* path, uint8_t** key, int32_t* keyLength, int32_t* value);
// Frees (and overwrites) a key array the first hook handed out.
void ReleaseEncryptionInfoFromAurelBridge(uint8_t* key);
// Hands both hooks to the database-file layer.
void installEncryptionInfoHooks();

}  // namespace Aurel::Runtime
