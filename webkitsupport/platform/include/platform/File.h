// The web engine's file access over the root task's file services. Every
// operation answers 1 for success and 0 for failure (unless said otherwise)
// and logs each failure at level 0 with the failing call, the last error
// and the path.
#pragma once

#include <cstdint>

namespace Aurel::Platform {

class File {
 public:
  // Whether the path opens read-only (the descriptor is closed at once).
  static int exists(const char* path);
  // The file's size (the root's signed 32-bit size, sign-extended).
  static int size(const char* path, int64_t* size);
  static int modificationTime(const char* path, uint32_t* time);
  static int remove(const char* path);
  static int removeEmptyDirectory(const char* path);
  // Deletes every regular file in `directory` and, recursively, in its
  // subdirectories; the directories stay, and links are never followed or
  // deleted. An entry that cannot be examined or is of another kind is
  // logged and left. 0 when the directory cannot be opened, else the result
  // of closing it.
  static int removeTree(const char* directory);
  // mkdir with mode 0777; a folder that exists (last error 27, or 34) is
  // success too.
  static int makeDirectory(const char* path);
  // Creates a new file "/tmp/<prefix><18 random characters>" (read-write,
  // exclusive, mode 0600) and stores its descriptor. Answers the path made,
  // zero-terminated, from the host allocator (the caller releases it), or
  // null when no memory was left for it. When no fresh name could be had,
  // the path so far comes back and the descriptor is not written; when the
  // open fails the descriptor holds its -1.
  static char* openTemporary(const char* prefix, int* descriptor);
  static void close(int descriptor);
  // 1 when the whole length was written.
  static int write(int descriptor, const void* data, int32_t length);
  // Not supported: logs and answers 0, leaving its other arguments alone.
  static int listDirectory(const char* path, void* engineArguments);
};

}  // namespace Aurel::Platform
