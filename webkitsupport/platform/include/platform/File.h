// The web engine's file access over the root task's file services.
#pragma once

namespace Aurel::Platform {

class File {
 public:
  // Deletes every regular file in `directory` and, recursively, in its
  // subdirectories; the directories stay. An entry that cannot be examined
  // or is of another kind is logged and left. 0 when the directory cannot
  // be opened, else the result of closing it.
  static int removeTree(const char* directory);
};

}  // namespace Aurel::Platform
