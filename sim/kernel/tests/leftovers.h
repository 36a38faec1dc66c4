// For tests that look at what runs leave behind: the entries of a folder,
// the IPC names of a prefix in /dev/shm, and the number of a process that
// has ended (its run names are stale).
#pragma once

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace leftovers {

// Names in `folder` (without "." and "..").
inline std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> out;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

// Shared-memory segments and named semaphores in /dev/shm whose POSIX name
// starts with `prefix` (a run's IPC prefix).
inline std::vector<std::string> ipcNamesWith(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& n : entries("/dev/shm")) {
    const std::string name = n.compare(0, 4, "sem.") == 0 ? n.substr(4) : n;
    if (name.compare(0, prefix.size(), prefix) == 0) out.push_back(n);
  }
  return out;
}

// One name a line, for a failure's message.
inline std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += n + "\n";
  return s;
}

// The number of a process that has ended.
inline long goneProcess() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return long(child);
}

}  // namespace leftovers
